// Shared pieces of the tests that watch the worker pool across processes: a call whose blocks
// meet every thread of the team, the number of threads a process has, a forked child waited for
// with a guard against its hang, a test body run in a process of its own, and a small workload
// (a dual-frequency depth frame and an edge filter) with results to compare.
#pragma once

#include <dirent.h>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <omp.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/parallel.h"
#include "filters/filter_fixture.h"
#include "support/calibration_record.h"
#include "support/frame_simulator.h"
#include "support/team_meeting.h"
#include "zqapi/filter_module.h"
#include "zqapi/reconstruction_impl.h"

namespace pooltest {

using zqtest::Member;

// One call of ParallelBlocks on a team of `team` threads in which each thread's first block
// waits until `expect` different threads have come in (zqtest::Meeting), so that every thread
// the call got shows itself. Returns the threads that took part, the caller first; sets
// `covered` when every item ran once.
inline std::vector<Member> MeetTeam(int team, int expect, bool* covered = nullptr) {
  zqtest::Meeting meeting(expect);
  const int64_t n = int64_t{team} * zqapi::parallel::kBlocksPerThread;
  std::vector<int> hits(static_cast<size_t>(n), 0);
  zqapi::ParallelBlocks(n, team, [&](int64_t begin, int64_t end) {
    for (int64_t i = begin; i < end; ++i) ++hits[static_cast<size_t>(i)];
    meeting.Arrive();
  });
  if (covered) {
    *covered = true;
    for (int h : hits) *covered = *covered && h == 1;
  }
  return meeting.members();
}

// The number of threads of this process (-1 when /proc cannot tell).
inline int ThreadsOfProcess() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  int n = 0;
  while (const dirent* entry = readdir(tasks)) n += entry->d_name[0] != '.';
  closedir(tasks);
  return n;
}

// Starts every worker that a call on `team` threads can have, then meets every thread of the
// process in one call, so that each worker has run a block: past its start, where a thread
// allocates (also after pthread_create has returned to the thread that started it). Nothing but
// this thread and the pool's workers may run then. Returns what went wrong, empty when nothing
// did.
inline std::string MeetEveryWorker(int team) {
  MeetTeam(team, 1);
  const int known = ThreadsOfProcess();
  const size_t met = MeetTeam(known, known).size();
  if (met == size_t(known)) return std::string();
  return "a call met " + std::to_string(met) + " of the process's " + std::to_string(known) +
         " threads\n";
}

// The fields of /proc/<pid>/stat, or of one of its tasks, after the command name (which may hold
// spaces): the state first.
inline std::vector<std::string> StatFields(const std::string& path) {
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

// A forked child being waited for, and the guard against its hang. A child of these tests takes
// well under a second, but a busy machine under the sanitizers may leave it waiting to run for
// minutes (a child that the scheduler put on a CPU where its session had little weight ran not
// at all for eight minutes). So it counts as hung when none of its threads has run or waited to
// run for kIdle, the state of a child stuck on a lock it inherited, or, spinning, once it has
// been alive for kLongest.
class ChildWatch {
 public:
  static constexpr std::chrono::seconds kIdle{30}, kLongest{900};

  explicit ChildWatch(pid_t child)
      : pid_(child), started_(std::chrono::steady_clock::now()), looked_(started_),
        active_(started_) {}

  // Whether the child looks hung now; it is looked at once a second.
  bool Hung() {
    const auto now = std::chrono::steady_clock::now();
    if (now - looked_ < std::chrono::seconds(1)) return false;
    looked_ = now;
    if (now - started_ > kLongest) return true;
    const std::string dir = "/proc/" + std::to_string(pid_);
    // utime and stime: the 14th and 15th fields, the 12th and 13th after the name.
    const std::vector<std::string> stat = StatFields(dir + "/stat");
    const long long ticks = stat.size() > 12 ? std::stoll(stat[11]) + std::stoll(stat[12]) : -1;
    bool runnable = false;  // running, waiting to run, or waiting in the kernel for a page
    if (DIR* tasks = opendir((dir + "/task").c_str())) {
      while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        const std::vector<std::string> task = StatFields(dir + "/task/" + entry->d_name + "/stat");
        runnable = runnable || (!task.empty() && (task[0] == "R" || task[0] == "D"));
      }
      closedir(tasks);
    }
    if (runnable || ticks != ticks_) active_ = now;
    ticks_ = ticks;
    return now - active_ > kIdle;
  }

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
  std::chrono::steady_clock::time_point started_, looked_, active_;  // active: last seen so
  long long ticks_ = -1;  // CPU time used, in clock ticks, when last looked at
};

// Waits for a forked child: returns its wait status, or kills it and returns -1 when it hung
// (see ChildWatch).
inline int WaitForChild(pid_t pid) {
  ChildWatch watch(pid);
  for (;;) {
    int status = 0;
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) return status;
    if (ended < 0 && errno != EINTR) return -1;
    if (watch.Hung()) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Waits for a forked child (see WaitForChild) and says what went wrong with it, empty when it
// exited with 0.
inline std::string Reap(pid_t child, const std::string& what) {
  const int status = WaitForChild(child);
  if (status < 0) return what + " hung or could not be waited for\n";
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::string();
  if (WIFEXITED(status)) return what + " exited with " + std::to_string(WEXITSTATUS(status)) + "\n";
  return what + " ended by signal " + std::to_string(WTERMSIG(status)) + "\n";
}

// Runs `body` in a fresh process (this program started anew for this test alone), in which the
// library's pool does not exist yet. body returns what went wrong, empty when nothing did.
template <typename Body>
void InFreshProcess(const Body& body) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string error = body();
        if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
        std::fflush(stderr);
        std::_Exit(error.empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// Runs a program of the test build, argv[0], to its end and expects it to exit 0; the program
// says on stderr what went wrong.
inline void ExpectProgramSucceeds(char* const argv[]) {
  pid_t child = -1;
  ASSERT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, argv, environ), 0)
      << "cannot start " << argv[0];
  int status = 0;
  while (waitpid(child, &status, 0) < 0) ASSERT_EQ(errno, EINTR);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << argv[0] << " (see its messages above) ended with status " << status;
}

// Runs f with the calling thread's OpenMP team set to `threads`.
template <typename F>
auto OnTeam(int threads, const F& f) {
  const int previous = omp_get_max_threads();
  omp_set_num_threads(threads);
  auto result = f();
  omp_set_num_threads(previous);
  return result;
}

// A filter settings block and a small scene for the edge filter.
struct EdgeWork {
  zqapi::FilterModule filters;
  zqtest::DepthMap scene = zqtest::RandomScene(160, 120, 11);

  EdgeWork() { filters.edgeThreshold = 20; }

  // The scene after the edge filter on a team of `threads`.
  std::vector<uint16_t> Edges(int threads) {
    return OnTeam(threads, [&] {
      zqtest::DepthMap m = scene;
      filters.EdgeFilter_neon(m.data(), m.w, m.h);
      return m.v;
    });
  }
};

// A Device8 dual-frequency camera loaded for 640x480 with a wall in front of it, and the edge
// filter's work.
struct Workload : EdgeWork {
  std::unique_ptr<zqapi::ReconstructionImpl> camera;
  zqtest::Frame frame;
  bool loaded = false;

  Workload() : camera(new zqapi::ReconstructionImpl(zqapi::Device8, zqapi::StreamDualFrequency)) {
    loaded = zqtest::Load(*camera, zqtest::FullRecord(), zqapi::ResolutionDepthVga) == 0;
    zqtest::Scene wall(640, 480, 0.0f);
    zqtest::FillWall(wall, 1800.0f, 520.0f, 520.0f, 320.0f, 240.0f);
    frame = zqtest::DualFrequencyFrame(wall, 1875.0f, 1500.0f);
  }

  // The depth of the frame on a team of `threads` (empty when the call failed).
  std::vector<uint16_t> Depth(int threads) {
    return OnTeam(threads, [&] {
      std::vector<uint16_t> depth(size_t(640) * 480, 0);
      if (camera->GetDepth(frame.data(), 640, 480, depth.data()) != 0) depth.clear();
      return depth;
    });
  }
};

}  // namespace pooltest
