// The exported dual-frequency kernels are shims over the internal kernels that the driver
// calls: on a random chunk each must give exactly what its internal kernel gives for the same
// frequencies, so that no argument of the published lists lands in the wrong field (the two
// frequencies swapped, g and t exchanged, a sub-frame role mixed up).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "chunk_fixture.h"
#include "depth/dual/dual_kernels.h"
#include "zqapi/calibration_types.h"
#include "zqapi/depth_kernels.h"

namespace {

using namespace zqapi;
using namespace kerneltest;

// One step covers 32 raw columns, and each pixel takes two of them, so a step yields 16 pixels.
constexpr int kRawCols = 32;  // one step of sixteen pixels
constexpr int kPixels = kRawCols / 2;

// A chunk's work arrays, filled with a sentinel so that unwritten elements compare too.
struct Arrays {
  // The iq arrays hold two values per pixel, Y at the even index and X at the odd one, so they are
  // twice as long as the others.
  std::vector<int16_t> distA, distB, iqA, iqB, flagA, flagB;
  std::vector<uint16_t> validA, validB, satA, satB, ir, jump, depth;

  // Every element starts as kSentinel. An element that one path writes and the other leaves alone
  // therefore makes the two Arrays unequal.
  Arrays()
      : distA(kPixels, kSentinel), distB(kPixels, kSentinel), iqA(2 * kPixels, kSentinel),
        iqB(2 * kPixels, kSentinel), flagA(kPixels, kSentinel), flagB(kPixels, kSentinel),
        validA(kPixels, kSentinel), validB(kPixels, kSentinel), satA(kPixels, kSentinel),
        satB(kPixels, kSentinel), ir(kPixels, kSentinel), jump(kPixels, kSentinel),
        depth(kPixels, kSentinel) {}
  // The view points into this object's vectors and is valid only while they are neither resized
  // nor destroyed. ir and depth are not part of it and are passed to the kernels separately.
  dual::ChunkRows Rows() {
    return dual::ChunkRows{
        {distA.data(), validA.data(), satA.data(), iqA.data(), flagA.data()},
        {distB.data(), validB.data(), satB.data(), iqB.data(), flagB.data()},
        jump.data()};
  }
  // All thirteen vectors are compared element by element, sentinels included. Equality therefore
  // also shows that neither path wrote a field the other did not.
  bool operator==(const Arrays& o) const {
    return distA == o.distA && distB == o.distB && iqA == o.iqA && iqB == o.iqB &&
           flagA == o.flagA && flagB == o.flagB && validA == o.validA && validB == o.validB &&
           satA == o.satA && satB == o.satB && ir == o.ir && jump == o.jump && depth == o.depth;
  }
};

// Distinct values everywhere, so that any exchange shows.
dual::FrameConstants Constants(std::vector<float>& table, std::vector<int16_t>& fppn,
                               std::vector<float>& ray) {
  // Every field gets a different value for a and for b, so passing one frequency's value in the
  // other's slot changes the result. b.table starts 7 floats into the same table, and b.fppn
  // starts kPixels into fppn, so the two frequencies read different data.
  dual::FrameConstants c;
  c.a.k = 301.3f;
  c.b.k = 238.7f;
  c.a.globalOffset = 12.7f;
  c.b.globalOffset = -7.2f;
  c.a.tempCorrection = -3.6f;
  c.b.tempCorrection = 5.1f;
  c.a.range = 1875;
  c.b.range = 1500;
  c.a.invRange = 1.0f / 1875.0f;
  c.b.invRange = 1.0f / 1500.0f;
  c.a.invDivisor = 1.0f / 1.023288f;
  // b's divisor of 1 differs from a's, so a swap of the two invDivisor arguments still shows.
  c.b.invDivisor = 1.0f;
  c.a.unwrapFactor = -4.0f;
  c.b.unwrapFactor = -5.0f;
  c.a.table = table.data();
  c.b.table = table.data() + 7;
  c.a.indexScale = 0.02f;
  c.b.indexScale = 0.025f;
  c.a.fppn = fppn.data();
  c.b.fppn = fppn.data() + kPixels;
  c.combinedRange = 7500;
  c.amplitudeLimit = 10;
  c.depthOffset = 4;
  c.rayScale = ray.data();
  return c;
}

// SetUp fills the taps, the correction table, the fixed-pattern values, the ray factors and
// chunkOutputs from the fixed seed 5, so every run sees the same data.
class DualExports : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 rng(5);
    // Taps up to 1100 pass 1023, the value at which the row kernels mark a pixel invalid.
    std::uniform_int_distribution<int> tap(0, 1100);  // some saturated taps
    for (uint16_t& t : chunk.raw) t = static_cast<uint16_t>(tap(rng));
    std::uniform_real_distribution<float> wiggle(-30.0f, 30.0f), factor(0.8f, 1.0f);
    for (float& t : table) t = wiggle(rng);
    std::uniform_int_distribution<int> pattern(-40, 40), dist(-4000, 4000), flag(0, 1);
    for (int16_t& f : fppn) f = static_cast<int16_t>(pattern(rng));
    for (float& r : ray) r = factor(rng);
    // Row-kernel outputs of a chunk, as the later stages find them.
    for (int i = 0; i < kPixels; ++i) {
      // C++ % keeps the sign of the dividend, so distA stays within -1999..1999 and distB within
      // -1599..1599.
      chunkOutputs.distA[i] = static_cast<int16_t>(dist(rng) % 2000);
      chunkOutputs.distB[i] = static_cast<int16_t>(dist(rng) % 1600);
      chunkOutputs.validA[i] = static_cast<uint16_t>(flag(rng));
      chunkOutputs.validB[i] = static_cast<uint16_t>(flag(rng));
      // Sat is set to the complement of valid, as the row kernels produce it.
      chunkOutputs.satA[i] = static_cast<uint16_t>(1 - chunkOutputs.validA[i]);
      chunkOutputs.satB[i] = static_cast<uint16_t>(1 - chunkOutputs.validB[i]);
      // ANDing two 0/1 draws makes a flag 1 only a quarter of the time.
      chunkOutputs.flagA[i] = static_cast<int16_t>(flag(rng) & flag(rng));
      chunkOutputs.flagB[i] = static_cast<int16_t>(flag(rng) & flag(rng));
      chunkOutputs.jump[i] = static_cast<uint16_t>(flag(rng) & flag(rng));
    }
    for (int i = 0; i < 2 * kPixels; ++i) {
      // Division truncates toward zero, so iq values stay within -20..20.
      chunkOutputs.iqA[i] = static_cast<int16_t>(dist(rng) / 200);
      chunkOutputs.iqB[i] = static_cast<int16_t>(dist(rng) / 200);
    }
  }

  // The sub-frames in their roles (first frequency 2 - 3, second 0 - 1).
  dual::SubFrames OneBuffer() const {
    const uint16_t* r = chunk.raw.data();
    // Sub-frames sit kFrameSize apart in one buffer. Frames 2 and 3 serve the first frequency and
    // frames 0 and 1 the second, matching the 2, 3, 0, 1 indices given to the exported one-buffer
    // kernels.
    return dual::SubFrames{r + 2 * kFrameSize, r + 3 * kFrameSize, r, r + kFrameSize};
  }

  Chunk chunk;
  // Members initialise in declaration order, so table, fppn and ray must stay declared above c.
  // Constants stores their data pointers, and SetUp later fills the elements in place without
  // moving them.
  std::vector<float> table = std::vector<float>(kCorrectionTableSize);
  std::vector<int16_t> fppn = std::vector<int16_t>(2 * kPixels);
  std::vector<float> ray = std::vector<float>(kPixels);
  dual::FrameConstants c = Constants(table, fppn, ray);
  Arrays chunkOutputs;
};

TEST_F(DualExports, RowKernelsAreTheInternalKernelOfTheirTapOrder) {
  // Both arrays are indexed by the FlipMode value, so their order must follow the enum's values.
  DualRowKernel* const oneBuffer[] = {neon_double_half_row_data_NOM_old,
                                      neon_double_half_row_data_HM,
                                      neon_double_half_row_data_VM,
                                      neon_double_half_row_data_HVM};
  DualRowKernel4* const fourBuffers[] = {neon_double_half_row_data_NOM_old4,
                                         neon_double_half_row_data_HM4,
                                         neon_double_half_row_data_VM4,
                                         neon_double_half_row_data_HVM4};
  // b stays alive for the whole loop because the four-buffer kernels read through its data
  // pointers.
  const std::array<std::vector<uint16_t>, 4> b = chunk.Buffers();
  for (const FlipMode mode : {NOM, HM, VM, HVM}) {
    SCOPED_TRACE(mode);
    Arrays internal, exported, internal4, exported4;
    // RowKernelFor picks the internal kernel for the mode and the two frequencies' constants, and
    // the result is called at once.
    dual::RowKernelFor(mode, c.a, c.b)(OneBuffer(), kStride, kRawCols, c.a, c.b,
                                       internal.Rows(), internal.ir.data());
    // The export gets the roles as frame indices (2, 3, 0, 1) and each frequency's k, global
    // offset and temperature correction as scalar a/b pairs.
    oneBuffer[mode](chunk.raw.data(), exported.distA.data(), exported.distB.data(),
                    exported.validA.data(), exported.validB.data(), exported.satA.data(),
                    exported.satB.data(), exported.iqA.data(), exported.iqB.data(), kRawCols,
                    kStride, kFrameSize, 2, 3, 0, 1, c.a.k, c.b.k, c.a.globalOffset,
                    c.b.globalOffset, c.a.tempCorrection, c.b.tempCorrection,
                    exported.ir.data());
    EXPECT_TRUE(exported == internal);

    // The internal call gets nullptr for IR, and the four-buffer export has no IR argument. Both
    // ir vectors therefore keep their sentinels and still compare equal.
    dual::RowKernelFor(mode, c.a, c.b)(
        dual::SubFrames{b[2].data(), b[3].data(), b[0].data(), b[1].data()}, kStride, kRawCols,
        c.a, c.b, internal4.Rows(), nullptr);
    // The exported four-buffer form takes the buffers in frame order 0..3, while the internal one
    // receives them already in role order.
    fourBuffers[mode](b[0].data(), b[1].data(), b[2].data(), b[3].data(),
                      exported4.distA.data(), exported4.distB.data(), exported4.validA.data(),
                      exported4.validB.data(), exported4.satA.data(), exported4.satB.data(),
                      exported4.iqA.data(), exported4.iqB.data(), kRawCols, kStride, c.a.k,
                      c.b.k, c.a.globalOffset, c.b.globalOffset, c.a.tempCorrection,
                      c.b.tempCorrection);
    EXPECT_TRUE(exported4 == internal4);
  }

  Arrays internal, exported;
  // The plain NOM export gets the same nonzero offsets as the others, so equality with
  // RowWithoutOffsets shows that it leaves them out.
  dual::RowWithoutOffsets(OneBuffer(), kStride, kRawCols, c.a, c.b, internal.Rows(),
                          internal.ir.data());
  neon_double_half_row_data_NOM(chunk.raw.data(), exported.distA.data(), exported.distB.data(),
                                exported.validA.data(), exported.validB.data(),
                                exported.satA.data(), exported.satB.data(),
                                exported.iqA.data(), exported.iqB.data(), kRawCols, kStride,
                                kFrameSize, 2, 3, 0, 1, c.a.k, c.b.k, c.a.globalOffset,
                                c.b.globalOffset, c.a.tempCorrection, c.b.tempCorrection,
                                exported.ir.data());
  EXPECT_TRUE(exported == internal);
}

TEST_F(DualExports, TrailFilterIsTheInternalStages) {
  const std::array<std::vector<uint16_t>, 4> b = chunk.Buffers();
  const dual::SubFrames four{b[2].data(), b[3].data(), b[0].data(), b[1].data()};
  // Form 1 reads one buffer with frames kFrameSize apart; form 4 reads four separate buffers.
  for (const int form : {1, 4}) {
    SCOPED_TRACE(form);
    const dual::SubFrames src = form == 1 ? OneBuffer() : four;
    Arrays internal, exported;
    // Jump stage against sub-frame 0 (frameTag2 < frameTag0) into jump, the other into ir.
    dual::IntensityJump(src.a2, src.b1, kStride, kRawCols, 37, internal.jump.data());
    // ir serves only as a second output array for the other jump direction.
    dual::IntensityJump(src.b2, src.a1, kStride, kRawCols, 37, internal.ir.data());
    // The thresholds 25 and 31 go to the consistency stage in the same order as to the exported
    // filter, and it writes flagA and flagB through Rows.
    dual::PhaseConsistency(src, kStride, kRawCols, c.a, c.b, 25, 31, internal.Rows());
    if (form == 1) {
      // Frame indices 3 and 0 are the a2 and b1 sub-frames the first internal jump reads.
      neon_tuoyingFilter_80shuffle_sub_100noshuffle(chunk.raw.data(), kRawCols, kStride,
                                                    kFrameSize, 3, 0, 37, exported.jump.data());
      // The indices come here as 2, 1 (a1, b2), the opposite order to the internal call's src.b2,
      // src.a1. The equality check pins which frame the export uses in which role.
      neon_tuoyingFilter_100shuffle_sub_80noshuffle(chunk.raw.data(), kRawCols, kStride,
                                                    kFrameSize, 2, 1, 37, exported.ir.data());
      neon_tuoyingFilter_shuffle_sub_noshuffle(chunk.raw.data(), exported.flagA.data(),
                                               exported.flagB.data(), kRawCols, kStride,
                                               kFrameSize, 2, 3, 0, 1, c.a.k, c.b.k, c.a.range,
                                               c.b.range, 25, 31);
    } else {
      // The four-buffer exports take all four buffers in frame order and take no frame size or
      // role indices.
      neon_tuoyingFilter_80shuffle_sub_100noshuffle4(b[0].data(), b[1].data(), b[2].data(),
                                                     b[3].data(), kRawCols, kStride, 37,
                                                     exported.jump.data());
      neon_tuoyingFilter_100shuffle_sub_80noshuffle4(b[0].data(), b[1].data(), b[2].data(),
                                                     b[3].data(), kRawCols, kStride, 37,
                                                     exported.ir.data());
      neon_tuoyingFilter_shuffle_sub_noshuffle4(b[0].data(), b[1].data(), b[2].data(),
                                                b[3].data(), exported.flagA.data(),
                                                exported.flagB.data(), kRawCols, kStride,
                                                c.a.k, c.b.k, c.a.range, c.b.range, 25, 31);
    }
    EXPECT_TRUE(exported == internal);
  }
}

TEST_F(DualExports, CorrectionAndCombinesAreTheInternalStages) {
  // Both paths start from the same row-kernel-like outputs, so any difference comes from the
  // stages themselves.
  Arrays internal = chunkOutputs, exported = chunkOutputs;
  dual::CorrectDirectly(c.a, c.b, internal.Rows(), 0, kPixels);
  // The exported signature takes non-const pointers, while c's table and fppn fields are const
  // pointers, hence the casts.
  neon_half_double_dist(exported.distA.data(), exported.distB.data(),
                        const_cast<float*>(c.a.table), const_cast<float*>(c.b.table),
                        const_cast<short*>(c.a.fppn), const_cast<short*>(c.b.fppn), kPixels,
                        c.a.indexScale, c.b.indexScale, c.a.range, c.b.range, c.a.invDivisor,
                        c.b.invDivisor);
  // ASSERT stops the test here, because the combine checks below start from the internally
  // corrected arrays.
  ASSERT_TRUE(exported == internal);
  // The frame-wide correction gives the same distances.
  Arrays framewide = chunkOutputs;
  // The object form of the correction, built once from the constants and applied over the same
  // pixel range, must match the direct call.
  dual::FrameCorrection(c.a, c.b).Apply(framewide.Rows(), 0, kPixels);
  EXPECT_TRUE(framewide == internal);

  for (const dual::CombineMode mode :
       {dual::CombineMode::kGeneral, dual::CombineMode::kNoTrail, dual::CombineMode::kTwenty}) {
    SCOPED_TRACE(static_cast<int>(mode));
    // Each mode starts from the corrected distances, not from the previous mode's output.
    Arrays in = internal, ex = internal;
    dual::FrameCombine(c, mode).Apply(in.Rows(), 0, kPixels, in.depth.data());
    // The 20 and old-80 exports share one argument list, so a generic lambda passes it to
    // whichever is chosen.
    const auto args = [&](auto combine) {
      combine(ex.depth.data(), ex.distA.data(), ex.distB.data(), ex.validA.data(),
              ex.validB.data(), ex.satA.data(), ex.satB.data(), ex.iqA.data(), ex.iqB.data(),
              ray.data(), c.a.unwrapFactor, c.b.unwrapFactor, c.a.invRange, c.b.invRange,
              c.a.range, c.b.range, c.combinedRange, c.amplitudeLimit, c.depthOffset, kPixels,
              c.a.invDivisor, c.b.invDivisor);
    };
    // Only the general combine also takes the jump array and both flag arrays.
    if (mode == dual::CombineMode::kGeneral) {
      neon_half_double_dist2depth_80(
          ex.depth.data(), ex.distA.data(), ex.distB.data(), ex.jump.data(), ex.flagA.data(),
          ex.flagB.data(), ex.validA.data(), ex.validB.data(), ex.satA.data(), ex.satB.data(),
          ex.iqA.data(), ex.iqB.data(), ray.data(), c.a.unwrapFactor, c.b.unwrapFactor,
          c.a.invRange, c.b.invRange, c.a.range, c.b.range, c.combinedRange, c.amplitudeLimit,
          c.depthOffset, kPixels, c.a.invDivisor, c.b.invDivisor);
    } else {
      // kTwenty maps to the _20 export; kNoTrail maps to _80_old.
      args(mode == dual::CombineMode::kTwenty ? neon_half_double_dist2depth_20
                                              : neon_half_double_dist2depth_80_old);
    }
    // Comparing all arrays checks depth and also that no input array was changed differently.
    EXPECT_TRUE(ex == in);
  }
}

}  // namespace
