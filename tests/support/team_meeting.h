// The threads of one parallel call, made to show themselves: every block of the call meets
// the others before it returns. Header-only and without a symbol of the library, so that a
// program that opens the library with dlopen (it does not link it) uses it as the tests do.
#pragma once

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

namespace zqtest {

// A thread that took part in a call, with its CPU mask.
struct Member {
  pthread_t thread;
  cpu_set_t cpus;
};

// Set up by the thread that makes the call, which is its first member. Each block of the call
// calls Arrive, which records its thread and waits until `expect` different threads have come
// in, so that every thread the call got takes a block and shows itself. The wait ends a minute
// after the setup at most: that only keeps a broken pool from hanging the test, since on a busy
// machine under the sanitizers a worker may take seconds to come in.
class Meeting {
 public:
  explicit Meeting(int expect)
      : expect_(static_cast<size_t>(expect)),
        deadline_(std::chrono::steady_clock::now() + std::chrono::seconds(60)) {
    Record();
  }

  void Arrive() {
    std::unique_lock<std::mutex> lock(mutex_);
    bool known = false;
    for (const Member& m : members_) known = known || pthread_equal(m.thread, pthread_self());
    if (!known) {
      Record();
      arrived_.notify_all();
    }
    arrived_.wait_until(lock, deadline_, [&] { return members_.size() >= expect_; });
  }

  // The threads that took part, the caller first; read once the call has returned.
  const std::vector<Member>& members() const { return members_; }

 private:
  void Record() {
    Member m{pthread_self(), {}};
    CPU_ZERO(&m.cpus);
    pthread_getaffinity_np(m.thread, sizeof m.cpus, &m.cpus);
    members_.push_back(m);
  }

  const size_t expect_;
  const std::chrono::steady_clock::time_point deadline_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Member> members_;
};

}  // namespace zqtest
