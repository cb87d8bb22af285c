// The cost of a fork in a program that uses the library: fork() and waitpid() of a child that
// exits at once, on its own (the baseline) and beside a thread that loads a calibration back to
// back (a load holds the process-wide loading lock for most of its ~30 ms). A fork waits for no
// lock of the library, so the two should be close.
//
// Each round forks once with the loading thread paused between loads, then once while it loads
// (the fork lands at a different point of a load each round), so that both see the same state
// of the machine. Counters: idle_ms and loads_ms (medians), idle_max_ms and loads_max_ms, and
// ratio (loads_ms / idle_ms).
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench_common.h"
#include "support/calibration_record.h"
#include "zqapi/reconstruction.h"

namespace {

// Seconds that fork() and waitpid() of a child that exits at once take.
double ForkSeconds() {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) _exit(0);
  if (child > 0) waitpid(child, nullptr, 0);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A thread that loads one object's 640x480 calibration back to back, and can be paused between
// two loads.
class Loader {
 public:
  Loader() : thread_([this] { Loop(); }) {}
  ~Loader() {
    stop_ = true;
    thread_.join();
  }
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;

  // Returns once the thread is between loads and waits.
  void Pause() {
    pause_ = true;
    while (!paused_) std::this_thread::yield();
  }
  // Returns once the thread loads again.
  void Resume() {
    pause_ = false;
    while (paused_) std::this_thread::yield();
  }

 private:
  void Loop() {
    zqapi::Reconstruction camera(zqapi::Device8, zqapi::StreamDualFrequency);
    std::string record = zqtest::Serialize(zqtest::TypicalRecord());
    while (!stop_) {
      if (pause_) {
        paused_ = true;
        while (pause_ && !stop_) std::this_thread::sleep_for(std::chrono::microseconds(100));
        paused_ = false;
        continue;
      }
      camera.InitParam(record.data(), static_cast<int>(record.size()), zqapi::ResolutionDepthVga);
    }
  }

  std::atomic<bool> stop_{false}, pause_{false}, paused_{false};
  std::thread thread_;
};

void BM_Fork(benchmark::State& state) {
  Loader loader;
  std::vector<double> idle, loads;
  int round = 0;
  for (auto _ : state) {
    loader.Pause();
    idle.push_back(ForkSeconds());
    loader.Resume();
    // Somewhere into a load, a different point each round.
    std::this_thread::sleep_for(std::chrono::microseconds(round++ % 31 * 1000));
    loads.push_back(ForkSeconds());
  }
  const double idleMs = zqbench::Median(idle) * 1e3, loadsMs = zqbench::Median(loads) * 1e3;
  state.counters["idle_ms"] = idleMs;
  state.counters["idle_max_ms"] = *std::max_element(idle.begin(), idle.end()) * 1e3;
  state.counters["loads_ms"] = loadsMs;
  state.counters["loads_max_ms"] = *std::max_element(loads.begin(), loads.end()) * 1e3;
  state.counters["ratio"] = loadsMs / idleMs;
}
BENCHMARK(BM_Fork)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
