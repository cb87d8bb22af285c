// The library's calls that run on OpenCV's workers (oneTBB's), for the tests that watch those
// workers across processes: a first object and its load (the undistortion maps), the
// registration in both views, an undistorted depth map and the confidence-aware filter.
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/calibration_record.h"
#include "zqapi/filter_module.h"
#include "zqapi/reconstruction_impl.h"

namespace pooltest {

// What the calls gave; empty vectors where a call failed.
struct OpenCvResults {
  std::vector<uint8_t> depthViewColour, colourViewColour;
  std::vector<uint16_t> depthViewDepth, colourViewDepth, undistorted, confident;

  bool operator==(const OpenCvResults& o) const {
    return depthViewColour == o.depthViewColour && colourViewColour == o.colourViewColour &&
           depthViewDepth == o.depthViewDepth && colourViewDepth == o.colourViewDepth &&
           undistorted == o.undistorted && confident == o.confident;
  }
  bool Complete() const {
    return !depthViewColour.empty() && !colourViewColour.empty() && !undistorted.empty() &&
           !confident.empty();
  }
};

// A Device1 camera (640x480 colour) loaded for 640x480 from a record with lens distortion and
// a colour lens, a depth map of slopes and steps, and a colour frame of noise.
struct OpenCvWork {
  static constexpr int kW = 640, kH = 480;
  std::unique_ptr<zqapi::ReconstructionImpl> camera;
  std::vector<uint16_t> depth = std::vector<uint16_t>(size_t(kW) * kH);
  std::vector<uint8_t> yuyv = std::vector<uint8_t>(size_t(kW) * kH * 2);
  std::vector<uint8_t> confidence = std::vector<uint8_t>(size_t(kW) * kH);
  bool loaded = false;

  // Constructs the camera and, if `load`, loads it: the load may throw (OpenCV's exception,
  // passed on).
  explicit OpenCvWork(bool load = true)
      : camera(new zqapi::ReconstructionImpl(zqapi::Device1, zqapi::StreamDualFrequency)) {
    uint32_t seed = 12345;
    const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const size_t i = size_t(y) * kW + x;
        depth[i] = x > 200 && x < 420 && y > 140 && y < 340 ? 900 : 1500 + 2 * x + y;
        if ((next() >> 24) < 8) depth[i] = 0;
        confidence[i] = static_cast<uint8_t>(next() >> 24);
      }
    for (uint8_t& b : yuyv) b = static_cast<uint8_t>(next() >> 24);
    if (load) Load();
  }

  void Load() {
    loaded = zqtest::Load(*camera, zqtest::FullRecord(), zqapi::ResolutionDepthVga) == 0;
  }

  OpenCvResults Run() {
    OpenCvResults r;
    std::vector<uint8_t> colour(size_t(kW) * kH * 3);
    std::vector<uint16_t> out(size_t(kW) * kH);
    std::vector<uint16_t> in = depth;
    if (camera->MapDepthToRGB(in.data(), yuyv.data(), kW, kH, 0, 0, colour.data(), out.data(),
                              false) == 0) {
      r.depthViewColour = colour;
      r.depthViewDepth = out;
    }
    in = depth;
    if (camera->MapDepthToRGB(in.data(), yuyv.data(), kW, kH, 0, 0, colour.data(), out.data(),
                              true) == 0) {
      r.colourViewColour = colour;
      r.colourViewDepth = out;
    }
    if (camera->Undistort(depth.data(), kW, kH, true, out.data()) == 0) r.undistorted = out;
    cv::Mat d(kH, kW, CV_16UC1, depth.data()), c(kH, kW, CV_8UC1, confidence.data());
    const cv::Mat f = zqapi::confidenceAwareFilter(d, c, 5, 1.5f);
    r.confident.assign(f.ptr<uint16_t>(), f.ptr<uint16_t>() + f.total());
    return r;
  }
};

}  // namespace pooltest
