// Shared set-up of the depth-path tests: a camera with a pinhole calibration loaded at both
// depth sizes, walls at known depth, and small frame edits.
#pragma once

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "support/calibration_record.h"
#include "support/frame_simulator.h"
#include "zqapi/reconstruction_impl.h"

namespace pathstest {

using zqtest::Frame;
using zqtest::Scene;

// The typical lens of the calibration builder at 640x480; InitParam halves it at 320x240.
struct Lens {
  float fx, fy, cx, cy;
};
inline Lens LensFor(int w) {
  return w == 640 ? Lens{520.0f, 520.0f, 320.0f, 240.0f} : Lens{260.0f, 260.0f, 160.0f, 120.0f};
}

// A camera object with `record` loaded for 640x480 and 320x240.
inline std::unique_ptr<zqapi::ReconstructionImpl> Camera(zqapi::DeviceType device,
                                                         zqapi::StreamType stream,
                                                         const ParamentsCalib& record) {
  std::unique_ptr<zqapi::ReconstructionImpl> impl(new zqapi::ReconstructionImpl(device, stream));
  EXPECT_EQ(zqtest::Load(*impl, record, zqapi::ResolutionDepthQvga), 0);
  EXPECT_EQ(zqtest::Load(*impl, record, zqapi::ResolutionDepthVga), 0);
  return impl;
}

// A flat wall at depth z seen through the typical lens; every distance along the rays is
// multiplied by `distanceScale` (a camera whose distances are divided by a divisor measures
// them that much longer).
inline Scene Wall(int w, int h, float z, float distanceScale = 1.0f) {
  Scene scene(w, h, 0.0f);
  const Lens lens = LensFor(w);
  zqtest::FillWall(scene, z, lens.fx, lens.fy, lens.cx, lens.cy);
  for (float& d : scene.distance) d *= distanceScale;
  return scene;
}

// The temperature corrections the object applies to a frame (header of sub-frame 0).
struct Corrections {
  float a = 0.0f, b = 0.0f;
};
inline Corrections TemperatureCorrections(zqapi::ReconstructionImpl& impl, const Frame& frame) {
  float temperature = 0.0f;
  Corrections c;
  impl.GetTemperatureOffset(frame.data(), temperature, c.a, c.b);
  return c;
}

// Largest |depth - z| over depth rows 2 to h-1.
inline int MaxError(const std::vector<uint16_t>& depth, int w, int h, float z) {
  int worst = 0;
  for (size_t i = size_t(2) * w; i < size_t(w) * h; ++i)
    worst = std::max(worst, std::abs(int(depth[i]) - int(z)));
  return worst;
}

// Largest |a - b| over depth rows 2 to h-1.
inline int MaxDifference(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b, int w,
                         int h) {
  int worst = 0;
  for (size_t i = size_t(2) * w; i < size_t(w) * h; ++i)
    worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

// Runs f with the default OpenMP team set to `threads`, restoring the previous setting.
template <typename F>
void WithThreads(int threads, F&& f) {
  const int previous = omp_get_max_threads();
  omp_set_num_threads(threads);
  f();
  omp_set_num_threads(previous);
}

// Stores a value that is not one of the four modes into the public flipMode field, as a
// caller writing the object's memory could (through memory: no enumeration holds it).
inline void StoreRawFlipMode(zqapi::ReconstructionImpl& impl, int value) {
  std::memcpy(&impl.flipMode, &value, sizeof value);
}

// Sets the four taps of the block of pixel (r, c) in one sub-frame plane of 2w columns:
// s(0,0), s(0,1), s(1,0), s(1,1).
inline void SetBlock(uint16_t* plane, int w, int r, int c, uint16_t s00, uint16_t s01,
                     uint16_t s10, uint16_t s11) {
  const size_t stride = size_t(2) * w;
  const size_t at = size_t(2 * r) * stride + size_t(2 * c);
  plane[at] = s00;
  plane[at + 1] = s01;
  plane[at + stride] = s10;
  plane[at + stride + 1] = s11;
}

}  // namespace pathstest
