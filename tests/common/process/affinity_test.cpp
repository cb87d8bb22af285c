// Where the pool's workers run: on the CPUs of the process, never crowded onto the CPU of the
// thread that creates the first object or loads the library, and never beyond a change made
// for the whole process (taskset -a -p) once it is made, in a child forked after it too.
#include <dirent.h>
#include <pthread.h>
#include <sched.h>

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/process/pool_process.h"

namespace {

using pooltest::InFreshProcess;
using pooltest::Member;
using pooltest::MeetTeam;

// The CPUs this thread may use.
cpu_set_t OwnCpus() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) CPU_ZERO(&cpus);
  return cpus;
}

// What is wrong with the team of a call (the caller first, then the workers): fewer than
// `team` threads, or a worker whose CPUs are not `want`.
std::string CheckWorkers(const std::vector<Member>& members, int team, const cpu_set_t& want) {
  std::string error;
  if (members.size() != size_t(team))
    error += "the call got " + std::to_string(members.size()) + " threads\n";
  for (size_t i = 1; i < members.size(); ++i) {
    if (!CPU_EQUAL(&members[i].cpus, &want)) {
      error += "worker " + std::to_string(i) + " may use " +
               std::to_string(CPU_COUNT(&members[i].cpus)) + " CPUs, not the " +
               std::to_string(CPU_COUNT(&want)) + " of the process\n";
    }
  }
  return error;
}

// Moves every thread of the process to `cpus`, as `taskset -a -p` does. Returns whether it
// could read the process's threads.
bool MoveProcess(const cpu_set_t& cpus) {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return false;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    sched_setaffinity(std::atoi(entry->d_name), sizeof cpus, &cpus);
  }
  closedir(tasks);
  return true;
}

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
    std::string error = CheckWorkers(members, team, process);
    if (!CPU_EQUAL(&members[0].cpus, &pinned)) error += "the creator's own mask changed\n";
    return error;
  });
}

TEST(PoolAffinity, WorkersStartedAfterTheProcessMovedUseItsNewCpus) {
  const cpu_set_t process = OwnCpus();
  if (CPU_COUNT(&process) < 2) GTEST_SKIP() << "the process may use one CPU only";
  InFreshProcess([&] {
    // Workers run before the move: the first object starts some, a call meets one.
    zqapi::ReconstructionImpl camera(zqapi::Device8, zqapi::StreamDualFrequency);
    if (MeetTeam(2, 2).size() != 2) return std::string("no worker before the move");
    // Every CPU of the process but its first.
    cpu_set_t moved = process;
    int first = 0;
    while (!CPU_ISSET(first, &moved)) ++first;
    CPU_CLR(first, &moved);
    if (!MoveProcess(moved)) return std::string("cannot read the process's threads");
    const cpu_set_t own = OwnCpus();
    if (!CPU_EQUAL(&own, &moved)) return std::string("the move did not reach this thread");
    // A call larger than every earlier one starts workers after the move.
    const int team = std::max(2, omp_get_max_threads()) + 2;
    return CheckWorkers(MeetTeam(team, team), team, moved);
  });
}

TEST(PoolAffinity, WorkersOfAChildForkedAfterTheProcessMovedUseItsNewCpus) {
  const cpu_set_t process = OwnCpus();
  if (CPU_COUNT(&process) < 2) GTEST_SKIP() << "the process may use one CPU only";
  InFreshProcess([&] {
    // Workers run before the move, every one past its start: the child allocates, and a
    // thread's start allocates too.
    zqapi::ReconstructionImpl camera(zqapi::Device8, zqapi::StreamDualFrequency);
    const std::string unmet = pooltest::MeetEveryWorker(2);
    if (!unmet.empty()) return unmet;
    cpu_set_t moved = process;
    int first = 0;
    while (!CPU_ISSET(first, &moved)) ++first;
    CPU_CLR(first, &moved);
    if (!MoveProcess(moved)) return std::string("cannot read the process's threads");
    // The forking thread, pinned to one of those CPUs, starts the child's workers: they take
    // the process's CPUs, not its pin (which differ when the process has three or more).
    int last = CPU_SETSIZE - 1;
    while (!CPU_ISSET(last, &moved)) --last;
    cpu_set_t pinned;
    CPU_ZERO(&pinned);
    CPU_SET(last, &pinned);
    if (pthread_setaffinity_np(pthread_self(), sizeof pinned, &pinned) != 0)
      return std::string("cannot pin the forking thread");
    const int team = std::max(2, omp_get_max_threads()) + 2;
    const pid_t child = fork();
    if (child == 0) {
      const std::string error = CheckWorkers(MeetTeam(team, team), team, moved);
      std::fputs(error.c_str(), stderr);
      std::_Exit(error.empty() ? 0 : 1);
    }
    if (child < 0) return std::string("fork failed");
    return pooltest::Reap(child, "the child (see its messages above)");
  });
}

TEST(PoolAffinity, WorkersOfALibraryOpenedByAPinnedThreadUseTheProcessCpus) {
  const cpu_set_t process = OwnCpus();
  if (CPU_COUNT(&process) < 2) GTEST_SKIP() << "the process may use one CPU only";
  // zq_pinned_loader opens the library from a thread pinned to one CPU and checks the workers
  // of a call from its main thread; it says on stderr what went wrong.
  char* const argv[] = {const_cast<char*>(ZQ_PINNED_LOADER), const_cast<char*>(ZQ_LIBRARY_FILE),
                        nullptr};
  pooltest::ExpectProgramSucceeds(argv);
}

}  // namespace
