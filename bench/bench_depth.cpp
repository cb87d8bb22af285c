// Cost of a dual-frequency depth frame through GetDepth, beside a memcpy of the frame's bytes
// measured in the same run, on one thread and on all threads.
//
// Counters: ms (mean per frame), x_memcpy (mean frame time / memcpy time of the raw frame), and
// for the all-thread runs median_ms and speedup (median one-thread time / median all-thread
// time). For the speedup, one-thread and all-thread frames alternate, so that both see the same
// state of a shared machine, and medians are compared: a frame on eight threads now and then
// waits a scheduler tick for one preempted thread, which moves the mean of a 0.2 ms frame far
// more than that of a one-thread frame.
#include <omp.h>

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "bench_common.h"
#include "support/calibration_record.h"
#include "support/frame_simulator.h"
#include "zqapi/reconstruction.h"

namespace {

struct DepthSetup {
  int w, h;
  std::unique_ptr<zqapi::Reconstruction> camera;
  zqtest::Frame frame;
  std::array<zqtest::Frame, 4> buffers;
  std::vector<uint16_t> depth;

  DepthSetup(int width, int height) : w(width), h(height), depth(size_t(width) * height) {
    camera.reset(new zqapi::Reconstruction(zqapi::Device8, zqapi::StreamDualFrequency));
    const ParamentsCalib record = zqtest::TypicalRecord();
    zqtest::Load(*camera, record, zqapi::ResolutionDepthVga);
    zqtest::Load(*camera, record, zqapi::ResolutionDepthQvga);
    // A wall at 2.5 m seen through the loaded lens (intrinsics halve at 320x240).
    const float s = width == 640 ? 1.0f : 0.5f;
    zqtest::Scene scene(w, h, 0.0f);
    zqtest::FillWall(scene, 2500.0f, 520 * s, 520 * s, 320 * s, 240 * s);
    frame = zqtest::DualFrequencyFrame(scene, 1875.0f, 1500.0f);
    buffers = zqtest::SplitSubFrames(frame, w, h);
  }

  void Run(bool fourBuffers) {
    if (fourBuffers) {
      camera->GetDepth(buffers[0].data(), buffers[1].data(), buffers[2].data(),
                       buffers[3].data(), w, h, depth.data());
    } else {
      camera->GetDepth(frame.data(), w, h, depth.data());
    }
  }
};

DepthSetup& Setup(int w) {
  static DepthSetup vga(640, 480), qvga(320, 240);
  return w == 640 ? vga : qvga;
}

// Arguments: width, four buffers (0/1), all threads (0/1).
void BM_GetDepth(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0));
  const bool four = state.range(1) != 0;
  const bool allThreads = state.range(2) != 0;
  DepthSetup& setup = Setup(w);
  const size_t frameBytes = setup.frame.size() * sizeof(uint16_t);
  const double memcpySeconds = zqbench::MemcpySeconds(frameBytes);

  const int threads = allThreads ? omp_get_num_procs() : 1;
  omp_set_num_threads(threads);
  setup.Run(four);  // lays out the working buffers

  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    setup.Run(four);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(setup.depth.data());
  }
  const double perFrame = total / static_cast<double>(state.iterations());
  state.counters["ms"] = perFrame * 1e3;
  state.counters["x_memcpy"] = perFrame / memcpySeconds;
  state.counters["threads"] = threads;
  if (allThreads) {
    std::vector<double> one, all;
    for (int i = 0; i < 51; ++i) {
      omp_set_num_threads(1);
      one.push_back(zqbench::MedianSeconds([&] { setup.Run(four); }, 1));
      omp_set_num_threads(threads);
      all.push_back(zqbench::MedianSeconds([&] { setup.Run(four); }, 1));
    }
    const double single = zqbench::Median(one), median = zqbench::Median(all);
    state.counters["median_ms"] = median * 1e3;
    state.counters["speedup"] = single / median;
  }
  omp_set_num_threads(omp_get_num_procs());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(frameBytes));
}

BENCHMARK(BM_GetDepth)
    ->ArgNames({"w", "four", "all"})
    ->ArgsProduct({{640, 320}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

}  // namespace

BENCHMARK_MAIN();
