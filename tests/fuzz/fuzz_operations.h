// What the fuzz harnesses run on an object once it has a calibration: every frame operation,
// on buffers of exactly the sizes the interface documents, so that AddressSanitizer sees any
// read or write past them.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>
#include <omp.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "zqapi/reconstruction.h"
#include "zqapi/reconstruction_impl.h"

namespace zqfuzz {

// An integer outside an enumeration whose values are 0..end-1: the k-th (modulo 8) of one past
// either end, the extremes and a few further ones. The harnesses convert such values to the
// enumeration the interface names, as a caller may.
inline int OutsideEnumeration(unsigned k, int end) {
  const int values[] = {-1, end, INT_MIN, INT_MAX, end + 1, -end, 0x10000, INT_MIN + 1};
  return values[k % 8];
}

// One of the first `count` values of an enumeration whose values are 0..end-1, or one time in
// count + 1 one of the first four values outside it; one byte of input either way.
inline int DrawEnumValue(FuzzedDataProvider& in, int count, int end) {
  const int k = in.ConsumeIntegralInRange(0, 4 * count + 3);
  return k < 4 * count ? k % count : OutsideEnumeration(k - 4 * count, end);
}

// Buffers of one w x h frame: the one-buffer raw frame (16*w*h samples, the largest form),
// four sub-frame buffers (4*w*h each), and every output.
struct FrameBuffers {
  int w = 0, h = 0;
  std::vector<uint16_t> raw;
  std::vector<uint16_t> sub[4];
  std::vector<uint16_t> depth, ir;
  std::vector<float> satA, satB, xyz;
  std::vector<uint8_t> rgb;

  void Resize(int width, int height) {
    w = width;
    h = height;
    const size_t n = width > 0 && height > 0 ? size_t(width) * size_t(height) : 0;
    raw.assign(16 * n, 0);
    for (auto& s : sub) s.assign(4 * n, 0);
    depth.assign(n, 0);
    ir.assign(n, 0);
    satA.assign(n, 0.0f);
    satB.assign(n, 0.0f);
    xyz.assign(3 * n, 0.0f);
    rgb.assign(3 * n, 0);
  }

  // The four sub-frames are the quarters of the one-buffer frame.
  void SplitRaw() {
    const size_t q = raw.size() / 4;
    for (int s = 0; s < 4; ++s)
      std::copy(raw.begin() + s * q, raw.begin() + (s + 1) * q, sub[s].begin());
  }
};

// Every depth, IR, saturation, register-list and geometry operation on the frame in `f`.
// Results are not checked: the sanitizers are the oracle.
inline void RunFrameOperations(zqapi::ReconstructionImpl& impl, FrameBuffers& f) {
  const int w = f.w, h = f.h;
  const uint16_t* const b[4] = {f.sub[0].data(), f.sub[1].data(), f.sub[2].data(),
                                f.sub[3].data()};
  impl.GetDepth(f.raw.data(), w, h, f.depth.data());
  impl.GetDepth(b[0], b[1], b[2], b[3], w, h, f.depth.data());
  impl.GetDepth(nullptr, b[1], b[2], b[3], w, h, f.depth.data());
  impl.GetIR(f.raw.data(), w, h, f.ir.data());
  impl.GetIR(b[0], b[1], b[2], b[3], w, h, f.ir.data());
  impl.GetDistFromDualFreq(f.raw.data(), w, h, f.satA.data(), f.satB.data());
  // The scalar forms of the depth paths, at the small size only (they are some twenty times
  // slower than the vector paths, and share their size checks).
  if (int64_t{w} * h <= 320 * 240) {
    impl.GetDepthFromDualFreq(f.raw.data(), f.depth.data(), w, h);
    impl.GetDepthSingleFreq(f.raw.data(), f.depth.data(), w, h);
  }

  int count = 0;
  impl.GetZQ70Reg(nullptr, nullptr, count);
  if (count > 0 && count < (1 << 20)) {
    std::vector<uint16_t> list80(static_cast<size_t>(count)), list100(static_cast<size_t>(count));
    impl.GetZQ70Reg(list80.data(), list100.data(), count);
  }

  // Geometry on the depth map just computed.
  impl.GetCloudPoint(f.depth.data(), w, h, f.xyz.data(), true);
  impl.GetCloudPoint(f.depth.data(), w, h, f.xyz.data(), false);
  impl.Undistort(f.depth.data(), w, h, true, f.depth.data());
  impl.Convert2RGB(f.depth.data(), w, h, f.rgb.data());
  impl.RotateDepth(f.depth.data(), zqapi::HVM, w, h);
}

// Fuzzing runs one input at a time: two threads keep the parallel paths parallel without
// spending the machine on thread start-up.
inline void SetFuzzThreads() { omp_set_num_threads(2); }

}  // namespace zqfuzz
