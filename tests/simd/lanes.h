// A vector's lanes in memory, lane 0 first, for checking the wide types against the NEON quads
// that define them half by half: the wide result and the two quad results are stored, then
// compared lane by lane with the operands in the failure message.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "float_bits.h"
#include "simd/wide.h"

namespace simdtest {

template <typename T, int N>
struct Lanes {
  T v[N];
};

inline Lanes<float, 8> Store(zqsimd::Vec8F32 a) {
  Lanes<float, 8> out;
  zqsimd::Store(out.v, a);
  return out;
}
inline Lanes<int32_t, 8> Store(zqsimd::Vec8I32 a) {
  Lanes<int32_t, 8> out;
  zqsimd::Store(out.v, a);
  return out;
}
inline Lanes<int16_t, 16> Store(zqsimd::Vec16I16 a) {
  Lanes<int16_t, 16> out;
  zqsimd::Store(out.v, a);
  return out;
}
// Unsigned lanes as their signed bits, so that they compare with either kind of quad.
inline Lanes<int16_t, 16> Store(zqsimd::Vec16U16 a) {
  Lanes<int16_t, 16> out;
  zqsimd::Store(reinterpret_cast<uint16_t*>(out.v), a);
  return out;
}
inline Lanes<int16_t, 8> Store(int16x8_t a) {
  Lanes<int16_t, 8> out;
  vst1q_s16(out.v, a);
  return out;
}

// Two quads as one vector, the low one first.
inline Lanes<float, 8> StoreQuads(float32x4_t lo, float32x4_t hi) {
  Lanes<float, 8> out;
  vst1q_f32(out.v, lo);
  vst1q_f32(out.v + 4, hi);
  return out;
}
inline Lanes<int32_t, 8> StoreQuads(int32x4_t lo, int32x4_t hi) {
  Lanes<int32_t, 8> out;
  vst1q_s32(out.v, lo);
  vst1q_s32(out.v + 4, hi);
  return out;
}
inline Lanes<int16_t, 16> StoreQuads(int16x8_t lo, int16x8_t hi) {
  Lanes<int16_t, 16> out;
  vst1q_s16(out.v, lo);
  vst1q_s16(out.v + 8, hi);
  return out;
}
inline Lanes<int16_t, 16> StoreQuads(uint16x8_t lo, uint16x8_t hi) {
  return StoreQuads(vreinterpretq_s16_u16(lo), vreinterpretq_s16_u16(hi));
}

// Operands for failure messages: integers in decimal, floats as their bits in hex (a NaN's
// payload and the sign of a zero show).
inline std::string Describe(const int32_t* a, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? " " : "") + std::to_string(a[i]);
  return s;
}
inline std::string Describe(const float* a, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? " " : "") + hex(bits_of(a[i]));
  return s;
}

// Equal bits in every lane: floats compare as bit patterns, so a NaN matches only the same NaN
// and -0 does not match +0.
inline uint32_t LaneBits(float x) { return bits_of(x); }
inline int32_t LaneBits(int32_t x) { return x; }
inline int16_t LaneBits(int16_t x) { return x; }

template <typename T, int N>
void ExpectSame(const Lanes<T, N>& wide, const Lanes<T, N>& quads, const std::string& what) {
  for (int l = 0; l < N; ++l)
    ASSERT_EQ(LaneBits(wide.v[l]), LaneBits(quads.v[l])) << what << ", lane " << l;
}

}  // namespace simdtest
