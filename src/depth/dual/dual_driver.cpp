// The dual-frequency driver: per-call constants on the calling thread, then one parallel
// region whose threads each take a contiguous block of depth rows and run the row kernel,
// the trail filter, the per-frequency correction and the combine over chunks of 160 pixels.
//
// The one-buffer and the four-buffer frame differ only in where a chunk's sub-frames lie.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "common/constants.h"
#include "common/fp_mode.h"
#include "common/image.h"
#include "common/parallel.h"
#include "depth/dual/dual_kernels.h"
#include "depth/flip_mode.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {

namespace {

using dual::ChunkRows;
using dual::kChunkRawColumns;
using dual::kChunkWidth;

constexpr int kFrameTagSample = 16;

// A frame's four sub-frames, each at the tap of depth pixel (0, 0); the one-buffer form also
// writes the IR image.
struct Frame {
  const unsigned short* sub[4];
  unsigned short* ir;  // null: no IR output

  // Where chunk tap `tap` is read: sub-frames 2 - 3 are the first frequency, 0 - 1 the second.
  dual::SubFrames At(size_t tap) const {
    return dual::SubFrames{sub[2] + tap, sub[3] + tap, sub[0] + tap, sub[1] + tap};
  }
  int FrameTag(int s) const { return sub[s][kFrameTagSample] >> 2; }
};

// Everything a frame's chunks read besides the taps, fixed for the call.
struct FramePlan {
  dual::FrameConstants constants;
  int width, height;
  dual::RowKernel rowKernel;  // the flip mode's tap order
  bool trail;                 // the trail filter runs
  bool jumpAgainstSubFrame0;  // frameTag2 < frameTag0
  int trailValues[3];
  dual::CombineMode combine;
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

  ChunkRows Rows() {
    return ChunkRows{{distA, validA, satA, iqA, trailFlagA},
                     {distB, validB, satB, iqB, trailFlagB},
                     trailFlagJump};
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

// A frequency's constants from its record and the frame's temperature correction.
dual::Frequency FrequencyOf(const CalibrationParamTemp& p, float tempCorrection,
                            const int16_t* fppn) {
  dual::Frequency f;
  f.k = p.phaseToDistance;
  f.globalOffset = p.globalOffset;
  f.tempCorrection = tempCorrection;
  f.range = p.unambiguousRange;
  f.invRange = InverseRange(p.unambiguousRange);
  // Divisors of the records that belong to this frame's size (after the refresh), so that a
  // frame's depth never depends on the size of the frame before it.
  f.invDivisor = 1.0f / p.distanceDivisor;
  f.table = p.correctionTable;
  f.indexScale = p.wigglingIndexScale;
  f.fppn = fppn;
  return f;
}

// The frame's plan, after PrepareFrame made the working state fit the frame's size.
FramePlan MakePlan(ReconstructionImpl& impl, const Frame& frame) {
  // Frequency A is the first record's (the object's ...80 members), B the second's (...100).
  const CalibrationParamTemp& pA = impl.currentParam80;
  const CalibrationParamTemp& pB = impl.currentParam100;
  float temperature = 0.0f, tempCorrectionA = 0.0f, tempCorrectionB = 0.0f;
  impl.GetTemperatureOffset(frame.sub[0], temperature, tempCorrectionA, tempCorrectionB);

  FramePlan plan{};
  dual::FrameConstants& c = plan.constants;
  c.a = FrequencyOf(pA, tempCorrectionA, impl.currentFppnShort80.get());
  c.b = FrequencyOf(pB, tempCorrectionB, impl.currentFppnShort100.get());
  c.a.unwrapFactor = UnwrapFactor(pA.frequency, pA.frequency, pB.frequency);
  c.b.unwrapFactor = UnwrapFactor(pB.frequency, pA.frequency, pB.frequency);
  c.combinedRange = impl.combinedRange;
  c.amplitudeLimit = impl.FrameAmplitudeLimit();
  c.depthOffset = impl.currentCalibration.depthOffset;
  c.rayScale = impl.currentRayScale.get();

  plan.width = impl.width;
  plan.height = impl.height;
  // A stored mode outside the four known ones runs as if no flip were set.
  const FlipMode mode = ServedFlipMode(impl.flipMode);
  plan.rowKernel = dual::RowKernelFor(mode, c.a, c.b);
  // The trail filter compares taps in their sensor order, which only the unflipped order has.
  plan.trail = mode == NOM && impl.filterModule->trailFilterOn;
  plan.jumpAgainstSubFrame0 = frame.FrameTag(2) < frame.FrameTag(0);
  for (int i = 0; i < 3; ++i) plan.trailValues[i] = impl.filterModule->trailValues[i];
  // When the trail filter does not run every flag counts as zero, and the combine that reads
  // no flags runs.
  plan.combine = IsTwentyMegahertz(pA.frequency) ? dual::CombineMode::kTwenty
                 : plan.trail                     ? dual::CombineMode::kGeneral
                                                  : dual::CombineMode::kNoTrail;
  return plan;
}

// The trail filter's two stages: the intensity jump into trailFlagJump, the phase consistency
// into each frequency's flags. Together they write every flag of the chunk.
void TrailFilter(const FramePlan& plan, const dual::SubFrames& src, std::ptrdiff_t stride,
                 const ChunkRows& rows) {
  if (plan.jumpAgainstSubFrame0) {
    dual::IntensityJump(src.a2, src.b1, stride, kChunkRawColumns, plan.trailValues[0],
                        rows.trailFlagJump);
  } else {
    dual::IntensityJump(src.b2, src.a1, stride, kChunkRawColumns, plan.trailValues[0],
                        rows.trailFlagJump);
  }
  dual::PhaseConsistency(src, stride, kChunkRawColumns, plan.constants.a, plan.constants.b,
                         plan.trailValues[1], plan.trailValues[2], rows);
}

// The stages of one chunk of row `row`.
void RunChunk(const Frame& frame, const FramePlan& plan, const dual::FrameCorrection& correction,
              const dual::FrameCombine& combine, int row, int chunk, unsigned short* depth,
              const ChunkRows& rows) {
  const size_t pixel = size_t(row) * plan.width + size_t(chunk) * kChunkWidth;
  const size_t tap = size_t(2 * row) * (2 * size_t(plan.width)) + size_t(chunk) * kChunkRawColumns;
  const std::ptrdiff_t stride = 2 * std::ptrdiff_t(plan.width);
  const dual::SubFrames src = frame.At(tap);

  plan.rowKernel(src, stride, kChunkRawColumns, plan.constants.a, plan.constants.b, rows,
                 frame.ir != nullptr ? frame.ir + pixel : nullptr);
  if (plan.trail) TrailFilter(plan, src, stride, rows);
  correction.Apply(rows, std::ptrdiff_t(pixel), kChunkWidth);
  combine.Apply(rows, std::ptrdiff_t(pixel), kChunkWidth, depth);
}

// Depth rows 2 to height - 1, one contiguous block per thread; rows 0 and 1 carry the frame
// header and are left as the caller had them.
void RunFrame(ReconstructionImpl& impl, const Frame& frame, unsigned short* depth) {
  const FramePlan plan = MakePlan(impl, frame);
  const dual::FrameCorrection correction(plan.constants.a, plan.constants.b);
  const dual::FrameCombine combine(plan.constants, plan.combine);
  const int chunks = plan.width / kChunkWidth;
  ParallelRows(kHeaderRows, std::max(plan.height, kHeaderRows), 0, [&](int first, int last) {
    ChunkArrays work;
    const ChunkRows rows = work.Rows();
    for (int row = first; row < last; ++row)
      for (int chunk = 0; chunk < chunks; ++chunk)
        RunChunk(frame, plan, correction, combine, row, chunk, depth, rows);
  });
}

}  // namespace

int ReconstructionImpl::GetDepthFromDualFreqTagMode_neon(const unsigned short* raw,
                                                         unsigned short* depth, int w, int h) {
  const ScopedLibraryFpMode fpMode;
  if (!AllBuffers({raw, depth}) || !PrepareFrame(w, h)) return -1;
  const size_t subFrame = 4 * size_t(width) * size_t(height);
  RunFrame(*this, Frame{{raw, raw + subFrame, raw + 2 * subFrame, raw + 3 * subFrame},
                        irBuffer.get()},
           depth);
  return 0;
}

int ReconstructionImpl::GetDepthFromDualFreqTagMode_neon4(
    const unsigned short* b0, const unsigned short* b1, const unsigned short* b2,
    const unsigned short* b3, unsigned short* depth, int w, int h) {
  const ScopedLibraryFpMode fpMode;
  if (!AllBuffers({b0, b1, b2, b3, depth}) || !PrepareFrame(w, h)) return -1;
  RunFrame(*this, Frame{{b0, b1, b2, b3}, nullptr}, depth);
  return 0;
}

}  // namespace zqapi
