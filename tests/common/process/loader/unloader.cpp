// A host program that does not link the library: it opens a plug-in that uses it, makes the
// plug-in's threaded call, closes the plug-in, and does it again. Closing the plug-in must leave
// the library loaded, since its workers live on in the process (asleep or still spinning in the
// library's code); a library unmapped under them ends the process with SIGSEGV. Opening the
// plug-in again must find the same library, with its calibration-record types registered once.
// Run by test_common_process; prints what went wrong and exits 1, or exits 0.
//
//   zq_unloader PLUGIN LIBRARY
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>

namespace {

using PluginRun = uint64_t (*)();

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zq_unloader PLUGIN LIBRARY\n");
    return 2;
  }
  const char* plugin = argv[1];
  const char* library = argv[2];
  uint64_t first = 0;
  for (int round = 0; round < 2; ++round) {
    void* handle = dlopen(plugin, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      std::fprintf(stderr, "round %d: dlopen: %s\n", round, dlerror());
      return 1;
    }
    const auto run = reinterpret_cast<PluginRun>(dlsym(handle, "zq_plugin_run"));
    if (run == nullptr) {
      std::fprintf(stderr, "round %d: no zq_plugin_run in the plug-in\n", round);
      return 1;
    }
    const uint64_t sum = run();
    if (round == 0) first = sum;
    if (sum != first) {
      std::fprintf(stderr, "round %d: the filter gave %llu, the first round %llu\n", round,
                   static_cast<unsigned long long>(sum), static_cast<unsigned long long>(first));
      return 1;
    }
    if (dlclose(handle) != 0) {
      std::fprintf(stderr, "round %d: dlclose: %s\n", round, dlerror());
      return 1;
    }
    // RTLD_NOLOAD finds a library only while it is loaded.
    void* still = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    if (still == nullptr) {
      std::fprintf(stderr, "round %d: closing the plug-in unloaded the library\n", round);
      return 1;
    }
    dlclose(still);
  }
  return 0;
}
