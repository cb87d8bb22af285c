// Demo piece: the depth filters on a noisy frame. The scene gets depth noise and flying pixels,
// its IR image a bright spot (a reflector); every filter type then runs on the same depth map
// and the piece prints, per filter, the pixels it removed (valid before, 0 after), the pixels
// it changed, and its time beside an OpenCV baseline doing a comparable job on the same map.
// IRFilter's result is written as a 16-bit PNG and in false colour, where the spot's hole shows.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "support/frame_simulator.h"
#include "zqapi/reconstruction.h"

namespace zqdemo {

// Median wall time of `runs` calls of f on fresh copies of `map` (the copy is not timed), in
// ms; `out` receives the result of the last call.
inline double FilterMs(const std::vector<uint16_t>& map, std::vector<uint16_t>& out,
                       const std::function<void(uint16_t*)>& f, int runs = 15) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    out = map;
    const auto start = std::chrono::steady_clock::now();
    f(out.data());
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
  return times[runs / 2];
}

// Runs every filter on depth computed from `scene` (its distances get noise and flying pixels
// here) with the calibration `record` loaded for w x h. Returns false when the record does not
// load.
inline bool RunFilters(zqtest::Scene scene, const std::string& record, int w, int h) {
  // Depth noise of up to +-12 mm and about 1% flying pixels (isolated wrong depths).
  uint32_t state = 12345u;
  const auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  for (float& d : scene.distance) {
    d += static_cast<float>(static_cast<int>(next() % 25) - 12);
    if (next() % 100 == 0) d = 600.0f + static_cast<float>(next() % 5000);
  }
  const zqtest::Frame frame = zqtest::DualFrequencyFrame(scene, 1875.0f, 1500.0f);
  zqapi::Reconstruction camera(zqapi::Device8, zqapi::StreamDualFrequency);
  std::string bytes = record;
  if (camera.InitParam(&bytes[0], static_cast<int>(bytes.size()), zqapi::ResolutionDepthVga) !=
      0) {
    std::fprintf(stderr, "calibration did not load\n");
    return false;
  }
  std::vector<uint16_t> depth(size_t(w) * h), ir(size_t(w) * h), out;
  camera.GetDepth(frame.data(), w, h, depth.data());
  camera.GetIR(frame.data(), w, h, ir.data());
  // A reflector: a disc of IR 1600 (beyond the 8-bit scale) of radius 5 px.
  const int spotRow = h / 2 + 40, spotCol = w / 2 + 150;
  for (int r = spotRow - 5; r <= spotRow + 5; ++r)
    for (int c = spotCol - 5; c <= spotCol + 5; ++c)
      if ((r - spotRow) * (r - spotRow) + (c - spotCol) * (c - spotCol) <= 25)
        ir[size_t(r) * w + c] = 1600;

  const auto view = [w, h](uint16_t* p, int type = CV_16UC1) { return cv::Mat(h, w, type, p); };
  const auto median = [&](uint16_t* p) {
    cv::Mat o;
    cv::medianBlur(view(p), o, 3);
  };
  const cv::Mat sobelKernel = (cv::Mat_<float>(3, 3) << 2, 2, 0, 2, 0, -2, 0, -2, -2);
  float sobel = 300, speckle[2] = {40, 100};
  camera.SetFilterValue(zqapi::FilterSobel, &sobel, 1);
  camera.SetFilterValue(zqapi::FilterSpeckle, speckle, 2);
  std::vector<cv::Mat> frames(5);
  for (cv::Mat& f : frames) view(depth.data()).convertTo(f, CV_32F);
  cv::Mat sum(h, w, CV_32F);

  struct Row {
    const char* name;
    zqapi::FilterType type;
    const char* baselineName;
    std::function<void(uint16_t*)> baseline;
  };
  const Row rows[] = {
      {"median 3x3", zqapi::FilterMedian, "cv::medianBlur 3x3", median},
      {"Gaussian 3x3", zqapi::FilterGauss, "cv::GaussianBlur 3x3",
       [&](uint16_t* p) {
         cv::Mat o;
         cv::GaussianBlur(view(p), o, cv::Size(3, 3), 0, 0);
       }},
      {"edge", zqapi::FilterEdge, "cv::medianBlur 3x3", median},
      {"edge (MAD)", zqapi::FilterEdgeMad, "cv::medianBlur 3x3", median},
      {"Sobel", zqapi::FilterSobel, "cv::filter2D + setTo",
       [&](uint16_t* p) {
         cv::Mat m = view(p), g;
         cv::filter2D(m, g, CV_32F, sobelKernel, cv::Point(-1, -1), 0, cv::BORDER_CONSTANT);
         m.setTo(0, cv::abs(g) > 300.0f);
       }},
      {"speckle", zqapi::FilterSpeckle, "cv::filterSpeckles",
       [&](uint16_t* p) {
         cv::Mat m = view(p, CV_16SC1);
         cv::filterSpeckles(m, 0, 100, 40);
       }},
      {"Okada", zqapi::FilterOkada, "cv::medianBlur 3x3", median},
      {"temporal (5)", zqapi::FilterExtra, "cv::accumulate x5",
       [&](uint16_t* p) {
         sum.setTo(0);
         for (const cv::Mat& f : frames) cv::accumulate(f, sum);
         sum.convertTo(view(p), CV_16U, 0.2);
       }},
  };
  std::printf("\ndepth filters on the frame with noise, flying pixels and a bright IR spot:\n");
  std::printf("%-13s %8s %8s %9s   %-22s %9s %6s\n", "filter", "removed", "changed", "ms",
              "baseline", "ms", "ratio");
  for (const Row& row : rows) {
    const double ms = FilterMs(depth, out, [&](uint16_t* p) {
      camera.DepthFilter(p, row.type, w, h);
    });
    size_t removed = 0, changed = 0;
    for (size_t i = 0; i < depth.size(); ++i) {
      removed += depth[i] != 0 && out[i] == 0;
      changed += depth[i] != out[i];
    }
    std::vector<uint16_t> scratch;
    const double baseMs = FilterMs(depth, scratch, row.baseline);
    std::printf("%-13s %8zu %8zu %9.3f   %-22s %9.3f %6.2f\n", row.name, removed, changed, ms,
                row.baselineName, baseMs, ms / baseMs);
  }

  // IRFilter: the spot's surroundings lose their depth, the threshold (above any IR of the
  // scene itself) nothing more.
  const double irMs = FilterMs(depth, out, [&](uint16_t* p) {
    camera.IRFilter(p, ir.data(), w, h, 1500);
  });
  size_t removed = 0, hole = 0, square = 0;
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      const size_t i = size_t(r) * w + c;
      removed += depth[i] != 0 && out[i] == 0;
      if (std::abs(r - spotRow) <= 9 && std::abs(c - spotCol) <= 9) {
        ++square;
        hole += out[i] == 0;
      }
    }
  }
  std::printf("IR filter     %8zu removed in %.3f ms; around the spot at (%d, %d) %zu of %zu "
              "pixels are 0\n",
              removed, irMs, spotRow, spotCol, hole, square);
  const std::string png = "zq_demo_irfilter.png";
  if (cv::imwrite(png, view(out.data())))
    std::printf("IR-filtered depth written to %s (16-bit PNG, the spot's hole at right)\n",
                png.c_str());
  // The same in false colour, where the hole and the removed flying pixels show (black).
  // Convert2RGB's three bytes a pixel are in OpenCV's order (blue first).
  std::vector<unsigned char> rgb(size_t(3) * w * h);
  camera.Convert2RGB(out.data(), w, h, rgb.data());
  const std::string colourPng = "zq_demo_irfilter_colour.png";
  if (cv::imwrite(colourPng, cv::Mat(h, w, CV_8UC3, rgb.data())))
    std::printf("and in false colour to %s\n", colourPng.c_str());
  return true;
}

}  // namespace zqdemo
