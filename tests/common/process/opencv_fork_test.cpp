// The calls that run on OpenCV's workers in the child of a fork: the registration, an
// undistorted depth map and the confidence-aware filter give the parent's results, with
// OpenCV's setting as inherited and after the child sets cv::setNumThreads itself. How many
// threads they get there is oneTBB's affair (the workers the parent had started are gone, and
// oneTBB counts them as still there), so only the results are checked.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <opencv2/core.hpp>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/process/opencv_work.h"
#include "common/process/pool_process.h"

namespace {

using pooltest::OpenCvResults;
using pooltest::OpenCvWork;

// Forks a child that sets cv::setNumThreads(threads) unless threads is 0, runs the work and
// compares with `parent`. Returns the child's exit status: 0 when equal, 1 for a call that
// failed, 2 for results that differ, -1 when it did not end within two minutes.
int ChildStatus(OpenCvWork& work, const OpenCvResults& parent, int threads) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (threads != 0) cv::setNumThreads(threads);
    const OpenCvResults child = work.Run();
    _exit(!child.Complete() ? 1 : child == parent ? 0 : 2);
  }
  if (pid < 0) return -2;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
}

// Forks only when no thread can be inside the allocator (AddressSanitizer's takes no care of
// forks): in a fresh process whose OpenCV runs on one thread, so that oneTBB starts no worker of
// its own schedule in the parent, and whose pool workers have each run a block. The children
// that set cv::setNumThreads(4) start OpenCV's workers of their own.
TEST(OpenCvInForkedChild, ResultsAreTheParents) {
  pooltest::InFreshProcess([] {
    cv::setNumThreads(1);
    OpenCvWork work;
    if (!work.loaded) return std::string("the load failed");
    const OpenCvResults parent = work.Run();
    if (!parent.Complete()) return std::string("a call failed");
    pooltest::MeetTeam(8, 1);
    const int known = pooltest::ThreadsOfProcess();
    const size_t met = pooltest::MeetTeam(known, known).size();
    if (met != size_t(known)) {
      return "a call met " + std::to_string(met) + " of the process's " + std::to_string(known) +
             " threads";
    }
    std::string error;
    for (int threads : {0, 1, 4}) {
      const int status = ChildStatus(work, parent, threads);
      if (status != 0) {
        error += "status " + std::to_string(status) + " of a child with cv::setNumThreads(" +
                 std::to_string(threads) + ") (0: not set)\n";
      }
    }
    return error;
  });
}

}  // namespace
