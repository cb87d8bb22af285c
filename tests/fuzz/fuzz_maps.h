// Inputs of the image harnesses drawn from the fuzzer's bytes: heap buffers of exactly the
// documented element count (so that AddressSanitizer sees a read or write one element past
// them; a count of 0 still gives a pointer, to a block of no bytes), image sizes biased toward
// the ones the code treats specially, and depth maps with structure (plateaus, holes, steps,
// noise) as well as raw bytes, since the filters' interesting paths need regions and edges.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

// A failed promise of the interface: reported as a crash, with its place.
#define FUZZ_CHECK(condition)                                                          \
  do {                                                                                 \
    if (!(condition)) {                                                                \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      __builtin_trap();                                                                \
    }                                                                                  \
  } while (0)

namespace zqfuzz {

// Exactly n elements of T on the heap.
template <typename T>
struct Exact {
  std::unique_ptr<T[]> data;
  size_t size = 0;

  explicit Exact(int64_t n) : data(new T[n > 0 ? static_cast<size_t>(n) : 0]()),
                              size(n > 0 ? static_cast<size_t>(n) : 0) {}
  T* get() { return data.get(); }
  std::vector<T> Copy() const { return std::vector<T>(data.get(), data.get() + size); }
  bool Equals(const std::vector<T>& v) const {
    return v.size() == size && (size == 0 || std::memcmp(v.data(), data.get(), size * sizeof(T)) == 0);
  }
};

// w * h in 64 bits, 0 unless both are positive.
inline int64_t PixelsOf(int w, int h) { return w > 0 && h > 0 ? int64_t{w} * h : 0; }

struct Size {
  int w = 0, h = 0;
};

// A small image size: mostly 1..maxW x 1..maxH; sometimes widths on and beside the
// sixteen-column step with tiny heights, dimensions of zero or below, or (with `large`) one of
// the two camera sizes.
inline Size DrawSize(FuzzedDataProvider& in, int maxW, int maxH, bool large) {
  switch (in.ConsumeIntegralInRange(0, 15)) {
    case 0:
      return {in.ConsumeIntegralInRange(-3, 0), in.ConsumeIntegralInRange(-3, maxH)};
    case 1:
      return {in.ConsumeIntegralInRange(1, maxW), in.ConsumeIntegralInRange(-3, 0)};
    case 2:
    case 3:
      return {16 * in.ConsumeIntegralInRange(1, std::max(1, maxW / 16)) +
                  in.ConsumeIntegralInRange(-2, 2),
              in.ConsumeIntegralInRange(1, 6)};
    case 4:
      if (large) return in.ConsumeIntegralInRange(0, 3) == 0 ? Size{640, 480} : Size{320, 240};
      return {in.ConsumeIntegralInRange(1, 3), in.ConsumeIntegralInRange(1, 3)};
    default:
      return {in.ConsumeIntegralInRange(1, maxW), in.ConsumeIntegralInRange(1, maxH)};
  }
}

// A value with the edges a caller may hand over: anything, or one of the special floats.
inline float DrawFloat(FuzzedDataProvider& in) {
  static const float kSpecial[] = {0.0f,
                                   -0.0f,
                                   0.5f,
                                   1.0f,
                                   -1.0f,
                                   3.0f,
                                   5.0f,
                                   10.9f,
                                   200.0f,
                                   65535.0f,
                                   65536.0f,
                                   1e10f,
                                   -1e10f,
                                   std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(),
                                   std::numeric_limits<float>::quiet_NaN(),
                                   std::numeric_limits<float>::denorm_min(),
                                   std::numeric_limits<float>::max()};
  if (in.ConsumeBool()) return in.PickValueInArray(kSpecial);
  return in.ConsumeFloatingPoint<float>();
}

// Fills n values laid out in rows of w (the last row may be short) from the input: a
// constant, the input's bytes repeated, a scene of rectangles over a background with noise and
// holes, or a ramp.
inline void FillMap(FuzzedDataProvider& in, uint16_t* map, int64_t n, int w) {
  if (n <= 0) return;
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: {
      std::fill(map, map + n, in.ConsumeIntegral<uint16_t>());
      break;
    }
    case 1: {
      const std::vector<uint8_t> bytes =
          in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(2, 512));
      const size_t period = bytes.size() / 2;
      if (period == 0) {
        std::fill(map, map + n, bytes.empty() ? 0 : bytes[0]);
        break;
      }
      for (int64_t i = 0; i < n; i += static_cast<int64_t>(period)) {
        const size_t count = static_cast<size_t>(std::min<int64_t>(period, n - i));
        std::memcpy(map + i, bytes.data(), 2 * count);
      }
      break;
    }
    case 2: {
      const int h = static_cast<int>((n + w - 1) / w);
      std::fill(map, map + n, in.ConsumeIntegral<uint16_t>());
      const int rects = in.ConsumeIntegralInRange(0, 6);
      for (int r = 0; r < rects; ++r) {
        const int x0 = in.ConsumeIntegralInRange(0, w - 1);
        const int y0 = in.ConsumeIntegralInRange(0, h - 1);
        const int x1 = std::min(w, x0 + in.ConsumeIntegralInRange(1, w));
        const int y1 = std::min(h, y0 + in.ConsumeIntegralInRange(1, h));
        const uint16_t value = in.ConsumeIntegral<uint16_t>();
        for (int y = y0; y < y1; ++y) {
          const int64_t row = int64_t{y} * w;
          std::fill(map + std::min(n, row + x0), map + std::min(n, row + x1), value);
        }
      }
      // Noise of +-amplitude and holes at a rate of holes/256, from a small generator.
      const int amplitude = in.ConsumeIntegralInRange(0, 64);
      const int holes = in.ConsumeIntegralInRange(0, 255);
      uint32_t state = in.ConsumeIntegral<uint32_t>() | 1u;
      for (int64_t i = 0; i < n; ++i) {
        state = state * 1664525u + 1013904223u;
        const int noise = amplitude == 0 ? 0 : static_cast<int>((state >> 8) % (2 * amplitude + 1)) - amplitude;
        map[i] = static_cast<uint16_t>(map[i] + noise);
        if (static_cast<int>(state >> 24) < holes) map[i] = 0;
      }
      break;
    }
    default: {
      const uint16_t start = in.ConsumeIntegral<uint16_t>();
      const int16_t dx = in.ConsumeIntegral<int16_t>(), dy = in.ConsumeIntegral<int16_t>();
      for (int64_t i = 0; i < n; ++i) {
        const int64_t x = i % w, y = i / w;
        map[i] = static_cast<uint16_t>(start + x * dx + y * dy);
      }
      break;
    }
  }
}

}  // namespace zqfuzz
