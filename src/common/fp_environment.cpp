// Floating-point control of the thread that loads the library.
//
// The depth kernels' exact results assume flush-to-zero arithmetic with round-to-nearest and
// no other mode bits, which is how the library leaves the loading thread's floating-point
// control once it is loaded. The setting runs at the lowest initialiser priority, after every
// initialiser that carries a priority. The library's other default-priority initialisers
// (the calibration schema's registration, static objects) run in link order around it, but
// none of them touches the floating-point control, so the setting stands once loading ends.
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

__attribute__((constructor(65535))) void set_loading_thread_fp_control() {
#if defined(__aarch64__)
  // FPCR: FZ (bit 24) only; rounding mode 0 is round-to-nearest, no traps, no default NaN.
  const std::uint64_t fpcr = std::uint64_t{1} << 24;
  __asm__ volatile("msr fpcr, %0" : : "r"(fpcr));
#elif defined(__x86_64__) || defined(__i386__)
  // MXCSR: all six exceptions masked (0x1f80), flush-to-zero (0x8000) and
  // denormals-are-zero (0x0040), round-to-nearest (rounding bits 0), flags cleared.
  _mm_setcsr(0x9fc0u);
#endif
}

}  // namespace
