// A host that unloads a plug-in using the library: the library stays loaded, so that no worker
// of its pool runs code that is no longer mapped, and the plug-in opened again works as before.
#include <sched.h>

#include <gtest/gtest.h>

#include "common/process/pool_process.h"

namespace {

TEST(LibraryUnload, ClosingAPluginLeavesTheLibraryAndItsWorkersAlone) {
  cpu_set_t process;
  CPU_ZERO(&process);
  ASSERT_EQ(sched_getaffinity(0, sizeof process, &process), 0);
  if (CPU_COUNT(&process) < 2) GTEST_SKIP() << "the process may use one CPU only: no worker";
  char* const argv[] = {const_cast<char*>(ZQ_UNLOADER), const_cast<char*>(ZQ_UNLOAD_PLUGIN),
                        const_cast<char*>(ZQ_LIBRARY_FILE), nullptr};
  pooltest::ExpectProgramSucceeds(argv);
}

}  // namespace
