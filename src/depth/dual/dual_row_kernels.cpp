// Dual-frequency row kernels: the first per-pixel stage of the dual-frequency depth path.
//
// One call works through one chunk of one depth row, sixteen pixels (32 raw columns) per step
// and a last group of eight on its own. For every pixel it reads the 2x2 block of taps in each
// of the four sub-frames and produces the raw distance of both modulation frequencies, their
// validity and saturation flags, the tap-difference pairs of the amplitude test and, in the
// one-buffer form, the IR value. Nothing here wraps or corrects a distance; the later stages
// do.
//
// The flip modes differ only in the tap order (the flip mode mirrors the roles of the four taps
// of a block), a template parameter of one body; where the sub-frames lie is the caller's.
#include <cstddef>
#include <cstdint>

#include "common/constants.h"
#include "depth/dual/dual_kernels.h"

namespace zqapi {
namespace dual {
namespace {

// Tap-wise difference of two blocks, wrapping on 16 bits.
template <typename V>
inline BlockOf<V> Difference(const BlockOf<V>& m, const BlockOf<V>& s) {
  using namespace zqsimd;
  BlockOf<V> d;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) d.t[i][j] = Sub(m.t[i][j], s.t[i][j]);
  return d;
}

// The (Y, X) pair of a block in the tap order of the flip mode: H mirrors block rows, V block
// columns. Y = D(1^H, 0^V) - D(0^H, 1^V), X = D(0^H, 0^V) - D(1^H, 1^V).
template <typename V>
struct TapPairOf {
  V y, x;
};
template <int H, int V, typename S>
inline TapPairOf<S> TapPair(const BlockOf<S>& d) {
  using namespace zqsimd;
  return TapPairOf<S>{Sub(d.t[1 ^ H][0 ^ V], d.t[0 ^ H][1 ^ V]),
                      Sub(d.t[0 ^ H][0 ^ V], d.t[1 ^ H][1 ^ V])};
}

// 1 where none of the block's four taps is saturated (the saturation code or more, read as
// signed), else 0: where the largest of the four is below the code.
template <typename L>
inline typename L::U ValidFlags(const BlockOf<typename L::S>& b) {
  using namespace zqsimd;
  const typename L::S top = Max(b.t[0][0], b.t[0][1]);
  const typename L::S bottom = Max(b.t[1][0], b.t[1][1]);
  return And(Lt(Max(top, bottom), L::DupS(kSaturatedSample)), L::DupU(1));
}

// g16(g) - g16(t): the global offset and the temperature correction are truncated separately
// and then applied with 16-bit wrapping (through their low 16 bits), so their difference can be
// added in one step.
inline int16x8_t OffsetLanes(const Frequency& f) {
  return Lanes(static_cast<int>(static_cast<uint32_t>(TruncToInt32(f.globalOffset)) -
                                static_cast<uint32_t>(TruncToInt32(f.tempCorrection))));
}

// One step of L::kPixels pixels starting at raw column raw (pixel px). Always inlined: as a
// call it would pass its vectors through memory.
template <int H, int V, bool kModestScale, typename L>
__attribute__((always_inline)) inline void RowStep(const SubFrames& src, const ChunkRows& out,
                                                   unsigned short* ir, std::ptrdiff_t rs,
                                                   std::ptrdiff_t raw,
                                                   std::ptrdiff_t px, float kA, float kB,
                                                   typename L::S offsetA,
                                                   typename L::S offsetB) {
  using namespace zqsimd;
  using S = typename L::S;
  using U = typename L::U;
  const U one = L::DupU(1);
  // One frequency after the other, so that only one pair of blocks is live at a time.
  // Distances from the phases of the halved pairs, atan2(0.5 Y, 0.5 X), which carry the bits
  // of atan2(Y, X) (see PhaseDistance).
  {
    const BlockOf<S> a1 = L::Load(src.a1 + raw, rs);
    const BlockOf<S> a2 = L::Load(src.a2 + raw, rs);
    const U validA = ValidFlags<L>(a1);
    Store(out.a.valid + px, validA);
    Store(out.a.sat + px, Sub(one, validA));
    const TapPairOf<S> yxA = TapPair<H, V>(Difference(a1, a2));
    Store(out.a.dist + px, Add(PhaseDistance<kModestScale>(yxA.y, yxA.x, kA), offsetA));
    const TapPairOf<S> iqA = TapPair<H, V>(a2);
    L::StorePairs(out.a.iq + 2 * px, iqA.y, iqA.x);
  }
  {
    const BlockOf<S> b1 = L::Load(src.b1 + raw, rs);
    const BlockOf<S> b2 = L::Load(src.b2 + raw, rs);
    const U validB = ValidFlags<L>(b1);
    Store(out.b.valid + px, validB);
    Store(out.b.sat + px, Sub(one, validB));
    if (ir != nullptr) {
      // The block sum of 10-bit taps fits in the signed range; the rounding shift forms
      // (s + 1) >> 1 without overflow.
      Store(ir + px, AsUnsigned(L::RoundingHalf(BlockSum(b1))));
    }
    const TapPairOf<S> yxB = TapPair<H, V>(Difference(b1, b2));
    Store(out.b.dist + px, Add(PhaseDistance<kModestScale>(yxB.y, yxB.x, kB), offsetB));
    const TapPairOf<S> iqB = TapPair<H, V>(b2);
    L::StorePairs(out.b.iq + 2 * px, iqB.y, iqB.x);
  }
}

// Sixteen pixels per step; a last group of eight, if any, on its own. offsetA and offsetB are
// the lanes added to the phase distances.
template <int H, int V, bool kModestScale>
void RowSteps(const SubFrames& subFrames, std::ptrdiff_t stride, int rawCols, float kA,
              float kB, int16x8_t offsetA, int16x8_t offsetB, const ChunkRows& rows,
              unsigned short* ir) {
  // Local copies: the vector stores may alias any memory, and would make the loop reload the
  // addresses that it could keep in registers.
  const SubFrames src = subFrames;
  const ChunkRows out = rows;
  const int groups = rawCols / 16;
  const SixteenLanes::S wideOffsetA = SixteenLanes::Widen(offsetA);
  const SixteenLanes::S wideOffsetB = SixteenLanes::Widen(offsetB);
  int group = 0;
  for (; group + 2 <= groups; group += 2) {
    RowStep<H, V, kModestScale, SixteenLanes>(src, out, ir, stride, std::ptrdiff_t(group) * 16,
                                              std::ptrdiff_t(group) * 8, kA, kB, wideOffsetA,
                                              wideOffsetB);
  }
  if (group < groups) {
    RowStep<H, V, kModestScale, EightLanes>(src, out, ir, stride, std::ptrdiff_t(group) * 16,
                                            std::ptrdiff_t(group) * 8, kA, kB, offsetA, offsetB);
  }
}

// A row kernel: the phase distances plus each frequency's offsets.
template <int H, int V, bool kModestScale>
void Row(const SubFrames& src, std::ptrdiff_t stride, int rawCols, const Frequency& a,
         const Frequency& b, const ChunkRows& out, unsigned short* ir) {
  RowSteps<H, V, kModestScale>(src, stride, rawCols, a.k, b.k, OffsetLanes(a), OffsetLanes(b),
                               out, ir);
}

template <bool kModestScale>
RowKernel ForMode(FlipMode mode) {
  switch (mode) {
    case HM: return Row<1, 0, kModestScale>;
    case VM: return Row<0, 1, kModestScale>;
    case HVM: return Row<1, 1, kModestScale>;
    default: return Row<0, 0, kModestScale>;
  }
}

}  // namespace

RowKernel RowKernelFor(FlipMode mode, const Frequency& a, const Frequency& b) {
  return IsModestPhaseScale(a.k) && IsModestPhaseScale(b.k) ? ForMode<true>(mode)
                                                            : ForMode<false>(mode);
}

void RowWithoutOffsets(const SubFrames& src, std::ptrdiff_t stride, int rawCols,
                       const Frequency& a, const Frequency& b, const ChunkRows& out,
                       unsigned short* ir) {
  const int16x8_t zero = Lanes(0);
  RowSteps<0, 0, false>(src, stride, rawCols, a.k, b.k, zero, zero, out, ir);
}

}  // namespace dual
}  // namespace zqapi
