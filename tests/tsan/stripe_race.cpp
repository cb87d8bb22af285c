// Two stripes of one cv::parallel_for_ call write the same variable with nothing ordering them:
// ThreadSanitizer must report that race, also when one stripe began only after the other had
// ended. This program passes by being reported; run it with TSAN_OPTIONS holding
// halt_on_error=1 and an exitcode, and expect that exit code and a data race on
// `stripe_race_value`.
//
// The second write is made to come late on purpose, so that only an annotation which keeps the
// stripes of a call unordered against each other can show it: the first stripe writes and ends;
// a stripe of another thread waits (through relaxed atomics and sleeps, which order nothing for
// ThreadSanitizer) until the first stripe's thread has begun a further stripe, that is until the
// first stripe has ended, and returns; the next stripe that other thread begins writes. Stripes
// on the first stripe's thread wait meanwhile, so that stripes remain for the other thread.
// Where the stripes of an attempt do not land on two threads so, the attempt is made again, a
// bounded number of times.
//
// Exit codes besides ThreadSanitizer's: 1 when the second write was made and nothing was
// reported, 2 when no attempt brought the stripes onto two threads.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <opencv2/core/utility.hpp>

namespace {

// The variable the two stripes race on.
int stripe_race_value = 0;

constexpr int kAttempts = 10;
constexpr int kStripes = 16;
// How long a stripe waits for another stripe's step before it gives the attempt up: generous,
// for ThreadSanitizer's slowness on busy processors.
constexpr std::chrono::seconds kPatience{2};

// The attempt for which this thread has already seen the first stripe ended; its next stripe
// of that attempt begins after the first stripe's end.
thread_local int ready_attempt = -1;

class RacingStripes : public cv::ParallelLoopBody {
 public:
  explicit RacingStripes(int attempt) : attempt_(attempt) {}

  void operator()(const cv::Range&) const override {
    const std::thread::id me = std::this_thread::get_id();
    if (stripes_begun_.fetch_add(1, std::memory_order_relaxed) == 0) {
      stripe_race_value = 1;
      first_thread_.store(me, std::memory_order_relaxed);
      first_written_.store(true, std::memory_order_relaxed);
      return;
    }
    if (!Await(first_written_)) return;
    if (me == first_thread_.load(std::memory_order_relaxed)) {
      // This thread has ended the first stripe. It holds this stripe until the second write, so
      // that it does not run off with the stripes the other thread needs.
      first_thread_moved_on_.store(true, std::memory_order_relaxed);
      Await(second_written_);
      return;
    }
    if (ready_attempt == attempt_) {
      if (!second_claimed_.exchange(true, std::memory_order_relaxed)) {
        stripe_race_value = 2;
        second_written_.store(true, std::memory_order_relaxed);
      }
      return;
    }
    if (Await(first_thread_moved_on_)) ready_attempt = attempt_;
  }

  bool SecondWritten() const { return second_written_.load(std::memory_order_relaxed); }

 private:
  // Waits, without any synchronisation ThreadSanitizer could see, until `flag` is set. Once a
  // wait of the attempt has lasted kPatience, the attempt is given up and no stripe waits more.
  bool Await(const std::atomic<bool>& flag) const {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!flag.load(std::memory_order_relaxed)) {
      if (given_up_.load(std::memory_order_relaxed)) return false;
      if (std::chrono::steady_clock::now() > deadline) {
        given_up_.store(true, std::memory_order_relaxed);
        return false;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }

  const int attempt_;
  mutable std::atomic<int> stripes_begun_{0};
  mutable std::atomic<std::thread::id> first_thread_{std::thread::id()};
  mutable std::atomic<bool> first_written_{false};
  mutable std::atomic<bool> first_thread_moved_on_{false};
  mutable std::atomic<bool> second_claimed_{false};
  mutable std::atomic<bool> second_written_{false};
  mutable std::atomic<bool> given_up_{false};
};

}  // namespace

int main() {
  cv::setNumThreads(2);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const RacingStripes stripes(attempt);
    cv::parallel_for_(cv::Range(0, kStripes), stripes, kStripes);
    if (stripes.SecondWritten()) {
      std::fprintf(stderr,
                   "FAIL: two stripes of one cv::parallel_for_ call wrote stripe_race_value on two "
                   "threads, one after the other (the last wrote %d), and ThreadSanitizer "
                   "reported no race\n",
                   stripe_race_value);
      return 1;
    }
  }
  std::fprintf(stderr,
               "FAIL: in %d attempts the stripes of cv::parallel_for_ never ran on two threads "
               "one after the other (OpenCV threads: %d)\n",
               kAttempts, cv::getNumThreads());
  return 2;
}
