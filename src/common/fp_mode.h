// The floating-point mode the library computes in: round-to-nearest, flush-to-zero (on x86-64
// with denormals-are-zero too, as AArch64's flush-to-zero also treats denormal inputs as
// zero), every exception masked. Every piece of the library's work runs in it, whichever thread
// runs it and whatever mode that thread had: the library sets it on the thread that loads it
// (fp_environment.cpp) and on the pool's workers when they start; every public operation (of
// the facade, of ReconstructionImpl and FilterModule, and the exported filter functions), the
// caller's share of each parallel call and each span of work on OpenCV's workers run under
// ScopedLibraryFpMode, which gives the thread its own mode back at the end.
#pragma once

#include <cstdint>

namespace zqapi {

#if defined(__aarch64__)
// FPCR: FZ (bit 24) only; rounding mode 0 is round-to-nearest, no traps, no default NaN. FPCR
// holds no status flags (those are in FPSR).
using FpControl = std::uint64_t;
constexpr FpControl kLibraryFpControl = FpControl{1} << 24;
constexpr FpControl kFpStatusFlags = 0;
inline FpControl ReadFpControl() {
  FpControl value;
  __asm__ volatile("mrs %0, fpcr" : "=r"(value));
  return value;
}
// The memory clobber keeps loads and stores of the work on their side of a switch.
inline void WriteFpControl(FpControl value) {
  __asm__ volatile("msr fpcr, %0" : : "r"(value) : "memory");
}
#elif defined(__x86_64__) || defined(__i386__)
// MXCSR: all six exceptions masked (0x1f80), flush-to-zero (0x8000) and denormals-are-zero
// (0x0040), round-to-nearest (rounding bits 0). The low six bits are sticky status flags, not
// mode.
using FpControl = std::uint32_t;
constexpr FpControl kLibraryFpControl = 0x9fc0u;
constexpr FpControl kFpStatusFlags = 0x3fu;
inline FpControl ReadFpControl() {
  FpControl value;
  __asm__ volatile("stmxcsr %0" : "=m"(value));
  return value;
}
inline void WriteFpControl(FpControl value) {
  __asm__ volatile("ldmxcsr %0" : : "m"(value) : "memory");
}
#else
using FpControl = std::uint32_t;
constexpr FpControl kLibraryFpControl = 0;
constexpr FpControl kFpStatusFlags = 0;
inline FpControl ReadFpControl() { return 0; }
inline void WriteFpControl(FpControl) {}
#endif

// Whether a control register value is the library's mode (status flags aside).
inline bool IsLibraryFpMode(FpControl value) {
  return (value & ~kFpStatusFlags) == kLibraryFpControl;
}

// Puts this thread in the library's mode for good: for threads the library owns.
inline void EnterLibraryFpMode() {
  const FpControl now = ReadFpControl();
  if (!IsLibraryFpMode(now)) WriteFpControl(kLibraryFpControl | (now & kFpStatusFlags));
}

// Runs its scope in the library's mode and gives the thread its own mode back. A thread that is
// in the library's mode already (the loading thread, a pool worker) only reads the control
// register, so the frame path pays next to nothing for it. Status flags raised inside stay
// raised, as after any other call.
class ScopedLibraryFpMode {
 public:
  ScopedLibraryFpMode() : saved_(ReadFpControl()) {
    if (!IsLibraryFpMode(saved_)) WriteFpControl(kLibraryFpControl | (saved_ & kFpStatusFlags));
  }
  ~ScopedLibraryFpMode() {
    if (!IsLibraryFpMode(saved_))
      WriteFpControl((saved_ & ~kFpStatusFlags) | (ReadFpControl() & kFpStatusFlags));
  }
  ScopedLibraryFpMode(const ScopedLibraryFpMode&) = delete;
  ScopedLibraryFpMode& operator=(const ScopedLibraryFpMode&) = delete;

 private:
  const FpControl saved_;
};

// The C library's number formatting (printf and the iostreams built on it) rounds the last
// digit in the thread's rounding mode, which on x86 glibc reads from the x87 control word: the
// library's mode sets MXCSR only, and a caller in another rounding mode would get other text.
// Text the library formats runs under this scope too: x87 rounding to nearest, the caller's
// control word back at the end. Elsewhere the library's mode rounds to nearest already.
class ScopedTextRounding {
 public:
#if defined(__x86_64__) || defined(__i386__)
  ScopedTextRounding() : saved_(ReadX87Control()) {
    if ((saved_ & kX87Rounding) != 0) WriteX87Control(saved_ & ~kX87Rounding);
  }
  ~ScopedTextRounding() {
    if ((saved_ & kX87Rounding) != 0) WriteX87Control(saved_);
  }
#else
  ScopedTextRounding() {}
#endif
  ScopedTextRounding(const ScopedTextRounding&) = delete;
  ScopedTextRounding& operator=(const ScopedTextRounding&) = delete;

#if defined(__x86_64__) || defined(__i386__)
 private:
  static constexpr std::uint16_t kX87Rounding = 0x0c00;  // RC, bits 10 and 11; 0 is nearest
  static std::uint16_t ReadX87Control() {
    std::uint16_t value;
    __asm__ volatile("fnstcw %0" : "=m"(value));
    return value;
  }
  static void WriteX87Control(unsigned value) {
    const auto word = static_cast<std::uint16_t>(value);
    __asm__ volatile("fldcw %0" : : "m"(word) : "memory");
  }
  const std::uint16_t saved_;
#endif
};

}  // namespace zqapi
