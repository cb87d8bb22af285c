// The worker pool behind ParallelBlocks. One pool serves the whole process: objects on
// several threads share it, each call taking the workers that are idle. The caller offers its
// call to idle workers, each through a slot of that worker's own. Waking a sleeping thread costs
// its waker 10-20 microseconds (in a virtual machine above all), so the waking spreads: every
// thread of the call that is awake wakes the next sleeper still unwoken, the caller first, and
// the team is up in a few rounds instead of one after another. (One shared condition variable
// would also wake them one by one, onto one mutex.) Every thread in a call then claims blocks
// until none is left, the caller included. At the end the caller takes back the offers no
// worker has picked up yet, then waits for the workers that joined.
//
// Waiting is a bounded spin, then sleep. A worker that finishes a call watches its slot for a
// few milliseconds before it sleeps: the passes of a frame, and frames processed back to back,
// follow each other closely, and waking a sleeping thread costs tens of microseconds (up to
// 150 for a team of eight in a virtual machine), a good part of a 640x480 pass on eight
// threads. After its first microseconds the spin yields the core on every round, so on a busy
// machine the neighbours run instead (the OpenMP regions this pool replaced spun without
// yielding, and an all-thread call under load was many times slower than a one-thread call).
// The caller spins likewise, shortly, on the last blocks still running.
#include "common/parallel.h"

#include <errno.h>
#include <omp.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "common/fork_handlers.h"

namespace zqapi {
namespace parallel {

namespace {

struct Worker;

struct Call {
  void (*task)(const void*, int64_t);
  const void* context;
  int64_t blocks;
  std::atomic<int64_t> next{0};
  std::atomic<int> joined{0};  // offers not yet taken back plus workers inside the call
  std::exception_ptr failure;  // first exception (guarded by the pool's mutex)
  Worker* const* team = nullptr;  // the workers offered the call
  int offered = 0;
  std::atomic<bool> published{false};  // every member's slot holds the offer
  std::atomic<int> woken{0};  // team members woken so far, or being woken
};

// How long a thread spins before it sleeps: a worker waiting for its next call (about what
// OpenMP's default waiting spins), and a caller waiting for the workers on its last blocks.
constexpr std::chrono::microseconds kIdleSpin{3000};
constexpr std::chrono::microseconds kJoinSpin{200};
// The part of a spin that only pauses, before it starts yielding the core.
constexpr std::chrono::microseconds kPauseSpin{50};

// Tells the core that this thread is spinning (lets a sibling hardware thread run).
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
  __asm__ __volatile__("yield");
#endif
}

// Spins while busy() holds, at most for `limit`. Returns whether busy() stopped holding. After
// the first kPauseSpin the spinning thread yields its core on every round: on a busy machine
// the neighbours run, on a quiet one the yield returns at once.
template <typename Busy>
bool SpinWhile(const Busy& busy, std::chrono::microseconds limit) {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (!busy()) return true;
      CpuRelax();
    }
    const auto spun = std::chrono::steady_clock::now() - start;
    if (spun >= limit) return !busy();
    if (spun >= kPauseSpin) std::this_thread::yield();
  }
}

// The CPUs the workers run on: those of the process, not those of whichever thread starts a
// worker (a new thread inherits its creator's) or loads the library (with dlopen, any thread).
// A camera program that pins its capture thread to one CPU before it creates the first object
// would get a whole team on that one CPU. Linux keeps a mask per thread, and a change for the
// whole process (`taskset -a -p`) changes every thread's, the workers' included: a new worker
// takes the mask of a worker already running, and the first workers of a pool the starting
// mask: the main thread's when the library was loaded or, in a forked child, that of a worker
// of its parent at the fork (the child's forking thread may be a pinned one, and its parent's
// workers followed every move). A later pin of the main thread alone is a caller's pin, which
// moves no worker, as any other thread's: no mask tells it apart from a move of a process whose
// only thread is the main thread.
struct Cpus {
  cpu_set_t set;
  bool known;
};
Cpus g_startCpus;  // unknown (zero) until the library's initialiser reads it
Cpus g_forkCpus;   // a worker's, read before a fork, for the child (glibc's fork lock guards it)

__attribute__((constructor)) void ReadLoadCpus() {
  CPU_ZERO(&g_startCpus.set);
  g_startCpus.known =
      sched_getaffinity(getpid(), sizeof g_startCpus.set, &g_startCpus.set) == 0;
}

class Pool;

// A pool thread and the slot through which a caller offers it a call.
struct Worker {
  Pool* pool = nullptr;
  pthread_t thread{};  // once its thread has started (it never ends)
  std::atomic<Call*> offer{nullptr};
  std::mutex mutex;
  std::condition_variable offered;
};

class Pool {
 public:
  // The process's pool, made by the first call that needs it. Never destroyed: workers may
  // still sleep in it while the process exits.
  static Pool& Instance() {
    Pool* pool = current_.load(std::memory_order_acquire);
    if (pool != nullptr) return *pool;
    std::unique_ptr<Pool> fresh(new Pool);
    if (current_.compare_exchange_strong(pool, fresh.get(), std::memory_order_acq_rel,
                                         std::memory_order_acquire)) {
      return *fresh.release();
    }
    return *pool;  // another thread's came first
  }

  // Before a fork: the CPUs of a running worker, for the first workers of the child's pool
  // (see Cpus). Taking no lock: the first worker is published once its thread has started, and
  // that thread never ends.
  static void ReadCpusBeforeFork() {
    g_forkCpus.known = false;
    const Pool* pool = current_.load(std::memory_order_acquire);
    const Worker* w = pool != nullptr ? pool->first_.load(std::memory_order_acquire) : nullptr;
    if (w == nullptr) return;
    g_forkCpus.known =
        pthread_getaffinity_np(w->thread, sizeof g_forkCpus.set, &g_forkCpus.set) == 0;
  }

  // In the child of a fork, which has only the forking thread: the parent's pool is left
  // untouched, since the child has none of its workers and another thread of the parent may
  // have held one of its locks at the fork. It is kept reachable but never used again; the
  // child's first parallel call makes a fresh pool, whose first workers take the CPUs the
  // parent's had at the fork.
  static void LeaveInChild() {
    if (g_forkCpus.known) g_startCpus = g_forkCpus;
    Pool* parent = current_.load(std::memory_order_relaxed);
    if (parent == nullptr) return;
    parent->earlier_ = left_;
    left_ = parent;
    current_.store(nullptr, std::memory_order_relaxed);
  }

  // Starts workers, idle, until there are `helpers`; those it cannot start are started by
  // the call that needs them.
  void Start(int helpers) {
    std::lock_guard<std::mutex> lock(mutex_);
    helpers = std::min(helpers, kMaxHelpers);
    while (workers_.size() < size_t(helpers)) {
      Worker* w = StartWorker();
      if (w == nullptr) return;
      idle_.push_back(w);
    }
  }

  void Run(Call& call, int helpers) {
    Worker* team[kMaxHelpers];
    int offered = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      helpers = std::min(helpers, kMaxHelpers);
      while (offered < helpers && !idle_.empty()) {
        team[offered++] = idle_.back();
        idle_.pop_back();
      }
      // Workers are started when a call asks for more than there are; a new one is this
      // call's, like an idle one taken from the list. When a thread cannot start (a thread
      // limit), the call runs on those it has, and a later call tries again.
      for (; offered < helpers && workers_.size() < size_t(helpers); ++offered) {
        Worker* w = StartWorker();
        if (w == nullptr) break;
        team[offered] = w;
      }
    }
    // Until it takes its offer or the offer is taken back, a worker of `team` is this call's
    // alone: it is in no idle list, so no other caller writes its slot. The call is complete
    // before the first offer is stored: the store releases it, and a worker that takes the
    // offer (acquire) sees the team and its size, which it reads to wake the others.
    call.team = team;
    call.offered = offered;
    call.joined.store(offered, std::memory_order_relaxed);
    for (int i = 0; i < offered; ++i) team[i]->offer.store(&call, std::memory_order_release);
    call.published.store(true, std::memory_order_release);
    WakeTeam(call);
    Work(call);
    // Offers still in their slots are taken back: those workers go back to the idle list.
    for (int i = 0; i < offered; ++i) {
      Call* expected = &call;
      if (team[i]->offer.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel)) {
        call.joined.fetch_sub(1, std::memory_order_relaxed);
        std::lock_guard<std::mutex> lock(mutex_);
        idle_.push_back(team[i]);
      }
    }
    const auto inside = [&] { return call.joined.load(std::memory_order_acquire) != 0; };
    if (!SpinWhile(inside, kJoinSpin)) {
      std::unique_lock<std::mutex> lock(mutex_);
      callDone_.wait(lock, [&] { return !inside(); });
    }
    if (call.failure) std::rethrow_exception(call.failure);
  }

 private:
  // More helpers than any machine's cores; a larger team is served by this many.
  static constexpr int kMaxHelpers = 255;

  // The lists have room for every worker there can be, so that no push onto them allocates
  // (or throws) while workers are taken off and put back.
  Pool() {
    idle_.reserve(kMaxHelpers);
    workers_.reserve(kMaxHelpers);
  }

  // A new worker with its thread running, or null when either cannot be had now; mutex_ held.
  // A worker whose thread does not start is not kept.
  Worker* StartWorker() {
    std::unique_ptr<Worker> w(new (std::nothrow) Worker);
    if (w == nullptr) return nullptr;
    w->pool = this;
    if (!StartThread(*w)) return nullptr;
    workers_.push_back(w.release());
    if (workers_.size() == 1) first_.store(workers_.front(), std::memory_order_release);
    return workers_.back();
  }

  // Starts the thread of worker w, detached, on the workers' CPUs; mutex_ held. Returns
  // whether it started.
  bool StartThread(Worker& w) const {
    cpu_set_t cpus;
    const bool known = WorkerCpus(&cpus);
    int error = StartThread(w, known ? &cpus : nullptr);
    // None of those CPUs is left to the process (taken offline or out of its set): the worker
    // runs where the thread that starts it may, as it does when they are not known.
    if (error == EINVAL && known) error = StartThread(w, nullptr);
    return error == 0;
  }

  // The CPUs of the process for a new worker (see Cpus); mutex_ held. False when they cannot
  // be read.
  bool WorkerCpus(cpu_set_t* cpus) const {
    if (workers_.empty()) {
      *cpus = g_startCpus.set;
      return g_startCpus.known;
    }
    return pthread_getaffinity_np(workers_.front()->thread, sizeof *cpus, cpus) == 0;
  }

  // Starts the thread of worker w, detached, on `cpus` (null: those of the calling thread).
  // Returns 0 or the error.
  static int StartThread(Worker& w, const cpu_set_t* cpus) {
    pthread_attr_t attr;
    int error = pthread_attr_init(&attr);
    if (error != 0) return error;
    error = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (error == 0 && cpus != nullptr) {
      error = pthread_attr_setaffinity_np(&attr, sizeof *cpus, cpus);
    }
    if (error == 0) error = pthread_create(&w.thread, &attr, &WorkerMain, &w);
    pthread_attr_destroy(&attr);
    return error;
  }

  static void* WorkerMain(void* w) {
    Worker& worker = *static_cast<Worker*>(w);
    worker.pool->WorkerLoop(worker);
    return nullptr;
  }

  void WorkerLoop(Worker& w) {
    // A worker starts in the mode of whichever thread started it; it runs only the library's
    // blocks, in the library's mode.
    EnterLibraryFpMode();
    const auto empty = [&] { return w.offer.load(std::memory_order_acquire) == nullptr; };
    for (;;) {
      if (!SpinWhile(empty, kIdleSpin)) {
        std::unique_lock<std::mutex> lock(w.mutex);
        w.offered.wait(lock, [&] { return !empty(); });
      }
      // Taking the offer empties the slot; the caller may have taken it back first.
      Call* call = w.offer.exchange(nullptr, std::memory_order_acq_rel);
      if (call == nullptr) continue;
      WakeTeam(*call);
      Work(*call);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        idle_.push_back(&w);
        // The last access to the call: once `joined` is 0 its caller may return and end it.
        if (call->joined.fetch_sub(1, std::memory_order_acq_rel) == 1) callDone_.notify_all();
      }
    }
  }

  // Wakes team members of the call, one at a time, until every one is woken or being woken.
  // Only once every member's slot holds its offer: a member woken before its offer is stored
  // finds its slot empty, sleeps on, and the call runs without it. A worker that took its offer
  // while the caller was still storing the others leaves the waking to the caller.
  static void WakeTeam(Call& call) {
    if (!call.published.load(std::memory_order_acquire)) return;
    for (;;) {
      const int i = call.woken.fetch_add(1, std::memory_order_relaxed);
      if (i >= call.offered) return;
      Worker& w = *call.team[i];
      // The worker checks its slot under its mutex before it sleeps: taking the mutex here
      // orders the offer before that check or this wake-up after it. A worker that spins or
      // has taken its offer already is not asleep, and the notification costs nothing.
      { std::lock_guard<std::mutex> lock(w.mutex); }
      w.offered.notify_one();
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

  std::mutex mutex_;  // guards idle_, workers_, and each call's failure
  std::condition_variable callDone_;
  std::vector<Worker*> idle_;
  std::vector<Worker*> workers_;  // every worker ever started; they live as long as the process
  std::atomic<Worker*> first_{nullptr};  // workers_.front(), once its thread has started
  Pool* earlier_ = nullptr;       // the pool left before this one, in a forked child

  static inline std::atomic<Pool*> current_{nullptr};
  static inline Pool* left_ = nullptr;  // pools of the parents of a forked child
};

}  // namespace

void ReadCpusBeforeFork() { Pool::ReadCpusBeforeFork(); }
void LeavePoolInChild() { Pool::LeaveInChild(); }

int DefaultTeam() { return omp_get_max_threads(); }

void StartWorkers(int helpers) {
  if (helpers > 0) Pool::Instance().Start(helpers);
}

void Run(int64_t blocks, int helpers, void (*task)(const void*, int64_t), const void* context) {
  Call call;
  call.task = task;
  call.context = context;
  call.blocks = blocks;
  Pool::Instance().Run(call, static_cast<int>(std::min<int64_t>(helpers, blocks - 1)));
}

}  // namespace parallel
}  // namespace zqapi
