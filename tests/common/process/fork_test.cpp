// A process that forks while other threads use the library: the child has only the forking
// thread, so no lock held and no worker running elsewhere at the fork may matter to it. Its
// pool starts afresh, its loads do not wait on the parent's lock, and its results are the
// parent's.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "common/process/pool_process.h"

namespace {

using pooltest::MeetTeam;
using pooltest::Workload;

// What a child found wrong, as bits of its exit status.
enum ChildFault {
  kLockHeld = 1,
  kLoadFailed = 2,
  kCallIncomplete = 4,
  kDepthDiffers = 8,
  kEdgesDiffer = 16,
};

// The child of fork number i: checks what it inherited, computes and compares with the
// parent's results, and exits with its faults.
[[noreturn]] void RunChild(int i, Workload& work, const std::vector<uint16_t>& depth,
                           const std::vector<uint16_t>& edges) {
  int fault = 0;
  if (zqapi::param_mutex.try_lock()) {
    zqapi::param_mutex.unlock();
  } else {
    fault |= kLockHeld;
  }
  // A first load in a process costs a few hundred milliseconds of fresh pages: now and then.
  if (i % 50 == 0) {
    zqapi::ReconstructionImpl camera(zqapi::Device8, zqapi::StreamDualFrequency);
    if (zqtest::Load(camera, zqtest::TypicalRecord(), zqapi::ResolutionDepthQvga) != 0)
      fault |= kLoadFailed;
  }
  bool covered = false;
  MeetTeam(8, 1, &covered);
  if (!covered) fault |= kCallIncomplete;
  if (i % 10 == 0 && work.Depth(8) != depth) fault |= kDepthDiffers;
  if (work.Edges(8) != edges) fault |= kEdgesDiffer;
  _exit(fault);
}

// The children still running; one that hangs (see pooltest::ChildWatch) is killed.
class Children {
 public:
  int hung = 0, failed = 0, faults = 0;

  void Add(pid_t pid) { running_.emplace_back(pid); }

  // Reaps children until fewer than `most` run.
  void WaitUntilFewerThan(size_t most) {
    for (;;) {
      for (size_t k = 0; k < running_.size();) {
        int status = 0;
        pid_t ended = waitpid(running_[k].pid(), &status, WNOHANG);
        if (ended == 0 && running_[k].Hung()) {
          kill(running_[k].pid(), SIGKILL);
          ended = waitpid(running_[k].pid(), &status, 0);
          ++hung;
        } else if (ended != 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
          ++failed;
          faults |= WIFEXITED(status) ? WEXITSTATUS(status) : 0;
        }
        if (ended != 0) {
          running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(k));
        } else {
          ++k;
        }
      }
      if (running_.size() < most) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

 private:
  std::vector<pooltest::ChildWatch> running_;
};

// Threads that use the library while the main thread forks: three call the pool on eight
// threads, a fourth holds the process-wide lock in short spells, as a load does (a load holds it
// for milliseconds). They stop and are joined when this ends.
class BusyThreads {
 public:
  BusyThreads() {
    for (int i = 0; i < 3; ++i) {
      threads_.emplace_back([this] {
        std::vector<uint32_t> rows(120, 0);
        const auto call = [&] {
          zqapi::ParallelRows(0, 120, 8, [&](int first, int last) {
            for (int r = first; r < last; ++r) rows[size_t(r)] = rows[size_t(r)] * 31u + 7u;
          });
        };
        call();
        ++started_;
        while (!stop_) call();
      });
    }
    threads_.emplace_back([this] {
      ++started_;
      while (!stop_) {
        {
          const std::lock_guard<std::mutex> lock(zqapi::param_mutex);
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    // Past their start (a thread's start allocates), they allocate nothing.
    while (started_ < int(threads_.size())) std::this_thread::yield();
  }

  ~BusyThreads() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
  }

  int Count() const { return int(threads_.size()); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> started_{0};
  std::vector<std::thread> threads_;
};

// The test's process: forks while the busy threads run and checks the children. Returns what
// went wrong.
//
// A child hangs when another thread of the parent was inside an allocator that takes no care of
// forks (AddressSanitizer's) at the fork: it inherits the lock that thread held. That is not the
// library's to fix, so the forks begin only when no thread of the process can be inside the
// allocator: every thread there is is known and past its start, and none starts later. A
// thread's start allocates, also after pthread_create has returned to the thread that started
// it, so a pool worker counts as started once it has run a block.
std::string ForkWhileBusy() {
  // OpenCV's workers (oneTBB's) start when it first splits work, and oneTBB starts and parks
  // them on its own schedule: with one thread OpenCV runs its work on the calling thread and
  // starts none.
  cv::setNumThreads(1);
  Workload work;
  if (!work.loaded) return "the load failed";
  const std::vector<uint16_t> depth = work.Depth(1), edges = work.Edges(1);
  if (depth.empty()) return "no depth";

  // Every worker that the busy threads' calls on eight threads can have.
  const std::string unmet = pooltest::MeetEveryWorker(8);
  if (!unmet.empty()) return unmet;
  const int known = pooltest::ThreadsOfProcess();
  const BusyThreads busy;
  // The busy threads' calls found every worker they can have: no thread has started since.
  const int running = pooltest::ThreadsOfProcess();
  if (running != known + busy.Count()) {
    return "the process has " + std::to_string(running) + " threads, not the " +
           std::to_string(known + busy.Count()) + " the test started";
  }

  // A few children at a time, to keep the test short. After a hang, no more forks.
  constexpr int kForks = 200;
  Children children;
  std::string error;
  int forks = 0;
  for (; forks < kForks && children.hung == 0; ++forks) {
    children.WaitUntilFewerThan(4);
    const pid_t child = fork();
    if (child == 0) RunChild(forks, work, depth, edges);
    if (child < 0) {
      error += "fork failed\n";
      break;
    }
    children.Add(child);
  }
  children.WaitUntilFewerThan(1);
  if (children.hung != 0) error += std::to_string(children.hung) + " children hung\n";
  if (children.failed != 0) {
    error += std::to_string(children.failed) + " children of " + std::to_string(forks) +
             " failed (faults " + std::to_string(children.faults) + ")\n";
  }
  return error;
}

TEST(PoolAfterFork, ChildOfABusyProcessUsesTheLibraryAfresh) {
  pooltest::InFreshProcess(ForkWhileBusy);
}

}  // namespace
