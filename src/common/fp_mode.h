// The floating-point mode the library computes in: round-to-nearest, flush-to-zero (on x86-64
// with denormals-are-zero too, as AArch64's flush-to-zero also treats denormal inputs as
// zero), every exception masked. The library sets it on the thread that loads it
// (fp_environment.cpp); work that runs on threads the library does not own (OpenCV's workers)
// sets it for its own span through ScopedLibraryFpMode and gives the thread its mode back.
#pragma once

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace zqapi {

#if defined(__aarch64__)
// FPCR: FZ (bit 24) only; rounding mode 0 is round-to-nearest, no traps, no default NaN.
constexpr std::uint64_t kLibraryFpControl = std::uint64_t{1} << 24;
inline std::uint64_t ReadFpControl() {
  std::uint64_t value;
  __asm__ volatile("mrs %0, fpcr" : "=r"(value));
  return value;
}
inline void WriteFpControl(std::uint64_t value) { __asm__ volatile("msr fpcr, %0" : : "r"(value)); }
#elif defined(__x86_64__) || defined(__i386__)
// MXCSR: all six exceptions masked (0x1f80), flush-to-zero (0x8000) and denormals-are-zero
// (0x0040), round-to-nearest (rounding bits 0), flags cleared.
constexpr unsigned kLibraryFpControl = 0x9fc0u;
inline unsigned ReadFpControl() { return _mm_getcsr(); }
inline void WriteFpControl(unsigned value) { _mm_setcsr(value); }
#else
constexpr unsigned kLibraryFpControl = 0;
inline unsigned ReadFpControl() { return 0; }
inline void WriteFpControl(unsigned) {}
#endif

class ScopedLibraryFpMode {
 public:
  ScopedLibraryFpMode() : saved_(ReadFpControl()) { WriteFpControl(kLibraryFpControl); }
  ~ScopedLibraryFpMode() { WriteFpControl(saved_); }
  ScopedLibraryFpMode(const ScopedLibraryFpMode&) = delete;
  ScopedLibraryFpMode& operator=(const ScopedLibraryFpMode&) = delete;

 private:
  decltype(ReadFpControl()) saved_;
};

}  // namespace zqapi
