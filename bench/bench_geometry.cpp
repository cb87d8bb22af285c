// Geometry operations at 640x480, each beside an OpenCV (or C library) baseline doing the
// same job, timed alternately in the same loop so that both see the same state of a shared
// machine:
//   GetCloudPoint  convertTo to float + two cv::multiply by the ray tables + cv::merge
//   Convert2RGB    convertTo to 8 bits + cv::applyColorMap (JET)
//   RotateDepth    cv::flip(-1) into another buffer (HVM)
//   Undistort      cv::remap with the same tables, nearest neighbour
//   SavePointCloud a loop of snprintf("%d %d %d\n") building the same body text
// "x_baseline" is the median time of the operation over the median time of its baseline.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_common.h"
#include "support/calibration_record.h"
#include "zqapi/reconstruction_impl.h"

namespace {

constexpr int kW = 640, kH = 480;

// An object with a 640x480 calibration whose lens has distortion, and a depth map of a
// scene: a tilted floor-to-wall ramp with a few invalid and saturated pixels.
struct Fixture {
  Fixture() : impl(zqapi::Device1, zqapi::StreamDualFrequency), depth(size_t(kW) * kH) {
    ParamentsCalib record = zqtest::TypicalRecord();
    zqtest::SetDistortion(record, -0.11f, 0.045f, 0.0012f, -0.0008f, -0.01f);
    zqtest::Load(impl, record, zqapi::ResolutionDepthVga);
    for (int r = 0; r < kH; ++r)
      for (int c = 0; c < kW; ++c)
        depth[size_t(r) * kW + c] = static_cast<uint16_t>((r * c) % 97 == 0 ? r % 2 : 600 + 9 * r + c);
  }
  zqapi::ReconstructionImpl impl;
  std::vector<uint16_t> depth;
};

Fixture& Shared() {
  static Fixture f;
  return f;
}

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs op and baseline alternately once per iteration and reports their medians and ratio.
template <typename Op, typename Baseline>
void Compare(benchmark::State& state, Op&& op, Baseline&& baseline) {
  op();
  baseline();
  std::vector<double> opTimes, baseTimes;
  bool opFirst = true;
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      const auto start = std::chrono::steady_clock::now();
      if (opFirst == (k == 0)) {
        op();
        opTimes.push_back(Seconds(start));
      } else {
        baseline();
        baseTimes.push_back(Seconds(start));
      }
    }
    opFirst = !opFirst;
  }
  const double o = zqbench::Median(opTimes), b = zqbench::Median(baseTimes);
  state.counters["ms"] = o * 1e3;
  state.counters["baseline_ms"] = b * 1e3;
  state.counters["x_baseline"] = o / b;
}

void BM_GetCloudPoint(benchmark::State& state) {
  Fixture& f = Shared();
  const bool clip = state.range(0) != 0;
  std::vector<float> xyz(size_t(3) * kW * kH);
  const cv::Mat depth(kH, kW, CV_16UC1, f.depth.data());
  const cv::Mat rayX(kH, kW, CV_32FC1, f.impl.slotA.rayX.get());
  const cv::Mat rayY(kH, kW, CV_32FC1, f.impl.slotA.rayY.get());
  cv::Mat z(kH, kW, CV_32FC1), x(kH, kW, CV_32FC1), y(kH, kW, CV_32FC1);
  cv::Mat out(kH, kW, CV_32FC3);
  Compare(
      state,
      [&] {
        f.impl.GetCloudPoint(f.depth.data(), kW, kH, xyz.data(), clip);
        benchmark::DoNotOptimize(xyz.data());
      },
      [&] {
        depth.convertTo(z, CV_32F);
        cv::multiply(z, rayX, x);
        cv::multiply(z, rayY, y);
        cv::merge(std::vector<cv::Mat>{x, y, z}, out);
        benchmark::DoNotOptimize(out.data);
      });
}

void BM_Convert2RGB(benchmark::State& state) {
  Fixture& f = Shared();
  std::vector<unsigned char> rgb(size_t(3) * kW * kH);
  const cv::Mat depth(kH, kW, CV_16UC1, f.depth.data());
  cv::Mat grey(kH, kW, CV_8UC1), colour(kH, kW, CV_8UC3);
  Compare(
      state,
      [&] {
        f.impl.Convert2RGB(f.depth.data(), kW, kH, rgb.data());
        benchmark::DoNotOptimize(rgb.data());
      },
      [&] {
        depth.convertTo(grey, CV_8U, 255.0 / 7500.0);
        cv::applyColorMap(grey, colour, cv::COLORMAP_JET);
        benchmark::DoNotOptimize(colour.data);
      });
}

void BM_RotateDepthHVM(benchmark::State& state) {
  Fixture& f = Shared();
  std::vector<uint16_t> map = f.depth;
  const cv::Mat src(kH, kW, CV_16UC1, f.depth.data());
  cv::Mat dst(kH, kW, CV_16UC1);
  Compare(
      state,
      [&] {
        f.impl.RotateDepth(map.data(), zqapi::HVM, kW, kH);
        benchmark::DoNotOptimize(map.data());
      },
      [&] {
        cv::flip(src, dst, -1);
        benchmark::DoNotOptimize(dst.data);
      });
}

void BM_UndistortDepth(benchmark::State& state) {
  Fixture& f = Shared();
  std::vector<uint16_t> out(size_t(kW) * kH);
  const cv::Mat src(kH, kW, CV_16UC1, f.depth.data());
  cv::Mat dst(kH, kW, CV_16UC1);
  Compare(
      state,
      [&] {
        f.impl.Undistort(f.depth.data(), kW, kH, true, out.data());
        benchmark::DoNotOptimize(out.data());
      },
      [&] {
        cv::remap(src, dst, f.impl.undistortMapX, f.impl.undistortMapY, cv::INTER_NEAREST,
                  cv::BORDER_CONSTANT, cv::Scalar(0));
        benchmark::DoNotOptimize(dst.data);
      });
}

// The whole SavePointCloud (header, body, the write to a file in the temporary directory)
// against building the body text alone with snprintf.
void BM_SavePointCloud(benchmark::State& state) {
  Fixture& f = Shared();
  f.impl.width = kW;
  f.impl.height = kH;
  std::vector<float> xyz(size_t(3) * kW * kH);
  f.impl.GetCloudPoint(f.depth.data(), kW, kH, xyz.data(), false);
  const std::string prefix = "/tmp/zq_bench_cloud_" + std::to_string(getpid());
  std::string text;
  Compare(
      state,
      [&] {
        f.impl.pointCloudCounter = 0;
        f.impl.SavePointCloud(xyz.data(), prefix);
      },
      [&] {
        text.clear();
        char line[48];
        for (size_t i = 0; i < size_t(kW) * kH; ++i) {
          const int n = std::snprintf(line, sizeof(line), "%d %d %d\n", int(xyz[3 * i]),
                                      int(xyz[3 * i + 1]), int(xyz[3 * i + 2]));
          text.append(line, size_t(n));
        }
        benchmark::DoNotOptimize(text.data());
      });
  std::remove((prefix + "_0.ply").c_str());
}

BENCHMARK(BM_GetCloudPoint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Convert2RGB)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_RotateDepthHVM)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_UndistortDepth)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SavePointCloud)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
