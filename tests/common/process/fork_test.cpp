// A process that forks while other threads use the library: the child has only the forking
// thread, so no lock held and no worker running elsewhere at the fork may matter to it. Its
// pool starts afresh, its loads do not wait on the parent's lock, and its results are the
// parent's.
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <mutex>
#include <sstream>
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

// Whether a process is doing anything: one of its threads runs or waits to run (or waits in
// the kernel for a page), and the CPU time it has used so far, in clock ticks.
struct Activity {
  bool runnable = false;
  long long ticks = -1;
};

// The fields of /proc/<pid>/stat or of one of its tasks after the command name (which may hold
// spaces): the state first.
std::vector<std::string> StatFields(const std::string& path) {
  std::ifstream file(path);
  std::string text;
  std::getline(file, text);
  std::vector<std::string> fields;
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return fields;
  std::istringstream rest(text.substr(close + 1));
  for (std::string f; rest >> f;) fields.push_back(f);
  return fields;
}

Activity ActivityOf(pid_t pid) {
  Activity a;
  const std::string dir = "/proc/" + std::to_string(pid);
  // utime and stime are the 14th and 15th fields, the 12th and 13th after the name.
  const std::vector<std::string> stat = StatFields(dir + "/stat");
  if (stat.size() > 12) a.ticks = std::stoll(stat[11]) + std::stoll(stat[12]);
  if (DIR* tasks = opendir((dir + "/task").c_str())) {
    while (const dirent* entry = readdir(tasks)) {
      if (entry->d_name[0] == '.') continue;
      const std::vector<std::string> task = StatFields(dir + "/task/" + entry->d_name + "/stat");
      a.runnable = a.runnable || (!task.empty() && (task[0] == "R" || task[0] == "D"));
    }
    closedir(tasks);
  }
  return a;
}

// The children still running. A child takes well under a second, but a busy machine under the
// sanitizers may leave it waiting to run for minutes (a child that the scheduler put on a CPU
// where its session has little weight ran not at all for eight minutes): one counts as hung
// (and is killed) when none of its threads has run or waited to run for kIdle, the state of a
// child stuck on a lock it inherited, or, spinning, once it has been alive for kLongest.
class Children {
 public:
  int hung = 0, failed = 0, faults = 0;

  void Add(pid_t pid) {
    const auto now = std::chrono::steady_clock::now();
    running_.push_back({pid, now, now, now, Activity{}});
  }

  // Reaps children until fewer than `most` run.
  void WaitUntilFewerThan(size_t most) {
    for (;;) {
      for (size_t k = 0; k < running_.size();) {
        int status = 0;
        pid_t ended = waitpid(running_[k].pid, &status, WNOHANG);
        if (ended == 0 && Hung(running_[k])) {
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
  static constexpr std::chrono::seconds kIdle{30}, kLongest{900};

  struct Running {
    pid_t pid;
    std::chrono::steady_clock::time_point started, looked, active;  // active: last seen so
    Activity seen;
  };

  // Looks at a child once a second.
  static bool Hung(Running& child) {
    const auto now = std::chrono::steady_clock::now();
    if (now - child.looked < std::chrono::seconds(1)) return false;
    child.looked = now;
    if (now - child.started > kLongest) return true;
    const Activity a = ActivityOf(child.pid);
    if (a.runnable || a.ticks != child.seen.ticks) child.active = now;
    child.seen = a;
    return now - child.active > kIdle;
  }

  std::vector<Running> running_;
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

  // Every worker that a call on eight threads can have is started; then one call meets every
  // thread of the process, this one and the workers (nothing else runs here).
  MeetTeam(8, 1);
  const int known = pooltest::ThreadsOfProcess();
  const size_t met = MeetTeam(known, known).size();
  if (met != size_t(known)) {
    return "a call met " + std::to_string(met) + " of the process's " + std::to_string(known) +
           " threads";
  }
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
