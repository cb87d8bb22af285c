// False-colour rendering of a depth map for people to look at: invalid pixels black,
// saturated ones purple, and every other depth on a ramp of 894 colours from dark blue at
// colorRampMin through cyan and yellow to dark red at colorRampMax (bytes b0, b1, b2 of a
// pixel; read as BGR, as OpenCV writes images, the near end is blue).
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "common/image.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {

namespace {

constexpr int kRampLast = 893;  // ramp positions 0..893
// Entries after the ramp: the colours of the two depth codes.
constexpr int kInvalidEntry = kRampLast + 1;
constexpr int kSaturatedEntry = kRampLast + 2;

struct Rgb3 {
  uint8_t b0, b1, b2;
};

// The ramp's colour at position t, in four linear pieces.
constexpr Rgb3 RampColour(int t) {
  if (t <= 128) return {uint8_t(t + 127), 0, 0};
  if (t <= 383) return {255, uint8_t(t - 128), 0};
  if (t <= 638) return {uint8_t(638 - t), 255, uint8_t(t - 383)};
  return {0, uint8_t(893 - t), 255};
}

using Palette = std::array<Rgb3, kRampLast + 3>;

constexpr Palette MakePalette() {
  Palette p{};
  for (int t = 0; t <= kRampLast; ++t) p[t] = RampColour(t);
  p[kInvalidEntry] = {0, 0, 0};
  p[kSaturatedEntry] = {127, 0, 170};
  return p;
}

constexpr Palette kPalette = MakePalette();

// Pixels converted per step: the palette index of a run is computed in one vectorisable
// pass before the colours are looked up.
constexpr int kRun = 256;

}  // namespace

void ReconstructionImpl::Convert2RGB(const unsigned short* depth, int w, int h,
                                     unsigned char* rgb) {
  if (!ValidImage(w, h, {depth, rgb})) return;
  const int64_t n = ImageSize{w, h}.Pixels();
  const int32_t rampMin = colorRampMin, rampMax = colorRampMax;
  uint16_t index[kRun];
  for (int64_t start = 0; start < n; start += kRun) {
    const int run = static_cast<int>(std::min<int64_t>(kRun, n - start));
    const uint16_t* d = depth + start;
    for (int k = 0; k < run; ++k) {
      const int32_t v = d[k];
      // A value outside the ramp widens it to itself, so t stays within 0..893. A ramp that
      // collapses on v (bounds set equal or crossed) puts v at its low end instead of
      // dividing by zero.
      const double lo = std::min(rampMin, v), hi = std::max(rampMax, v);
      const double span = std::max(hi - lo, 1.0);
      const int t = static_cast<int>((v - lo) / span * kRampLast);
      index[k] = static_cast<uint16_t>(v == 0 ? kInvalidEntry : (v == 1 ? kSaturatedEntry : t));
    }
    unsigned char* out = rgb + 3 * start;
    for (int k = 0; k < run; ++k) std::memcpy(out + 3 * k, &kPalette[index[k]], 3);
  }
}

}  // namespace zqapi
