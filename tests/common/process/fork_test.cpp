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
#include <thread>
#include <vector>

#include <gtest/gtest.h>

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

// The children still running, each with the time by which it must have ended; one still
// running then is killed and counts as hung.
class Children {
 public:
  int hung = 0, failed = 0, faults = 0;

  void Add(pid_t pid) {
    running_.push_back({pid, std::chrono::steady_clock::now() + std::chrono::seconds(20)});
  }

  // Reaps children until fewer than `most` run.
  void WaitUntilFewerThan(size_t most) {
    for (;;) {
      for (size_t k = 0; k < running_.size();) {
        int status = 0;
        pid_t ended = waitpid(running_[k].pid, &status, WNOHANG);
        if (ended == 0 && std::chrono::steady_clock::now() > running_[k].deadline) {
          kill(running_[k].pid, SIGKILL);
          ended = waitpid(running_[k].pid, &status, 0);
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
  struct Running {
    pid_t pid;
    std::chrono::steady_clock::time_point deadline;
  };
  std::vector<Running> running_;
};

TEST(PoolAfterFork, ChildOfABusyProcessUsesTheLibraryAfresh) {
  Workload work;
  ASSERT_TRUE(work.loaded);
  const std::vector<uint16_t> depth = work.Depth(1), edges = work.Edges(1);
  ASSERT_FALSE(depth.empty());

  // Three threads call the pool on eight threads while the main thread forks, and a fourth
  // holds the process-wide lock in short spells, as a load does (a load holds it for
  // milliseconds, and a fork waits until it is free). Once they have started, they allocate
  // nothing: a child can hang in an allocator that does not prepare for forks
  // (AddressSanitizer's) when another thread was inside it at the fork, and that is not the
  // library's to fix. So the forks begin once every busy thread is past its start.
  std::atomic<bool> stop{false};
  std::atomic<int> started{0};
  std::vector<std::thread> busy;
  for (int i = 0; i < 3; ++i) {
    busy.emplace_back([&] {
      std::vector<uint32_t> rows(120, 0);
      const auto call = [&] {
        zqapi::ParallelRows(0, 120, 8, [&](int first, int last) {
          for (int r = first; r < last; ++r) rows[size_t(r)] = rows[size_t(r)] * 31u + 7u;
        });
      };
      call();
      ++started;
      while (!stop) call();
    });
  }
  busy.emplace_back([&] {
    ++started;
    while (!stop) {
      {
        const std::lock_guard<std::mutex> lock(zqapi::param_mutex);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  while (started < int(busy.size())) std::this_thread::yield();

  // A few children at a time, to keep the test short.
  constexpr int kForks = 200;
  Children children;
  for (int i = 0; i < kForks; ++i) {
    children.WaitUntilFewerThan(4);
    const pid_t child = fork();
    if (child == 0) RunChild(i, work, depth, edges);
    EXPECT_GT(child, 0);
    if (child < 0) break;
    children.Add(child);
  }
  children.WaitUntilFewerThan(1);
  stop = true;
  for (std::thread& t : busy) t.join();
  EXPECT_EQ(children.hung, 0) << "children that hung, of " << kForks;
  EXPECT_EQ(children.failed, 0) << "children that failed, of " << kForks << " (faults "
                                << children.faults << ")";
}

}  // namespace
