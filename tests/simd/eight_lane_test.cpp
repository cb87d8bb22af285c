// The eight-lane float operations (zqsimd::Vec8F32) against the NEON quad operations they are
// defined by: lane by lane, every input must give the bits of the quad operation applied to each
// half, including NaNs, signed zeros, infinities, denormals and the saturation bounds of the
// conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "float_bits.h"
#include "lane_sweep.h"
#include "lanes.h"
#include "simd/table_lookup.h"

namespace {

using zqsimd::Vec8F32;

using simdtest::bits_of;
using simdtest::float_of;

using simdtest::Describe;
using simdtest::ExpectSame;
using simdtest::Store;
using simdtest::StoreQuads;

// Values where the operations have edges: NaNs with and without payload, signed zeros and
// infinities, denormals, the 16- and 32-bit saturation bounds and their neighbours, the
// reciprocal estimate's exponent limits, and ordinary values.
std::vector<float> EdgeValues() {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> v = {0.0f, -0.0f, inf, -inf, float_of(0x7fc00000u), float_of(0xffc00001u),
                          float_of(0x7f800001u), float_of(0x00000001u), float_of(0x807fffffu),
                          float_of(0x00800000u), 1.0f, -1.0f, 0.5f, -0.5f, 0.99999994f,
                          32767.0f, 32767.5f, 32768.0f, -32768.0f, -32768.5f, -32769.0f,
                          65535.0f, 2147483648.0f, -2147483648.0f, -2147483904.0f,
                          float_of(0x7e800000u), float_of(0x7e7fffffu), float_of(0xfe800000u),
                          3.4028235e38f, 1.1920929e-7f, 1.5707964f, -3.1415927f, 1234.5678f};
  std::mt19937 rng(11);
  for (int i = 0; i < 31; ++i) v.push_back(float_of(static_cast<uint32_t>(rng())));
  return v;
}

// Three operand vectors in both forms: eight lanes, and the two quads of their halves.
struct Operands {
  const float* raw;
  Vec8F32 A, B, C;
  float32x4_t al, ah, bl, bh, cl, ch;
  std::string text;  // the operands' bits, for failure messages
  Operands(const float* a, const float* b, const float* c)
      : raw(a),
        A(zqsimd::Load8F32(a)),
        B(zqsimd::Load8F32(b)),
        C(zqsimd::Load8F32(c)),
        al(vld1q_f32(a)),
        ah(vld1q_f32(a + 4)),
        bl(vld1q_f32(b)),
        bh(vld1q_f32(b + 4)),
        cl(vld1q_f32(c)),
        ch(vld1q_f32(c + 4)),
        text(Describe(a, 8) + " | " + Describe(b, 8) + " | " + Describe(c, 8)) {}
};

// Every operand combination used below.
template <typename F>
void ForOperandSets(F&& body) {
  simdtest::ForOperandTriples(EdgeValues(), {1u, 3u, 7u, 13u},
                              [&](const float* a, const float* b, const float* c) {
                                body(Operands(a, b, c));
                              });
}

TEST(EightLanes, ArithmeticMatchesQuadsOnEveryHalf) {
  ForOperandSets([](const Operands& o) {
    using namespace zqsimd;
    ExpectSame(Store(o.A), StoreQuads(o.al, o.ah), "load " + o.text);
    ExpectSame(Store(Add(o.A, o.B)),
                   StoreQuads(::vaddq_f32(o.al, o.bl), ::vaddq_f32(o.ah, o.bh)), "add " + o.text);
    ExpectSame(Store(Sub(o.A, o.B)),
                   StoreQuads(::vsubq_f32(o.al, o.bl), ::vsubq_f32(o.ah, o.bh)), "sub " + o.text);
    ExpectSame(Store(Mul(o.A, o.B)),
                   StoreQuads(::vmulq_f32(o.al, o.bl), ::vmulq_f32(o.ah, o.bh)), "mul " + o.text);
    ExpectSame(Store(FusedMulAdd(o.A, o.B, o.C)),
                   StoreQuads(::vfmaq_f32(o.al, o.bl, o.cl), ::vfmaq_f32(o.ah, o.bh, o.ch)),
                   "fma " + o.text);
    ExpectSame(Store(FusedMulSub(o.A, o.B, o.C)),
                   StoreQuads(::vfmsq_f32(o.al, o.bl, o.cl), ::vfmsq_f32(o.ah, o.bh, o.ch)),
                   "fms " + o.text);
    ExpectSame(Store(Abs(o.A)), StoreQuads(::vabsq_f32(o.al), ::vabsq_f32(o.ah)),
                   "abs " + o.text);
    ExpectSame(Store(Neg(o.A)), StoreQuads(::vnegq_f32(o.al), ::vnegq_f32(o.ah)),
                   "neg " + o.text);
    ExpectSame(Store(RecipEstimate(o.A)), StoreQuads(::vrecpeq_f32(o.al), ::vrecpeq_f32(o.ah)),
                   "recpe " + o.text);
  });
}

// The masks of the compares are seen through the select, the only operation that reads them.
TEST(EightLanes, CompareAndSelectMatchQuads) {
  ForOperandSets([](const Operands& o) {
    using namespace zqsimd;
    ExpectSame(Store(Select(Ge(o.A, o.B), o.C, o.A)),
                   StoreQuads(::vbslq_f32(::vcgeq_f32(o.al, o.bl), o.cl, o.al),
                              ::vbslq_f32(::vcgeq_f32(o.ah, o.bh), o.ch, o.ah)),
                   "cge " + o.text);
    ExpectSame(Store(Select(Lt(o.A, o.B), o.B, o.C)),
                   StoreQuads(::vbslq_f32(::vcltq_f32(o.al, o.bl), o.bl, o.cl),
                              ::vbslq_f32(::vcltq_f32(o.ah, o.bh), o.bh, o.ch)),
                   "clt " + o.text);
  });
}

TEST(EightLanes, ConversionsMatchQuads) {
  ForOperandSets([](const Operands& o) {
    // Float to 16 bits: truncation to 32 bits with saturation (NaN 0), then saturating
    // narrowing.
    const int16x8_t wide = zqsimd::TruncSatToI16(o.A);
    const int16x8_t quads =
        vcombine_s16(vqmovn_s32(vcvtq_s32_f32(o.al)), vqmovn_s32(vcvtq_s32_f32(o.ah)));
    int16_t w[8], q[8];
    vst1q_s16(w, wide);
    vst1q_s16(q, quads);
    for (int l = 0; l < 8; ++l) ASSERT_EQ(w[l], q[l]) << Describe(o.raw, 8) << ", lane " << l;
  });

  // 16 bits to float, over every 16-bit value.
  for (int base = -32768; base < 32768; base += 8) {
    int16_t in[8];
    for (int l = 0; l < 8; ++l) in[l] = static_cast<int16_t>(base + l);
    const int16x8_t v = vld1q_s16(in);
    ExpectSame(Store(zqsimd::ToF32(v)),
                   StoreQuads(vcvtq_f32_s32(vmovl_s16(vget_low_s16(v))),
                              vcvtq_f32_s32(vmovl_s16(vget_high_s16(v)))),
                   "s16 from " + std::to_string(base));
  }
}

TEST(EightLanes, BroadcastFillsEveryLane) {
  for (float x : EdgeValues()) {
    const auto got = Store(zqsimd::Splat8F32(x));
    for (int l = 0; l < 8; ++l) ASSERT_EQ(bits_of(got.v[l]), bits_of(x)) << "lane " << l;
  }
}

// Neighbouring table entries per lane, for positions across the whole table including its
// first and last pair, in every lane and in repeated and descending orders.
TEST(EightLanes, TablePairsReadEachLanesNeighbours) {
  std::vector<float> table(300);
  for (size_t i = 0; i < table.size(); ++i) table[i] = 0.25f * static_cast<float>(i) - 7.0f;
  const int last = static_cast<int>(table.size()) - 2;
  std::mt19937 rng(5);
  std::vector<std::vector<int16_t>> cases = {{0, 1, 2, 3, 4, 5, 6, 7},
                                             {int16_t(last), 0, int16_t(last), 0, 9, 9, 9, 9},
                                             {7, 6, 5, 4, 3, 2, 1, 0}};
  for (int n = 0; n < 200; ++n) {
    std::vector<int16_t> idx(8);
    for (auto& i : idx) i = static_cast<int16_t>(rng() % (last + 1));
    cases.push_back(idx);
  }
  for (const auto& idx : cases) {
    const zqsimd::TablePairs p = zqsimd::LoadTablePairs(table.data(), vld1q_s16(idx.data()));
    const auto lower = Store(p.lower), upper = Store(p.upper);
    for (int l = 0; l < 8; ++l) {
      ASSERT_EQ(lower.v[l], table[idx[l]]) << "lane " << l << " at " << idx[l];
      ASSERT_EQ(upper.v[l], table[idx[l] + 1]) << "lane " << l << " at " << idx[l];
    }
  }
}

}  // namespace
