// Trail filter: flags the pixels of a dual-frequency frame whose sub-frames disagree, the
// smeared depth that moving edges leave. Two independent tests, eight pixels per group:
//
// - intensity jump: the rounded halves of a pixel's block sums in two sub-frames differ by at
//   least the threshold;
// - phase consistency: for each frequency, the phase distance of the sub-frame pair differs by
//   more than the threshold both from the mean of the distances of its two sub-frames taken
//   alone and from that mean reflected at the unambiguous range.
//
// The one-buffer kernels reach sub-frame s at s times the sub-frame size; the four-buffer
// twins take one buffer per sub-frame and compute the same flags.
#include <cstddef>
#include <cstdint>

#include "depth/dual/dual_lane_ops.h"
#include "zqapi/depth_kernels.h"

namespace zqapi {
namespace {

using namespace dual;

// Intensity jump between the blocks of sub-frames p and q: 1 where
// |((sum p + 1) >> 1) - ((sum q + 1) >> 1)| >= threshold (signed, 16 bits).
void IntensityJump(const unsigned short* p, const unsigned short* q, int count, int stride,
                   int threshold, unsigned short* flags) {
  const std::ptrdiff_t rs = stride;
  const int16x8_t limit = Lanes(threshold);
  const int groups = count / 16;
  for (int g = 0; g < groups; ++g) {
    const std::ptrdiff_t raw = std::ptrdiff_t(g) * 16;
    // The rounding shift forms (B + 1) >> 1 without overflow.
    const int16x8_t halfP = vrshrq_n_s16(BlockSum(LoadBlock(p + raw, rs)), 1);
    const int16x8_t halfQ = vrshrq_n_s16(BlockSum(LoadBlock(q + raw, rs)), 1);
    const int16x8_t jump = vabsq_s16(vsubq_s16(halfP, halfQ));
    vst1q_u16(flags + std::ptrdiff_t(g) * 8, Flag(vcgeq_s16(jump, limit)));
  }
}

// Reflects q at the range r when it lies more than h away from p on the wrong side, at most
// twice: first when p > q + h, then when q > p + h.
inline int16x8_t Reflect(int16x8_t p, int16x8_t q, int16x8_t h, int16x8_t r) {
  q = vbslq_s16(vcgtq_s16(p, vaddq_s16(q, h)), vsubq_s16(r, q), q);
  return vbslq_s16(vcgtq_s16(q, vaddq_s16(p, h)), vsubq_s16(r, q), q);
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
  const int16x8_t aX = vsubq_s16(a.t[0][0], a.t[1][1]);
  const int16x8_t aY = vsubq_s16(a.t[1][0], a.t[0][1]);
  const int16x8_t bX = vsubq_s16(b.t[0][0], b.t[1][1]);
  const int16x8_t bY = vsubq_s16(b.t[1][0], b.t[0][1]);

  // The pair's distance is that of the row kernels (halved differences, which PhaseDistance
  // shows give the bits of the whole ones); each sub-frame alone is taken unhalved, the second
  // with both differences reversed.
  int16x8_t p = PhaseDistance(vsubq_s16(aY, bY), vsubq_s16(aX, bX), fr.k);
  int16x8_t pa = PhaseDistance(aY, aX, fr.k);
  int16x8_t pb =
      PhaseDistance(vsubq_s16(b.t[0][1], b.t[1][0]), vsubq_s16(b.t[1][1], b.t[0][0]), fr.k);
  p = AddWhereNegative(p, fr.r);
  pa = Reflect(p, AddWhereNegative(pa, fr.r), fr.h, fr.r);
  pb = Reflect(p, AddWhereNegative(pb, fr.r), fr.h, fr.r);

  const int16x8_t s = vaddq_s16(pa, pb);
  const int16x8_t p2 = vaddq_s16(p, p);
  const uint16x8_t offMean = vcgtq_s16(vabsq_s16(vsubq_s16(p2, s)), fr.t2);
  const uint16x8_t offReflected =
      vcgtq_s16(vabsq_s16(vsubq_s16(vaddq_s16(p2, s), fr.r2)), fr.t2);
  return Flag(vandq_u16(offMean, offReflected));
}

// a and b: the first frequency's pair (flagsA); c and d: the second's (flagsB).
void PhaseConsistency(const unsigned short* a, const unsigned short* b, const unsigned short* c,
                      const unsigned short* d, short* flagsA, short* flagsB, int count,
                      int stride, float kA, float kB, int rangeA, int rangeB, int thresholdA,
                      int thresholdB) {
  const std::ptrdiff_t rs = stride;
  const TrailLanes frA = MakeTrailLanes(kA, rangeA, thresholdA);
  const TrailLanes frB = MakeTrailLanes(kB, rangeB, thresholdB);
  const int groups = count / 16;
  for (int g = 0; g < groups; ++g) {
    const std::ptrdiff_t raw = std::ptrdiff_t(g) * 16;
    const std::ptrdiff_t px = std::ptrdiff_t(g) * 8;
    const uint16x8_t flagA =
        PhaseDisagrees(LoadBlock(a + raw, rs), LoadBlock(b + raw, rs), frA);
    const uint16x8_t flagB =
        PhaseDisagrees(LoadBlock(c + raw, rs), LoadBlock(d + raw, rs), frB);
    vst1q_s16(flagsA + px, vreinterpretq_s16_u16(flagA));
    vst1q_s16(flagsB + px, vreinterpretq_s16_u16(flagB));
  }
}

inline const unsigned short* SubFrame(const unsigned short* raw, int frameSize, int s) {
  return raw + std::ptrdiff_t(s) * frameSize;
}

}  // namespace

// Shuffled first frequency against unshuffled second: H(first) - H(second).
void neon_tuoyingFilter_80shuffle_sub_100noshuffle(const unsigned short* raw, int count,
                                                   int stride, int frameSize, int first,
                                                   int second, int threshold,
                                                   unsigned short* flags) {
  IntensityJump(SubFrame(raw, frameSize, first), SubFrame(raw, frameSize, second), count,
                stride, threshold, flags);
}

// Shuffled second frequency against unshuffled first: H(second) - H(first).
void neon_tuoyingFilter_100shuffle_sub_80noshuffle(const unsigned short* raw, int count,
                                                   int stride, int frameSize, int first,
                                                   int second, int threshold,
                                                   unsigned short* flags) {
  IntensityJump(SubFrame(raw, frameSize, second), SubFrame(raw, frameSize, first), count,
                stride, threshold, flags);
}

void neon_tuoyingFilter_shuffle_sub_noshuffle(const unsigned short* raw, short* flagsA,
                                              short* flagsB, int count, int stride,
                                              int frameSize, int a, int b, int c, int d,
                                              float phaseToDistanceA, float phaseToDistanceB,
                                              int rangeA, int rangeB, int thresholdA,
                                              int thresholdB) {
  PhaseConsistency(SubFrame(raw, frameSize, a), SubFrame(raw, frameSize, b),
                   SubFrame(raw, frameSize, c), SubFrame(raw, frameSize, d), flagsA, flagsB,
                   count, stride, phaseToDistanceA, phaseToDistanceB, rangeA, rangeB,
                   thresholdA, thresholdB);
}

void neon_tuoyingFilter_80shuffle_sub_100noshuffle4(const unsigned short* buffer0,
                                                    const unsigned short*,
                                                    const unsigned short*,
                                                    const unsigned short* buffer3, int count,
                                                    int stride, int threshold,
                                                    unsigned short* flags) {
  IntensityJump(buffer3, buffer0, count, stride, threshold, flags);
}

void neon_tuoyingFilter_100shuffle_sub_80noshuffle4(const unsigned short*,
                                                    const unsigned short* buffer1,
                                                    const unsigned short* buffer2,
                                                    const unsigned short*, int count,
                                                    int stride, int threshold,
                                                    unsigned short* flags) {
  IntensityJump(buffer1, buffer2, count, stride, threshold, flags);
}

void neon_tuoyingFilter_shuffle_sub_noshuffle4(const unsigned short* buffer0,
                                               const unsigned short* buffer1,
                                               const unsigned short* buffer2,
                                               const unsigned short* buffer3, short* flagsA,
                                               short* flagsB, int count, int stride,
                                               float phaseToDistanceA, float phaseToDistanceB,
                                               int rangeA, int rangeB, int thresholdA,
                                               int thresholdB) {
  PhaseConsistency(buffer2, buffer3, buffer0, buffer1, flagsA, flagsB, count, stride,
                   phaseToDistanceA, phaseToDistanceB, rangeA, rangeB, thresholdA, thresholdB);
}

}  // namespace zqapi
