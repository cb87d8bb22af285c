// Trail filter: flags the pixels of a dual-frequency frame whose sub-frames disagree, the
// smeared depth that moving edges leave. Two independent tests, eight pixels per group:
//
// - intensity jump: the rounded halves of a pixel's block sums in two sub-frames differ by at
//   least the threshold;
// - phase consistency: for each frequency, the phase distance of the sub-frame pair differs by
//   more than the threshold both from the mean of the distances of its two sub-frames taken
//   alone and from that mean reflected at the unambiguous range.
//
// Where the sub-frames lie is the caller's: the kernels take each one's address.
#include <cstddef>
#include <cstdint>

#include "depth/dual/dual_kernels.h"

namespace zqapi {
namespace dual {
namespace {

// Reflects q at the range r when it lies more than h away from p on the wrong side, at most
// twice: first when p > q + h, then when q > p + h.
inline int16x8_t Reflect(int16x8_t p, int16x8_t q, int16x8_t h, int16x8_t r) {
  using namespace zqsimd;
  q = vbslq_s16(Gt(p, Add(q, h)), Sub(r, q), q);
  return vbslq_s16(Gt(q, Add(p, h)), Sub(r, q), q);
}

// The trail filter's lane constants of one frequency.
struct TrailLanes {
  float k;        // millimetres per radian
  int16x8_t r;    // unambiguous range
  int16x8_t h;    // r / 2
  int16x8_t r2;   // 2r
  int16x8_t t2;   // 2t
};

inline TrailLanes MakeTrailLanes(float k, int range, int threshold) {
  return TrailLanes{k, Lanes(range), Lanes(range / 2),
                    Lanes(static_cast<int>(2u * static_cast<uint32_t>(range))),
                    Lanes(static_cast<int>(2u * static_cast<uint32_t>(threshold)))};
}

// Phase consistency of the pair (a, b) of one frequency for eight pixels: 1 where the pair's
// distance disagrees with the mean of the single-sub-frame distances, taken directly and
// reflected at the range.
inline uint16x8_t PhaseDisagrees(const Block& a, const Block& b, const TrailLanes& fr) {
  using namespace zqsimd;
  const int16x8_t aX = Sub(a.t[0][0], a.t[1][1]);
  const int16x8_t aY = Sub(a.t[1][0], a.t[0][1]);
  const int16x8_t bX = Sub(b.t[0][0], b.t[1][1]);
  const int16x8_t bY = Sub(b.t[1][0], b.t[0][1]);

  // The pair's distance is that of the row kernels (halved differences, which PhaseDistance
  // shows give the bits of the whole ones); each sub-frame alone is taken unhalved, the second
  // with both differences reversed.
  int16x8_t p = PhaseDistance(Sub(aY, bY), Sub(aX, bX), fr.k);
  int16x8_t pa = PhaseDistance(aY, aX, fr.k);
  int16x8_t pb =
      PhaseDistance(Sub(b.t[0][1], b.t[1][0]), Sub(b.t[1][1], b.t[0][0]), fr.k);
  p = AddWhereNegative(p, fr.r);
  pa = Reflect(p, AddWhereNegative(pa, fr.r), fr.h, fr.r);
  pb = Reflect(p, AddWhereNegative(pb, fr.r), fr.h, fr.r);

  const int16x8_t s = Add(pa, pb);
  const int16x8_t p2 = Add(p, p);
  const uint16x8_t offMean = Gt(Abs(Sub(p2, s)), fr.t2);
  const uint16x8_t offReflected =
      Gt(Abs(Sub(Add(p2, s), fr.r2)), fr.t2);
  return Flag(And(offMean, offReflected));
}

}  // namespace

// 1 where |((sum p + 1) >> 1) - ((sum q + 1) >> 1)| >= threshold (signed, 16 bits).
void IntensityJump(const unsigned short* p, const unsigned short* q, std::ptrdiff_t stride,
                   int rawCols, int threshold, unsigned short* flags) {
  using namespace zqsimd;
  const int16x8_t limit = Lanes(threshold);
  const int groups = rawCols / 16;
  for (int g = 0; g < groups; ++g) {
    const std::ptrdiff_t raw = std::ptrdiff_t(g) * 16;
    // The rounding shift forms (B + 1) >> 1 without overflow.
    const int16x8_t halfP = EightLanes::RoundingHalf(BlockSum(LoadBlock(p + raw, stride)));
    const int16x8_t halfQ = EightLanes::RoundingHalf(BlockSum(LoadBlock(q + raw, stride)));
    const int16x8_t jump = Abs(Sub(halfP, halfQ));
    Store(flags + std::ptrdiff_t(g) * 8, Flag(Ge(jump, limit)));
  }
}

void PhaseConsistency(const SubFrames& src, std::ptrdiff_t stride, int rawCols,
                      const Frequency& a, const Frequency& b, int thresholdA, int thresholdB,
                      const ChunkRows& out) {
  using namespace zqsimd;
  const TrailLanes frA = MakeTrailLanes(a.k, a.range, thresholdA);
  const TrailLanes frB = MakeTrailLanes(b.k, b.range, thresholdB);
  const int groups = rawCols / 16;
  for (int g = 0; g < groups; ++g) {
    const std::ptrdiff_t raw = std::ptrdiff_t(g) * 16;
    const std::ptrdiff_t px = std::ptrdiff_t(g) * 8;
    const uint16x8_t flagA =
        PhaseDisagrees(LoadBlock(src.a1 + raw, stride), LoadBlock(src.a2 + raw, stride), frA);
    const uint16x8_t flagB =
        PhaseDisagrees(LoadBlock(src.b1 + raw, stride), LoadBlock(src.b2 + raw, stride), frB);
    Store(out.a.trailFlag + px, AsSigned(flagA));
    Store(out.b.trailFlag + px, AsSigned(flagB));
  }
}

}  // namespace dual

}  // namespace zqapi
