// Shared fixture of the kernel tests: the four sub-frames of one chunk of a depth row (two raw
// rows each) in one buffer, with raw rows longer than the chunk and sub-frames not aligned to
// the rows, plus the 16-bit helpers of the reference computations.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kerneltest {

constexpr int kStride = 40;                  // raw rows longer than the chunk
constexpr int kFrameSize = 2 * kStride + 6;  // sub-frames not aligned to the rows
constexpr int kSlack = 8;                    // elements past the chunk that must stay untouched
constexpr int16_t kSentinel = 0x5a5a;

inline int16_t Wrap16(int v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// Truncation toward zero, saturated to the signed 16-bit range.
inline int16_t Sat16(float v) {
  const float t = std::trunc(v);
  if (t >= 32767.0f) return 32767;
  if (t <= -32768.0f) return -32768;
  return static_cast<int16_t>(t);
}

struct Chunk {
  std::vector<uint16_t> raw;

  explicit Chunk(uint16_t fill = 0) : raw(4 * kFrameSize, fill) {}

  uint16_t& Tap(int s, int px, int i, int j) {
    return raw[s * kFrameSize + i * kStride + 2 * px + j];
  }
  int16_t Tap(int s, int px, int i, int j) const {
    return static_cast<int16_t>(raw[s * kFrameSize + i * kStride + 2 * px + j]);
  }
  // The block's taps in the order (0,0), (0,1), (1,0), (1,1).
  void SetBlock(int s, int px, const std::array<uint16_t, 4>& t) {
    Tap(s, px, 0, 0) = t[0];
    Tap(s, px, 0, 1) = t[1];
    Tap(s, px, 1, 0) = t[2];
    Tap(s, px, 1, 1) = t[3];
  }
  void FillAll(uint16_t v) { raw.assign(raw.size(), v); }
  // The sub-frames as four separate buffers, for the four-buffer kernels.
  std::array<std::vector<uint16_t>, 4> Buffers() const {
    std::array<std::vector<uint16_t>, 4> b;
    for (int s = 0; s < 4; ++s)
      b[s].assign(raw.begin() + s * kFrameSize, raw.begin() + (s + 1) * kFrameSize);
    return b;
  }
};

}  // namespace kerneltest
