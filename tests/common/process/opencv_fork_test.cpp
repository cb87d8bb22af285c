// The calls that run on OpenCV's workers in the child of a fork: the registration, an
// undistorted depth map and the confidence-aware filter give the parent's results, with
// OpenCV's setting as inherited and after the child sets cv::setNumThreads itself. How many
// threads they get there is oneTBB's affair (the workers the parent had started are gone, and
// oneTBB counts them as still there), so only the results are checked.
#include <sys/wait.h>
#include <unistd.h>

#include <opencv2/core.hpp>

#include <string>

#include <gtest/gtest.h>

#include "common/process/opencv_work.h"
#include "common/process/pool_process.h"

namespace {

using pooltest::OpenCvResults;
using pooltest::OpenCvWork;

// Forks a child that sets cv::setNumThreads(threads) unless threads is 0, runs the work and
// compares with `parent`. Returns the child's exit status: 0 when equal, 1 for a call that
// failed, 2 for results that differ, -1 when it hung (see pooltest::ChildWatch).
int ChildStatus(OpenCvWork& work, const OpenCvResults& parent, int threads) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (threads != 0) cv::setNumThreads(threads);
    const OpenCvResults child = work.Run();
    _exit(!child.Complete() ? 1 : child == parent ? 0 : 2);
  }
  if (pid < 0) return -2;
  const int status = pooltest::WaitForChild(pid);
  if (status < 0) return -1;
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
    std::string error = pooltest::MeetEveryWorker(8);
    if (!error.empty()) return error;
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
