// ThreadSanitizer builds only (elsewhere this file compiles to nothing): OpenCV's hand-over of
// loop stripes to its worker threads, written down as ThreadSanitizer understands it.
//
// Every parallel loop of OpenCV, the library's own (confidenceAwareFilter) and those inside the
// image functions it calls (remap, resize, cvtColor, the undistortion maps, ...), goes through
// cv::parallel_for_, which hands the stripes to oneTBB's threads. oneTBB is not instrumented:
// ThreadSanitizer sees neither the hand-over nor the wait for the stripes, so the caller's
// writes before a loop look unordered against the stripes' reads, and the stripes' accesses
// against whatever the caller does with the memory afterwards. Suppressing oneTBB's threads
// would hide real races on them; instead, this definition of cv::parallel_for_ takes the place
// of OpenCV's and forwards to it with the hand-over annotated through two objects of the call:
// the caller releases the start object before handing over, each stripe acquires it at its start
// and releases the done object at its end, and the caller acquires the done object once the loop
// has returned, which OpenCV does only after every stripe has run. No stripe acquires what
// another stripe released, so the stripes of one call stay unordered against each other, as
// they are on the processor, and a race between two of them is reported even when one ran after
// the other had ended. The objects are the call's own, so stripes of one call are never ordered
// against another thread's call either.
//
// OpenCV's libraries call cv::parallel_for_ through the dynamic symbol table, which the loader
// searches in link order: a program linked against this library finds this definition first
// (the library comes ahead of the OpenCV libraries it depends on). Should a program list
// OpenCV ahead of it, the annotation falls away and ThreadSanitizer reports the hand-over.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZQ_ANNOTATE_OPENCV_HANDOVER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define ZQ_ANNOTATE_OPENCV_HANDOVER 1
#endif

#if defined(ZQ_ANNOTATE_OPENCV_HANDOVER)

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <opencv2/core/utility.hpp>

extern "C" {
void __tsan_acquire(void* addr);
void __tsan_release(void* addr);
}

namespace {

using ParallelFor = void (*)(const cv::Range&, const cv::ParallelLoopBody&, double);

constexpr char kOpenCvParallelFor[] = "_ZN2cv13parallel_for_ERKNS_5RangeERKNS_16ParallelLoopBodyEd";

// OpenCV's own cv::parallel_for_, the next definition after this library's.
ParallelFor ResolveOpenCvParallelFor() {
  void* const symbol = dlsym(RTLD_NEXT, kOpenCvParallelFor);
  if (symbol == nullptr) {
    std::fprintf(stderr, "OpenCV's cv::parallel_for_ not found\n");
    std::abort();
  }
  return reinterpret_cast<ParallelFor>(symbol);
}

// Resolved when the library is loaded, ahead of its other initialisers: a guard of a lazily
// built value could be held by another thread at a fork, and the child would wait on it for
// ever in its first parallel loop.
ParallelFor opencv_parallel_for = nullptr;

__attribute__((constructor(101))) void ResolveAtLoad() {
  opencv_parallel_for = ResolveOpenCvParallelFor();
}

// Only an initialiser of a library loaded before this one can call ahead of ResolveAtLoad; such
// a call resolves the symbol for itself.
ParallelFor OpenCvParallelFor() {
  const ParallelFor resolved = opencv_parallel_for;
  return resolved != nullptr ? resolved : ResolveOpenCvParallelFor();
}

// Releases `sync` when it goes out of scope, an exception included.
struct ReleaseAtExit {
  void* sync;
  ~ReleaseAtExit() { __tsan_release(sync); }
};

// Acquires `sync` when it goes out of scope, an exception included.
struct AcquireAtExit {
  void* sync;
  ~AcquireAtExit() { __tsan_acquire(sync); }
};

// The two synchronisation objects of one call.
struct CallSync {
  char start;  // released by the caller, acquired by each stripe at its start
  char done;   // released by each stripe at its end, acquired by the caller after the loop
};

// The caller's loop body, run by each stripe between an acquire of the call's start object and
// a release of its done object.
class AnnotatedBody : public cv::ParallelLoopBody {
 public:
  AnnotatedBody(const cv::ParallelLoopBody& body, CallSync* sync) : body_(body), sync_(sync) {}
  void operator()(const cv::Range& stripe) const override {
    CallSync* const sync = Sync();
    __tsan_acquire(&sync->start);
    const ReleaseAtExit done{&sync->done};
    body_(stripe);
  }

 private:
  // A stripe must read where the call's objects are before it can acquire one. That one read is
  // ordered by the hand-over the acquire then describes, so it is left unchecked.
  __attribute__((noinline, no_sanitize("thread"))) CallSync* Sync() const { return sync_; }

  const cv::ParallelLoopBody& body_;
  CallSync* const sync_;
};

}  // namespace

namespace cv {

void parallel_for_(const Range& range, const ParallelLoopBody& body, double nstripes) {
  // The call's objects on the heap: freeing them ends the objects with the call, where a
  // stack address would be used again by a later call and carry this one's order into it.
  const std::unique_ptr<CallSync> sync(new CallSync());
  const AnnotatedBody annotated(body, sync.get());
  __tsan_release(&sync->start);
  const AcquireAtExit joined{&sync->done};
  OpenCvParallelFor()(range, annotated, nstripes);
}

}  // namespace cv

#endif  // ZQ_ANNOTATE_OPENCV_HANDOVER
