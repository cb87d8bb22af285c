// Shift amounts and lane indices of the vector layer must be constants in range, as the
// instructions need them on AArch64; the stand-in checks the same at compile time. Compiled (not
// run) once per CASE by the test suite: CASE 0 must compile, every other case must be refused
// with the layer's message or the compiler's "not a constant" error.
#include "simd/neon.h"

int16x8_t Use(int16x8_t v, uint32x4_t u, float32x4_t f, int n) {
  (void)u;
  (void)f;
  (void)n;
#if CASE == 0
  const int kShift = 3;
  v = vshrq_n_s16(v, kShift);
  v = vshrq_n_s16(v, 16);
  v = vshlq_n_s16(v, 0);
  v = vrshrq_n_s16(v, 1);
  u = vshlq_n_u32(u, 31);
  v = vsetq_lane_s16(vgetq_lane_s16(v, 7), v, 0);
  f = vsetq_lane_f32(vgetq_lane_f32(f, 3), f, 3);
#elif CASE == 1
  v = vshrq_n_s16(v, 0);  // right shifts start at 1
#elif CASE == 2
  v = vshrq_n_s16(v, n);  // not a constant
#elif CASE == 3
  u = vshlq_n_u32(u, 32);  // left shifts end at width - 1
#elif CASE == 4
  f = vsetq_lane_f32(1.0f, f, 4);  // four lanes
#elif CASE == 5
  v = vsetq_lane_s16(1, v, n);  // not a constant
#elif CASE == 6
  v = vreinterpretq_s16_u16(vrshrq_n_u16(vreinterpretq_u16_s16(v), 17));
#elif CASE == 7
  return vdupq_n_s16(vgetq_lane_s16(v, -1));
#endif
  return v;
}
