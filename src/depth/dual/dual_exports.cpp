// The exported dual-frequency kernels under the names and parameter lists of the published
// interface: each gathers its arguments into the internal kernels' structs and calls the
// kernel the driver calls.
#include <cstddef>

#include "depth/dual/dual_kernels.h"
#include "zqapi/depth_kernels.h"

namespace zqapi {
namespace {

using dual::ChunkRows;
using dual::Frequency;
using dual::SubFrames;

// The row kernels' view of the frequencies: phase scale, global offset, temperature correction.
Frequency RowFrequency(float k, float globalOffset, float tempCorrection) {
  // Only the three members the row kernels are given here are filled; range, divisor, table, fppn
  // and unwrap factor stay as Frequency's own initialization leaves them.
  Frequency f;
  f.k = k;
  f.globalOffset = globalOffset;
  f.tempCorrection = tempCorrection;
  return f;
}

// The trail filter's view: phase scale and unambiguous range.
Frequency TrailFrequency(float k, int range) {
  // Only the phase scale and unambiguous range are set, which is all the phase-consistency stage
  // receives through this path.
  Frequency f;
  f.k = k;
  f.range = range;
  return f;
}

// Bundles a chunk's per-frequency arrays with every trail-flag pointer null. It is used only where
// no flags are written or read: the row kernels, the per-frequency correction and the combines
// that ignore trail flags.
ChunkRows Rows(short* distA, short* distB, unsigned short* validA, unsigned short* validB,
               unsigned short* satA, unsigned short* satB, short* iqA, short* iqB) {
  return ChunkRows{{distA, validA, satA, iqA, nullptr}, {distB, validB, satB, iqB, nullptr},
                   nullptr};
}

// Sub-frame s of a one-buffer frame starts s sub-frame sizes in.
SubFrames InOneBuffer(const unsigned short* frame, int frameSize, int a1, int a2, int b1,
                      int b2) {
  // The sub-frame size is widened to ptrdiff_t before multiplying, so an index times the size is
  // not formed in int. For example, index 3 times a size of 800 000 000 would overflow a 32-bit
  // int.
  const std::ptrdiff_t f = frameSize;
  // The four indices pick the sub-frames in SubFrames order: first frequency a1, a2, then second
  // frequency b1, b2. The driver's layout is therefore 2, 3, 0, 1. With a 320 x 240 depth image
  // the driver's sub-frame size is 4 * 320 * 240 = 307 200, so a1 = 2 starts 614 400 values in.
  return SubFrames{frame + a1 * f, frame + a2 * f, frame + b1 * f, frame + b2 * f};
}

// Chooses the kernel through RowKernelFor on every call, the same selection the driver makes once
// per frame in MakePlan. An exported name and the driver therefore run the same code for one flip
// mode.
void OneBufferRow(FlipMode mode, const unsigned short* frame, short* distA, short* distB,
                  unsigned short* validA, unsigned short* validB, unsigned short* satA,
                  unsigned short* satB, short* iqA, short* iqB, int rawCols, int stride,
                  int frameSize, int a1, int a2, int b1, int b2, float kA, float kB, float gA,
                  float gB, float tA, float tB, unsigned short* ir) {
  const Frequency a = RowFrequency(kA, gA, tA), b = RowFrequency(kB, gB, tB);
  // RowKernelFor returns the kernel, which is called at once with the same two frequencies it was
  // selected with.
  dual::RowKernelFor(mode, a, b)(InOneBuffer(frame, frameSize, a1, a2, b1, b2), stride, rawCols,
                                 a, b, Rows(distA, distB, validA, validB, satA, satB, iqA, iqB),
                                 ir);
}

// Four buffers: the first frequency is buffer 2 minus buffer 3, the second buffer 0 minus
// buffer 1; no IR value.
void FourBufferRow(FlipMode mode, const unsigned short* b0, const unsigned short* b1,
                   const unsigned short* b2, const unsigned short* b3, short* distA,
                   short* distB, unsigned short* validA, unsigned short* validB,
                   unsigned short* satA, unsigned short* satB, short* iqA, short* iqB,
                   int rawCols, int stride, float kA, float kB, float gA, float gB, float tA,
                   float tB) {
  // The four-buffer form has no sub-frame size or indices; its kernel is chosen exactly as in
  // OneBufferRow.
  const Frequency a = RowFrequency(kA, gA, tA), b = RowFrequency(kB, gB, tB);
  // SubFrames{b2, b3, b0, b1} is the order the driver's Frame::At builds, so buffers 2 and 3 feed
  // the first frequency. The IR pointer is always null here.
  dual::RowKernelFor(mode, a, b)(SubFrames{b2, b3, b0, b1}, stride, rawCols, a, b,
                                 Rows(distA, distB, validA, validB, satA, satB, iqA, iqB),
                                 nullptr);
}

// The combines' view of a frame's constants.
dual::FrameConstants CombineConstantsOf(float* rayFactors, float unwrapFactorA,
                                        float unwrapFactorB, float invRangeA, float invRangeB,
                                        int rangeA, int rangeB, int combinedRange,
                                        int amplitudeLimit, int depthOffset, float invDivisorA,
                                        float invDivisorB) {
  // Fills only the members the combines are handed here. Phase scale, global offset, temperature
  // correction, table and fppn are not set, so a FrameConstants from here serves the combine only.
  dual::FrameConstants c;
  // Unwrap factors arrive precomputed. The driver forms them as first / (first - second) for A and
  // second / (first - second) for B, truncated toward zero. For frequencies 60 and 40 that gives 3
  // and 2.
  c.a.unwrapFactor = unwrapFactorA;
  c.b.unwrapFactor = unwrapFactorB;
  c.a.invRange = invRangeA;
  c.b.invRange = invRangeB;
  c.a.range = rangeA;
  c.b.range = rangeB;
  c.a.invDivisor = invDivisorA;
  c.b.invDivisor = invDivisorB;
  c.combinedRange = combinedRange;
  c.amplitudeLimit = amplitudeLimit;
  c.depthOffset = depthOffset;
  // The ray factor array is passed by pointer, as in the driver, where it comes from
  // currentRayScale.
  c.rayScale = rayFactors;
  return c;
}

}  // namespace

// ---- row kernels ------------------------------------------------------------------------------

// The four tap orders of each form share one parameter list; each member is its flip mode's
// kernel.
#define ZQ_ONE_BUFFER_ROW(name, mode)                                                         \
  void name(const unsigned short* frame, short* distA, short* distB, unsigned short* validA, \
            unsigned short* validB, unsigned short* satA, unsigned short* satB, short* iqA,    \
            short* iqB, int rawCols, int stride, int frameSize, int a1, int a2, int b1, int b2, \
            float kA, float kB, float gA, float gB, float tA, float tB, unsigned short* ir) {   \
    OneBufferRow(mode, frame, distA, distB, validA, validB, satA, satB, iqA, iqB, rawCols,     \
                 stride, frameSize, a1, a2, b1, b2, kA, kB, gA, gB, tA, tB, ir);               \
  }
// Each expansion binds one exported name to one FlipMode. The _old name is the unflipped kernel
// with offsets; neon_double_half_row_data_NOM below is the offset-free one.
ZQ_ONE_BUFFER_ROW(neon_double_half_row_data_NOM_old, NOM)
ZQ_ONE_BUFFER_ROW(neon_double_half_row_data_HM, HM)
ZQ_ONE_BUFFER_ROW(neon_double_half_row_data_VM, VM)
ZQ_ONE_BUFFER_ROW(neon_double_half_row_data_HVM, HVM)
#undef ZQ_ONE_BUFFER_ROW

#define ZQ_FOUR_BUFFER_ROW(name, mode)                                                        \
  void name(const unsigned short* b0, const unsigned short* b1, const unsigned short* b2,     \
            const unsigned short* b3, short* distA, short* distB, unsigned short* validA,      \
            unsigned short* validB, unsigned short* satA, unsigned short* satB, short* iqA,    \
            short* iqB, int rawCols, int stride, float kA, float kB, float gA, float gB,       \
            float tA, float tB) {                                                               \
    FourBufferRow(mode, b0, b1, b2, b3, distA, distB, validA, validB, satA, satB, iqA, iqB,    \
                  rawCols, stride, kA, kB, gA, gB, tA, tB);                                     \
  }
ZQ_FOUR_BUFFER_ROW(neon_double_half_row_data_NOM_old4, NOM)
ZQ_FOUR_BUFFER_ROW(neon_double_half_row_data_HM4, HM)
ZQ_FOUR_BUFFER_ROW(neon_double_half_row_data_VM4, VM)
ZQ_FOUR_BUFFER_ROW(neon_double_half_row_data_HVM4, HVM)
#undef ZQ_FOUR_BUFFER_ROW

// The plain phase distances, without the global offset and temperature correction.
void neon_double_half_row_data_NOM(const unsigned short* frame, short* distA, short* distB,
                                   unsigned short* validA, unsigned short* validB,
                                   unsigned short* satA, unsigned short* satB, short* iqA,
                                   short* iqB, int rawCols, int stride, int frameSize, int a1,
                                   int a2, int b1, int b2, float kA, float kB, float, float,
                                   float, float, unsigned short* ir) {
  // Offsets and temperature corrections are fixed at zero. The four trailing unnamed float
  // parameters are ignored, so any global offset or temperature passed to this name has no effect.
  dual::RowWithoutOffsets(InOneBuffer(frame, frameSize, a1, a2, b1, b2), stride, rawCols,
                          RowFrequency(kA, 0.0f, 0.0f), RowFrequency(kB, 0.0f, 0.0f),
                          Rows(distA, distB, validA, validB, satA, satB, iqA, iqB), ir);
}

// sat16(trunc(k * atan2(b - d, a - c))) per lane; the differences are not halved.
int16x8_t neon_dist(int16x8_t a, int16x8_t b, int16x8_t c, int16x8_t d, float k) {
  // b - d goes in as the atan2 numerator and a - c as the denominator, both as full 16-bit lane
  // differences. The distance's sign and quadrant follow from that order.
  return dual::PhaseDistance(zqsimd::Sub(b, d), zqsimd::Sub(a, c), k);
}

// ---- per-frequency correction and the combines ------------------------------------------------

void neon_half_double_dist(short* distA, short* distB, float* tableA, float* tableB,
                           short* fppnA, short* fppnB, int count, float indexScaleA,
                           float indexScaleB, int rangeA, int rangeB, float invDivisorA,
                           float invDivisorB) {
  // Only the correction's inputs are set: table, fppn, index scale, range and divisor per
  // frequency. The remaining Frequency members are not used to form them.
  Frequency a, b;
  a.table = tableA;
  b.table = tableB;
  a.fppn = fppnA;
  b.fppn = fppnB;
  a.indexScale = indexScaleA;
  b.indexScale = indexScaleB;
  a.range = rangeA;
  b.range = rangeB;
  a.invDivisor = invDivisorA;
  b.invDivisor = invDivisorB;
  // The pixel offset is 0 where the driver passes the chunk's first pixel index. The count
  // distances in distA and distB are corrected in place, and no validity, saturation or IQ arrays
  // are supplied.
  dual::CorrectDirectly(
      a, b, Rows(distA, distB, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0, count);
}

// Runs the kGeneral combine, which reads the trail flags. The driver picks this combine when the
// trail filter runs and the first frequency is not twenty megahertz.
void neon_half_double_dist2depth_80(
    unsigned short* depthOut, short* distA, short* distB, unsigned short* trailFlagJump,
    short* trailFlagA, short* trailFlagB, unsigned short* validA, unsigned short* validB,
    unsigned short* satA, unsigned short* satB, short* iqA, short* iqB, float* rayFactors,
    float unwrapFactorA, float unwrapFactorB, float invRangeA, float invRangeB, int rangeA,
    int rangeB, int combinedRange, int amplitudeLimit, int depthOffset, int count,
    float invDivisorA, float invDivisorB) {
  // Unlike Rows, this bundle carries the jump flags and both frequencies' phase flags. The caller
  // must have filled them for all count pixels, as the driver's two trail stages do together.
  const ChunkRows rows{{distA, validA, satA, iqA, trailFlagA},
                       {distB, validB, satB, iqB, trailFlagB},
                       trailFlagJump};
  // A temporary FrameCombine is built, applied once from pixel offset 0 over count pixels into
  // depthOut, then dropped.
  dual::FrameCombine(CombineConstantsOf(rayFactors, unwrapFactorA, unwrapFactorB, invRangeA,
                                        invRangeB, rangeA, rangeB, combinedRange,
                                        amplitudeLimit, depthOffset, invDivisorA, invDivisorB),
                     dual::CombineMode::kGeneral)
      .Apply(rows, 0, count, depthOut);
}

// These combines get Rows with null flag pointers, so they must be modes that read no trail flags.
#define ZQ_COMBINE_NO_TRAIL(name, mode)                                                       \
  void name(unsigned short* depthOut, short* distA, short* distB, unsigned short* validA,    \
            unsigned short* validB, unsigned short* satA, unsigned short* satB, short* iqA,   \
            short* iqB, float* rayFactors, float unwrapFactorA, float unwrapFactorB,          \
            float invRangeA, float invRangeB, int rangeA, int rangeB, int combinedRange,      \
            int amplitudeLimit, int depthOffset, int count, float invDivisorA,                \
            float invDivisorB) {                                                              \
    dual::FrameCombine(CombineConstantsOf(rayFactors, unwrapFactorA, unwrapFactorB,           \
                                          invRangeA, invRangeB, rangeA, rangeB,               \
                                          combinedRange, amplitudeLimit, depthOffset,         \
                                          invDivisorA, invDivisorB),                          \
                       mode)                                                                  \
        .Apply(Rows(distA, distB, validA, validB, satA, satB, iqA, iqB), 0, count, depthOut); \
  }
// kTwenty is what the driver picks whenever the first frequency is twenty megahertz, whether or
// not the trail filter runs. kNoTrail is its choice for other frequencies when the trail filter is
// off.
ZQ_COMBINE_NO_TRAIL(neon_half_double_dist2depth_20, dual::CombineMode::kTwenty)
ZQ_COMBINE_NO_TRAIL(neon_half_double_dist2depth_80_old, dual::CombineMode::kNoTrail)
#undef ZQ_COMBINE_NO_TRAIL

// ---- trail filter -----------------------------------------------------------------------------

// Shuffled first frequency against unshuffled second: H(first) - H(second).
void neon_tuoyingFilter_80shuffle_sub_100noshuffle(const unsigned short* raw, int count,
                                                   int stride, int frameSize, int first,
                                                   int second, int threshold,
                                                   unsigned short* flags) {
  // Widened as in InOneBuffer so that first * f and second * f are not formed in int.
  const std::ptrdiff_t f = frameSize;
  // The first frequency's sub-frame is the first operand, as in the driver's jumpAgainstSubFrame0
  // branch.
  dual::IntensityJump(raw + first * f, raw + second * f, stride, count, threshold, flags);
}

// Shuffled second frequency against unshuffled first: H(second) - H(first).
void neon_tuoyingFilter_100shuffle_sub_80noshuffle(const unsigned short* raw, int count,
                                                   int stride, int frameSize, int first,
                                                   int second, int threshold,
                                                   unsigned short* flags) {
  // Same widening as the function above; only the operand order differs.
  const std::ptrdiff_t f = frameSize;
  // Operands swapped: the second index's sub-frame comes first, matching the driver's other
  // branch. Passing the same indices to both functions gives jumps of opposite sign.
  dual::IntensityJump(raw + second * f, raw + first * f, stride, count, threshold, flags);
}

// Writes only flagsA and flagsB, one flag per pixel for count pixels. The four indices follow
// InOneBuffer's order.
void neon_tuoyingFilter_shuffle_sub_noshuffle(const unsigned short* raw, short* flagsA,
                                              short* flagsB, int count, int stride,
                                              int frameSize, int a, int b, int c, int d,
                                              float phaseToDistanceA, float phaseToDistanceB,
                                              int rangeA, int rangeB, int thresholdA,
                                              int thresholdB) {
  // Every other array of both frequencies is null in this bundle, so the stage can write nothing
  // but the phase flags.
  dual::PhaseConsistency(InOneBuffer(raw, frameSize, a, b, c, d), stride, count,
                         TrailFrequency(phaseToDistanceA, rangeA),
                         TrailFrequency(phaseToDistanceB, rangeB), thresholdA, thresholdB,
                         ChunkRows{{nullptr, nullptr, nullptr, nullptr, flagsA},
                                   {nullptr, nullptr, nullptr, nullptr, flagsB},
                                   nullptr});
}

// The second and third buffers are unnamed and never read.
void neon_tuoyingFilter_80shuffle_sub_100noshuffle4(const unsigned short* buffer0,
                                                    const unsigned short*,
                                                    const unsigned short*,
                                                    const unsigned short* buffer3, int count,
                                                    int stride, int threshold,
                                                    unsigned short* flags) {
  // Buffer 3 against buffer 0 is the driver's src.a2 against src.b1 when frameTag2 < frameTag0.
  dual::IntensityJump(buffer3, buffer0, stride, count, threshold, flags);
}

// The first and fourth buffers are unnamed and never read.
void neon_tuoyingFilter_100shuffle_sub_80noshuffle4(const unsigned short*,
                                                    const unsigned short* buffer1,
                                                    const unsigned short* buffer2,
                                                    const unsigned short*, int count,
                                                    int stride, int threshold,
                                                    unsigned short* flags) {
  // Buffer 1 against buffer 2 is the driver's src.b2 against src.a1, the branch taken when
  // frameTag2 is not below frameTag0.
  dual::IntensityJump(buffer1, buffer2, stride, count, threshold, flags);
}

// The four-buffer counterpart of neon_tuoyingFilter_shuffle_sub_noshuffle, with no sub-frame size
// or indices.
void neon_tuoyingFilter_shuffle_sub_noshuffle4(const unsigned short* buffer0,
                                               const unsigned short* buffer1,
                                               const unsigned short* buffer2,
                                               const unsigned short* buffer3, short* flagsA,
                                               short* flagsB, int count, int stride,
                                               float phaseToDistanceA, float phaseToDistanceB,
                                               int rangeA, int rangeB, int thresholdA,
                                               int thresholdB) {
  // Same sub-frame order as the driver's Frame::At: buffers 2 and 3 for the first frequency, 0 and
  // 1 for the second.
  dual::PhaseConsistency(SubFrames{buffer2, buffer3, buffer0, buffer1}, stride, count,
                         TrailFrequency(phaseToDistanceA, rangeA),
                         TrailFrequency(phaseToDistanceB, rangeB), thresholdA, thresholdB,
                         ChunkRows{{nullptr, nullptr, nullptr, nullptr, flagsA},
                                   {nullptr, nullptr, nullptr, nullptr, flagsB},
                                   nullptr});
}

}  // namespace zqapi
