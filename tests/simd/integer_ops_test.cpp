// Integer lane operations of the vector layer against their definitions in wide integer
// arithmetic, over the edge values of each lane type plus random lanes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "simd/neon.h"

namespace {

// Results of the definitions, reduced to the lane width (two's complement wrap-around).
int16_t wrap16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }
// clamp models the saturating operations; mask turns a predicate into -1 or 0, which the cast to
// the lane type in check_binary makes an all-ones or zero lane, the form the compares store.
int32_t wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
int64_t clamp(int64_t v, int64_t lo, int64_t hi) { return std::min(std::max(v, lo), hi); }
int64_t mask(bool c) { return c ? -1 : 0; }

// Lane values every binary operation is tried on: all pairs of the edges, then random pairs.
template <class E>
std::vector<E> edges();
// Edge values sit at and beside the saturation bounds and at magnitudes whose sums, doubled values
// or products cross the lane's range, e.g. 16384 + 16384 = 32768 overflows int16_t.
template <>
std::vector<int16_t> edges() {
  return {-32768, -32767, -16385, -16384, -1875, -2, -1, 0, 1, 2, 1023, 16383, 16384, 32766, 32767};
}
template <>
std::vector<uint16_t> edges() {
  return {0, 1, 2, 1023, 32766, 32767, 32768, 32769, 49152, 65534, 65535};
}
template <>
std::vector<int32_t> edges() {
  return {INT32_MIN, INT32_MIN + 1, -65536, -32769, -1, 0, 1, 32768, 65535, INT32_MAX - 1, INT32_MAX};
}
template <>
std::vector<uint32_t> edges() {
  return {0, 1, 2, 65535, 65536, 0x7fffffffu, 0x80000000u, 0xfffffffeu, 0xffffffffu};
}

// Appends to the two vectors in step: every ordered pair of edges, then 4096 random pairs cut to
// the lane width by the cast, then zero pairs until the count is a multiple of 8, so 8-lane and
// 4-lane loads both read whole vectors. For int16_t that is 225 + 4096 = 4321 pairs, padded to
// 4328. The fixed seed gives the same inputs on every run.
template <class E>
void pairs(std::vector<E>& a, std::vector<E>& b) {
  const std::vector<E> e = edges<E>();
  for (E x : e)
    for (E y : e) a.push_back(x), b.push_back(y);
  std::mt19937 rng(12345);
  for (int i = 0; i < 4096; ++i) {
    a.push_back(static_cast<E>(rng()));
    b.push_back(static_cast<E>(rng()));
  }
  while (a.size() % 8) a.push_back(0), b.push_back(0);
}

// Vector types and their loads and stores, per lane type.
template <class E>
struct Lanes;
// Each specialization gives the 128-bit vector type, its lane count n and its load and store;
// store_mask writes a compare's unsigned mask into an array of the lane type, reinterpreting it
// for signed lanes so one check loop serves both.
template <>
struct Lanes<int16_t> {
  using V = int16x8_t;
  static constexpr int n = 8;
  static V load(const int16_t* p) { return vld1q_s16(p); }
  static void store(int16_t* p, V v) { vst1q_s16(p, v); }
  static void store_mask(int16_t* p, uint16x8_t v) { vst1q_s16(p, vreinterpretq_s16_u16(v)); }
};
template <>
struct Lanes<uint16_t> {
  using V = uint16x8_t;
  static constexpr int n = 8;
  static V load(const uint16_t* p) { return vld1q_u16(p); }
  static void store(uint16_t* p, V v) { vst1q_u16(p, v); }
  static void store_mask(uint16_t* p, uint16x8_t v) { vst1q_u16(p, v); }
};
template <>
struct Lanes<int32_t> {
  using V = int32x4_t;
  static constexpr int n = 4;
  static V load(const int32_t* p) { return vld1q_s32(p); }
  static void store(int32_t* p, V v) { vst1q_s32(p, v); }
  static void store_mask(int32_t* p, uint32x4_t v) { vst1q_s32(p, vreinterpretq_s32_u32(v)); }
};
template <>
struct Lanes<uint32_t> {
  using V = uint32x4_t;
  static constexpr int n = 4;
  static V load(const uint32_t* p) { return vld1q_u32(p); }
  static void store(uint32_t* p, V v) { vst1q_u32(p, v); }
  static void store_mask(uint32_t* p, uint32x4_t v) { vst1q_u32(p, v); }
};

template <class E>
using VecOf = typename Lanes<E>::V;

// One operation: the vector form (its result stored as lanes of E) and its definition.
template <class E>
struct BinaryCase {
  const char* name;
  std::function<void(E*, VecOf<E>, VecOf<E>)> op;
  // ref computes in int64_t and check_binary casts its result to E, so unsigned references such as
  // a + b or a - b are reduced modulo 2^16 or 2^32 by that cast and need no wrap helper.
  std::function<int64_t(int64_t, int64_t)> ref;
};
template <class E>
struct UnaryCase {
  const char* name;
  std::function<void(E*, VecOf<E>)> op;
  std::function<int64_t(int64_t)> ref;
};

// Runs each case over all the pairs, n lanes at a time; out holds 8 elements, enough for either
// width. Lanes are widened to int64_t before the reference sees them, so unsigned values stay
// non-negative. Reporting stops after 5 failing lanes per operation, keeping the log short when an
// operation is wrong everywhere.
template <class E>
void check_binary(const std::vector<BinaryCase<E>>& cases) {
  using L = Lanes<E>;
  std::vector<E> a, b;
  pairs(a, b);
  for (const auto& c : cases) {
    int failures = 0;
    for (size_t i = 0; i < a.size() && failures < 5; i += L::n) {
      E out[8];
      c.op(out, L::load(&a[i]), L::load(&b[i]));
      for (int k = 0; k < L::n; ++k) {
        const E want = static_cast<E>(c.ref(a[i + k], b[i + k]));
        if (out[k] != want) {
          ++failures;
          ADD_FAILURE() << c.name << "(" << +a[i + k] << ", " << +b[i + k] << ") = " << +out[k]
                        << ", expected " << +want;
        }
      }
    }
  }
}

// Unary operations run over every value of a 16-bit lane, or the edges and random values
// of a 32-bit lane.
template <class E>
std::vector<E> unary_inputs() {
  // Every 16-bit value gives 65536 inputs, already a multiple of 8; for int16_t the cast wraps i
  // above 32767 to the negatives. The 32-bit list is padded with zeros to whole 4-lane vectors.
  std::vector<E> v;
  if (sizeof(E) == 2) {
    for (int i = 0; i < 65536; ++i) v.push_back(static_cast<E>(i));
  } else {
    v = edges<E>();
    std::mt19937 rng(99);
    for (int i = 0; i < 4096; ++i) v.push_back(static_cast<E>(rng()));
    while (v.size() % 4) v.push_back(0);
  }
  return v;
}

template <class E>
void check_unary(const std::vector<UnaryCase<E>>& cases) {
  using L = Lanes<E>;
  const std::vector<E> a = unary_inputs<E>();
  for (const auto& c : cases) {
    int failures = 0;
    for (size_t i = 0; i < a.size() && failures < 5; i += L::n) {
      E out[8];
      c.op(out, L::load(&a[i]));
      for (int k = 0; k < L::n; ++k) {
        const E want = static_cast<E>(c.ref(a[i + k]));
        if (out[k] != want) {
          ++failures;
          ADD_FAILURE() << c.name << "(" << +a[i + k] << ") = " << +out[k] << ", expected "
                        << +want;
        }
      }
    }
  }
}

// BIN stringizes the intrinsic's name for failure messages and uses a generic lambda so the
// operands take the vector type the intrinsic expects; inside ref_expr, a and b are the int64_t
// lane values.
#define BIN(T, expr_op, ref_expr) \
  {#expr_op, [](T* o, auto a, auto b) { Lanes<T>::store(o, expr_op(a, b)); }, \
   [](int64_t a, int64_t b) -> int64_t { return ref_expr; }}
// CMP stores the compare's mask through store_mask and expects mask(ref_expr), -1 or 0 per lane.
#define CMP(T, expr_op, ref_expr) \
  {#expr_op, [](T* o, auto a, auto b) { Lanes<T>::store_mask(o, expr_op(a, b)); }, \
   [](int64_t a, int64_t b) -> int64_t { return mask(ref_expr); }}
// UN takes a separate name because the same intrinsic appears with several shift counts; a is
// marked maybe_unused for references such as 0 that ignore it.
#define UN(T, name, call, ref_expr) \
  {name, [](T* o, auto a) { Lanes<T>::store(o, call); }, \
   []([[maybe_unused]] int64_t a) -> int64_t { return ref_expr; }}

TEST(IntegerLanes, SignedSixteenBit) {
  // Worked: the halving adds shift the exact int64 sum, so 32767 + 32767 = 65534 gives 32767
  // without overflow, and the shift floors, so -1 + 0 gives -1 for vhaddq_s16 and 0 for
  // vrhaddq_s16.
  check_binary<int16_t>({
      BIN(int16_t, vaddq_s16, wrap16(a + b)),
      BIN(int16_t, vsubq_s16, wrap16(a - b)),
      BIN(int16_t, vmulq_s16, wrap16(a * b)),
      BIN(int16_t, vqaddq_s16, clamp(a + b, -32768, 32767)),
      BIN(int16_t, vqsubq_s16, clamp(a - b, -32768, 32767)),
      BIN(int16_t, vhaddq_s16, (a + b) >> 1),
      BIN(int16_t, vrhaddq_s16, (a + b + 1) >> 1),
      BIN(int16_t, vmaxq_s16, std::max(a, b)),
      BIN(int16_t, vminq_s16, std::min(a, b)),
      BIN(int16_t, vandq_s16, a & b),
      BIN(int16_t, vorrq_s16, a | b),
      BIN(int16_t, veorq_s16, a ^ b),
      CMP(int16_t, vceqq_s16, a == b),
      CMP(int16_t, vcltq_s16, a < b),
      CMP(int16_t, vcleq_s16, a <= b),
      CMP(int16_t, vcgtq_s16, a > b),
      CMP(int16_t, vcgeq_s16, a >= b),
      {"vmlaq_s16(a, b, 3)", [](int16_t* o, int16x8_t a, int16x8_t b) {
         vst1q_s16(o, vmlaq_s16(a, b, vdupq_n_s16(3)));
       }, [](int64_t a, int64_t b) -> int64_t { return wrap16(a + b * 3); }},
      {"vmlsq_s16(a, b, -7)", [](int16_t* o, int16x8_t a, int16x8_t b) {
         // vmlsq_s16 computes a - b*c, and with c = -7 that is a + 7b, as the reference writes it.
         vst1q_s16(o, vmlsq_s16(a, b, vdupq_n_s16(-7)));
       }, [](int64_t a, int64_t b) -> int64_t { return wrap16(a + b * 7); }},
      // Bit select: mask 0x00ff takes the low byte of a and the high byte of b.
      {"vbslq_s16", [](int16_t* o, int16x8_t a, int16x8_t b) {
         vst1q_s16(o, vbslq_s16(vdupq_n_u16(0x00ff), a, b));
       }, [](int64_t a, int64_t b) -> int64_t { return wrap16((a & 0xff) | (b & 0xff00)); }},
  });
  // vabsq_s16 of -32768 wraps back to -32768 while vqabsq_s16 gives 32767; a right shift by the
  // full 16 bits leaves only the sign, 0 or -1; vrshrq_n_s16 by 16 gives 0 for every int16_t,
  // since a + 32768 stays in [0, 65535].
  check_unary<int16_t>({
      UN(int16_t, "vnegq_s16", vnegq_s16(a), wrap16(-a)),
      UN(int16_t, "vabsq_s16", vabsq_s16(a), wrap16(a < 0 ? -a : a)),
      UN(int16_t, "vqabsq_s16", vqabsq_s16(a), std::min<int64_t>(a < 0 ? -a : a, 32767)),
      UN(int16_t, "vmvnq_s16", vmvnq_s16(a), ~a),
      UN(int16_t, "vshrq_n_s16 1", vshrq_n_s16(a, 1), a >> 1),
      UN(int16_t, "vshrq_n_s16 15", vshrq_n_s16(a, 15), a >> 15),
      UN(int16_t, "vshrq_n_s16 16", vshrq_n_s16(a, 16), a >> 16),
      UN(int16_t, "vshlq_n_s16 0", vshlq_n_s16(a, 0), a),
      UN(int16_t, "vshlq_n_s16 3", vshlq_n_s16(a, 3), wrap16(a * 8)),
      UN(int16_t, "vshlq_n_s16 15", vshlq_n_s16(a, 15), wrap16(a * 32768)),
      // Rounding shifts round in a wide intermediate: 32767 >> 1 gives 16384.
      UN(int16_t, "vrshrq_n_s16 1", vrshrq_n_s16(a, 1), (a + 1) >> 1),
      UN(int16_t, "vrshrq_n_s16 4", vrshrq_n_s16(a, 4), (a + 8) >> 4),
      UN(int16_t, "vrshrq_n_s16 15", vrshrq_n_s16(a, 15), (a + 16384) >> 15),
      UN(int16_t, "vrshrq_n_s16 16", vrshrq_n_s16(a, 16), (a + 32768) >> 16),
  });
}

TEST(IntegerLanes, UnsignedSixteenBit) {
  // Subtractions and multiplies can leave [0, 65535] in the reference, which the cast in
  // check_binary wraps, while the saturating forms clamp: 1 - 2 gives 65535 for vsubq_u16 and 0
  // for vqsubq_u16.
  check_binary<uint16_t>({
      BIN(uint16_t, vaddq_u16, a + b),
      BIN(uint16_t, vsubq_u16, a - b),
      BIN(uint16_t, vmulq_u16, a * b),
      BIN(uint16_t, vqaddq_u16, clamp(a + b, 0, 65535)),
      BIN(uint16_t, vqsubq_u16, clamp(a - b, 0, 65535)),
      BIN(uint16_t, vhaddq_u16, (a + b) >> 1),
      BIN(uint16_t, vrhaddq_u16, (a + b + 1) >> 1),
      BIN(uint16_t, vmaxq_u16, std::max(a, b)),
      BIN(uint16_t, vminq_u16, std::min(a, b)),
      BIN(uint16_t, vandq_u16, a & b),
      BIN(uint16_t, vorrq_u16, a | b),
      BIN(uint16_t, veorq_u16, a ^ b),
      CMP(uint16_t, vceqq_u16, a == b),
      CMP(uint16_t, vcltq_u16, a < b),
      CMP(uint16_t, vcleq_u16, a <= b),
      CMP(uint16_t, vcgtq_u16, a > b),
      CMP(uint16_t, vcgeq_u16, a >= b),
      {"vmlaq_u16(a, b, 5)", [](uint16_t* o, uint16x8_t a, uint16x8_t b) {
         vst1q_u16(o, vmlaq_u16(a, b, vdupq_n_u16(5)));
       }, [](int64_t a, int64_t b) -> int64_t { return a + b * 5; }},
      {"vmlsq_u16(a, b, 5)", [](uint16_t* o, uint16x8_t a, uint16x8_t b) {
         vst1q_u16(o, vmlsq_u16(a, b, vdupq_n_u16(5)));
       }, [](int64_t a, int64_t b) -> int64_t { return a - b * 5; }},
      {"vbslq_u16", [](uint16_t* o, uint16x8_t a, uint16x8_t b) {
         // Mask 0xf00f takes the top and bottom four bits from a and the middle eight bits from b.
         vst1q_u16(o, vbslq_u16(vdupq_n_u16(0xf00f), a, b));
       }, [](int64_t a, int64_t b) -> int64_t { return (a & 0xf00f) | (b & 0x0ff0); }},
  });
  // Worked: vrshrq_n_u16 by 16 adds 32768 in the wide intermediate, so it gives 1 for every a of
  // 32768 or more and 0 below, while vshrq_n_u16 by 16 always gives 0.
  check_unary<uint16_t>({
      UN(uint16_t, "vmvnq_u16", vmvnq_u16(a), ~a),
      UN(uint16_t, "vshrq_n_u16 1", vshrq_n_u16(a, 1), a >> 1),
      UN(uint16_t, "vshrq_n_u16 16", vshrq_n_u16(a, 16), 0),
      UN(uint16_t, "vshlq_n_u16 15", vshlq_n_u16(a, 15), a << 15),
      UN(uint16_t, "vrshrq_n_u16 1", vrshrq_n_u16(a, 1), (a + 1) >> 1),
      UN(uint16_t, "vrshrq_n_u16 16", vrshrq_n_u16(a, 16), (a + 32768) >> 16),
  });
}

TEST(IntegerLanes, ThirtyTwoBit) {
  // The 32-bit multiply references go through uint64_t: a product of two uint32_t values can
  // exceed INT64_MAX, and the low 32 bits, all the lane keeps, are the same either way.
  check_binary<int32_t>({
      BIN(int32_t, vaddq_s32, wrap32(a + b)),
      BIN(int32_t, vsubq_s32, wrap32(a - b)),
      BIN(int32_t, vmulq_s32, wrap32(static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)))),
      BIN(int32_t, vmaxq_s32, std::max(a, b)),
      BIN(int32_t, vminq_s32, std::min(a, b)),
      BIN(int32_t, vandq_s32, a & b),
      BIN(int32_t, vorrq_s32, a | b),
      BIN(int32_t, veorq_s32, a ^ b),
      CMP(int32_t, vceqq_s32, a == b),
      CMP(int32_t, vcltq_s32, a < b),
      CMP(int32_t, vcleq_s32, a <= b),
      CMP(int32_t, vcgtq_s32, a > b),
      CMP(int32_t, vcgeq_s32, a >= b),
      {"vmlaq_s32(a, b, 3)", [](int32_t* o, int32x4_t a, int32x4_t b) {
         vst1q_s32(o, vmlaq_s32(a, b, vdupq_n_s32(3)));
       }, [](int64_t a, int64_t b) -> int64_t { return wrap32(a + b * 3); }},
      {"vbslq_s32", [](int32_t* o, int32x4_t a, int32x4_t b) {
         // ~int64_t{0xffff} keeps every bit of b above the low 16, including the sign extension
         // that wrap32 then drops.
         vst1q_s32(o, vbslq_s32(vdupq_n_u32(0x0000ffffu), a, b));
       }, [](int64_t a, int64_t b) -> int64_t { return wrap32((a & 0xffff) | (b & ~int64_t{0xffff})); }},
  });
  check_binary<uint32_t>({
      BIN(uint32_t, vaddq_u32, a + b),
      BIN(uint32_t, vsubq_u32, a - b),
      BIN(uint32_t, vmulq_u32, static_cast<uint32_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b))),
      BIN(uint32_t, vmaxq_u32, std::max(a, b)),
      BIN(uint32_t, vminq_u32, std::min(a, b)),
      BIN(uint32_t, vandq_u32, a & b),
      BIN(uint32_t, vorrq_u32, a | b),
      BIN(uint32_t, veorq_u32, a ^ b),
      CMP(uint32_t, vceqq_u32, a == b),
      CMP(uint32_t, vcltq_u32, a < b),
      CMP(uint32_t, vcleq_u32, a <= b),
      CMP(uint32_t, vcgtq_u32, a > b),
      CMP(uint32_t, vcgeq_u32, a >= b),
      {"vbslq_u32", [](uint32_t* o, uint32x4_t a, uint32x4_t b) {
         // Mask 0xff0000ff takes a's top and bottom bytes and b's middle two bytes.
         vst1q_u32(o, vbslq_u32(vdupq_n_u32(0xff0000ffu), a, b));
       }, [](int64_t a, int64_t b) -> int64_t { return (a & 0xff0000ff) | (b & 0x00ffff00); }},
  });
  // The int64 reference a >> 32 is 0 or -1, matching a signed shift by the full lane width;
  // vshlq_n_s32 by 31 keeps only bit 0, moved to the sign bit.
  check_unary<int32_t>({
      UN(int32_t, "vnegq_s32", vnegq_s32(a), wrap32(-a)),
      UN(int32_t, "vabsq_s32", vabsq_s32(a), wrap32(a < 0 ? -a : a)),
      UN(int32_t, "vshrq_n_s32 1", vshrq_n_s32(a, 1), a >> 1),
      UN(int32_t, "vshrq_n_s32 32", vshrq_n_s32(a, 32), a >> 32),
      UN(int32_t, "vshlq_n_s32 31", vshlq_n_s32(a, 31), wrap32(a * (int64_t{1} << 31))),
  });
  // a << 16 cannot overflow int64_t for a below 2^32, and the cast keeps the low 32 bits.
  check_unary<uint32_t>({
      UN(uint32_t, "vshrq_n_u32 5", vshrq_n_u32(a, 5), a >> 5),
      UN(uint32_t, "vshrq_n_u32 32", vshrq_n_u32(a, 32), 0),
      UN(uint32_t, "vshlq_n_u32 16", vshlq_n_u32(a, 16), static_cast<uint32_t>(a << 16)),
  });
}

#undef BIN
#undef CMP
#undef UN

// The 64-bit forms work on four 16-bit lanes and wrap like the 128-bit ones: 32767 + 1 gives
// -32768, -32768 + (-1) gives 32767, and unsigned 65535 + 1 gives 0.
TEST(IntegerLanes, SixtyFourBitForms) {
  const int16_t a[4] = {32767, -32768, -1, 100};
  const int16_t b[4] = {1, -1, 1, -300};
  int16_t sum[4], diff[4];
  vst1_s16(sum, vadd_s16(vld1_s16(a), vld1_s16(b)));
  vst1_s16(diff, vsub_s16(vld1_s16(a), vld1_s16(b)));
  const int16_t want_sum[4] = {-32768, 32767, 0, -200};
  const int16_t want_diff[4] = {32766, -32767, -2, 400};
  const uint16_t ua[4] = {65535, 1, 2, 3}, ub[4] = {1, 65535, 7, 0};
  uint16_t usum[4];
  vst1_u16(usum, vadd_u16(vld1_u16(ua), vld1_u16(ub)));
  const uint16_t want_usum[4] = {0, 0, 9, 3};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(sum[k], want_sum[k]);
    EXPECT_EQ(diff[k], want_diff[k]);
    EXPECT_EQ(usum[k], want_usum[k]);
  }
}

}  // namespace
