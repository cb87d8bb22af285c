// The eight-lane 32-bit integer operations (zqsimd::Vec8I32) and their conversions against the
// NEON quad operations they are defined by: lane by lane, every input must give
// the bits of the quad operation applied to each half, including wrapping at the 32-bit
// limits, NaNs, signed zeros, infinities and the saturation bounds of the conversions.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "float_bits.h"
#include "lane_sweep.h"
#include "lanes.h"
#include "simd/wide.h"

namespace {

using simdtest::bits_of;
using simdtest::float_of;
using zqsimd::Vec8F32;
using zqsimd::Vec8I32;
using zqsimd::Vec8Mask;

using simdtest::Describe;
using simdtest::ExpectSame;
using simdtest::Store;
using simdtest::StoreQuads;

// Both vectors are stored to arrays and compared lane by lane; ASSERT_EQ returns at the first
// differing lane, so the message names only that lane and the operation text.
void ExpectSameLanes(uint16x8_t wide, uint16x8_t quads, const std::string& what) {
  uint16_t w[8], q[8];
  vst1q_u16(w, wide);
  vst1q_u16(q, quads);
  for (int l = 0; l < 8; ++l) ASSERT_EQ(w[l], q[l]) << what << ", lane " << l;
}

// Where integer lanes have edges: the 32-bit limits and their neighbours, the 16-bit bounds
// of the narrowings, products that wrap (46341^2 > 2^31), and random bits.
std::vector<int32_t> EdgeInts() {
  // The list is built to hit wrapping. hi + 1 in Add gives lo. 46341 * 46341 = 2147488281 exceeds
  // 2147483647, so Mul wraps. 32767/32768, -32768/-32769 and 65535/65536 straddle the 16-bit
  // bounds, so the low-bits narrowing turns 32768 into -32768.
  const int32_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  std::vector<int32_t> v = {0,      1,      -1,     2,      hi,     lo,     hi - 1,
                            lo + 1, 32767,  32768,  -32768, -32769, 65535,  65536,
                            -65535, 46341,  -46341, 19998,  19999,  -20000, 0x40000000};
  // The fixed seed gives the same 30 random values on every run, so a failing set can be
  // reproduced; the list then holds 21 + 30 = 51 values.
  std::mt19937 rng(17);
  for (int i = 0; i < 30; ++i) v.push_back(static_cast<int32_t>(rng()));
  return v;
}

// Where float-to-integer conversions have edges: NaNs, signed zeros and infinities, +-2^31
// and the floats beside it, the unsigned 16-bit bounds, fractions around 0, random bits.
std::vector<float> EdgeFloats() {
  const float inf = std::numeric_limits<float>::infinity();
  // 2147483520 is the largest float below 2^31, and -2147483904 is the float just below -2^31.
  // 4294967296 is 2^32, 0.99999994 is the largest float below 1, and float_of(1) is the smallest
  // subnormal; the three other float_of patterns are NaNs.
  std::vector<float> v = {0.0f,          -0.0f,          inf,           -inf,
                          float_of(0x7fc00000u), float_of(0xffc00001u), float_of(0x7f800001u),
                          2147483648.0f, -2147483648.0f, 2147483520.0f, -2147483904.0f,
                          4294967296.0f, 65535.0f,       65535.5f,      65536.0f,
                          -0.5f,         -1.0f,          0.99999994f,   1.5f,
                          -32768.5f,     float_of(0x00000001u), 19999.25f, 1234.5678f};
  // Random bit patterns land anywhere in the float range, occasionally on NaNs, infinities or
  // subnormals.
  std::mt19937 rng(19);
  for (int i = 0; i < 30; ++i) v.push_back(float_of(static_cast<uint32_t>(rng())));
  return v;
}

// Three integer operand vectors in both forms, for a sweep over the value list with several
// strides, so that each value meets many others in every lane position.
struct IntOperands {
  // A, B and C are the wide vectors, each loaded from eight values. al/ah, bl/bh and cl/ch are the
  // first and last four of those same values, and text lists all 24 for failure messages.
  Vec8I32 A, B, C;
  int32x4_t al, ah, bl, bh, cl, ch;
  std::string text;
};
template <typename F>
void ForIntOperandSets(F&& body) {
  simdtest::ForOperandTriples(
      EdgeInts(), {0u, 1u, 3u, 7u}, [&](const int32_t* a, const int32_t* b, const int32_t* c) {
        // Each pointer must reach eight readable values, since Load8I32 and the two vld1q_s32
        // loads (at p and p + 4) both read p[0..7]; building both forms from the same pointers
        // gives the wide and quad operations identical inputs.
        body(IntOperands{zqsimd::Load8I32(a), zqsimd::Load8I32(b), zqsimd::Load8I32(c),
                         vld1q_s32(a), vld1q_s32(a + 4), vld1q_s32(b), vld1q_s32(b + 4),
                         vld1q_s32(c), vld1q_s32(c + 4),
                         Describe(a, 8) + " | " + Describe(b, 8) + " | " + Describe(c, 8)});
      });
}

// Load is checked first, so a fault in loading shows up as "load" and not as a wrong arithmetic
// result. The :: before each intrinsic names the global function, so no zqsimd name brought in by
// the using-directive is chosen.
TEST(WideIntegerLanes, ArithmeticMatchesQuadsOnEveryHalf) {
  ForIntOperandSets([](const IntOperands& o) {
    using namespace zqsimd;
    ExpectSame(Store(o.A), StoreQuads(o.al, o.ah), "load " + o.text);
    ExpectSame(Store(Add(o.A, o.B)), StoreQuads(::vaddq_s32(o.al, o.bl), ::vaddq_s32(o.ah, o.bh)),
               "add " + o.text);
    ExpectSame(Store(Sub(o.A, o.B)), StoreQuads(::vsubq_s32(o.al, o.bl), ::vsubq_s32(o.ah, o.bh)),
               "sub " + o.text);
    ExpectSame(Store(Mul(o.A, o.B)), StoreQuads(::vmulq_s32(o.al, o.bl), ::vmulq_s32(o.ah, o.bh)),
               "mul " + o.text);
    // vmlaq_s32(a, b, c) computes a + b * c with wrapping, so MulAdd's first argument is the
    // addend; for example 0 + 46341 * 46341 must wrap to a negative value in both forms.
    ExpectSame(Store(MulAdd(o.A, o.B, o.C)),
               StoreQuads(::vmlaq_s32(o.al, o.bl, o.cl), ::vmlaq_s32(o.ah, o.bh, o.ch)),
               "mla " + o.text);
    ExpectSame(Store(Min(o.A, o.B)), StoreQuads(::vminq_s32(o.al, o.bl), ::vminq_s32(o.ah, o.bh)),
               "min " + o.text);
    ExpectSame(Store(Max(o.A, o.B)), StoreQuads(::vmaxq_s32(o.al, o.bl), ::vmaxq_s32(o.ah, o.bh)),
               "max " + o.text);
  });
}

// Masks are seen through the operations that read them: the select, the narrowing to 16 bits
// and the all-lanes test.
TEST(WideIntegerLanes, ComparesAndMasksMatchQuads) {
  ForIntOperandSets([](const IntOperands& o) {
    using namespace zqsimd;
    // These are unsigned views of the same bits for the unsigned compare. -1 reads as 0xFFFFFFFF
    // there, so LeUnsigned(-1, 0) must be false although -1 <= 0 as signed integers.
    const uint32x4_t u_al = vreinterpretq_u32_s32(o.al), u_ah = vreinterpretq_u32_s32(o.ah);
    const uint32x4_t u_bl = vreinterpretq_u32_s32(o.bl), u_bh = vreinterpretq_u32_s32(o.bh);
    // Each case pairs one wide mask with the quad masks built from the same inputs for the low and
    // high halves.
    struct Case {
      const char* name;
      Vec8Mask wide;
      uint32x4_t lo, hi;
    };
    // "ceq self" is all-ones in every lane for any input, so it is the one case where AllLanes
    // must be true every time; "and" checks that combining two masks keeps the lanes where both
    // compares hold.
    const Case cases[] = {
        {"ceq", Eq(o.A, o.B), ::vceqq_s32(o.al, o.bl), ::vceqq_s32(o.ah, o.bh)},
        {"ceq self", Eq(o.A, o.A), ::vceqq_s32(o.al, o.al), ::vceqq_s32(o.ah, o.ah)},
        {"cgt", Gt(o.A, o.B), ::vcgtq_s32(o.al, o.bl), ::vcgtq_s32(o.ah, o.bh)},
        {"cle unsigned", LeUnsigned(o.A, o.B), ::vcleq_u32(u_al, u_bl), ::vcleq_u32(u_ah, u_bh)},
        {"and", And(Gt(o.A, o.B), Gt(o.C, o.B)),
         ::vandq_u32(::vcgtq_s32(o.al, o.bl), ::vcgtq_s32(o.cl, o.bl)),
         ::vandq_u32(::vcgtq_s32(o.ah, o.bh), ::vcgtq_s32(o.ch, o.bh))}};
    for (const Case& c : cases) {
      const std::string what = std::string(c.name) + " " + o.text;
      // vbslq_s32(mask, b, c) takes b's bits where the mask is set and c's elsewhere, so Select
      // must return its second argument in true lanes.
      ExpectSame(Store(Select(c.wide, o.B, o.C)),
                 StoreQuads(::vbslq_s32(c.lo, o.bl, o.cl), ::vbslq_s32(c.hi, o.bh, o.ch)),
                 "select " + what);
      // vmovn_u32 keeps the low 16 bits of each lane, turning an all-ones lane into 0xFFFF and a
      // zero lane into 0, so MaskToU16 must give exactly that pattern.
      ExpectSameLanes(MaskToU16(c.wide), vcombine_u16(vmovn_u32(c.lo), vmovn_u32(c.hi)),
                      "narrow " + what);
      uint32_t lanes[8];
      vst1q_u32(lanes, c.lo);
      vst1q_u32(lanes + 4, c.hi);
      // The reference for AllLanes is true only when all eight 32-bit quad lanes are non-zero.
      bool all = true;
      for (uint32_t m : lanes) all = all && m != 0;
      ASSERT_EQ(AllLanes(c.wide), all) << "all lanes " << what;
    }
  });
}

TEST(WideIntegerLanes, ConversionsMatchQuads) {
  const std::vector<float> floats = EdgeFloats();
  for (size_t stride : {1u, 3u, 7u})
    for (size_t at = 0; at < floats.size(); ++at) {
      float a[8];
      simdtest::Pick(floats, at, stride, a);
      const Vec8F32 A = zqsimd::Load8F32(a);
      const float32x4_t al = vld1q_f32(a), ah = vld1q_f32(a + 4);
      std::string what;
      // Failure text lists bit patterns rather than float values, so NaN payloads and signs and -0
      // versus +0 can be told apart.
      for (float f : a) what += " " + std::to_string(bits_of(f));
      // vcvtq_s32_f32 rounds toward zero, saturates and maps NaN to 0. TruncToI32 must therefore
      // give INT_MAX for 2^31, INT_MIN for -2^31 and below, 1 for 1.5 and 0 for -0.5.
      ExpectSame(Store(zqsimd::TruncToI32(A)), StoreQuads(vcvtq_s32_f32(al), vcvtq_s32_f32(ah)),
                 "to s32" + what);
      // vqmovun_s32 clamps signed lanes to 0..65535 after truncation. So 65535.5 gives 65535,
      // 65536 gives 65535, and -32768.5 (truncated to -32768) gives 0.
      ExpectSameLanes(zqsimd::TruncSatToU16(A),
                      vcombine_u16(vqmovun_s32(vcvtq_s32_f32(al)), vqmovun_s32(vcvtq_s32_f32(ah))),
                      "to u16" + what);
      float w[8], q[8];
      zqsimd::Store(w, A);
      vst1q_f32(q, al);
      vst1q_f32(q + 4, ah);
      // Bits are compared instead of floats because NaN never equals NaN and -0 equals +0; a store
      // that rewrote a NaN or dropped a sign would pass a float compare.
      for (int l = 0; l < 8; ++l) ASSERT_EQ(bits_of(w[l]), bits_of(q[l])) << "store" << what;
    }

  ForIntOperandSets([](const IntOperands& o) {
    float w[8], q[8];
    // vcvtq_f32_s32 rounds to nearest, so hi = 2147483647 becomes 2147483648.0f; comparing bits
    // catches any other rounding.
    zqsimd::Store(w, zqsimd::ToF32(o.A));
    vst1q_f32(q, vcvtq_f32_s32(o.al));
    vst1q_f32(q + 4, vcvtq_f32_s32(o.ah));
    for (int l = 0; l < 8; ++l) ASSERT_EQ(bits_of(w[l]), bits_of(q[l])) << "to f32 " << o.text;
    // vmovn_s32 keeps the low 16 bits: 32768 gives -32768, 65536 gives 0 and -32769 gives 32767.
    // Both sides are reinterpreted as u16 because ExpectSameLanes takes unsigned lanes.
    ExpectSameLanes(vreinterpretq_u16_s16(zqsimd::LowBitsToI16(o.A)),
                    vreinterpretq_u16_s16(vcombine_s16(vmovn_s32(o.al), vmovn_s32(o.ah))),
                    "low s16 " + o.text);
  });

  // Zero extension from 16 bits, over every 16-bit value.
  for (int base = 0; base < 65536; base += 8) {
    uint16_t in[8];
    // 8192 vectors of eight consecutive values cover each of 0..65535 exactly once.
    for (int l = 0; l < 8; ++l) in[l] = static_cast<uint16_t>(base + l);
    const uint16x8_t v = vld1q_u16(in);
    // vmovl_u16 zero-extends, so 65535 must become 65535 and not -1; the reinterpretation to s32
    // lets it be compared with a Vec8I32.
    ExpectSame(Store(zqsimd::ZeroExtendToI32(v)),
               StoreQuads(vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(v))),
                          vreinterpretq_s32_u32(vmovl_u16(vget_high_u16(v)))),
               "from u16 " + std::to_string(base));
  }
}

TEST(WideIntegerLanes, InterleavedLoadsAndStoresMatchQuads) {
  std::vector<int32_t> values = EdgeInts();
  // The 51 edge values grow to 64, the last 13 being zeros, so that every window below has 16
  // values.
  values.resize(64);
  // The windows start at 0, 5, ..., 45 (ten windows, 45 + 16 = 61 <= 64), so the loads start at
  // offsets that are not multiples of the vector width.
  for (size_t at = 0; at + 16 <= values.size(); at += 5) {
    const int32_t* p = values.data() + at;
    Vec8I32 even, odd;
    zqsimd::LoadInterleaved2(p, even, odd);
    // vld2q_s32 reads eight values and splits them into even-indexed and odd-indexed lanes. The
    // second call covers p[8..15], so even lane 4 must hold p[8].
    const int32x4x2_t lo = vld2q_s32(p), hi = vld2q_s32(p + 8);
    ExpectSame(Store(even), StoreQuads(lo.val[0], hi.val[0]), "even at " + std::to_string(at));
    ExpectSame(Store(odd), StoreQuads(lo.val[1], hi.val[1]), "odd at " + std::to_string(at));

    int32_t wide[16], quads[16];
    // vst2q_s32 re-interleaves what vld2q_s32 split, so quads reproduces p[0..15], and the wide
    // store must produce the same sixteen values.
    zqsimd::StoreInterleaved2(wide, even, odd);
    vst2q_s32(quads, lo);
    vst2q_s32(quads + 8, hi);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(wide[i], quads[i]) << "store at " << at << ", " << i;
  }
}

}  // namespace
