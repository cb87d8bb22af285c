// The one entry check of an image operation: a size with both dimensions positive whose
// element counts are formed in 64 bits, and buffers that are not null. Every operation that
// takes a caller's w x h buffers checks them here before it touches anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>

namespace zqapi {

struct ImageSize {
  int width = 0;
  int height = 0;

  // w * h in 64 bits (0 for a size that is not valid).
  int64_t Pixels() const { return Valid() ? int64_t{width} * height : 0; }
  // Element count of `perPixel` values a pixel (a point cloud has 3, a dual frame 16).
  int64_t Elements(int perPixel) const { return Pixels() * perPixel; }
  // Both dimensions positive and w * h * 16 (the largest per-pixel count of any buffer the
  // library reads, a one-buffer dual-frequency frame) countable in a signed 64-bit byte count
  // and addressable as int element indices per row.
  bool Valid() const {
    return width > 0 && height > 0 &&
           int64_t{width} * height <= std::numeric_limits<int32_t>::max() / 16;
  }
  bool operator==(const ImageSize& o) const { return width == o.width && height == o.height; }
  bool operator!=(const ImageSize& o) const { return !(*this == o); }
};

// True when every pointer is non-null.
inline bool AllBuffers(std::initializer_list<const void*> buffers) {
  for (const void* b : buffers)
    if (b == nullptr) return false;
  return true;
}

// The common entry check: a valid size and every buffer present.
inline bool ValidImage(int w, int h, std::initializer_list<const void*> buffers) {
  return ImageSize{w, h}.Valid() && AllBuffers(buffers);
}

}  // namespace zqapi
