// Forks beside threads that load calibrations: the fork waits for none of them (no fork handler
// of the library takes a lock), and the child finds the loading lock free.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/process/pool_process.h"

namespace {

using pooltest::InFreshProcess;
using zqapi::ReconstructionImpl;

// Ends the process, with a message, `seconds` from now: a fork or a load that hangs fails the
// test instead of stopping it. A forked child does not inherit the alarm.
void ArmWatchdog(unsigned seconds) {
  signal(SIGALRM, [](int) {
    static const char kMessage[] = "the watchdog fired: a fork or a load hung\n";
    const ssize_t ignored = write(2, kMessage, sizeof kMessage - 1);
    (void)ignored;
    _exit(3);
  });
  alarm(seconds);
}

// Waits for a child and says what went wrong with it, empty when it exited with 0.
std::string Reap(pid_t child, const char* what) {
  int status = 0;
  if (waitpid(child, &status, 0) != child) return std::string(what) + ": waitpid failed\n";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::string();
  return std::string(what) + (WIFEXITED(status) ? " exited with " + std::to_string(WEXITSTATUS(status))
                                                : " ended by signal " + std::to_string(WTERMSIG(status))) +
         "\n";
}

// Main thread forks while other threads load one object back to back, each load on a thread
// of its own: such a thread makes its first OpenMP call inside the load, holding the loading
// lock, and OpenMP's runtime (LLVM's libomp) takes a lock of its own for it that it also takes
// at a fork. A fork that then waited for the loading lock would wait forever. Each child
// checks that it may take the loading lock and exits at once (it allocates nothing: another
// thread may have been inside the allocator at the fork).
TEST(ForkSafety, ForksBesideFreshThreadsLoadingNeverWait) {
  InFreshProcess([] {
    ArmWatchdog(120);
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
      error += Reap(child, ("child " + std::to_string(i)).c_str());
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
    ArmWatchdog(60);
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
    const std::string error = Reap(child, "the child");
    alarm(0);
    return error;
  });
}

}  // namespace
