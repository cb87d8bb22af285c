// The calls that run on OpenCV's workers in the child of a fork: the registration, an
// undistorted depth map and the confidence-aware filter give the parent's results, with
// OpenCV's setting as inherited and after the child sets cv::setNumThreads itself, both when the
// parent ran OpenCV on one thread and when it ran it with OpenCV's default setting. How many
// threads they get there is oneTBB's affair (the workers the parent had started are gone, and
// oneTBB counts them as still there), so only the results are checked.
#include <dirent.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <opencv2/core.hpp>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

// Forks the children that run the work with OpenCV's setting as inherited, 1 and 4 threads.
std::string ChildrenGiveTheParentsResults(OpenCvWork& work, const OpenCvResults& parent) {
  std::string error;
  for (int threads : {0, 1, 4}) {
    const int status = ChildStatus(work, parent, threads);
    if (status != 0) {
      error += "status " + std::to_string(status) + " of a child with cv::setNumThreads(" +
               std::to_string(threads) + ") (0: not set)\n";
    }
  }
  return error;
}

// Whether a thread of this process is asleep in a futex wait without a timeout (a lock or a
// condition it waits for), from /proc/self/task/<tid>/syscall: the call's number, then its
// arguments (the operation second, the timeout fourth).
bool AsleepWithoutTimeout(const std::string& task) {
  const std::vector<std::string> stat = pooltest::StatFields(task + "/stat");
  if (stat.empty() || stat[0] != "S") return false;
  std::ifstream file(task + "/syscall");
  long number = -1;
  unsigned long address = 0, operation = 0, expected = 0, timeout = 1;
  file >> std::dec >> number >> std::hex >> address >> operation >> expected >> timeout;
  const unsigned long command = operation & FUTEX_CMD_MASK;
  return file && number == SYS_futex && timeout == 0 &&
         (command == FUTEX_WAIT || command == FUTEX_WAIT_BITSET);
}

// The number of times a thread of this process has left its CPU (it ran and then slept or was
// put aside), from /proc/self/task/<tid>/status.
long long Switches(const std::string& task) {
  std::ifstream file(task + "/status");
  long long total = 0;
  for (std::string line; std::getline(file, line);) {
    std::istringstream fields(line);
    std::string name;
    long long count = 0;
    if (fields >> name >> count &&
        (name == "voluntary_ctxt_switches:" || name == "nonvoluntary_ctxt_switches:")) {
      total += count;
    }
  }
  return total;
}

// Waits until every other thread of this process sleeps in a futex wait without a timeout, and
// has not run between two looks: then there was a moment when all of them slept at once, and
// from then on none wakes unless this thread wakes it (no other thread is awake to). The
// library's idle pool workers and oneTBB's idle workers sleep so, on their own conditions, with
// no lock held; a thread that holds a lock of OpenCV, oneTBB or the allocator is running, or
// waits on something that only a running thread could give it. Returns what went wrong, empty
// when nothing did. The wait ends after a minute: a hang guard only, since idle workers go to
// sleep within milliseconds of running.
std::string UntilEveryOtherThreadSleeps() {
  const std::string self = std::to_string(syscall(SYS_gettid));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  std::map<std::string, long long> before;
  while (std::chrono::steady_clock::now() < deadline) {
    std::map<std::string, long long> now;
    bool asleep = true;
    if (DIR* tasks = opendir("/proc/self/task")) {
      while (const dirent* entry = readdir(tasks)) {
        const std::string tid = entry->d_name;
        if (tid[0] == '.' || tid == self) continue;
        const std::string task = "/proc/self/task/" + tid;
        asleep = asleep && AsleepWithoutTimeout(task);
        now[tid] = Switches(task);
      }
      closedir(tasks);
    }
    if (asleep && now == before) return std::string();
    before = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return "the process's other threads did not all sleep within a minute\n";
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
    const std::string error = pooltest::MeetEveryWorker(8);
    if (!error.empty()) return error;
    return ChildrenGiveTheParentsResults(work, parent);
  });
}

// With OpenCV's default setting the parent's load and calls have started oneTBB's workers, and
// the children's loops run without them. The fork waits until every thread but the caller
// sleeps (see UntilEveryOtherThreadSleeps): none is then inside OpenCV, oneTBB or the
// allocator, where the child could inherit a lock held.
TEST(OpenCvInForkedChild, ResultsAreTheParentsAfterDefaultSetting) {
  pooltest::InFreshProcess([] {
    OpenCvWork work;
    if (!work.loaded) return std::string("the load failed");
    const OpenCvResults parent = work.Run();
    if (!parent.Complete()) return std::string("a call failed");
    const std::string error = UntilEveryOtherThreadSleeps();
    if (!error.empty()) return error;
    return ChildrenGiveTheParentsResults(work, parent);
  });
}

}  // namespace
