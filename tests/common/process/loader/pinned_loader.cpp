// A program that does not link the library: a thread pinned to one CPU opens it with dlopen,
// then the main thread, which is not pinned, makes a parallel call whose threads all meet. The
// call's workers must run on the process's CPUs (those of the main thread), not on the CPU of
// the thread that happened to load the library. Run by test_common_process; prints what went
// wrong and exits 1, or exits 0.
//
//   zq_pinned_loader LIBRARY
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

#include "common/parallel.h"
#include "support/team_meeting.h"

namespace {

// zqapi::parallel::Run, found by its name in the loaded library.
using RunFunction = void (*)(int64_t, int, void (*)(const void*, int64_t), const void*);
static_assert(std::is_same_v<decltype(&zqapi::parallel::Run), RunFunction>,
              "the mangled name below is that of this signature");
constexpr const char* kRunName = "_ZN5zqapi8parallel3RunEliPFvPKvlES2_";

struct Loading {
  const char* path;
  int cpu;
  void* library = nullptr;
  std::string error;
};

void* LoadPinned(void* p) {
  Loading& load = *static_cast<Loading*>(p);
  cpu_set_t pinned;
  CPU_ZERO(&pinned);
  CPU_SET(load.cpu, &pinned);
  if (pthread_setaffinity_np(pthread_self(), sizeof pinned, &pinned) != 0) {
    load.error = "cannot pin the loading thread";
  } else if ((load.library = dlopen(load.path, RTLD_NOW | RTLD_LOCAL)) == nullptr) {
    load.error = std::string("dlopen: ") + dlerror();
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zq_pinned_loader LIBRARY\n");
    return 2;
  }
  cpu_set_t process;
  CPU_ZERO(&process);
  if (sched_getaffinity(0, sizeof process, &process) != 0 || CPU_COUNT(&process) < 2) {
    std::fprintf(stderr, "the process may use fewer than two CPUs\n");
    return 2;
  }
  Loading load{argv[1], 0, nullptr, {}};
  while (!CPU_ISSET(load.cpu, &process)) ++load.cpu;
  pthread_t loader;
  if (pthread_create(&loader, nullptr, &LoadPinned, &load) != 0) {
    std::fprintf(stderr, "cannot start the loading thread\n");
    return 1;
  }
  pthread_join(loader, nullptr);
  if (!load.error.empty()) {
    std::fprintf(stderr, "%s\n", load.error.c_str());
    return 1;
  }
  const auto run = reinterpret_cast<RunFunction>(dlsym(load.library, kRunName));
  if (run == nullptr) {
    std::fprintf(stderr, "no %s in the library\n", kRunName);
    return 1;
  }

  // The call's threads all meet: the caller and team - 1 workers.
  constexpr int team = 4;
  zqtest::Meeting meeting(team);
  run(int64_t{team} * zqapi::parallel::kBlocksPerThread, team - 1,
      [](const void* m, int64_t) { static_cast<zqtest::Meeting*>(const_cast<void*>(m))->Arrive(); },
      &meeting);

  std::string error;
  if (meeting.members().size() != size_t(team)) {
    error += "the call got " + std::to_string(meeting.members().size()) + " threads\n";
  }
  for (const zqtest::Member& member : meeting.members()) {
    if (pthread_equal(member.thread, pthread_self())) continue;
    if (!CPU_EQUAL(&member.cpus, &process)) {
      error += "a worker may use " + std::to_string(CPU_COUNT(&member.cpus)) +
               " CPUs, not the " + std::to_string(CPU_COUNT(&process)) +
               " of the process (the loading thread was pinned to CPU " +
               std::to_string(load.cpu) + ")\n";
    }
  }
  std::fputs(error.c_str(), stderr);
  return error.empty() ? 0 : 1;
}
