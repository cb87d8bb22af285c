// Demo piece: depth-to-colour registration (MapDepthToRGB).
//
// Simulated scene: a colour camera beside the depth camera sees the demo's scene with a
// checkerboard painted on every surface; the colour frame (1920x1080 YUYV) is rendered from
// the depth map's points. Both views are registered and written as PNGs:
//   zq_demo_registered_depth.png  depth in the colour view, in false colour (Convert2RGB)
//   zq_demo_registered_colour.png colour in the depth view
// With a real recording, a YUYV file (and its size, 1920x1080 unless given) is registered with
// the recording's depth map the same way.
#pragma once

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "support/calibration_record.h"
#include "zqapi/reconstruction.h"

namespace zqdemo {

namespace registration_demo {

constexpr int kDepthW = 640, kDepthH = 480;

// Writes the registered depth in false colour and the colour image (R, G, B bytes) as PNGs.
inline bool WriteRegistration(zqapi::Reconstruction& camera, const std::vector<uint16_t>& depth,
                              int dw, int dh, const std::vector<uint8_t>& rgb, int cw, int ch) {
  std::vector<uint8_t> falseColour(size_t(dw) * dh * 3);
  camera.Convert2RGB(depth.data(), dw, dh, falseColour.data());
  cv::Mat depthBgr, colourBgr;
  cv::cvtColor(cv::Mat(dh, dw, CV_8UC3, falseColour.data()), depthBgr, cv::COLOR_RGB2BGR);
  cv::cvtColor(cv::Mat(ch, cw, CV_8UC3, const_cast<uint8_t*>(rgb.data())), colourBgr,
               cv::COLOR_RGB2BGR);
  const bool ok = cv::imwrite("zq_demo_registered_depth.png", depthBgr) &&
                  cv::imwrite("zq_demo_registered_colour.png", colourBgr);
  if (ok)
    std::printf("registered depth (colour view, %dx%d, false colour) written to "
                "zq_demo_registered_depth.png, colour in the depth view to "
                "zq_demo_registered_colour.png\n", dw, dh);
  return ok;
}

// Registers `depth` with the frame in both views and writes the two PNGs.
inline int RegisterBothViews(zqapi::Reconstruction& camera, std::vector<uint16_t> depth,
                             std::vector<uint8_t>& yuyv, int cw, int ch) {
  std::vector<uint16_t> registered(size_t(cw) * ch);
  std::vector<uint8_t> undistorted(size_t(cw) * ch * 3);
  std::vector<uint16_t> depthView(size_t(kDepthW) * kDepthH);
  std::vector<uint8_t> colourView(size_t(kDepthW) * kDepthH * 3);
  if (camera.MapDepthToRGB(depth.data(), yuyv.data(), cw, ch, 0, 0, undistorted.data(),
                           registered.data(), true) != 0 ||
      camera.MapDepthToRGB(depth.data(), yuyv.data(), cw, ch, 0, 0, colourView.data(),
                           depthView.data(), false) != 0) {
    std::cerr << "registration refused (it needs the 640x480 calibration and an even colour "
                 "width)\n";
    return 1;
  }
  return WriteRegistration(camera, registered, cw, ch, colourView, kDepthW, kDepthH) ? 0 : 1;
}

}  // namespace registration_demo

// The simulated scene: `depth` is the demo's 640x480 depth map of a lens fx = fy = 520,
// cx = 320, cy = 240. The colour camera (fx = fy = 1000 at 1920x1080) sits 43 mm beside it.
inline int RegisterSimulatedScene(const std::vector<uint16_t>& depth) {
  using namespace registration_demo;
  ParamentsCalib record = zqtest::PinholeRecord(520, 520, 320, 240);
  zqtest::SetColourIntrinsics(record, 1000, 1000, 960, 540);
  zqapi::Reconstruction camera(zqapi::Device8, zqapi::StreamDualFrequency);
  if (zqtest::Load(camera, record, zqapi::ResolutionDepthVga) != 0) return 1;

  // Render the colour frame: every depth point, painted by a 150 mm checkerboard in two colours
  // per depth band, splatted into the colour camera (nearest point wins); grey elsewhere.
  const int cw = 1920, ch = 1080;
  cv::Mat yuv(ch, cw, CV_8UC3, cv::Scalar(128, 128, 128));
  cv::Mat zbuf(ch, cw, CV_32F, cv::Scalar(1e9f));
  const cv::Vec3b palette[3][2] = {{{81, 90, 240}, {210, 16, 146}},    // near: red, yellow
                                   {{145, 54, 34}, {170, 166, 16}},    // middle: green, cyan
                                   {{41, 240, 110}, {235, 128, 128}}};  // far: blue, white
  for (int y = 0; y < kDepthH; ++y)
    for (int x = 0; x < kDepthW; ++x) {
      const float z = depth[size_t(y) * kDepthW + x];
      if (z <= 9) continue;
      const float X = z * (x - 320) / 520.0f, Y = z * (y - 240) / 520.0f;
      const int band = z < 1600 ? 0 : (z < 3000 ? 1 : 2);
      const int odd = (static_cast<int>(std::floor(X / 150)) +
                       static_cast<int>(std::floor(Y / 150))) & 1;
      const int u = static_cast<int>((X - 43.0f) / z * 1000 + 960);
      const int v = static_cast<int>(Y / z * 1000 + 540);
      for (int dv = -1; dv <= 1; ++dv)
        for (int du = -1; du <= 1; ++du) {
          const int uu = u + du, vv = v + dv;
          if (uu < 0 || uu >= cw || vv < 0 || vv >= ch || zbuf.at<float>(vv, uu) <= z) continue;
          zbuf.at<float>(vv, uu) = z;
          yuv.at<cv::Vec3b>(vv, uu) = palette[band][odd];
        }
    }
  std::vector<uint8_t> yuyv(size_t(cw) * ch * 2);
  for (int v = 0; v < ch; ++v)
    for (int u = 0; u < cw; u += 2) {
      const cv::Vec3b a = yuv.at<cv::Vec3b>(v, u), b = yuv.at<cv::Vec3b>(v, u + 1);
      uint8_t* p = &yuyv[(size_t(v) * cw + u) * 2];
      p[0] = a[0];
      p[1] = a[1];
      p[2] = b[0];
      p[3] = a[2];
    }
  return RegisterBothViews(camera, depth, yuyv, cw, ch);
}

// A real recording: `camera` holds the recording's calibration, `depth` its 640x480 depth.
// `size` is "WIDTHxHEIGHT" of the YUYV file (null: 1920x1080).
inline int RegisterRecording(zqapi::Reconstruction& camera, const std::vector<uint16_t>& depth,
                             const char* yuyvPath, const char* size) {
  using namespace registration_demo;
  int cw = 1920, ch = 1080;
  if (size != nullptr && std::sscanf(size, "%dx%d", &cw, &ch) != 2) {
    std::cerr << "colour size must be WIDTHxHEIGHT\n";
    return 1;
  }
  if (depth.size() != size_t(kDepthW) * kDepthH) {
    std::cerr << "registration needs a 640x480 depth map\n";
    return 1;
  }
  std::ifstream file(yuyvPath, std::ios::binary);
  std::vector<uint8_t> yuyv((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
  if (cw <= 0 || ch <= 0 || yuyv.size() < size_t(cw) * ch * 2) {
    std::cerr << "cannot read a " << cw << "x" << ch << " YUYV frame from " << yuyvPath << "\n";
    return 1;
  }
  return RegisterBothViews(camera, depth, yuyv, cw, ch);
}

}  // namespace zqdemo
