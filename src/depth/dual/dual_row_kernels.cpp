// Dual-frequency row kernels: the first per-pixel stage of the dual-frequency depth path.
//
// One call works through one chunk of one depth row, sixteen pixels (32 raw columns) per step
// and a last group of eight on its own. For every pixel it reads the 2x2 block of taps in each
// of the four sub-frames and produces the raw distance of both modulation frequencies, their
// validity and saturation flags, the tap-difference pairs of the amplitude test and, in the
// one-buffer form, the IR value. Nothing here wraps or corrects a distance; the later stages
// do.
//
// The eight exported members differ only in the tap order (the flip mode mirrors the roles of
// the four taps of a block) and in how the sub-frames are addressed, so both are template
// parameters of one body.
#include <cstddef>
#include <cstdint>

#include "common/constants.h"
#include "depth/dual/dual_lane_ops.h"
#include "zqapi/depth_kernels.h"

namespace zqapi {
namespace {

using namespace dual;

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

// Low 16 bits of a float truncated toward zero to a 32-bit integer.
inline uint16_t Low16(float v) { return static_cast<uint16_t>(TruncToInt32(v)); }

// g16(g) - g16(t): the global offset and the temperature correction are truncated separately
// and then applied with 16-bit wrapping, so their difference can be added in one step.
inline int16x8_t OffsetVector(float globalOffset, float tempCorrection) {
  return vreinterpretq_s16_u16(
      vdupq_n_u16(static_cast<uint16_t>(Low16(globalOffset) - Low16(tempCorrection))));
}

// Where the four sub-frames of a frame are read: a1 - a2 is the first frequency's pair, b1 - b2
// the second's. Saturation comes from a1 and b1, the amplitude pairs from a2 and b2, the IR
// value from b1.
struct SubFrames {
  const unsigned short* a1;
  const unsigned short* a2;
  const unsigned short* b1;
  const unsigned short* b2;
};

struct RowOutputs {
  short* distA;
  short* distB;
  unsigned short* validA;
  unsigned short* validB;
  unsigned short* satA;
  unsigned short* satB;
  short* iqA;
  short* iqB;
  unsigned short* ir;  // null: no IR value (four-buffer form)
};

// One step of L::kPixels pixels starting at raw column raw (pixel px). Always inlined: as a
// call it would pass its vectors through memory.
template <int H, int V, bool kModestScale, typename L>
__attribute__((always_inline)) inline void RowStep(const SubFrames& src, const RowOutputs& out,
                                                   std::ptrdiff_t rs, std::ptrdiff_t raw,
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
    Store(out.validA + px, validA);
    Store(out.satA + px, Sub(one, validA));
    const TapPairOf<S> yxA = TapPair<H, V>(Difference(a1, a2));
    Store(out.distA + px, Add(PhaseDistance<kModestScale>(yxA.y, yxA.x, kA), offsetA));
    const TapPairOf<S> iqA = TapPair<H, V>(a2);
    L::StorePairs(out.iqA + 2 * px, iqA.y, iqA.x);
  }
  {
    const BlockOf<S> b1 = L::Load(src.b1 + raw, rs);
    const BlockOf<S> b2 = L::Load(src.b2 + raw, rs);
    const U validB = ValidFlags<L>(b1);
    Store(out.validB + px, validB);
    Store(out.satB + px, Sub(one, validB));
    if (out.ir != nullptr) {
      // The block sum of 10-bit taps fits in the signed range; the rounding shift forms
      // (s + 1) >> 1 without overflow.
      Store(out.ir + px, AsUnsigned(L::RoundingHalf(BlockSum(b1))));
    }
    const TapPairOf<S> yxB = TapPair<H, V>(Difference(b1, b2));
    Store(out.distB + px, Add(PhaseDistance<kModestScale>(yxB.y, yxB.x, kB), offsetB));
    const TapPairOf<S> iqB = TapPair<H, V>(b2);
    L::StorePairs(out.iqB + 2 * px, iqB.y, iqB.x);
  }
}

// Sixteen pixels per step; a last group of eight, if any, on its own.
template <int H, int V, bool kModestScale>
void RowSteps(const SubFrames& src, const RowOutputs& out, int rawCols, int stride, float kA,
              float kB, int16x8_t offsetA, int16x8_t offsetB) {
  const std::ptrdiff_t rs = stride;
  const int groups = rawCols / 16;
  const SixteenLanes::S wideOffsetA = SixteenLanes::Widen(offsetA);
  const SixteenLanes::S wideOffsetB = SixteenLanes::Widen(offsetB);
  int group = 0;
  for (; group + 2 <= groups; group += 2) {
    RowStep<H, V, kModestScale, SixteenLanes>(src, out, rs, std::ptrdiff_t(group) * 16,
                                              std::ptrdiff_t(group) * 8, kA, kB, wideOffsetA,
                                              wideOffsetB);
  }
  if (group < groups) {
    RowStep<H, V, kModestScale, EightLanes>(src, out, rs, std::ptrdiff_t(group) * 16,
                                            std::ptrdiff_t(group) * 8, kA, kB, offsetA, offsetB);
  }
}

template <int H, int V>
void RowKernel(const SubFrames& src, const RowOutputs& out, int rawCols, int stride, float kA,
               float kB, int16x8_t offsetA, int16x8_t offsetB) {
  if (IsModestPhaseScale(kA) && IsModestPhaseScale(kB)) {
    RowSteps<H, V, true>(src, out, rawCols, stride, kA, kB, offsetA, offsetB);
  } else {
    RowSteps<H, V, false>(src, out, rawCols, stride, kA, kB, offsetA, offsetB);
  }
}

template <int H, int V>
void OneBuffer(const unsigned short* frame, const RowOutputs& out, int rawCols, int stride,
               int frameSize, int a1, int a2, int b1, int b2, float kA, float kB,
               int16x8_t offsetA, int16x8_t offsetB) {
  const std::ptrdiff_t f = frameSize;
  const SubFrames src{frame + a1 * f, frame + a2 * f, frame + b1 * f, frame + b2 * f};
  RowKernel<H, V>(src, out, rawCols, stride, kA, kB, offsetA, offsetB);
}

// Four buffers: the first frequency is buffer 2 minus buffer 3, the second buffer 0 minus
// buffer 1; no IR value.
template <int H, int V>
void FourBuffers(const unsigned short* b0, const unsigned short* b1, const unsigned short* b2,
                 const unsigned short* b3, RowOutputs out, int rawCols, int stride, float kA,
                 float kB, float gA, float gB, float tA, float tB) {
  out.ir = nullptr;
  RowKernel<H, V>(SubFrames{b2, b3, b0, b1}, out, rawCols, stride, kA, kB,
                  OffsetVector(gA, tA), OffsetVector(gB, tB));
}

}  // namespace

#define ZQ_ONE_BUFFER_MEMBER(name, H, V)                                                      \
  void name(const unsigned short* frame, short* distA, short* distB, unsigned short* validA, \
            unsigned short* validB, unsigned short* satA, unsigned short* satB, short* iqA,    \
            short* iqB, int rawCols, int stride, int frameSize, int a1, int a2, int b1, int b2, \
            float kA, float kB, float gA, float gB, float tA, float tB, unsigned short* ir) {   \
    OneBuffer<H, V>(frame, RowOutputs{distA, distB, validA, validB, satA, satB, iqA, iqB, ir},  \
                    rawCols, stride, frameSize, a1, a2, b1, b2, kA, kB, OffsetVector(gA, tA),   \
                    OffsetVector(gB, tB));                                                      \
  }
ZQ_ONE_BUFFER_MEMBER(neon_double_half_row_data_NOM_old, 0, 0)
ZQ_ONE_BUFFER_MEMBER(neon_double_half_row_data_HM, 1, 0)
ZQ_ONE_BUFFER_MEMBER(neon_double_half_row_data_VM, 0, 1)
ZQ_ONE_BUFFER_MEMBER(neon_double_half_row_data_HVM, 1, 1)
#undef ZQ_ONE_BUFFER_MEMBER

// The plain phase distances, without the global offset and temperature correction.
void neon_double_half_row_data_NOM(const unsigned short* frame, short* distA, short* distB,
                                   unsigned short* validA, unsigned short* validB,
                                   unsigned short* satA, unsigned short* satB, short* iqA,
                                   short* iqB, int rawCols, int stride, int frameSize, int a1,
                                   int a2, int b1, int b2, float kA, float kB, float, float,
                                   float, float, unsigned short* ir) {
  const int16x8_t zero = vdupq_n_s16(0);
  OneBuffer<0, 0>(frame, RowOutputs{distA, distB, validA, validB, satA, satB, iqA, iqB, ir},
                  rawCols, stride, frameSize, a1, a2, b1, b2, kA, kB, zero, zero);
}

#define ZQ_FOUR_BUFFER_MEMBER(name, H, V)                                                     \
  void name(const unsigned short* b0, const unsigned short* b1, const unsigned short* b2,     \
            const unsigned short* b3, short* distA, short* distB, unsigned short* validA,      \
            unsigned short* validB, unsigned short* satA, unsigned short* satB, short* iqA,    \
            short* iqB, int rawCols, int stride, float kA, float kB, float gA, float gB,       \
            float tA, float tB) {                                                               \
    FourBuffers<H, V>(b0, b1, b2, b3,                                                           \
                      RowOutputs{distA, distB, validA, validB, satA, satB, iqA, iqB, nullptr},  \
                      rawCols, stride, kA, kB, gA, gB, tA, tB);                                 \
  }
ZQ_FOUR_BUFFER_MEMBER(neon_double_half_row_data_NOM_old4, 0, 0)
ZQ_FOUR_BUFFER_MEMBER(neon_double_half_row_data_HM4, 1, 0)
ZQ_FOUR_BUFFER_MEMBER(neon_double_half_row_data_VM4, 0, 1)
ZQ_FOUR_BUFFER_MEMBER(neon_double_half_row_data_HVM4, 1, 1)
#undef ZQ_FOUR_BUFFER_MEMBER

// sat16(trunc(k * atan2(b - d, a - c))) per lane; the differences are not halved.
int16x8_t neon_dist(int16x8_t a, int16x8_t b, int16x8_t c, int16x8_t d, float k) {
  return PhaseDistance(vsubq_s16(b, d), vsubq_s16(a, c), k);
}

}  // namespace zqapi
