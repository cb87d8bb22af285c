// Demo piece: the further filter routines on the simulated scene's depth map. It smooths the
// depth with Bilateral_Filter and with confidenceAwareFilter (confidence from the IR image),
// writes a false-colour picture of each, and fits a plane to the back wall with Least_squares.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "zqapi/filter_module.h"
#include "zqapi/reconstruction.h"

namespace zqdemo {

// Depth (mm) in the library's false colours, written as PNG.
inline bool WriteFalseColour(zqapi::Reconstruction& camera, const std::string& path,
                             const cv::Mat& depth16) {
  cv::Mat continuous = depth16.isContinuous() ? depth16 : depth16.clone();
  cv::Mat rgb(continuous.rows, continuous.cols, CV_8UC3);
  camera.Convert2RGB(continuous.ptr<uint16_t>(), continuous.cols, continuous.rows, rgb.data);
  return cv::imwrite(path, rgb);
}

template <typename F>
double Milliseconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// `wall` is the back wall's region: rows [r0, r1), columns [c0, c1), seen through a pinhole
// fx, fy, cx, cy.
struct WallRegion {
  int r0, r1, c0, c1;
};

inline int FilterRoutines(zqapi::Reconstruction& camera, const uint16_t* frame,
                          const std::vector<uint16_t>& depth, int w, int h, float fx, float fy,
                          float cx, float cy, WallRegion wall) {
  zqapi::FilterModule filters;
  std::printf("\nfurther filter routines\n");

  std::vector<uint16_t> bilateral = depth;
  const double bilateralMs = Milliseconds(
      [&] { filters.Bilateral_Filter(bilateral.data(), 4, 3.0, 30.0, w, h); });

  std::vector<uint16_t> ir(size_t(w) * h, 0);
  camera.GetIR(frame, w, h, ir.data());
  cv::Mat confidence;
  cv::normalize(cv::Mat(h, w, CV_16U, ir.data()), confidence, 0, 255, cv::NORM_MINMAX, CV_8U);
  const cv::Mat depthMat(h, w, CV_16U, const_cast<uint16_t*>(depth.data()));
  cv::Mat smoothed;
  const double confidenceMs = Milliseconds(
      [&] { smoothed = zqapi::confidenceAwareFilter(depthMat, confidence, 5, 1.0f); });

  const cv::Mat bilateralMat(h, w, CV_16U, bilateral.data());
  const std::string bilateralPng = "zq_demo_bilateral.png", confidencePng = "zq_demo_confidence.png";
  if (!WriteFalseColour(camera, bilateralPng, bilateralMat) ||
      !WriteFalseColour(camera, confidencePng, smoothed)) {
    std::fprintf(stderr, "could not write the filtered depth pictures\n");
    return 1;
  }
  std::printf("Bilateral_Filter (radius 4, 3 px, 30 mm): %.2f ms -> %s\n", bilateralMs,
              bilateralPng.c_str());
  std::printf("confidenceAwareFilter (5x5, IR confidence): %.2f ms -> %s\n", confidenceMs,
              confidencePng.c_str());
  std::printf("(false colour, blue near to red far)\n");

  // The back wall as 3-D points in mm, every second pixel of its region.
  std::vector<zqapi::Point3D> points;
  for (int r = std::max(wall.r0, 2); r < wall.r1; r += 2) {
    for (int c = wall.c0; c < wall.c1; c += 2) {
      const double z = depth[size_t(r) * w + c];
      if (z <= 1) continue;
      points.push_back({(c - cx) / fx * z, (r - cy) / fy * z, z});
    }
  }
  double plane[3] = {0, 0, 0};
  std::printf("plane fit of the back wall, %zu points; normal equations:\n", points.size());
  filters.Least_squares(points, plane);
  std::printf("back wall: z = %.2f %+.5f x %+.5f y (mm)\n", plane[0], plane[1], plane[2]);
  return 0;
}

}  // namespace zqdemo
