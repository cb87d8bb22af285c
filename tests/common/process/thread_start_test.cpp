// Thread starts that fail, as on a board at its thread limit: this program defines
// pthread_create, which the library's calls and OpenCV's (oneTBB's) reach by symbol
// interposition, and fails it with EAGAIN on demand.
//
// The library's own pool: a thread that cannot start costs that thread alone. The call runs on
// the threads that did start, with the same result, and no worker is lost. These tests leave
// OpenCV's workers to start.
//
// OpenCV's workers are oneTBB's: when the first ones, which the calling thread starts, cannot
// start, oneTBB throws std::runtime_error out of the OpenCV call and the library passes it on;
// a start that fails later, in one of oneTBB's own workers, ends the process (std::terminate).
// What the library promises is what a program under a thread limit can do about it:
// cv::setNumThreads(1) before its first object keeps every OpenCV call on the calling thread.
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>

#include <opencv2/core.hpp>

#include <atomic>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/process/opencv_work.h"
#include "common/process/pool_process.h"

namespace {

// Whose thread starts fail.
enum class Refuse { kNone, kLibraryThreads, kEveryThread };

std::atomic<Refuse> g_refuse{Refuse::kNone};
std::atomic<int> g_refused{0};

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                              void* (*start)(void*), void* arg) noexcept {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  Dl_info from;
  const bool openCvWorker = dladdr(reinterpret_cast<void*>(start), &from) != 0 &&
                            from.dli_fname != nullptr && std::strstr(from.dli_fname, "libtbb");
  const Refuse refuse = g_refuse.load();
  if (refuse == Refuse::kEveryThread || (refuse == Refuse::kLibraryThreads && !openCvWorker)) {
    g_refused.fetch_add(1);
    return EAGAIN;
  }
  return real(thread, attr, start, arg);
}

namespace {

using pooltest::InFreshProcess;
using pooltest::MeetTeam;
using pooltest::Workload;

// Thread starts fail while it lives: the library's, or every thread's.
struct RefusedThreads {
  explicit RefusedThreads(Refuse whose = Refuse::kLibraryThreads) { g_refuse = whose; }
  ~RefusedThreads() { g_refuse = Refuse::kNone; }
};

std::string Count(const char* what, size_t got, size_t want) {
  return got == want ? std::string()
                     : std::string(what) + ": " + std::to_string(got) + " instead of " +
                           std::to_string(want) + "\n";
}

TEST(PoolThreadStarts, FirstObjectAndItsCallsWhenNoThreadCanStart) {
  InFreshProcess([] {
    std::string error;
    std::unique_ptr<Workload> work;
    std::vector<uint16_t> depth, edges;
    size_t callers = 0;
    bool covered = false;
    {
      const RefusedThreads refused;
      try {
        work.reset(new Workload);
        depth = work->Depth(8);
        edges = work->Edges(8);
        callers = MeetTeam(8, 1, &covered).size();
      } catch (const std::exception& e) {
        return std::string("threw: ") + e.what();
      }
    }
    if (g_refused == 0) error += "no thread start reached the seam\n";
    if (!work->loaded || depth.empty()) error += "no depth\n";
    if (depth != work->Depth(1)) error += "depth differs from one thread's\n";
    if (edges != work->Edges(1)) error += "edge filter differs from one thread's\n";
    if (!covered) error += "not every block ran once\n";
    error += Count("threads in a call that could start none", callers, 1);
    // Threads that can start now are started by the next call that needs them.
    error += Count("threads once they can start", MeetTeam(8, 8).size(), 8);
    return error;
  });
}

TEST(PoolThreadStarts, CallWhoseStartsFailKeepsItsWorkers) {
  InFreshProcess([] {
    std::string error = Count("first team", MeetTeam(4, 4).size(), 4);
    size_t team = 0;
    bool covered = false;
    {
      const RefusedThreads refused;
      try {
        // Three idle workers and four that cannot start: the call runs on the caller and the
        // three.
        team = MeetTeam(8, 4, &covered).size();
      } catch (const std::exception& e) {
        return error + "threw: " + e.what();
      }
    }
    if (!covered) error += "not every block ran once\n";
    error += Count("threads of the call whose starts failed", team, 4);
    error += Count("threads of the next call", MeetTeam(8, 8).size(), 8);
    return error;
  });
}

// A program under a thread limit sets cv::setNumThreads(1) before its first object: no thread
// can start, OpenCV's included, yet the first object loads, and every call that runs on
// OpenCV's workers gives what it gives once all threads run.
TEST(OpenCvThreadStarts, OneOpenCvThreadLoadsAndComputesWhenNoThreadCanStart) {
  InFreshProcess([] {
    cv::setNumThreads(1);
    std::unique_ptr<pooltest::OpenCvWork> work;
    pooltest::OpenCvResults oneThread;
    {
      const RefusedThreads refused(Refuse::kEveryThread);
      try {
        work.reset(new pooltest::OpenCvWork);
        oneThread = work->Run();
      } catch (const std::exception& e) {
        return std::string("threw: ") + e.what();
      }
    }
    std::string error;
    if (g_refused == 0) error += "no thread start reached the seam\n";
    if (!work->loaded) error += "the first load failed\n";
    if (!oneThread.Complete()) error += "a call failed\n";
    cv::setNumThreads(-1);  // OpenCV's default: a worker per core
    if (!(work->Run() == oneThread)) error += "results differ from those on all threads\n";
    return error;
  });
}

// With OpenCV's default setting, a load whose first OpenCV worker cannot start throws (oneTBB's
// std::runtime_error) and loads nothing; once threads can start, the same object loads and
// computes what another object does.
TEST(OpenCvThreadStarts, LoadThrowsWhenOpenCvsFirstWorkerCannotStart) {
  InFreshProcess([] {
    std::string error;
    pooltest::OpenCvWork work(false);
    {
      const RefusedThreads refused(Refuse::kEveryThread);
      try {
        work.Load();
        error += "loaded without threads\n";
      } catch (const std::runtime_error&) {
      } catch (const std::exception& e) {
        error += std::string("threw another exception: ") + e.what() + "\n";
      }
    }
    const pooltest::OpenCvResults unloaded = work.Run();
    if (!unloaded.depthViewColour.empty() || !unloaded.undistorted.empty())
      error += "the failed load left a calibration behind\n";
    work.Load();
    if (!work.loaded) error += "the next load failed\n";
    pooltest::OpenCvWork other;
    const pooltest::OpenCvResults results = work.Run();
    if (!results.Complete()) error += "a call failed\n";
    if (!(results == other.Run())) error += "results differ from another object's\n";
    return error;
  });
}

}  // namespace
