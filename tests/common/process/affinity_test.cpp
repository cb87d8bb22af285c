// A camera program that pins its capture thread to one CPU before it creates the first object:
// the workers run on the CPUs the process was started with (the mask of the thread that loaded
// the library), never crowded onto the creator's CPU and never beyond that mask.
#include <pthread.h>
#include <sched.h>

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/process/pool_process.h"

namespace {

using pooltest::InFreshProcess;
using pooltest::Member;
using pooltest::MeetTeam;

TEST(PoolAffinity, WorkersOfAPinnedCreatorUseTheProcessCpus) {
  cpu_set_t process;
  CPU_ZERO(&process);
  ASSERT_EQ(sched_getaffinity(0, sizeof process, &process), 0);
  if (CPU_COUNT(&process) < 2) GTEST_SKIP() << "the process may use one CPU only";
  InFreshProcess([&] {
    int first = 0;
    while (!CPU_ISSET(first, &process)) ++first;
    cpu_set_t pinned;
    CPU_ZERO(&pinned);
    CPU_SET(first, &pinned);
    if (pthread_setaffinity_np(pthread_self(), sizeof pinned, &pinned) != 0)
      return std::string("cannot pin the creator");
    // The first object starts the default team's workers; a larger call starts two more.
    zqapi::ReconstructionImpl camera(zqapi::Device8, zqapi::StreamDualFrequency);
    const int team = std::max(2, omp_get_max_threads()) + 2;
    const std::vector<Member> members = MeetTeam(team, team);
    std::string error;
    if (members.size() != size_t(team))
      error += "the call got " + std::to_string(members.size()) + " threads\n";
    if (!CPU_EQUAL(&members[0].cpus, &pinned)) error += "the creator's own mask changed\n";
    for (size_t i = 1; i < members.size(); ++i) {
      if (!CPU_EQUAL(&members[i].cpus, &process)) {
        error += "worker " + std::to_string(i) + " may use " +
                 std::to_string(CPU_COUNT(&members[i].cpus)) + " CPUs, not the process's " +
                 std::to_string(CPU_COUNT(&process)) + "\n";
      }
    }
    return error;
  });
}

}  // namespace
