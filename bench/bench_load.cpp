// Depth on all threads against one thread, on a quiet machine and under a background load
// that the benchmark starts itself: one busy process per core (the neighbours of a camera
// program on a board), ended by process id when the measurement is done.
//
// A one-buffer dual-frequency 640x480 frame through GetDepth. One-thread and all-thread frames
// alternate, so that both see the same state of the machine, and their medians are compared.
// Each round: a pause longer than the worker pool's idle spin, a one-thread frame; a pause, an
// all-thread frame that must wake the pool ("cold", a camera's first pass of a frame); at once
// a second all-thread frame, whose workers are still awake ("warm", the passes that follow).
// Counters: one_ms, all_ms (cold) and warm_ms (medians), speedup (one_ms / all_ms) and
// warm_speedup (one_ms / warm_ms). The bar: under load, all_ms <= one_ms (speedup >= 1, goal
// 2); quiet, speedup >= 5. "Quiet" is only as quiet as the machine is: other work on it shows
// in the quiet figures.
#include <omp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "bench_common.h"
#include "support/calibration_record.h"
#include "support/frame_simulator.h"
#include "zqapi/reconstruction.h"

namespace {

// One busy child process per core while it lives.
class BackgroundLoad {
 public:
  explicit BackgroundLoad(int processes) {
    const pid_t parent = getpid();
    for (int i = 0; i < processes; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        // Ends with the benchmark even if the benchmark is killed, and after ten minutes in
        // any case.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(0);
        alarm(600);
        for (volatile unsigned long spin = 0;; ++spin) {
        }
      }
      if (pid > 0) children_.push_back(pid);
    }
  }
  ~BackgroundLoad() {
    for (pid_t pid : children_) kill(pid, SIGKILL);
    for (pid_t pid : children_) waitpid(pid, nullptr, 0);
  }
  BackgroundLoad(const BackgroundLoad&) = delete;
  BackgroundLoad& operator=(const BackgroundLoad&) = delete;

 private:
  std::vector<pid_t> children_;
};

struct Camera {
  static constexpr int w = 640, h = 480;
  zqapi::Reconstruction camera{zqapi::Device8, zqapi::StreamDualFrequency};
  zqtest::Frame frame;
  std::vector<uint16_t> depth = std::vector<uint16_t>(size_t(w) * h);

  Camera() {
    zqtest::Load(camera, zqtest::TypicalRecord(), zqapi::ResolutionDepthVga);
    zqtest::Scene scene(w, h, 0.0f);
    zqtest::FillWall(scene, 2500.0f, 520, 520, 320, 240);
    frame = zqtest::DualFrequencyFrame(scene, 1875.0f, 1500.0f);
    camera.GetDepth(frame.data(), w, h, depth.data());  // lays out the working buffers
  }

  double Seconds(int threads) {
    omp_set_num_threads(threads);
    const auto start = std::chrono::steady_clock::now();
    camera.GetDepth(frame.data(), w, h, depth.data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
};

// Argument: 1 under the background load, 0 without.
void BM_DepthAllVsOneThread(benchmark::State& state) {
  static Camera camera;
  const int cores = omp_get_num_procs();
  std::unique_ptr<BackgroundLoad> load;
  if (state.range(0) != 0) load.reset(new BackgroundLoad(cores));
  // Longer than the pool's idle spin (a few milliseconds): its workers are asleep after it.
  const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(8)); };
  std::vector<double> one, all, warm;
  for (auto _ : state) {
    settle();
    one.push_back(camera.Seconds(1));
    settle();
    all.push_back(camera.Seconds(cores));
    warm.push_back(camera.Seconds(cores));
  }
  load.reset();
  omp_set_num_threads(cores);
  const double oneMedian = zqbench::Median(one), allMedian = zqbench::Median(all),
               warmMedian = zqbench::Median(warm);
  state.counters["one_ms"] = oneMedian * 1e3;
  state.counters["all_ms"] = allMedian * 1e3;
  state.counters["warm_ms"] = warmMedian * 1e3;
  state.counters["speedup"] = oneMedian / allMedian;
  state.counters["warm_speedup"] = oneMedian / warmMedian;
  state.counters["threads"] = cores;
}

}  // namespace

BENCHMARK(BM_DepthAllVsOneThread)->ArgName("loaded")->Arg(0)->Arg(1)->Arg(0)->Arg(1)
    ->Iterations(400)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
