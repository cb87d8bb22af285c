// The sixteen-lane 16-bit types (zqsimd::Vec16I16 / Vec16U16) against the NEON quad operations
// they are defined by, on both halves over edge and random lanes; the layer's lane
// helpers beyond the NEON names (table look-up of 16-bit entries, the any-lane test, the
// amplitude compare, the normal-range estimate, minimum, maximum and sign flip of numbers);
// and the frame-wide correction built on them, which must give the bits of the exported
// per-chunk correction for every distance and every range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "depth/dual/dual_kernels.h"
#include "depth/vector_math.h"
#include "float_bits.h"
#include "lanes.h"
#include "simd/table_lookup.h"
#include "zqapi/calibration_types.h"
#include "zqapi/depth_kernels.h"

namespace {

using simdtest::bits_of;
using simdtest::float_of;

void StoreF(zqsimd::Vec8F32 a, float* out) { zqsimd::Store(out, a); }

zqsimd::Vec8F32 LoadF(const float* in) { return zqsimd::Load8F32(in); }

using simdtest::ExpectSame;
using simdtest::Store;
using simdtest::StoreQuads;
using zqsimd::Vec16I16;
using zqsimd::Vec16U16;

Vec16I16 Wide(const int16_t* p) { return zqsimd::Combine(vld1q_s16(p), vld1q_s16(p + 8)); }
Vec16U16 WideU(const int16_t* p) { return zqsimd::AsUnsigned(Wide(p)); }

// Operand vectors: every pair of the edge values (saturation bounds, the 1023 limit, sign
// changes), then random lanes.
std::vector<int16_t> EdgeLanes(bool second) {
  const int16_t edges[] = {-32768, -32767, -1024, -2, -1, 0, 1, 2, 1022, 1023, 1024, 16384,
                           32766, 32767};
  std::vector<int16_t> v;
  for (int16_t a : edges)
    for (int16_t b : edges) v.push_back(second ? b : a);
  std::mt19937 rng(second ? 21 : 20);
  for (int i = 0; i < 16 * 64; ++i) v.push_back(static_cast<int16_t>(rng()));
  v.resize(v.size() / 16 * 16);
  return v;
}

TEST(SixteenLanes, BinaryOpsMatchQuadsOnBothHalves) {
  const std::vector<int16_t> a = EdgeLanes(false), b = EdgeLanes(true);
  for (size_t i = 0; i < a.size(); i += 16) {
    const int16_t* pa = &a[i];
    const int16_t* pb = &b[i];
    const int16x8_t al = vld1q_s16(pa), ah = vld1q_s16(pa + 8);
    const int16x8_t bl = vld1q_s16(pb), bh = vld1q_s16(pb + 8);
    const uint16x8_t ul = vreinterpretq_u16_s16(al), uh = vreinterpretq_u16_s16(ah);
    const uint16x8_t vl = vreinterpretq_u16_s16(bl), vh = vreinterpretq_u16_s16(bh);
    using namespace zqsimd;
    ExpectSame(Store(Add(Wide(pa), Wide(pb))),
               StoreQuads(::vaddq_s16(al, bl), ::vaddq_s16(ah, bh)), "vaddq_s16");
    ExpectSame(Store(Sub(Wide(pa), Wide(pb))),
               StoreQuads(::vsubq_s16(al, bl), ::vsubq_s16(ah, bh)), "vsubq_s16");
    ExpectSame(Store(Sub(WideU(pa), WideU(pb))),
               StoreQuads(::vsubq_u16(ul, vl), ::vsubq_u16(uh, vh)), "vsubq_u16");
    ExpectSame(Store(Max(Wide(pa), Wide(pb))),
               StoreQuads(::vmaxq_s16(al, bl), ::vmaxq_s16(ah, bh)), "vmaxq_s16");
    ExpectSame(Store(Lt(Wide(pa), Wide(pb))),
               StoreQuads(::vcltq_s16(al, bl), ::vcltq_s16(ah, bh)), "vcltq_s16");
    ExpectSame(Store(And(WideU(pa), WideU(pb))),
               StoreQuads(::vandq_u16(ul, vl), ::vandq_u16(uh, vh)), "vandq_u16");
    ExpectSame(Store(Gt(WideU(pa), WideU(pb))),
               StoreQuads(::vcgtq_u16(ul, vl), ::vcgtq_u16(uh, vh)), "vcgtq_u16");
    ExpectSame(Store(And(Wide(pa), Wide(pb))),
               StoreQuads(::vandq_s16(al, bl), ::vandq_s16(ah, bh)), "vandq_s16");
    ExpectSame(Store(Mul(Wide(pa), Wide(pb))),
               StoreQuads(::vmulq_s16(al, bl), ::vmulq_s16(ah, bh)), "vmulq_s16");
    ExpectSame(Store(Mul(WideU(pa), WideU(pb))),
               StoreQuads(::vmulq_u16(ul, vl), ::vmulq_u16(uh, vh)), "vmulq_u16");
    ExpectSame(Store(Gt(Wide(pa), Wide(pb))),
               StoreQuads(::vcgtq_s16(al, bl), ::vcgtq_s16(ah, bh)), "vcgtq_s16");
    ExpectSame(Store(Ge(Wide(pa), Wide(pb))),
               StoreQuads(::vcgeq_s16(al, bl), ::vcgeq_s16(ah, bh)), "vcgeq_s16");
    ExpectSame(Store(Le(Wide(pa), Wide(pb))),
               StoreQuads(::vcleq_s16(al, bl), ::vcleq_s16(ah, bh)), "vcleq_s16");
    ExpectSame(Store(Abs(Wide(pa))), StoreQuads(::vabsq_s16(al), ::vabsq_s16(ah)), "vabsq_s16");
    // The third operand: the first one's lanes in reverse order.
    int16_t c[16];
    for (int l = 0; l < 16; ++l) c[l] = pa[15 - l];
    const int16x8_t cl = vld1q_s16(c), ch = vld1q_s16(c + 8);
    ExpectSame(Store(MulAdd(Wide(pa), Wide(pb), Wide(c))),
               StoreQuads(::vmlaq_s16(al, bl, cl), ::vmlaq_s16(ah, bh, ch)), "vmlaq_s16");
    ExpectSame(Store(MulSub(Wide(pa), Wide(pb), Wide(c))),
               StoreQuads(::vmlsq_s16(al, bl, cl), ::vmlsq_s16(ah, bh, ch)), "vmlsq_s16");
    ExpectSame(Store(MulAdd(WideU(pa), WideU(pb), WideU(c))),
               StoreQuads(::vmlaq_u16(ul, vl, vreinterpretq_u16_s16(cl)),
                          ::vmlaq_u16(uh, vh, vreinterpretq_u16_s16(ch))),
               "vmlaq_u16");
    ExpectSame(Store(Load16I16(pa)), StoreQuads(al, ah), "Load16I16");
    ExpectSame(Store(Load16U16(reinterpret_cast<const uint16_t*>(pa))), StoreQuads(ul, uh),
               "Load16U16");
    ExpectSame(Store(RoundingHalf(Wide(pa))),
               StoreQuads(vrshrq_n_s16(al, 1), vrshrq_n_s16(ah, 1)), "rounding half");
    ExpectSame(Store(AsSigned(AsUnsigned(Wide(pa)))), StoreQuads(al, ah), "reinterpretation");
    ExpectSame(StoreQuads(LowHalf(Wide(pa)), HighHalf(Wide(pa))), StoreQuads(al, ah), "halves");
  }
}

TEST(SixteenLanes, BroadcastFillsEveryLane) {
  for (int v : {-32768, -1, 0, 1023, 32767}) {
    const int16_t x = static_cast<int16_t>(v);
    ExpectSame(Store(zqsimd::Splat16I16(x)), StoreQuads(vdupq_n_s16(x), vdupq_n_s16(x)),
               "Splat16I16");
    const uint16_t u = static_cast<uint16_t>(x);
    ExpectSame(Store(zqsimd::Splat16U16(u)), StoreQuads(vdupq_n_u16(u), vdupq_n_u16(u)),
               "Splat16U16");
  }
}

// The de-interleaving load and the interleaving store against vld2q_u16 and vst2q_s16 on the
// two halves of 32 elements.
TEST(SixteenLanes, InterleavedLoadAndStoreMatchQuads) {
  const std::vector<int16_t> a = EdgeLanes(false);
  for (size_t i = 0; i + 32 <= a.size(); i += 32) {
    const uint16_t* p = reinterpret_cast<const uint16_t*>(&a[i]);
    Vec16U16 even, odd;
    zqsimd::LoadInterleaved2(p, even, odd);
    const uint16x8x2_t lo = vld2q_u16(p), hi = vld2q_u16(p + 16);
    ExpectSame(Store(even), StoreQuads(lo.val[0], hi.val[0]), "ld2 even");
    ExpectSame(Store(odd), StoreQuads(lo.val[1], hi.val[1]), "ld2 odd");

    int16_t got[32], want[32];
    zqsimd::StoreInterleaved2(got, Wide(&a[i]), Wide(&a[i + 16]));
    vst2q_s16(want, int16x8x2_t{{vld1q_s16(&a[i]), vld1q_s16(&a[i + 16])}});
    vst2q_s16(want + 16, int16x8x2_t{{vld1q_s16(&a[i + 8]), vld1q_s16(&a[i + 24])}});
    for (int l = 0; l < 32; ++l) ASSERT_EQ(got[l], want[l]) << "st2 element " << l;
  }
}

TEST(LaneHelpers, LookupReadsEachLanesEntry) {
  std::vector<int16_t> table(40000);
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<int16_t>(i * 7919u);
  const uint16_t cases[][8] = {{0, 1, 2, 3, 4, 5, 6, 7},
                               {39999, 0, 39999, 12345, 32767, 32767, 1, 0},
                               {7, 7, 7, 7, 7, 7, 7, 7}};
  for (const auto& at : cases) {
    const auto got = Store(zqsimd::LookupI16(table.data(), vld1q_u16(at)));
    for (int l = 0; l < 8; ++l)
      EXPECT_EQ(got.v[l], table[at[l]]) << "lane " << l;
  }
}

TEST(LaneHelpers, AnyLaneSeesEveryBitOfEveryLane) {
  EXPECT_FALSE(zqsimd::AnyLane(vdupq_n_u16(0)));
  for (int l = 0; l < 8; ++l) {
    for (int bit : {0, 7, 8, 15}) {
      uint16_t lanes[8] = {};
      lanes[l] = static_cast<uint16_t>(1u << bit);
      EXPECT_TRUE(zqsimd::AnyLane(vld1q_u16(lanes))) << "lane " << l << " bit " << bit;
    }
  }
  EXPECT_FALSE(zqsimd::AnyLane(zqsimd::Splat16U16(0)));
  for (int l = 0; l < 16; ++l) {
    for (int bit : {0, 7, 8, 15}) {
      int16_t lanes[16] = {};
      lanes[l] = static_cast<int16_t>(1u << bit);
      EXPECT_TRUE(zqsimd::AnyLane(WideU(lanes))) << "lane " << l << " bit " << bit;
    }
  }
}

// The amplitude test of eight interleaved pairs against the exact 64-bit sum, at the
// thresholds where it turns: 0, 1, the largest sum 2^31 (all four factors -32768) and above.
TEST(LaneHelpers, PairSquaresCompareTheExactSum) {
  std::mt19937 rng(3);
  std::vector<int16_t> iq = {-32768, -32768, -32768, 32767, 32767, 32767, 0,     0,
                             1,      0,      0,     -1,    -23170, 23170, 300, -400};
  for (int i = 0; i < 16 * 200; ++i) {
    const int shift = static_cast<int>(rng() % 16);
    iq.push_back(static_cast<int16_t>(static_cast<int32_t>(rng()) >> (16 + shift)));
  }
  const uint32_t thresholds[] = {0u, 1u, 2u, 250000u, 1073676289u, 2147352578u, 2147483647u,
                                 2147483648u, 2147483649u, 0xffffffffu};
  for (uint32_t threshold : thresholds) {
    for (size_t i = 0; i < iq.size(); i += 16) {
      uint16_t got[8];
      vst1q_u16(got, zqsimd::PairSquaresAtLeast(&iq[i], vdupq_n_u32(threshold)));
      for (int l = 0; l < 8; ++l) {
        const int64_t g1 = iq[i + 2 * l], g2 = iq[i + 2 * l + 1];
        const bool reaches = g1 * g1 + g2 * g2 >= int64_t(threshold);
        ASSERT_EQ(got[l], reaches ? 0xffff : 0) << g1 << ", " << g2 << " against " << threshold;
      }
    }
  }
}

// The normal-range estimate against vrecpeq_f32 on each quad: every fraction at the smallest
// and largest exponents it serves and a band in between, both signs, and every sum
// max(|x|, |y|) + eps the arctangent of 16-bit integers forms.
TEST(LaneHelpers, NormalEstimateMatchesTheEstimateOnNormalInputs) {
  std::vector<float> in;
  for (uint32_t exponent : {1u, 2u, 100u, 126u, 127u, 128u, 150u, 251u, 252u})
    for (uint32_t fraction = 0; fraction < (1u << 23); fraction += 0x7fffu)
      for (uint32_t sign : {0u, 0x80000000u})
        in.push_back(float_of(sign | exponent << 23 | fraction | (fraction >> 11)));
  for (int den = 0; den <= 65536; ++den) in.push_back(static_cast<float>(den) + 1.1920929e-7f);
  while (in.size() % 8) in.push_back(1.0f);
  for (size_t i = 0; i < in.size(); i += 8) {
    float got[8], want[8];
    StoreF(zqsimd::RecipEstimateOfNormal(LoadF(&in[i])), got);
    vst1q_f32(want, vrecpeq_f32(vld1q_f32(&in[i])));
    vst1q_f32(want + 4, vrecpeq_f32(vld1q_f32(&in[i + 4])));
    for (int l = 0; l < 8; ++l)
      ASSERT_EQ(bits_of(got[l]), bits_of(want[l]))
          << "input " << simdtest::hex(bits_of(in[i + l]));
  }
}

// Minimum and maximum of numbers (no NaN, no denormal, no zeros of opposite signs) against
// vminq_f32 and vmaxq_f32; the sign flip against vnegq_f32 where the sign bit of s is set, on
// any bits.
TEST(LaneHelpers, MinMaxOfNumbersAndSignFlipMatchTheQuadOps) {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> a = {0.0f, 1.0f, -1.0f, 32768.0f, inf, -inf, 1.1920929e-7f, -3.5f},
                     b = {0.0f, 2.0f, -2.0f, 32767.0f, 5.0f, -inf, 1.0f, -3.5f};
  std::mt19937 rng(9);
  for (int i = 0; i < 8000; ++i) {
    const float x = float_of(static_cast<uint32_t>(rng()));
    const float y = float_of(static_cast<uint32_t>(rng()));
    if (!std::isnormal(x) || !std::isnormal(y)) continue;
    a.push_back(x);
    b.push_back(y);
  }
  a.resize(a.size() / 8 * 8);
  b.resize(a.size());
  for (size_t i = 0; i < a.size(); i += 8) {
    float mn[8], mx[8], fl[8], want[8];
    StoreF(zqsimd::MinOfNumbers(LoadF(&a[i]), LoadF(&b[i])), mn);
    StoreF(zqsimd::MaxOfNumbers(LoadF(&a[i]), LoadF(&b[i])), mx);
    StoreF(zqsimd::FlipSign(LoadF(&a[i]), LoadF(&b[i])), fl);
    for (int l = 0; l < 8; ++l) {
      const float32x4_t qa = vdupq_n_f32(a[i + l]), qb = vdupq_n_f32(b[i + l]);
      vst1q_f32(want, vminq_f32(qa, qb));
      ASSERT_EQ(bits_of(mn[l]), bits_of(want[0])) << a[i + l] << " " << b[i + l];
      vst1q_f32(want, vmaxq_f32(qa, qb));
      ASSERT_EQ(bits_of(mx[l]), bits_of(want[0])) << a[i + l] << " " << b[i + l];
      vst1q_f32(want, std::signbit(b[i + l]) ? vnegq_f32(qa) : qa);
      ASSERT_EQ(bits_of(fl[l]), bits_of(want[0])) << a[i + l] << " " << b[i + l];
    }
  }
}

// The integer-argument arctangent against the general one: both zero, the 16-bit extremes and
// their differences, equal magnitudes, and random pairs.
TEST(LaneHelpers, IntegerArctangentMatchesTheGeneralOne) {
  std::vector<float> ys, xs;
  const int edges[] = {0, 1, -1, 2, 255, 256, 257, 32767, -32768, 65535, -65535, 65536, -65536};
  for (int y : edges)
    for (int x : edges) {
      ys.push_back(static_cast<float>(y));
      xs.push_back(static_cast<float>(x));
    }
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> value(-65536, 65536);
  while (ys.size() < 200000 || ys.size() % 8) {
    ys.push_back(static_cast<float>(value(rng) >> (rng() % 17)));
    xs.push_back(static_cast<float>(value(rng) >> (rng() % 17)));
  }
  for (size_t i = 0; i < ys.size(); i += 8) {
    float got[8], want[8];
    StoreF(zqapi::detail::Atan2OfIntegers(LoadF(&ys[i]), LoadF(&xs[i])), got);
    StoreF(zqapi::detail::Atan2(LoadF(&ys[i]), LoadF(&xs[i])), want);
    for (int l = 0; l < 8; ++l)
      ASSERT_EQ(bits_of(got[l]), bits_of(want[l]))
          << "atan2(" << ys[i + l] << ", " << xs[i + l] << ")";
  }
}

// The conversion without fix-ups against the full one on its domain: numbers strictly between
// -2^31 and 2^31, the narrowing's saturation bounds and their neighbours among them.
TEST(LaneHelpers, InRangeConversionMatchesTheFullOneOnItsDomain) {
  std::vector<float> in = {0.0f, -0.0f, 0.99f, -0.99f, 32767.0f, 32767.9f, 32768.0f, -32768.0f,
                           -32768.9f, -32769.0f, 65535.0f, -65536.0f, 2147483520.0f,
                           -2147483520.0f, 1e-30f, -1e-30f};
  std::mt19937 rng(8);
  while (in.size() < 8000) {
    const float v = float_of(static_cast<uint32_t>(rng()));
    if (std::fabs(v) < 2147483648.0f) in.push_back(v);
  }
  for (size_t i = 0; i < in.size(); i += 8) {
    int16_t got[8], want[8];
    vst1q_s16(got, zqsimd::TruncSatToI16InRange(LoadF(&in[i])));
    vst1q_s16(want, zqsimd::TruncSatToI16(LoadF(&in[i])));
    for (int l = 0; l < 8; ++l) ASSERT_EQ(got[l], want[l]) << in[i + l];
  }
}

// The sixteen-lane conversion of two float groups against the quad conversion (vcvtq_s32_f32,
// vqmovn_s32) of each quad: NaN, infinities, the 32-bit and 16-bit bounds and random bits; the
// in-range form against it on its domain.
TEST(SixteenLanes, PairConversionMatchesQuadsOnEveryQuad) {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> in = {std::nanf(""), -std::nanf(""), inf, -inf, 2147483648.0f,
                           -2147483648.0f, 2147483520.0f, -2147483520.0f, 32767.9f, 32768.0f,
                           -32768.9f, -32769.0f, 0.0f, -0.0f, 0.99f, -0.99f};
  std::mt19937 rng(10);
  while (in.size() < 8000) in.push_back(float_of(static_cast<uint32_t>(rng())));
  for (size_t i = 0; i < in.size(); i += 16) {
    int16_t want[16];
    for (int q = 0; q < 4; ++q)
      vst1_s16(want + 4 * q, vqmovn_s32(vcvtq_s32_f32(vld1q_f32(&in[i + 4 * q]))));
    const auto wantLanes = StoreQuads(vld1q_s16(want), vld1q_s16(want + 8));
    ExpectSame(Store(zqsimd::TruncSatToI16(LoadF(&in[i]), LoadF(&in[i + 8]))), wantLanes,
               "TruncSatToI16");
    // The same lanes brought into the in-range form's domain, against the full form.
    float inside[16];
    for (int l = 0; l < 16; ++l) {
      const float v = std::fmod(in[i + l], 2147483520.0f);
      inside[l] = std::isnan(v) ? 0.0f : v;
    }
    ExpectSame(Store(zqsimd::TruncSatToI16InRange(LoadF(inside), LoadF(inside + 8))),
               Store(zqsimd::TruncSatToI16(LoadF(inside), LoadF(inside + 8))),
               "TruncSatToI16InRange");
  }
}

// Phase distances with the modest-scale conversion give the full conversion's bits up to the
// largest modest scale.
TEST(LaneHelpers, ModestScalePhaseDistanceMatchesTheFullOne) {
  std::mt19937 rng(6);
  for (float k : {1e8f, -1e8f, 99999.0f, 298.4f, -0.5f, 0.0f}) {
    ASSERT_TRUE(zqapi::dual::IsModestPhaseScale(k));
    for (int i = 0; i < 2000; ++i) {
      int16_t y[8], x[8];
      for (int l = 0; l < 8; ++l) {
        y[l] = static_cast<int16_t>(rng());
        x[l] = static_cast<int16_t>(rng() >> (rng() % 16));
      }
      int16_t got[8], want[8];
      vst1q_s16(got, zqapi::dual::PhaseDistance<true>(vld1q_s16(y), vld1q_s16(x), k));
      vst1q_s16(want, zqapi::dual::PhaseDistance<false>(vld1q_s16(y), vld1q_s16(x), k));
      for (int l = 0; l < 8; ++l)
        ASSERT_EQ(got[l], want[l]) << y[l] << ", " << x[l] << ", " << k;
    }
  }
  for (float k : {1.0001e8f, -3e9f, std::numeric_limits<float>::infinity(),
                  std::numeric_limits<float>::quiet_NaN()})
    EXPECT_FALSE(zqapi::dual::IsModestPhaseScale(k)) << k;
}

// The combines convert period counts without fix-ups only for modest factors (|f| <= 1e4).
// Beyond that every count saturates or, for NaN, is 0: a factor of 1e5 must give what an
// infinite one gives, and NaN what 0 gives.
TEST(LaneHelpers, CombinePeriodCountsSaturateBeyondModestFactors) {
  constexpr int kCount = 160;
  std::mt19937 rng(12);
  std::vector<int16_t> distA(kCount), distB(kCount), iq(2 * kCount, 100);
  std::vector<uint16_t> one(kCount, 1), zero(kCount, 0);
  std::vector<float> ray(kCount, 1.0f);
  for (int i = 0; i < kCount; ++i) {
    distA[i] = static_cast<int16_t>(rng() % 3000);
    distB[i] = static_cast<int16_t>(rng() % 3000);
  }
  distB[0] = distA[0];
  const auto run = [&](float inv) {
    std::vector<uint16_t> depth(kCount);
    zqapi::neon_half_double_dist2depth_80_old(depth.data(), distA.data(), distB.data(),
                                              one.data(), one.data(), zero.data(), zero.data(),
                                              iq.data(), iq.data(), ray.data(), 5.0f, 4.0f, inv,
                                              inv, 1875, 1500, 7500, 0, 0, kCount, 1.0f, 1.0f);
    return depth;
  };
  EXPECT_EQ(run(1e5f), run(std::numeric_limits<float>::infinity()));
  EXPECT_EQ(run(-1e5f), run(-std::numeric_limits<float>::infinity()));
  EXPECT_EQ(run(std::numeric_limits<float>::quiet_NaN()), run(0.0f));
}

// The frame-wide correction against neon_half_double_dist for every 16-bit distance, on
// ranges that get a table and ranges that do not, with a rough wiggling table and random
// fixed pattern.
TEST(FrameCorrection, MatchesTheChunkCorrectionForEveryDistance) {
  constexpr int kCount = 65536;
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> wiggle(-400.0f, 400.0f);
  std::vector<float> tableA(zqapi::kCorrectionTableSize), tableB(zqapi::kCorrectionTableSize);
  for (float& t : tableA) t = wiggle(rng);
  for (float& t : tableB) t = wiggle(rng);
  std::vector<int16_t> dist(kCount), fppnA(kCount), fppnB(kCount);
  std::uniform_int_distribution<int> pattern(-300, 300);
  for (int i = 0; i < kCount; ++i) {
    dist[i] = static_cast<int16_t>(static_cast<uint16_t>(i));
    fppnA[i] = static_cast<int16_t>(pattern(rng));
    fppnB[i] = static_cast<int16_t>(pattern(rng));
  }
  struct Case {
    int rangeA, rangeB;
    float invDivisorA, invDivisorB, indexScaleA, indexScaleB;
  };
  const Case cases[] = {
      {1875, 1500, 1.0f, 1.0f, 1.0f, 1.0f},
      {7500, 3750, 0.5f, 0.25f, 2.5f, 0.37f},
      {1, 32767, 1.0f, 1.0f, 3.0f, 0.61f},
      {0, -1500, 1.0f, 1.0f, 1.0f, 1.0f},        // no table
      {40000, 65535, 1.0f, 0.5f, 1.0f, 1.0f},   // beyond the lanes' positive range
      {1875, 1500, 1.0f / 3.0f, 3.0f, 1e6f, -2.0f},
  };
  for (const Case& c : cases) {
    std::vector<int16_t> wantA = dist, wantB = dist, gotA = dist, gotB = dist;
    zqapi::neon_half_double_dist(wantA.data(), wantB.data(), tableA.data(), tableB.data(),
                                 fppnA.data(), fppnB.data(), kCount, c.indexScaleA,
                                 c.indexScaleB, c.rangeA, c.rangeB, c.invDivisorA,
                                 c.invDivisorB);
    zqapi::dual::Frequency a, b;
    a.table = tableA.data();
    b.table = tableB.data();
    a.range = c.rangeA;
    b.range = c.rangeB;
    a.invDivisor = c.invDivisorA;
    b.invDivisor = c.invDivisorB;
    a.indexScale = c.indexScaleA;
    b.indexScale = c.indexScaleB;
    a.fppn = fppnA.data();
    b.fppn = fppnB.data();
    const zqapi::dual::ChunkRows rows{{gotA.data(), nullptr, nullptr, nullptr, nullptr},
                                      {gotB.data(), nullptr, nullptr, nullptr, nullptr},
                                      nullptr};
    zqapi::dual::FrameCorrection(a, b).Apply(rows, 0, kCount);
    for (int i = 0; i < kCount; ++i) {
      ASSERT_EQ(gotA[i], wantA[i]) << "range " << c.rangeA << ", distance " << dist[i];
      ASSERT_EQ(gotB[i], wantB[i]) << "range " << c.rangeB << ", distance " << dist[i];
    }
  }
}

}  // namespace
