// Time of a calibration load (InitParam) at 640x480 and at 320x240, each beside a baseline
// measured in the same run: OpenCV's initUndistortRectifyMap for the same depth size and
// lens, which is one of the jobs a load does. The "x_baseline" counter is the figure to
// compare between machines.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "support/calibration_record.h"
#include "zqapi/reconstruction_impl.h"

namespace {

// Seconds per call of OpenCV's map builder for the record's depth lens at w x h.
double BaselineSeconds(int w, int h, int scale) {
  const cv::Matx33f K(520.0f / scale, 0, 320.0f / scale, 0, 520.0f / scale, 240.0f / scale, 0,
                      0, 1);
  const cv::Matx<float, 5, 1> D(-0.11f, 0.045f, 0.0012f, -0.0008f, -0.01f);
  cv::Mat mapX, mapY;
  constexpr int kRuns = 20;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRuns; ++i) {
    cv::initUndistortRectifyMap(K, D, cv::Matx33f::eye(), K, cv::Size(w, h), CV_32FC1, mapX,
                                mapY);
    benchmark::DoNotOptimize(mapX.data);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kRuns;
}

// With `newColourLens`, every load brings a colour lens no load before it had (a fuzzer's
// records, or cameras of different models one after another), so the 1920x1080 colour remap
// tables are built each time; the record is made outside the timed call.
void Load(benchmark::State& state, zqapi::ResolutionType resolution, int w, int h,
          bool newColourLens = false) {
  zqapi::ReconstructionImpl impl(zqapi::Device1, zqapi::StreamDualFrequency);
  const ParamentsCalib record = zqtest::FullRecord();
  std::string bytes = zqtest::Serialize(record);
  if (impl.InitParam(&bytes[0], static_cast<int>(bytes.size()), resolution) != 0) {
    state.SkipWithError("the record did not load");
    return;
  }
  double seconds = 0.0;
  int lens = 0;
  for (auto _ : state) {
    if (newColourLens) {
      ParamentsCalib changed = record;
      zqtest::SetColourIntrinsics(changed, 1000.0f + 0.01f * float(++lens), 1001, 960, 540,
                                  0.05f, -0.01f);
      bytes = zqtest::Serialize(changed);
    }
    const auto start = std::chrono::steady_clock::now();
    const int result = impl.InitParam(&bytes[0], static_cast<int>(bytes.size()), resolution);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (result != 0) {
      state.SkipWithError("the record did not load");
      return;
    }
  }
  const double perLoad = seconds / static_cast<double>(state.iterations());
  const double baseline = BaselineSeconds(w, h, 640 / w);
  state.counters["load_ms"] = perLoad * 1e3;
  state.counters["baseline_ms"] = baseline * 1e3;
  state.counters["x_baseline"] = perLoad / baseline;
}

void BM_LoadVga(benchmark::State& state) { Load(state, zqapi::ResolutionDepthVga, 640, 480); }
void BM_LoadQvga(benchmark::State& state) { Load(state, zqapi::ResolutionDepthQvga, 320, 240); }
void BM_LoadVgaNewColourLens(benchmark::State& state) {
  Load(state, zqapi::ResolutionDepthVga, 640, 480, true);
}

BENCHMARK(BM_LoadVga)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_LoadQvga)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_LoadVgaNewColourLens)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
