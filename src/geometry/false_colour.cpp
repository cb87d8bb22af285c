// False-colour rendering of a depth map for people to look at: invalid pixels black,
// saturated ones purple, and every other depth on a ramp of 894 colours from dark blue at
// colorRampMin through cyan and yellow to dark red at colorRampMax (bytes b0, b1, b2 of a
// pixel; read as BGR, as OpenCV writes images, the near end is blue).
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/fp_mode.h"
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

// Palette entry of one depth value: the two codes, or the ramp position t = (v - lo) /
// (hi - lo) * 893 in double precision, truncated, where lo and hi are the ramp's bounds
// widened to v. A ramp that collapses on v (bounds set equal or crossed) puts v at its low
// end instead of dividing by zero.
int EntryOf(int32_t v, int32_t rampMin, int32_t rampMax) {
  if (v == 0) return kInvalidEntry;
  if (v == 1) return kSaturatedEntry;
  const double lo = std::min(rampMin, v), hi = std::max(rampMax, v);
  const double span = std::max(hi - lo, 1.0);
  return static_cast<int>((v - lo) / span * kRampLast);
}

// A colour as four bytes (the fourth 0) for stores of one word.
using Rgb4 = std::array<uint8_t, 4>;
Rgb4 Packed(const Rgb3& c) { return {c.b0, c.b1, c.b2, 0}; }

}  // namespace

void ReconstructionImpl::Convert2RGB(const unsigned short* depth, int w, int h,
                                     unsigned char* rgb) {
  const ScopedLibraryFpMode fpMode;
  // Three bytes a pixel out: any map whose colours can be counted.
  if (!AllBuffers({depth, rgb}) || !ElementsFit(w, h, 3)) return;
  const int64_t n = int64_t{w} * h;
  // Every value above both bounds is the ramp's top (v / v = 1 exactly), so the colours of
  // 0..cap, worked out once per call, and one entry for everything above serve every pixel.
  const int32_t cap = std::clamp(std::max(colorRampMin, colorRampMax), 1, 65535);
  std::vector<Rgb4> colours(static_cast<size_t>(cap) + 2);
  for (int32_t v = 0; v <= cap; ++v)
    colours[v] = Packed(kPalette[EntryOf(v, colorRampMin, colorRampMax)]);
  colours[cap + 1] = Packed(kPalette[kRampLast]);

  // Each pixel is stored as a word whose fourth byte the next pixel overwrites; the last
  // pixel takes its three bytes alone.
  for (int64_t i = 0; i + 1 < n; ++i) {
    const Rgb4& c = colours[std::min<int32_t>(depth[i], cap + 1)];
    std::memcpy(rgb + 3 * i, c.data(), 4);
  }
  const Rgb4& last = colours[std::min<int32_t>(depth[n - 1], cap + 1)];
  std::memcpy(rgb + 3 * (n - 1), last.data(), 3);
}

}  // namespace zqapi
