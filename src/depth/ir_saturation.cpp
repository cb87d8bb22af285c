// What a caller can take from a raw frame or the calibration besides depth: the IR image,
// the per-frequency saturation maps (with the header samples of rows 0 and 1), and the
// register lists of a lookup-table calibration.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "common/constants.h"
#include "common/fp_mode.h"
#include "common/image.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {

namespace {

// Half the sum of each block's four taps in sub-frame 0, the remainder dropped; rows 0 and
// 1 (the header rows) are 0.
void IrImage(const unsigned short* subFrame0, int w, int h, unsigned short* ir) {
  const size_t stride = static_cast<size_t>(2) * w;
  for (int r = 0; r < h; ++r) {
    unsigned short* out = ir + static_cast<size_t>(r) * w;
    if (r < 2) {
      std::fill(out, out + w, static_cast<unsigned short>(0));
      continue;
    }
    const unsigned short* row0 = subFrame0 + static_cast<size_t>(2 * r) * stride;
    const unsigned short* row1 = row0 + stride;
    for (int c = 0; c < w; ++c) {
      const uint32_t sum = uint32_t(row0[2 * c]) + row0[2 * c + 1] + row1[2 * c] + row1[2 * c + 1];
      out[c] = static_cast<unsigned short>(sum >> 1);
    }
  }
}

// The register value of a stored entry: truncated toward zero, saturated to 0..65535.
unsigned short RegisterValue(float entry) {
  if (!(entry > 0.0f)) return 0;  // negative, zero and NaN
  if (entry >= 65535.0f) return 65535;
  return static_cast<unsigned short>(entry);
}

}  // namespace

int ReconstructionImpl::GetIR(const unsigned short* raw, int w, int h, unsigned short* ir) {
  const ScopedLibraryFpMode fpMode;
  if (!ValidImage(w, h, {raw, ir})) return -1;
  IrImage(raw, w, h, ir);
  return 0;
}

int ReconstructionImpl::GetIR(const unsigned short* b0, const unsigned short* b1,
                              const unsigned short* b2, const unsigned short* b3, int w, int h,
                              unsigned short* ir) {
  const ScopedLibraryFpMode fpMode;
  (void)b1;
  (void)b2;
  (void)b3;
  if (!ValidImage(w, h, {b0, ir})) return -1;
  IrImage(b0, w, h, ir);
  return 0;
}

int ReconstructionImpl::GetDistFromDualFreq(const unsigned short* raw, int w, int h,
                                            float* saturationA, float* saturationB) {
  const ScopedLibraryFpMode fpMode;
  if (!ValidImage(w, h, {raw, saturationA, saturationB})) return -1;
  // Only the line the temperature check may print remains of this call. A frame too small to
  // hold the header samples (w * h below 12) has no temperature: the check is left out rather
  // than read past the frame.
  if (ImageSize{w, h}.Elements(16) >= kHeaderSamples) {
    float temperature = 0.0f, tempCorrectionA = 0.0f, tempCorrectionB = 0.0f;
    GetTemperatureOffset(raw, temperature, tempCorrectionA, tempCorrectionB);
  }

  const size_t stride = static_cast<size_t>(2) * w;
  const size_t subFrame = static_cast<size_t>(4) * w * h;
  const unsigned short* sub0 = raw;
  const unsigned short* sub2 = raw + 2 * subFrame;
  auto saturated = [&](const unsigned short* s, size_t at) {
    return s[at] == kSaturatedSample || s[at + 1] == kSaturatedSample ||
           s[at + stride] == kSaturatedSample || s[at + stride + 1] == kSaturatedSample;
  };
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      const size_t o = static_cast<size_t>(r) * w + c;
      const size_t at = static_cast<size_t>(2 * r) * stride + static_cast<size_t>(2 * c);
      if (r < 2) {
        // Header pixels carry the samples s(0,0) and s(1,0) of sub-frame 0.
        saturationA[o] = static_cast<float>(sub0[at]);
        saturationB[o] = static_cast<float>(sub0[at + stride]);
        continue;
      }
      if (saturated(sub2, at)) saturationA[o] = 1.0f;
      if (saturated(sub0, at)) saturationB[o] = 1.0f;
    }
  }
  return 0;
}

int ReconstructionImpl::GetZQ70Reg(unsigned short* list80, unsigned short* list100, int& count) {
  const ScopedLibraryFpMode fpMode;
  count = currentCalibration.wigglingError80Count;
  if (count != currentCalibration.wigglingError100Count) return -300;
  const int n = std::min(count, kWigglingCapacity);
  if (n > 0 && (list80 == nullptr || list100 == nullptr)) return -1;
  for (int i = 0; i < n; ++i) {
    list80[i] = RegisterValue(currentCalibration.wigglingError80[i]);
    list100[i] = RegisterValue(currentCalibration.wigglingError100[i]);
  }
  return 0;
}

}  // namespace zqapi
