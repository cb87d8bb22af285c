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

// True when the byte ranges [a, a + aBytes) and [b, b + bBytes) share a byte: an output laid
// over an input the operation still reads.
inline bool Overlaps(const void* a, int64_t aBytes, const void* b, int64_t bBytes) {
  const auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
  return pa < pb + static_cast<uintptr_t>(bBytes) && pb < pa + static_cast<uintptr_t>(aBytes);
}

// ---- operations on a caller's map alone (depth filters, flips, false colour) -----------------
// Each bounds only what it indexes itself, not a raw frame of the map's size.

// Both dimensions positive and w x h elements of `elementBytes` bytes each countable in a
// ptrdiff_t byte count (the count formed without overflow). On a 64-bit processor every size
// of int dimensions passes for 16-bit elements ((2^31 - 1)^2 * 2 < 2^63); memory alone bounds
// such a map.
inline bool ElementsFit(int64_t w, int64_t h, int64_t elementBytes) {
  return w > 0 && h > 0 && elementBytes > 0 &&
         w <= std::numeric_limits<std::ptrdiff_t>::max() / elementBytes / h;
}

// Both dimensions positive and w x h elements indexable by int32 offsets (a buffer a filter
// addresses with int indices or labels).
inline bool Int32ElementsFit(int64_t w, int64_t h) {
  return w > 0 && h > 0 && w <= std::numeric_limits<int32_t>::max() / h;
}

// The entry check of an operation on a caller's w x h map of 16-bit values in place:
// the map present and its size countable.
inline bool ValidMap(int w, int h, const void* map) {
  return map != nullptr && ElementsFit(w, h, sizeof(uint16_t));
}

}  // namespace zqapi
