// The worker pool behind ParallelBlocks. One pool serves the whole process: objects on
// several threads share it, each call taking the workers that are free. A call posts one
// ticket per helper it wants; a worker that takes a ticket joins that call and claims blocks
// until none is left. The caller claims blocks as well, withdraws the tickets nobody took,
// then waits for the workers that joined. Workers sleep on a condition variable between calls.
#include "common/parallel.h"

#include <omp.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace zqapi {
namespace parallel {

namespace {

struct Call {
  void (*task)(const void*, int64_t);
  const void* context;
  int64_t blocks;
  std::atomic<int64_t> next{0};
  int joined = 0;              // workers inside the call (guarded by the pool's mutex)
  std::exception_ptr failure;  // first exception (guarded by the pool's mutex)
};

class Pool {
 public:
  static Pool& Instance() {
    // Never destroyed: workers may still sleep in it while the process exits.
    static Pool* pool = new Pool;
    return *pool;
  }

  void Run(Call& call, int helpers) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      Grow(helpers);
      for (int i = 0; i < helpers; ++i) tickets_.push_back(&call);
    }
    if (helpers == 1) {
      ticketPosted_.notify_one();
    } else {
      ticketPosted_.notify_all();
    }
    Work(call);
    std::unique_lock<std::mutex> lock(mutex_);
    for (auto it = tickets_.begin(); it != tickets_.end();) {
      it = *it == &call ? tickets_.erase(it) : it + 1;
    }
    callDone_.wait(lock, [&] { return call.joined == 0; });
    if (call.failure) std::rethrow_exception(call.failure);
  }

 private:
  // Starts workers until there are `helpers` of them (the largest team asked for so far).
  void Grow(int helpers) {
    for (; workers_ < helpers; ++workers_) std::thread([this] { WorkerLoop(); }).detach();
  }

  void WorkerLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      ticketPosted_.wait(lock, [&] { return !tickets_.empty(); });
      Call& call = *tickets_.front();
      tickets_.pop_front();
      ++call.joined;
      lock.unlock();
      Work(call);
      lock.lock();
      if (--call.joined == 0) callDone_.notify_all();
    }
  }

  // Claims and runs blocks of the call until none is left.
  void Work(Call& call) {
    for (;;) {
      const int64_t k = call.next.fetch_add(1, std::memory_order_relaxed);
      if (k >= call.blocks) return;
      try {
        call.task(call.context, k);
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!call.failure) call.failure = std::current_exception();
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable ticketPosted_, callDone_;
  std::deque<Call*> tickets_;
  int workers_ = 0;
};

}  // namespace

int DefaultTeam() { return omp_get_max_threads(); }

void Run(int64_t blocks, int helpers, void (*task)(const void*, int64_t), const void* context) {
  Call call;
  call.task = task;
  call.context = context;
  call.blocks = blocks;
  Pool::Instance().Run(call, static_cast<int>(std::min<int64_t>(helpers, blocks - 1)));
}

}  // namespace parallel
}  // namespace zqapi
