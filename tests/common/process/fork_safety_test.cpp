// Forks beside threads that load calibrations: the fork waits for none of them (no fork handler
// of the library takes a lock), and the child finds the loading lock and the colour tables'
// lock free and every table it may need built already. A table built lazily, under the guard
// of a function-local static, would hang a child forked while another thread was building it:
// the child's first use waits on a guard that no thread of its own will ever release. This
// program defines __cxa_guard_acquire, which the library's first uses of such statics reach by
// symbol interposition, and records the guards it is given.
#include <cxxabi.h>
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "common/device_table.h"
#include "common/process/pool_process.h"
#include "support/frame_operations.h"

namespace {

constexpr int kMaxGuards = 4096;
std::atomic<bool> g_recordGuards{false};
std::atomic<int> g_guardCount{0};
std::atomic<const void*> g_guards[kMaxGuards];
using GuardAcquire = int (*)(__cxxabiv1::__guard*);
std::atomic<GuardAcquire> g_realGuardAcquire{nullptr};

}  // namespace

namespace __cxxabiv1 {
// The first use of a function-local static with a dynamic initialiser, as the C++ runtime's
// own, recording the guard while g_recordGuards is set.
extern "C" int __cxa_guard_acquire(__guard* guard) {
  GuardAcquire real = g_realGuardAcquire.load(std::memory_order_acquire);
  if (real == nullptr) {
    real = reinterpret_cast<GuardAcquire>(dlsym(RTLD_NEXT, "__cxa_guard_acquire"));
    g_realGuardAcquire.store(real, std::memory_order_release);
  }
  if (g_recordGuards.load()) {
    const int k = g_guardCount.fetch_add(1);
    if (k < kMaxGuards) g_guards[k].store(guard);
  }
  return real(guard);
}
}  // namespace __cxxabiv1

namespace {

using pooltest::InFreshProcess;
using zqapi::ReconstructionImpl;

// Ends the process, with a message, after kWatchdogSeconds: a fork or a load of this process
// that hangs fails the test instead of stopping it (a child that hangs is found by Reap). Only a
// hang guard, so generous: these tests take seconds, but a busy machine under the sanitizers
// may make them wait for minutes. A forked child does not inherit the alarm.
constexpr unsigned kWatchdogSeconds = 1200;
void ArmWatchdog() {
  signal(SIGALRM, [](int) {
    static const char kMessage[] = "the watchdog fired: a fork or a load hung\n";
    const ssize_t ignored = write(2, kMessage, sizeof kMessage - 1);
    (void)ignored;
    _exit(3);
  });
  alarm(kWatchdogSeconds);
}

// Main thread forks while other threads load one object back to back, each load on a thread
// of its own: such a thread makes its first OpenMP call inside the load, holding the loading
// lock, and OpenMP's runtime (LLVM's libomp) takes a lock of its own for it that it also takes
// at a fork. A fork that then waited for the loading lock would wait forever. Each child
// checks that it may take the loading lock and exits at once (it allocates nothing: another
// thread may have been inside the allocator at the fork).
TEST(ForkSafety, ForksBesideFreshThreadsLoadingNeverWait) {
  InFreshProcess([] {
    ArmWatchdog();
    ReconstructionImpl camera(zqapi::Device8, zqapi::StreamDualFrequency);
    const ParamentsCalib record = zqtest::TypicalRecord();
    std::atomic<bool> stop{false};
    std::atomic<int> loads{0}, failedLoads{0};
    std::thread loader([&] {
      while (!stop) {
        std::thread fresh([&] {
          if (zqtest::Load(camera, record, zqapi::ResolutionDepthVga) != 0) ++failedLoads;
          ++loads;
        });
        fresh.join();
      }
    });
    while (loads == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::string error;
    constexpr int kForks = 100;
    for (int i = 0; i < kForks && error.empty(); ++i) {
      const pid_t child = fork();
      if (child == 0) _exit(zqapi::param_mutex.try_lock() ? 0 : 1);
      if (child < 0) {
        error += "fork failed\n";
        break;
      }
      error += pooltest::Reap(child, "child " + std::to_string(i));
      std::this_thread::sleep_for(std::chrono::milliseconds(i % 5));
    }
    stop = true;
    loader.join();
    alarm(0);
    if (failedLoads != 0) error += std::to_string(failedLoads) + " loads failed\n";
    return error;
  });
}

// A child forked while another thread holds the loading lock (for as long as it likes) loads
// at once: the fork does not wait for the lock, and the child's copy of it is free.
TEST(ForkSafety, ChildOfAForkWhileTheLoadingLockIsHeldLoadsAtOnce) {
  InFreshProcess([] {
    ArmWatchdog();
    // 1: the lock is held; 2: the holder may let it go. The holder sleeps while it holds it,
    // outside the allocator, so that the child may allocate.
    std::atomic<int> state{0};
    std::thread holder([&] {
      const std::lock_guard<std::mutex> lock(zqapi::param_mutex);
      state = 1;
      while (state != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (state != 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const pid_t child = fork();
    if (child == 0) {
      ReconstructionImpl camera(zqapi::Device8, zqapi::StreamDualFrequency);
      _exit(zqtest::Load(camera, zqtest::TypicalRecord(), zqapi::ResolutionDepthQvga) == 0 ? 0
                                                                                           : 1);
    }
    state = 2;
    holder.join();
    if (child < 0) return std::string("fork failed");
    const std::string error = pooltest::Reap(child, "the child");
    alarm(0);
    return error;
  });
}

// ---- the colour tables' lock held at a fork ---------------------------------------------------

// A load takes the lock of the colour tables its objects share only for a moment, under the
// loading lock: this program defines pthread_mutex_lock, which the library's locks reach by
// symbol interposition, and stops the thread g_stopInColourLock names, once, right after it has
// taken that lock (the library's own mutex other than param_mutex), until g_colourLock is 2.
std::atomic<bool> g_stopInColourLock{false};
std::atomic<pthread_t> g_colourLockThread{};
std::atomic<int> g_colourLock{0};  // 1: held by the stopped thread; 2: it may go on
using MutexLock = int (*)(pthread_mutex_t*);
std::atomic<MutexLock> g_realMutexLock{nullptr};

bool IsColourLock(const pthread_mutex_t* mutex) {
  Dl_info info;
  return mutex != zqapi::param_mutex.native_handle() && dladdr(mutex, &info) != 0 &&
         info.dli_fname != nullptr && std::strstr(info.dli_fname, "libzqreconstruction");
}

}  // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) noexcept {
  MutexLock real = g_realMutexLock.load(std::memory_order_acquire);
  if (real == nullptr) {
    real = reinterpret_cast<MutexLock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    g_realMutexLock.store(real, std::memory_order_release);
  }
  const int error = real(mutex);
  if (error == 0 && g_stopInColourLock.load() &&
      pthread_equal(pthread_self(), g_colourLockThread.load()) && IsColourLock(mutex)) {
    g_stopInColourLock = false;
    g_colourLock = 1;
    while (g_colourLock != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return error;
}

namespace {

// A child forked while another thread's load holds the colour tables' lock loads: it finds
// the tables' cache usable. The loading thread waits inside the lock outside the allocator, and
// OpenCV and the pool have no thread that may be inside it, so that the child may allocate.
TEST(ForkSafety, ChildOfAForkWhileTheColourTablesAreLockedLoads) {
  InFreshProcess([] {
    ArmWatchdog();
    cv::setNumThreads(1);
    ReconstructionImpl camera(zqapi::Device8, zqapi::StreamDualFrequency);
    const std::string unmet = pooltest::MeetEveryWorker(std::max(8, omp_get_max_threads()));
    if (!unmet.empty()) return unmet;
    const ParamentsCalib record = zqtest::TypicalRecord();
    std::atomic<bool> loaded{false};
    int result = -1;
    std::thread loader([&] {
      g_colourLockThread = pthread_self();
      g_stopInColourLock = true;
      result = zqtest::Load(camera, record, zqapi::ResolutionDepthQvga);
      loaded = true;
    });
    while (g_colourLock != 1 && !loaded) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const pid_t child = g_colourLock == 1 ? fork() : -2;
    if (child == 0) {
      ReconstructionImpl fresh(zqapi::Device8, zqapi::StreamDualFrequency);
      _exit(zqtest::Load(fresh, record, zqapi::ResolutionDepthQvga) == 0 ? 0 : 1);
    }
    g_colourLock = 2;
    loader.join();
    if (child == -2) return std::string("the load took no lock of the colour tables");
    if (child < 0) return std::string("fork failed");
    std::string error = pooltest::Reap(child, "the child");
    if (result != 0) error += "the parent's load failed\n";
    alarm(0);
    return error;
  });
}

// ---- nothing built lazily -------------------------------------------------------------------

constexpr zqapi::ResolutionType kDepthSizes[] = {zqapi::ResolutionDepthVga,
                                                 zqapi::ResolutionDepthQvga};

// A frame of a wall in the form the object reads (distance frames for the lookup-table family,
// single- or dual-frequency frames by stream type), in a buffer of 16 * w * h samples (the
// largest form).
zqtest::Frame FrameFor(const ReconstructionImpl& impl, int w, int h) {
  zqtest::Scene wall(w, h, 0.0f);
  zqtest::FillWall(wall, 1800.0f, w * 0.8f, w * 0.8f, w * 0.5f, h * 0.5f);
  zqtest::Frame frame;
  if (zqapi::DeviceRowOf(impl.deviceType).IsLookupTable()) {
    frame = zqtest::DistanceFrame(wall);
  } else if (zqapi::IsSingleFrequency(impl.streamType)) {
    frame = zqtest::SingleFrequencyFrame(wall, 1875.0f);
  } else {
    frame = zqtest::DualFrequencyFrame(wall, 1875.0f, 1500.0f);
  }
  frame.resize(size_t(16) * w * h, 0);
  return frame;
}

// Every frame operation of the object on a w x h frame: the shared ones under the flip modes and
// with the filters on and off, and the depth paths, undistortion, flips and filters that only
// this run calls.
void RunFrameOperations(ReconstructionImpl& impl, int w, int h) {
  const size_t n = size_t(w) * h;
  zqtest::FrameBuffers f;
  f.Resize(w, h);
  const zqtest::Frame raw = FrameFor(impl, w, h);
  std::copy(raw.begin(), raw.end(), f.raw.begin());
  f.SplitRaw();
  for (const zqapi::FlipMode mode : {zqapi::NOM, zqapi::HM, zqapi::VM, zqapi::HVM}) {
    impl.SetFlipMode(mode);
    impl.GetDepth(f.raw.data(), w, h, f.depth.data());
  }
  impl.SetFlipMode(zqapi::NOM);
  impl.OpenTrailFilter(true);
  impl.OpenFilter(true);
  impl.GetDepth(f.raw.data(), w, h, f.depth.data());
  impl.GetDepth(f.sub[0].data(), f.sub[1].data(), f.sub[2].data(), f.sub[3].data(), w, h,
                f.depth.data());
  impl.OpenTrailFilter(false);
  impl.OpenFilter(false);
  zqtest::RunFrameOperations(impl, f);

  const uint16_t* b[8];
  for (int k = 0; k < 8; ++k) b[k] = f.raw.data() + k * 2 * n;
  std::vector<uint16_t> far(n), merged(n);
  impl.GetDepthLookupTable(f.raw.data(), w, h, far.data());
  impl.GetDepthPTOF(b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], w, h, far.data());
  impl.GetDepth_ZQ70(f.raw.data(), b[1], w, h, far.data(), 50, 4050, true, 1.0f);
  impl.GetDepth_ZQ70_neon(f.raw.data(), far.data(), w, h);
  impl.MergeDistance(f.depth.data(), far.data(), w, h, merged.data());
  std::vector<uint16_t> undistorted(n);
  impl.Undistort(f.depth.data(), w, h, true, undistorted.data());
  impl.Undistort(f.ir.data(), w, h, false, undistorted.data());
  for (const zqapi::FlipMode mode : {zqapi::NOM, zqapi::HM, zqapi::VM, zqapi::HVM}) {
    impl.RotateDepth(undistorted.data(), mode, w, h);
  }
  for (int type = 1; type <= zqapi::FilterReserved; type <<= 1) {
    float values[16] = {};
    int got = 0;
    impl.GetFilterValue(static_cast<zqapi::FilterType>(type), values, got);
    impl.SetFilterValue(static_cast<zqapi::FilterType>(type), values, got);
    std::vector<uint16_t> map = f.depth;
    impl.DepthFilter(map.data(), static_cast<zqapi::FilterType>(type), w, h);
  }
  impl.IRFilter(f.depth.data(), f.ir.data(), w, h, 200);
}

// The registration into both views, with a 1280x720 colour frame.
void RunRegistration(ReconstructionImpl& impl) {
  constexpr int w = 640, h = 480, cw = 1280, ch = 720;
  std::vector<uint16_t> depth(size_t(w) * h, 1500), outDepth(size_t(cw) * ch);
  std::vector<uint8_t> yuyv(size_t(cw) * ch * 2, 128), colour(size_t(cw) * ch * 3);
  for (const bool toColour : {false, true}) {
    impl.MapDepthToRGB(depth.data(), yuyv.data(), cw, ch, 0, 0, colour.data(), outDepth.data(),
                       toColour);
    impl.MapDepthToRGB(depth.data(), yuyv.data(), cw, ch, w, h, colour.data(), outDepth.data(),
                       toColour);
  }
  std::vector<float> xyz(size_t(cw) * ch * 3);
  impl.GetCloudPoint(outDepth.data(), cw, ch, xyz.data(), true);
}

// The calibration's outputs and the files.
void RunQueries(ReconstructionImpl& impl, const std::string& directory) {
  zqtest::RunCalibrationQueries(impl);
  bool on = false;
  impl.GetTrailFilter(on);
  impl.GetFilterStatu(on);
  int jump = 0, a = 0, b = 0;
  impl.GetTrailFilterValue(jump, a, b);
  impl.SetTrailFilterValue(jump, a, b);
  std::vector<uint16_t> depth(size_t(impl.width) * impl.height, 1000);
  std::vector<float> xyz(depth.size() * 3, 1.0f);
  impl.SaveDepth(depth.data(), directory + "/depth.raw");
  impl.SavePointCloud(xyz.data(), directory + "/cloud");
}

// The filter routines callers reach without an object.
void RunFilterRoutines() {
  zqapi::FilterModule f;
  f.SetDefaultParam(zqapi::Device1, zqapi::StreamDualFrequency, 80, 100);
  zqtest::DepthMap scene = zqtest::RandomScene(160, 120, 5);
  using Filter = void (zqapi::FilterModule::*)(unsigned short*, int, int);
  for (const Filter filter :
       {&zqapi::FilterModule::BilateralFiter, &zqapi::FilterModule::medianFilter,
        &zqapi::FilterModule::EdgeFilter_neon, &zqapi::FilterModule::EdgeFilter,
        &zqapi::FilterModule::EdgeFilterMad, &zqapi::FilterModule::SobelFilter,
        &zqapi::FilterModule::OkadaFilter, &zqapi::FilterModule::SpeckleFilter,
        &zqapi::FilterModule::ExtraFilter, &zqapi::FilterModule::Extra2Filter}) {
    zqtest::DepthMap m = scene;
    (f.*filter)(m.data(), m.w, m.h);
  }
  zqtest::DepthMap m = scene;
  f.Bilateral_Filter(m.data(), 3, 2.0, 30.0, m.w, m.h);
  f.PixelFilter(m.data(), m.w, m.h, 2, 3);
  f.bilinearInterpolation(m.data(), 3.5f, 2.25f, static_cast<unsigned short>(m.w));
  double spatial[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1}, weights[9] = {};
  unsigned short window[9] = {};
  f.GetFinalKernal(m.data(), 3, 3, spatial, weights, 5, 5, 0, m.w, long{m.w} * m.h);
  f.GetWindowArray(5, 5, 0, m.data(), window, 3, 3, m.w, m.w * m.h);
  f.GetGuassNum(window, weights, 9);
  std::vector<zqapi::Point3D> points = {{0, 0, 1}, {1, 0, 2}, {0, 1, 3}, {1, 1, 4}, {2, 1, 5}};
  double coefficients[3] = {};
  f.Least_squares(points, coefficients);
  zqapi::kalman1_state k1{};
  f.kalman1_init(&k1, 1.0f, 1.0f);
  f.kalman1_filter(&k1, 2.0f);
  zqapi::kalman2_state k2{};
  float x0[2] = {1, 0}, p0[2][2] = {{1, 0}, {0, 1}};
  f.kalman2_init(&k2, x0, p0);
  f.kalman2_filter(&k2, 2.0f);
  const cv::Mat confidence(m.h, m.w, CV_8U, cv::Scalar(100));
  zqapi::confidenceAwareFilter(cv::Mat(m.h, m.w, CV_16U, m.data()), confidence, 5, 1.3f);
  std::vector<cv::Mat> frames;
  for (const float v : {1.0f, 2.0f, 3.0f}) frames.emplace_back(4, 19, CV_32F, v);
  cv::Mat out;
  zqapi::weightedTemporalSmoothing(frames, out);
}

// Every public path once: objects of every device type and stream type, loaded for both depth
// sizes, with every frame operation, the registration, the queries and files, and the filter
// routines.
void RunEveryPath(const std::string& directory) {
  const ParamentsCalib record = zqtest::FullRecord();
  for (int device = zqapi::Device0; device <= zqapi::Device8; ++device) {
    for (const zqapi::StreamType stream :
         {zqapi::StreamDualFrequency, zqapi::StreamSingleFrequency}) {
      ReconstructionImpl impl(static_cast<zqapi::DeviceType>(device), stream);
      for (const zqapi::ResolutionType size : kDepthSizes) {
        zqtest::Load(impl, record, size);
        RunFrameOperations(impl, size == zqapi::ResolutionDepthVga ? 640 : 320,
                           size == zqapi::ResolutionDepthVga ? 480 : 240);
      }
      RunRegistration(impl);
      RunQueries(impl, directory);
      impl.Release(zqapi::ResolutionWorking);
    }
  }
  RunFilterRoutines();
}

// The recorded guards: those in the library's own image, each as its offset there (`nm -C`
// names the static), and the number in other shared libraries (OpenCV's, say), which shows
// that the seam sees the guards of shared libraries at all.
struct Guards {
  std::string ours;
  int elsewhere = 0;
};
Guards RecordedGuards() {
  Guards guards;
  Dl_info program;
  dladdr(reinterpret_cast<void*>(&RecordedGuards), &program);
  const int count = std::min(g_guardCount.load(), kMaxGuards);
  for (int k = 0; k < count; ++k) {
    const void* guard = g_guards[k].load();
    Dl_info info;
    if (dladdr(guard, &info) == 0 || info.dli_fname == nullptr) continue;
    if (std::strstr(info.dli_fname, "libzqreconstruction") != nullptr) {
      const auto offset =
          static_cast<const char*>(guard) - static_cast<const char*>(info.dli_fbase);
      char text[64];
      std::snprintf(text, sizeof text, "guard at library offset %#tx\n", offset);
      guards.ours += text;
    } else if (info.dli_fbase != program.dli_fbase) {
      ++guards.elsewhere;
    }
  }
  return guards;
}

TEST(ForkSafety, NoTableOfTheLibraryIsBuiltLazily) {
  char directory[] = "/tmp/zq_fork_safety_XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  InFreshProcess([&] {
    g_recordGuards = true;
    RunEveryPath(directory);
    g_recordGuards = false;
    const Guards guards = RecordedGuards();
    if (guards.elsewhere == 0) return std::string("no guard of a shared library reached the seam");
    return guards.ours;
  });
  for (const char* file : {"/depth.raw", "/cloud_0.ply"})
    std::remove((std::string(directory) + file).c_str());
  rmdir(directory);
}

}  // namespace
