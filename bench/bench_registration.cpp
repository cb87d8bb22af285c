// Depth-to-colour registration (MapDepthToRGB) of a 640x480 depth map with a 1920x1080 YUYV
// frame, beside a baseline measured in the same run: OpenCV doing the comparable jobs one
// after the other, cv::cvtColor (YUYV to RGB) + cv::remap of the colour frame through the
// same undistortion tables + cv::projectPoints of the 307,200 depth points into the colour
// camera. "x_baseline" is the figure to compare between machines; the bar is 0.5 for the
// colour view.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_common.h"
#include "support/calibration_record.h"
#include "zqapi/reconstruction_impl.h"

namespace {

constexpr int kW = 640, kH = 480, kCw = 1920, kCh = 1080;

ParamentsCalib BenchRecord() {
  ParamentsCalib r = zqtest::PinholeRecord(580.0f, 580.0f, 320.0f, 240.0f);
  zqtest::SetDistortion(r, -0.11f, 0.045f, 0.0012f, -0.0008f, -0.01f);
  zqtest::SetColourIntrinsics(r, 1000, 1001, 960, 540, 0.05f, -0.01f, 0.001f, 0.0005f, 0);
  return r;
}

// A wall at 2.5 m, a box at 1.2 m with a band of missing pixels along its left edge, and
// scattered holes.
std::vector<uint16_t> SceneDepth() {
  std::vector<uint16_t> d(size_t(kW) * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint16_t z = 2500;
      if (y >= 140 && y < 340 && x >= 240 && x < 440) z = 1200;
      if (y >= 140 && y < 340 && x >= 236 && x < 240) z = 0;
      if ((x * 7 + y * 13) % 97 == 0) z = 0;
      d[size_t(y) * kW + x] = z;
    }
  return d;
}

std::vector<uint8_t> CheckerYuyv() {
  std::vector<uint8_t> f(size_t(kCw) * kCh * 2);
  for (int y = 0; y < kCh; ++y)
    for (int x = 0; x < kCw; x += 2) {
      const bool dark = ((x / 60) + (y / 60)) % 2 == 0;
      uint8_t* p = &f[(size_t(y) * kCw + x) * 2];
      p[0] = p[2] = dark ? 60 : 200;
      p[1] = dark ? 90 : 160;
      p[3] = dark ? 170 : 100;
    }
  return f;
}

struct Fixture {
  zqapi::ReconstructionImpl impl{zqapi::Device1, zqapi::StreamDualFrequency};
  std::vector<uint16_t> depth = SceneDepth();
  std::vector<uint8_t> yuyv = CheckerYuyv();
  std::vector<uint8_t> outColour = std::vector<uint8_t>(size_t(kCw) * kCh * 3);
  std::vector<uint16_t> outDepth = std::vector<uint16_t>(size_t(kCw) * kCh);
  bool ok = false;
  Fixture() { ok = zqtest::Load(impl, BenchRecord(), zqapi::ResolutionDepthVga) == 0; }
  int Run(bool colourView) {
    return impl.MapDepthToRGB(depth.data(), yuyv.data(), kCw, kCh, 0, 0, outColour.data(),
                              outDepth.data(), colourView);
  }
};

// Median seconds of the baseline: cvtColor + remap through the object's colour tables +
// projectPoints of every depth pixel's 3-D point.
double BaselineSeconds(Fixture& f, int reps) {
  const cv::Mat packed(kCh, kCw, CV_8UC2, f.yuyv.data());
  std::vector<cv::Point3f> points(size_t(kW) * kH);
  for (int i = 0; i < kW * kH; ++i) {
    const float z = f.depth[i];
    points[i] = {z * f.impl.slotA.rayX[i], z * f.impl.slotA.rayY[i], z};
  }
  const zqapi::Intrinsics& c = f.impl.currentCalibration.colorIntrinsics;
  const cv::Matx33d K(c.fx, 0, c.cx, 0, c.fy, c.cy, 0, 0, 1);
  const cv::Matx33d R(0.9997647, -0.018764954, -0.010885184, 0.01876177, 0.9998239,
                      -0.00039459707, 0.010890671, 0.00019027888, 0.9999407);
  cv::Vec3d rvec;
  cv::Rodrigues(R, rvec);
  const cv::Vec3d tvec(-42.98093, -0.38901865, -0.5919332);
  cv::Mat rgb, undistorted;
  std::vector<cv::Point2f> projected;
  return zqbench::MedianSeconds(
      [&] {
        cv::cvtColor(packed, rgb, cv::COLOR_YUV2RGB_YUY2);
        cv::remap(rgb, undistorted, f.impl.colorUndistortMapX, f.impl.colorUndistortMapY,
                  cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar(0));
        cv::projectPoints(points, rvec, tvec, K, cv::noArray(), projected);
        benchmark::DoNotOptimize(projected.data());
      },
      reps);
}

void Register(benchmark::State& state, bool colourView) {
  Fixture f;
  if (!f.ok || f.Run(colourView) != 0) {
    state.SkipWithError("registration refused");
    return;
  }
  std::vector<double> times;
  for (auto _ : state) {
    times.push_back(zqbench::MedianSeconds([&] { benchmark::DoNotOptimize(f.Run(colourView)); },
                                           1));
  }
  const double ours = zqbench::Median(times);
  const double baseline = BaselineSeconds(f, 15);
  state.counters["ms"] = ours * 1e3;
  state.counters["baseline_ms"] = baseline * 1e3;
  state.counters["x_baseline"] = ours / baseline;
}

void BM_ColourView1920x1080(benchmark::State& state) { Register(state, true); }
void BM_DepthView(benchmark::State& state) { Register(state, false); }

BENCHMARK(BM_ColourView1920x1080)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_DepthView)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
