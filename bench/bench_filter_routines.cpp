// Cost of the further filter routines on a 640x480 depth map, each beside an OpenCV function
// doing the same job in the same run:
//
//   Bilateral_Filter, radius 4     cv::bilateralFilter of the map as float, d = 9, same sigmas
//   BilateralFiter (9x9)           cv::bilateralFilter float, d = 9, sigmas 3 and 40
//   confidenceAwareFilter, 5x5     the same job by two cv::filter2D (weights, weighted depth)
//                                  and a divide, with the same conversions in and out
//   medianFilter, PixelFilter      cv::medianBlur 3x3
//
// The in-place routines start each call from a fresh copy of the map; their baselines copy the
// same bytes too. Ours and the baseline alternate call by call, so that both see the same state of a shared
// machine, and their medians are compared. Counters: ms and base_ms (medians per call) and
// ratio = ms / base_ms. The `threads` argument is 1 (our team and OpenCV's pool both of one
// thread) or 0 (both at their defaults).
#include <omp.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_common.h"
#include "zqapi/filter_module.h"

namespace {

constexpr int kW = 640, kH = 480;

// A depth scene: a tilted floor, a box and a far wall with steps, noise of a few mm, and a
// sprinkling of invalid pixels; the IR-like confidence falls with depth.
struct Scene {
  std::vector<uint16_t> depth;
  cv::Mat depth16, depthFloat, confidence;

  Scene() : depth(size_t(kW) * kH) {
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        int z = 1500 + y + x / 4;
        if (x > 200 && x < 360 && y > 180 && y < 340) z = 1100;
        if (x > 480) z = 4200;
        if (rng() % 50 == 0) z = 0;
        depth[size_t(y) * kW + x] = static_cast<uint16_t>(z == 0 ? 0 : z + noise(rng));
      }
    }
    depth16 = cv::Mat(kH, kW, CV_16U, depth.data());
    depth16.convertTo(depthFloat, CV_32F);
    depth16.convertTo(confidence, CV_8U, -255.0 / 5000, 255.0);
  }
};

const Scene& TheScene() {
  static const Scene scene;
  return scene;
}

void SetThreads(int threads) {
  const int n = threads > 0 ? threads : omp_get_num_procs();
  omp_set_num_threads(n);
  cv::setNumThreads(threads > 0 ? threads : -1);
}

// Alternates ours and the baseline, call by call, and reports their medians.
void Compare(benchmark::State& state, const std::function<void()>& ours,
             const std::function<void()>& baseline) {
  SetThreads(static_cast<int>(state.range(0)));
  ours();
  baseline();
  std::vector<double> a, b;
  for (auto _ : state) {
    a.push_back(zqbench::MedianSeconds(ours, 1));
    b.push_back(zqbench::MedianSeconds(baseline, 1));
  }
  const double ms = zqbench::Median(a) * 1e3, base = zqbench::Median(b) * 1e3;
  state.counters["ms"] = ms;
  state.counters["base_ms"] = base;
  state.counters["ratio"] = ms / base;
  SetThreads(0);
}

// An in-place routine of ours on a fresh copy of the map, beside a baseline that copies the
// same bytes.
void CompareInPlace(benchmark::State& state, const std::function<void(uint16_t*)>& ours,
                    const std::function<void()>& baseline) {
  const Scene& s = TheScene();
  std::vector<uint16_t> map, copy;
  Compare(
      state,
      [&] {
        map = s.depth;
        ours(map.data());
      },
      [&] {
        copy = s.depth;
        baseline();
      });
}

zqapi::FilterModule filters;
cv::Mat out;

void BM_Bilateral_Filter_r4(benchmark::State& state) {
  CompareInPlace(
      state, [](uint16_t* map) { filters.Bilateral_Filter(map, 4, 3.0, 30.0, kW, kH); },
      [] { cv::bilateralFilter(TheScene().depthFloat, out, 9, 30.0, 3.0, cv::BORDER_REPLICATE); });
}

void BM_BilateralFiter(benchmark::State& state) {
  CompareInPlace(
      state, [](uint16_t* map) { filters.BilateralFiter(map, kW, kH); },
      [] { cv::bilateralFilter(TheScene().depthFloat, out, 9, 40.0, 3.0, cv::BORDER_REPLICATE); });
}

void BM_confidenceAwareFilter_k5(benchmark::State& state) {
  const Scene& s = TheScene();
  const cv::Mat g = cv::getGaussianKernel(5, 1.0, CV_32F);
  const cv::Mat kernel = g * g.t();
  cv::Mat result;
  Compare(
      state, [&] { result = zqapi::confidenceAwareFilter(s.depth16, s.confidence, 5, 1.0f); },
      [&] {
        cv::Mat d, c, weighted, num, den, mean;
        s.depth16.convertTo(d, CV_32F);
        s.confidence.convertTo(c, CV_32F, 1.0 / 255);
        cv::multiply(c, d, weighted);
        cv::filter2D(c, den, CV_32F, kernel, cv::Point(-1, -1), 0, cv::BORDER_REFLECT);
        cv::filter2D(weighted, num, CV_32F, kernel, cv::Point(-1, -1), 0, cv::BORDER_REFLECT);
        cv::divide(num, den, mean);
        mean.convertTo(result, CV_16U);
      });
}

void BM_medianFilter(benchmark::State& state) {
  CompareInPlace(
      state, [](uint16_t* map) { filters.medianFilter(map, kW, kH); },
      [] { cv::medianBlur(TheScene().depth16, out, 3); });
}

void BM_PixelFilter(benchmark::State& state) {
  CompareInPlace(
      state, [](uint16_t* map) { filters.PixelFilter(map, kW, kH, 3, 8); },
      [] { cv::medianBlur(TheScene().depth16, out, 3); });
}

#define ZQ_FILTER_BENCH(name, iterations) \
  BENCHMARK(name)->ArgName("threads")->Arg(1)->Arg(0)->Iterations(iterations)->Unit(benchmark::kMillisecond)

ZQ_FILTER_BENCH(BM_Bilateral_Filter_r4, 31);
ZQ_FILTER_BENCH(BM_BilateralFiter, 11);
ZQ_FILTER_BENCH(BM_confidenceAwareFilter_k5, 51);
ZQ_FILTER_BENCH(BM_medianFilter, 101);
ZQ_FILTER_BENCH(BM_PixelFilter, 101);

}  // namespace

BENCHMARK_MAIN();
