// Thread starts that fail, as on a board at its thread limit: this program defines
// pthread_create, which the library's calls reach by symbol interposition, and fails it with
// EAGAIN on demand. A thread that cannot start costs that thread alone: the call runs on the
// threads that did start, with the same result, and no worker is lost.
//
// OpenCV's workers (oneTBB's) are left to start: when one cannot, oneTBB throws
// std::runtime_error out of the OpenCV call, which is OpenCV's behaviour and not what these
// tests are about (a load builds its undistortion maps through OpenCV).
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/process/pool_process.h"

namespace {

std::atomic<bool> g_refuseThreads{false};
std::atomic<int> g_refused{0};

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                              void* (*start)(void*), void* arg) noexcept {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  Dl_info from;
  const bool openCvWorker = dladdr(reinterpret_cast<void*>(start), &from) != 0 &&
                            from.dli_fname != nullptr && std::strstr(from.dli_fname, "libtbb");
  if (g_refuseThreads.load() && !openCvWorker) {
    g_refused.fetch_add(1);
    return EAGAIN;
  }
  return real(thread, attr, start, arg);
}

namespace {

using pooltest::InFreshProcess;
using pooltest::MeetTeam;
using pooltest::Workload;

// Thread starts fail while it lives.
struct RefusedThreads {
  RefusedThreads() { g_refuseThreads = true; }
  ~RefusedThreads() { g_refuseThreads = false; }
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

}  // namespace
