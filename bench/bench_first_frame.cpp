// The first frame after a load against the frames that follow, each sample in a fresh process:
// a camera program starts, creates its object, loads the calibration and streams. A first frame
// that costs many steady frames is a dropped frame at 30 frames a second.
//
// Each sample re-runs this program with --sample. The child creates a Reconstruction, loads a
// full calibration record (lens distortion, colour lens, fixed-pattern tables), times the first
// all-thread GetDepth of a 640x480 dual-frequency frame and then the frames after it, and does
// the same for a colour-view MapDepthToRGB of a 1920x1080 YUYV frame. The frames after the first
// come as a camera sends them, one every 33 ms (the worker pool falls asleep between them, as
// in a stream), and once more back to back (the pool kept awake). Counters (medians over the
// samples, milliseconds): create_ms, load_ms, first_ms, steady_ms (paced), burst_ms (back to
// back), first_x (first_ms / steady_ms; the bar is 4), reg_first_ms, reg_steady_ms (paced),
// reg_first_x, and for a reload of the same record in the running stream reload_ms and
// reload_first_ms (the first depth frame after it, paced) with reload_first_x (against
// steady_ms).
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_common.h"
#include "support/calibration_record.h"
#include "support/frame_simulator.h"
#include "zqapi/reconstruction.h"

namespace {

constexpr int kW = 640, kH = 480, kCw = 1920, kCh = 1080;
constexpr int kSteadyFrames = 10;
constexpr int kFields = 10;
constexpr auto kFramePeriod = std::chrono::microseconds(33333);
std::string selfPath;

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

template <typename F>
double Milliseconds(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return MillisecondsSince(start);
}

// A grey YUYV frame with a light square: the colour content does not change the work.
std::vector<uint8_t> ColourFrame() {
  std::vector<uint8_t> f(size_t(kCw) * kCh * 2, 128);
  for (int y = kCh / 3; y < 2 * kCh / 3; ++y)
    for (int x = kCw / 3; x < 2 * kCw / 3; ++x) f[(size_t(y) * kCw + x) * 2] = 220;
  return f;
}

// One sample, in this fresh process: prints the kFields figures in milliseconds.
int Sample() {
  const ParamentsCalib record = zqtest::FullRecord();
  zqtest::Scene scene(kW, kH, 0.0f);
  zqtest::FillWall(scene, 2500.0f, 520, 520, 320, 240);
  const zqtest::Frame frame = zqtest::DualFrequencyFrame(scene, 1875.0f, 1500.0f);
  std::vector<uint16_t> depth(size_t(kW) * kH);
  std::vector<uint8_t> yuyv = ColourFrame();
  std::vector<uint8_t> outColour(size_t(kCw) * kCh * 3);
  std::vector<uint16_t> outDepth(size_t(kCw) * kCh);
  std::vector<uint16_t> wall(depth.size());

  // Median time of kSteadyFrames calls of f, one every kFramePeriod when paced.
  auto steadyMilliseconds = [](auto&& f, bool paced) {
    std::vector<double> times;
    for (int i = 0; i < kSteadyFrames; ++i) {
      if (paced) std::this_thread::sleep_for(kFramePeriod);
      times.push_back(Milliseconds(f));
    }
    return zqbench::Median(times);
  };

  double figures[kFields] = {};
  auto start = std::chrono::steady_clock::now();
  zqapi::Reconstruction camera(zqapi::Device8, zqapi::StreamDualFrequency);
  figures[0] = MillisecondsSince(start);
  int status = 0;
  figures[1] =
      Milliseconds([&] { status |= zqtest::Load(camera, record, zqapi::ResolutionDepthVga); });
  auto depthFrame = [&] { status |= camera.GetDepth(frame.data(), kW, kH, depth.data()); };
  figures[2] = Milliseconds(depthFrame);
  figures[3] = steadyMilliseconds(depthFrame, true);
  figures[4] = steadyMilliseconds(depthFrame, false);

  wall = depth;
  auto registration = [&] {
    status |= camera.MapDepthToRGB(wall.data(), yuyv.data(), kCw, kCh, 0, 0, outColour.data(),
                                   outDepth.data(), true);
  };
  figures[5] = Milliseconds(registration);
  figures[6] = steadyMilliseconds(registration, true);

  figures[7] =
      Milliseconds([&] { status |= zqtest::Load(camera, record, zqapi::ResolutionDepthVga); });
  std::this_thread::sleep_for(kFramePeriod);
  figures[8] = Milliseconds(depthFrame);
  figures[9] = status;
  for (double f : figures) std::printf("%.6f ", f);
  std::printf("\n");
  return status == 0 ? 0 : 1;
}

// Runs one sample in a fresh process and reads its figures; false when it failed.
bool RunSample(std::array<double, kFields>& figures) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    close(pipeFds[1]);
    execl(selfPath.c_str(), selfPath.c_str(), "--sample", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFds[1]);
  std::string out;
  char buffer[256];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  close(pipeFds[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) return false;
  const char* p = out.c_str();
  for (double& f : figures) {
    char* end = nullptr;
    f = std::strtod(p, &end);
    if (end == p) return false;
    p = end;
  }
  return true;
}

void BM_FirstFrameAfterLoad(benchmark::State& state) {
  std::array<std::vector<double>, kFields> samples;
  for (auto _ : state) {
    std::array<double, kFields> figures{};
    if (!RunSample(figures)) {
      state.SkipWithError("a sample process failed");
      return;
    }
    for (int i = 0; i < kFields; ++i) samples[i].push_back(figures[i]);
  }
  const char* names[] = {"create_ms", "load_ms", "first_ms", "steady_ms", "burst_ms",
                         "reg_first_ms", "reg_steady_ms", "reload_ms", "reload_first_ms"};
  double medians[kFields - 1];
  for (int i = 0; i < kFields - 1; ++i) {
    medians[i] = zqbench::Median(samples[i]);
    state.counters[names[i]] = medians[i];
  }
  state.counters["first_x"] = medians[2] / medians[3];
  state.counters["reg_first_x"] = medians[5] / medians[6];
  state.counters["reload_first_x"] = medians[8] / medians[3];
}

BENCHMARK(BM_FirstFrameAfterLoad)->Iterations(15)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--sample") == 0) return Sample();
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  selfPath = n > 0 ? std::string(path, size_t(n)) : std::string(argv[0]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
