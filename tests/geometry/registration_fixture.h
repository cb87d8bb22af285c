// Shared pieces of the registration tests: a calibrated camera, colour frames in YUYV and
// depth maps of simple scenes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "paraments_calib.pb.h"
#include "support/calibration_record.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {
namespace regtest {

constexpr int kW = 640, kH = 480;

struct Yuv {
  uint8_t y, u, v;
};

// A packed YUYV frame; each pixel pair takes its chroma from the left pixel.
inline std::vector<uint8_t> Yuyv(int w, int h, const std::function<Yuv(int x, int y)>& at) {
  std::vector<uint8_t> f(size_t(w) * h * 2);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; x += 2) {
      const Yuv a = at(x, y), b = at(x + 1, y);
      uint8_t* p = &f[(size_t(y) * w + x) * 2];
      p[0] = a.y;
      p[1] = a.u;
      p[2] = b.y;
      p[3] = a.v;
    }
  }
  return f;
}

inline std::vector<uint8_t> GreyYuyv(int w, int h, uint8_t y = 160) {
  return Yuyv(w, h, [y](int, int) { return Yuv{y, 128, 128}; });
}

// Depth camera 580/580/320/240 without distortion; colour camera 1000/1000/960/540 for
// 1920x1080 without distortion; the default rotation and translation unless set.
inline ParamentsCalib RegistrationRecord() {
  ParamentsCalib r = zqtest::PinholeRecord(580.0f, 580.0f, 320.0f, 240.0f);
  zqtest::SetColourIntrinsics(r, 1000.0f, 1000.0f, 960.0f, 540.0f);
  return r;
}

inline void SetTransform(ParamentsCalib& r, const float R[9], const float T[3]) {
  r.clear_otheroffset2();
  r.clear_otheroffset3();
  for (int i = 0; i < 9; ++i) r.add_otheroffset2(R[i]);
  for (int i = 0; i < 3; ++i) r.add_otheroffset3(T[i]);
}

inline std::unique_ptr<ReconstructionImpl> Camera(const ParamentsCalib& record) {
  auto impl = std::make_unique<ReconstructionImpl>(Device1, StreamDualFrequency);
  zqtest::Load(*impl, record, ResolutionDepthVga);
  return impl;
}

}  // namespace regtest
}  // namespace zqapi
