// The dual-frequency driver: per-call constants on the calling thread, then one parallel
// region whose threads each take a contiguous block of depth rows and run the row kernel,
// the trail filter, the per-frequency correction and the combine over chunks of 160 pixels.
//
// The one-buffer and the four-buffer frame differ only in how a chunk's taps are addressed;
// the body is written once over a small frame-addressing type.
#include <algorithm>
#include <cstdint>

#include "common/constants.h"
#include "common/image.h"
#include "common/parallel.h"
#include "depth/dual/dual_lane_ops.h"
#include "depth/flip_mode.h"
#include "zqapi/depth_kernels.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {

namespace {

constexpr int kChunkWidth = 160;
constexpr int kChunkRawColumns = 2 * kChunkWidth;
constexpr int kFrameTagSample = 16;

// Sub-frame roles in the one-buffer frame: 2 - 3 is the first frequency, 0 - 1 the second.
constexpr int kSubA1 = 2, kSubA2 = 3, kSubB1 = 0, kSubB2 = 1;

// Everything a chunk reads besides the frame, fixed for the call.
struct CallConstants {
  int width, height;
  FlipMode flipMode;
  float kA, kB, gA, gB;
  float tempCorrectionA, tempCorrectionB;
  int rangeA, rangeB;
  float invDivisorA, invDivisorB;
  float invRangeA, invRangeB;
  float unwrapFactorA, unwrapFactorB;
  int combinedRange;
  int amplitudeLimit;
  int depthOffset;
  bool trailOn;
  bool jumpAgainstSubFrame0;  // frameTag2 < frameTag0
  int trailValues[3];
  bool twentyMegahertz;
  const float* tableA;
  const float* tableB;
  float indexScaleA, indexScaleB;
  const int16_t* fppnShortA;
  const int16_t* fppnShortB;
  float* rayScale;  // read only; the combines take it as their interface declares it
};

// One thread's work arrays, each of one chunk.
struct ChunkArrays {
  alignas(16) short distA[kChunkWidth];
  alignas(16) short distB[kChunkWidth];
  alignas(16) unsigned short validA[kChunkWidth];
  alignas(16) unsigned short validB[kChunkWidth];
  alignas(16) unsigned short satA[kChunkWidth];
  alignas(16) unsigned short satB[kChunkWidth];
  alignas(16) short iqA[2 * kChunkWidth];
  alignas(16) short iqB[2 * kChunkWidth];
  alignas(16) unsigned short trailFlagJump[kChunkWidth];
  alignas(16) short trailFlagA[kChunkWidth];
  alignas(16) short trailFlagB[kChunkWidth];
};

using OneBufferRowKernel = void (*)(const unsigned short*, short*, short*, unsigned short*,
                                    unsigned short*, unsigned short*, unsigned short*, short*,
                                    short*, int, int, int, int, int, int, int, float, float,
                                    float, float, float, float, unsigned short*);
using FourBufferRowKernel = void (*)(const unsigned short*, const unsigned short*,
                                     const unsigned short*, const unsigned short*, short*,
                                     short*, unsigned short*, unsigned short*, unsigned short*,
                                     unsigned short*, short*, short*, int, int, float, float,
                                     float, float, float, float);

// Indexed by FlipMode.
constexpr OneBufferRowKernel kOneBufferKernels[4] = {
    neon_double_half_row_data_NOM_old, neon_double_half_row_data_HM,
    neon_double_half_row_data_VM, neon_double_half_row_data_HVM};
constexpr FourBufferRowKernel kFourBufferKernels[4] = {
    neon_double_half_row_data_NOM_old4, neon_double_half_row_data_HM4,
    neon_double_half_row_data_VM4, neon_double_half_row_data_HVM4};

// The four sub-frames back to back in one buffer; the row kernel also writes the IR image.
struct OneBufferFrame {
  const unsigned short* raw;
  int subFrameSize;
  unsigned short* ir;

  const unsigned short* SubFrame0() const { return raw; }
  int FrameTag0() const { return raw[kFrameTagSample] >> 2; }
  int FrameTag2() const { return raw[2 * size_t(subFrameSize) + kFrameTagSample] >> 2; }

  void RowKernel(const CallConstants& c, size_t tap, size_t pixel, ChunkArrays& w) const {
    kOneBufferKernels[c.flipMode](raw + tap, w.distA, w.distB, w.validA, w.validB, w.satA,
                                  w.satB, w.iqA, w.iqB, kChunkRawColumns, 2 * c.width,
                                  subFrameSize, kSubA1, kSubA2, kSubB1, kSubB2, c.kA, c.kB,
                                  c.gA, c.gB, c.tempCorrectionA, c.tempCorrectionB,
                                  ir + pixel);
  }
  void TrailFilter(const CallConstants& c, size_t tap, ChunkArrays& w) const {
    if (c.jumpAgainstSubFrame0) {
      neon_tuoyingFilter_80shuffle_sub_100noshuffle(raw + tap, kChunkRawColumns, 2 * c.width,
                                                    subFrameSize, kSubA2, kSubB1,
                                                    c.trailValues[0], w.trailFlagJump);
    } else {
      neon_tuoyingFilter_100shuffle_sub_80noshuffle(raw + tap, kChunkRawColumns, 2 * c.width,
                                                    subFrameSize, kSubA1, kSubB2,
                                                    c.trailValues[0], w.trailFlagJump);
    }
    neon_tuoyingFilter_shuffle_sub_noshuffle(raw + tap, w.trailFlagA, w.trailFlagB,
                                             kChunkRawColumns, 2 * c.width, subFrameSize,
                                             kSubA1, kSubA2, kSubB1, kSubB2, c.kA, c.kB,
                                             c.rangeA, c.rangeB, c.trailValues[1],
                                             c.trailValues[2]);
  }
};

// One sub-frame per buffer; no IR output.
struct FourBufferFrame {
  const unsigned short* b[4];

  const unsigned short* SubFrame0() const { return b[0]; }
  int FrameTag0() const { return b[0][kFrameTagSample] >> 2; }
  int FrameTag2() const { return b[2][kFrameTagSample] >> 2; }

  void RowKernel(const CallConstants& c, size_t tap, size_t /*pixel*/, ChunkArrays& w) const {
    kFourBufferKernels[c.flipMode](b[0] + tap, b[1] + tap, b[2] + tap, b[3] + tap, w.distA,
                                   w.distB, w.validA, w.validB, w.satA, w.satB, w.iqA, w.iqB,
                                   kChunkRawColumns, 2 * c.width, c.kA, c.kB, c.gA, c.gB,
                                   c.tempCorrectionA, c.tempCorrectionB);
  }
  void TrailFilter(const CallConstants& c, size_t tap, ChunkArrays& w) const {
    if (c.jumpAgainstSubFrame0) {
      neon_tuoyingFilter_80shuffle_sub_100noshuffle4(b[0] + tap, b[1] + tap, b[2] + tap,
                                                     b[3] + tap, kChunkRawColumns, 2 * c.width,
                                                     c.trailValues[0], w.trailFlagJump);
    } else {
      neon_tuoyingFilter_100shuffle_sub_80noshuffle4(b[0] + tap, b[1] + tap, b[2] + tap,
                                                     b[3] + tap, kChunkRawColumns, 2 * c.width,
                                                     c.trailValues[0], w.trailFlagJump);
    }
    neon_tuoyingFilter_shuffle_sub_noshuffle4(b[0] + tap, b[1] + tap, b[2] + tap, b[3] + tap,
                                              w.trailFlagA, w.trailFlagB, kChunkRawColumns,
                                              2 * c.width, c.kA, c.kB, c.rangeA, c.rangeB,
                                              c.trailValues[1], c.trailValues[2]);
  }
};

// first / (first - second) as a 32-bit quotient truncated toward zero; 0 for equal
// frequencies. Formed in 64 bits so that no frequency pair overflows.
float UnwrapFactor(int32_t numerator, int32_t first, int32_t second) {
  const int64_t difference = int64_t(first) - int64_t(second);
  if (difference == 0) return 0.0f;
  return static_cast<float>(static_cast<int32_t>(int64_t(numerator) / difference));
}

float InverseRange(int32_t range) {
  return range == 0 ? 0.0f : static_cast<float>(1.0 / static_cast<double>(range));
}

// The per-call constants, after PrepareFrame made the working state fit the frame's size.
template <typename Frame>
CallConstants MakeConstants(ReconstructionImpl& impl, const Frame& frame) {
  // Frequency A is the first record's (the object's ...80 members), B the second's (...100).
  const CalibrationParamTemp& pA = impl.currentParam80;
  const CalibrationParamTemp& pB = impl.currentParam100;
  CallConstants c{};
  c.width = impl.width;
  c.height = impl.height;
  // A stored mode outside the four known ones runs as if no flip were set.
  c.flipMode = ServedFlipMode(impl.flipMode);

  // Divisors of the records that belong to this frame's size (after the refresh), so that
  // a frame's depth never depends on the size of the frame before it.
  c.invDivisorA = 1.0f / pA.distanceDivisor;
  c.invDivisorB = 1.0f / pB.distanceDivisor;

  c.amplitudeLimit = impl.FrameAmplitudeLimit();

  float temperature = 0.0f;
  c.tempCorrectionA = 0.0f;
  c.tempCorrectionB = 0.0f;
  impl.GetTemperatureOffset(frame.SubFrame0(), temperature, c.tempCorrectionA,
                            c.tempCorrectionB);

  c.kA = pA.phaseToDistance;
  c.kB = pB.phaseToDistance;
  c.gA = pA.globalOffset;
  c.gB = pB.globalOffset;
  c.rangeA = pA.unambiguousRange;
  c.rangeB = pB.unambiguousRange;
  c.invRangeA = InverseRange(c.rangeA);
  c.invRangeB = InverseRange(c.rangeB);
  c.unwrapFactorA = UnwrapFactor(pA.frequency, pA.frequency, pB.frequency);
  c.unwrapFactorB = UnwrapFactor(pB.frequency, pA.frequency, pB.frequency);
  c.jumpAgainstSubFrame0 = frame.FrameTag2() < frame.FrameTag0();
  c.trailOn = impl.filterModule->trailFilterOn;
  for (int i = 0; i < 3; ++i) c.trailValues[i] = impl.filterModule->trailValues[i];
  c.twentyMegahertz = IsTwentyMegahertz(pA.frequency);

  c.combinedRange = impl.combinedRange;
  c.depthOffset = impl.currentCalibration.depthOffset;
  c.tableA = pA.correctionTable;
  c.tableB = pB.correctionTable;
  c.indexScaleA = pA.wigglingIndexScale;
  c.indexScaleB = pB.wigglingIndexScale;
  c.fppnShortA = impl.currentFppnShort80.get();
  c.fppnShortB = impl.currentFppnShort100.get();
  c.rayScale = impl.currentRayScale.get();
  return c;
}

bool RunsTrailFilter(const CallConstants& c) { return c.flipMode == NOM && c.trailOn; }

template <typename Frame>
void RunChunk(const Frame& frame, const CallConstants& c,
              const dual::FrameCorrection& correction, int row, int chunk,
              unsigned short* depth, ChunkArrays& w) {
  const size_t pixel = size_t(row) * c.width + size_t(chunk) * kChunkWidth;
  const size_t tap = size_t(2 * row) * (2 * size_t(c.width)) + size_t(chunk) * kChunkRawColumns;

  frame.RowKernel(c, tap, pixel, w);
  // The trail filter compares taps in their sensor order, which only the unflipped order has.
  // Its two stages write every flag of the chunk; when they do not run, every flag counts as
  // zero and the combine that takes no flags runs.
  if (RunsTrailFilter(c)) frame.TrailFilter(c, tap, w);

  correction.Apply(w.distA, w.distB, c.fppnShortA + pixel, c.fppnShortB + pixel, kChunkWidth);
  if (c.twentyMegahertz) {
    neon_half_double_dist2depth_20(depth + pixel, w.distA, w.distB, w.validA, w.validB, w.satA,
                                   w.satB, w.iqA, w.iqB, c.rayScale + pixel, c.unwrapFactorA,
                                   c.unwrapFactorB, c.invRangeA, c.invRangeB, c.rangeA,
                                   c.rangeB, c.combinedRange, c.amplitudeLimit, c.depthOffset,
                                   kChunkWidth, c.invDivisorA, c.invDivisorB);
  } else if (!RunsTrailFilter(c)) {
    // Every trail flag is zero, where the general combine's flag factors are all 1.
    neon_half_double_dist2depth_80_old(depth + pixel, w.distA, w.distB, w.validA, w.validB,
                                       w.satA, w.satB, w.iqA, w.iqB, c.rayScale + pixel,
                                       c.unwrapFactorA, c.unwrapFactorB, c.invRangeA,
                                       c.invRangeB, c.rangeA, c.rangeB, c.combinedRange,
                                       c.amplitudeLimit, c.depthOffset, kChunkWidth,
                                       c.invDivisorA, c.invDivisorB);
  } else {
    neon_half_double_dist2depth_80(depth + pixel, w.distA, w.distB, w.trailFlagJump,
                                   w.trailFlagA, w.trailFlagB, w.validA, w.validB, w.satA,
                                   w.satB, w.iqA, w.iqB, c.rayScale + pixel, c.unwrapFactorA,
                                   c.unwrapFactorB, c.invRangeA, c.invRangeB, c.rangeA,
                                   c.rangeB, c.combinedRange, c.amplitudeLimit, c.depthOffset,
                                   kChunkWidth, c.invDivisorA, c.invDivisorB);
  }
}

// Depth rows 2 to height - 1, one contiguous block per thread; rows 0 and 1 carry the frame
// header and are left as the caller had them.
template <typename Frame>
void RunRows(const Frame& frame, const CallConstants& c, unsigned short* depth) {
  // The per-frequency correction of neon_half_double_dist, prepared once for the frame.
  const dual::FrameCorrection correction(c.tableA, c.tableB, c.rangeA, c.rangeB, c.invDivisorA,
                                         c.invDivisorB, c.indexScaleA, c.indexScaleB);
  const int chunks = c.width / kChunkWidth;
  ParallelRows(kHeaderRows, std::max(c.height, kHeaderRows), 0, [&](int first, int last) {
    ChunkArrays work;
    for (int row = first; row < last; ++row)
      for (int chunk = 0; chunk < chunks; ++chunk)
        RunChunk(frame, c, correction, row, chunk, depth, work);
  });
}

}  // namespace

int ReconstructionImpl::GetDepthFromDualFreqTagMode_neon(const unsigned short* raw,
                                                         unsigned short* depth, int w, int h) {
  if (!AllBuffers({raw, depth}) || !PrepareFrame(w, h)) return -1;
  const OneBufferFrame frame{raw, 4 * width * height, irBuffer.get()};
  const CallConstants c = MakeConstants(*this, frame);
  RunRows(frame, c, depth);
  return 0;
}

int ReconstructionImpl::GetDepthFromDualFreqTagMode_neon4(
    const unsigned short* b0, const unsigned short* b1, const unsigned short* b2,
    const unsigned short* b3, unsigned short* depth, int w, int h) {
  if (!AllBuffers({b0, b1, b2, b3, depth}) || !PrepareFrame(w, h)) return -1;
  const FourBufferFrame frame{{b0, b1, b2, b3}};
  const CallConstants c = MakeConstants(*this, frame);
  RunRows(frame, c, depth);
  return 0;
}

}  // namespace zqapi
