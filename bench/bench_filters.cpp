// Cost of each depth filter on a 640x480 map beside an OpenCV baseline doing a comparable job,
// measured in the same run: the filter and its baseline alternate call by call on fresh copies
// of the same map, so that both see the same state of a shared machine.
//
// Counters: ms (median time of one filter call), base_ms (median of one baseline call) and
// x_base (ms / base_ms, the figure to read). The edge filter runs on all threads, the rest on
// the calling thread; OpenCV uses its own threads throughout.
#include <omp.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "bench_common.h"
#include "filters/filter_fixture.h"
#include "zqapi/filter_module.h"
#include "zqapi/reconstruction.h"

namespace {

constexpr int kW = 640, kH = 480;

// A depth scene of plateaus with jitter, about 3% holes, depths below 8 m.
const zqtest::DepthMap& Scene() {
  static const zqtest::DepthMap scene = zqtest::RandomScene(kW, kH, 42u, 12, 30);
  return scene;
}

using Call = std::function<void(uint16_t*)>;

// Alternates `filter` and `baseline`, each on a fresh copy of the scene (the copy is not
// timed), and reports both medians and their ratio.
void Compare(benchmark::State& state, const Call& filter, const Call& baseline) {
  std::vector<uint16_t> work(Scene().v.size());
  const auto timeOne = [&](const Call& call) {
    std::memcpy(work.data(), Scene().v.data(), work.size() * sizeof(uint16_t));
    const auto start = std::chrono::steady_clock::now();
    call(work.data());
    benchmark::DoNotOptimize(work.data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  timeOne(filter);  // first calls allocate and warm the caches
  timeOne(baseline);
  std::vector<double> own, base;
  for (auto _ : state) {
    own.push_back(timeOne(filter));
    base.push_back(timeOne(baseline));
  }
  const double ms = zqbench::Median(own), baseMs = zqbench::Median(base);
  state.counters["ms"] = ms * 1e3;
  state.counters["base_ms"] = baseMs * 1e3;
  state.counters["x_base"] = ms / baseMs;
}

cv::Mat View(uint16_t* p, int type = CV_16UC1) { return cv::Mat(kH, kW, type, p); }

void MedianBaseline(uint16_t* p) {
  cv::Mat out;
  cv::medianBlur(View(p), out, 3);
  benchmark::DoNotOptimize(out.data);
}

// Argument: threads of the edge filter's team (0: all of the machine's cores).
void BM_EdgeFilterNeon(benchmark::State& state) {
  zqapi::FilterModule f;
  const int threads = state.range(0) > 0 ? static_cast<int>(state.range(0)) : omp_get_num_procs();
  omp_set_num_threads(threads);
  Compare(state, [&](uint16_t* p) { f.EdgeFilter_neon(p, kW, kH); }, MedianBaseline);
  state.counters["threads"] = threads;
  omp_set_num_threads(omp_get_num_procs());
}

void BM_EdgeFilterMad(benchmark::State& state) {
  zqapi::FilterModule f;
  Compare(state, [&](uint16_t* p) { f.EdgeFilterMad(p, kW, kH); }, MedianBaseline);
}

void BM_OkadaFilter(benchmark::State& state) {
  zqapi::FilterModule f;
  Compare(state, [&](uint16_t* p) { f.OkadaFilter(p, kW, kH); }, MedianBaseline);
}

void BM_SpeckleFilter(benchmark::State& state) {
  zqapi::FilterModule f;
  Compare(state, [&](uint16_t* p) { f.SpeckleFilter(p, kW, kH); }, [&](uint16_t* p) {
    cv::Mat view = View(p, CV_16SC1);
    cv::filterSpeckles(view, 0, f.speckleMaxSize, f.speckleMaxDiff);
  });
}

void BM_SobelFilter(benchmark::State& state) {
  zqapi::FilterModule f;
  f.sobelThreshold = 300;
  const cv::Mat kernel = (cv::Mat_<float>(3, 3) << 2, 2, 0, 2, 0, -2, 0, -2, -2);
  Compare(state, [&](uint16_t* p) { f.SobelFilter(p, kW, kH); }, [&](uint16_t* p) {
    cv::Mat map = View(p), g;
    cv::filter2D(map, g, CV_32F, kernel, cv::Point(-1, -1), 0, cv::BORDER_CONSTANT);
    map.setTo(0, cv::abs(g) > 300.0f);
  });
}

// The temporal filter with five frames held, against accumulating five float frames and
// converting the sum back to 16 bits.
void BM_ExtraFilter(benchmark::State& state) {
  zqapi::FilterModule f;
  std::vector<uint16_t> warm(Scene().v);
  for (int i = 0; i < 5; ++i) f.ExtraFilter(warm.data(), kW, kH);
  std::vector<cv::Mat> frames(5);
  for (cv::Mat& frame : frames)
    View(const_cast<uint16_t*>(Scene().v.data())).convertTo(frame, CV_32F);
  cv::Mat sum(kH, kW, CV_32F);
  Compare(state, [&](uint16_t* p) { f.ExtraFilter(p, kW, kH); }, [&](uint16_t* p) {
    sum.setTo(0);
    for (const cv::Mat& frame : frames) cv::accumulate(frame, sum);
    sum.convertTo(View(p), CV_16U, 1.0 / 5);
  });
}

// DepthFilter's median and Gaussian passes (one each) against the bare OpenCV call. Arguments:
// the Gaussian (1) or the median (0); the bare call into an image of its own (0), or on the
// caller's map in place (1), the job DepthFilter does: OpenCV then copies the map itself.
void BM_DepthFilterSmoothing(benchmark::State& state) {
  const bool gauss = state.range(0) != 0, inPlace = state.range(1) != 0;
  zqapi::Reconstruction camera(zqapi::Device4, zqapi::StreamDualFrequency);
  const zqapi::FilterType type = gauss ? zqapi::FilterGauss : zqapi::FilterMedian;
  Compare(state, [&](uint16_t* p) { camera.DepthFilter(p, type, kW, kH); }, [&](uint16_t* p) {
    cv::Mat map = View(p), own;
    cv::Mat& out = inPlace ? map : own;
    if (gauss)
      cv::GaussianBlur(map, out, cv::Size(3, 3), 0, 0, cv::BORDER_DEFAULT);
    else
      cv::medianBlur(map, out, 3);
    benchmark::DoNotOptimize(out.data);
  });
  state.SetLabel(std::string(gauss ? "gauss" : "median") + (inPlace ? ", in place" : ""));
}

BENCHMARK(BM_EdgeFilterNeon)->Arg(0)->Arg(1)->Iterations(301)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpeckleFilter)->Iterations(201)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SobelFilter)->Iterations(201)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EdgeFilterMad)->Iterations(201)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OkadaFilter)->Iterations(201)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtraFilter)->Iterations(201)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DepthFilterSmoothing)
    ->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})
    ->Iterations(201)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
