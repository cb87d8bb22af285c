/*
 * Sizes the buffers of one frame and drives each frame operation of ReconstructionImpl on them.
 * Callers Resize, fill raw, call SplitRaw to copy it into the four sub-frame buffers, then call
 * RunFrameOperations. Depth is computed first, so the later geometry calls read a depth map the
 * object produced.
 */
#include "support/frame_operations.h"

#include <algorithm>
#include <cstddef>

namespace zqtest {

void FrameBuffers::Resize(int width, int height) {
  w = width;
  h = height;
  // A non-positive dimension gives n = 0 and empty buffers, and the size_t product keeps w * h
  // from overflowing int.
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

void FrameBuffers::SplitRaw() {
  // q is a quarter of raw, which is 4*w*h, the size of each sub buffer.
  const size_t q = raw.size() / 4;
  for (int s = 0; s < 4; ++s)
    std::copy(raw.begin() + s * q, raw.begin() + (s + 1) * q, sub[s].begin());
}

void RunFrameOperations(zqapi::ReconstructionImpl& impl, FrameBuffers& f) {
  const int w = f.w, h = f.h;
  const uint16_t* const b[4] = {f.sub[0].data(), f.sub[1].data(), f.sub[2].data(),
                                f.sub[3].data()};
  impl.GetDepth(f.raw.data(), w, h, f.depth.data());
  impl.GetDepth(b[0], b[1], b[2], b[3], w, h, f.depth.data());
  // A null first sub-frame exercises the four-pointer form's handling of a missing buffer.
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
  // The first call, with null lists, only reports the count. The 1 << 20 bound stops a corrupted
  // count from causing a huge allocation.
  impl.GetZQ70Reg(nullptr, nullptr, count);
  if (count > 0 && count < (1 << 20)) {
    std::vector<uint16_t> list80(static_cast<size_t>(count)), list100(static_cast<size_t>(count));
    impl.GetZQ70Reg(list80.data(), list100.data(), count);
  }

  // Geometry on the depth map just computed.
  impl.GetCloudPoint(f.depth.data(), w, h, f.xyz.data(), true);
  impl.GetCloudPoint(f.depth.data(), w, h, f.xyz.data(), false);
  // The same buffer is passed as input and output.
  impl.Undistort(f.depth.data(), w, h, true, f.depth.data());
  impl.Convert2RGB(f.depth.data(), w, h, f.rgb.data());
  impl.RotateDepth(f.depth.data(), zqapi::HVM, w, h);
}

}  // namespace zqtest
