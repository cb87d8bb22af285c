// Lane helpers of the vector layer beyond the NEON names (table look-up of 16-bit entries, the
// any-lane test) and the frame-wide correction built on them, which must give the bits of the
// exported per-chunk correction for every distance and every range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "depth/dual_lane_ops.h"
#include "depth/vector_math.h"
#include "float_bits.h"
#include "simd/neon.h"
#include "zqapi/calibration_types.h"
#include "zqapi/depth_kernels.h"

namespace {

using simdtest::bits_of;
using simdtest::float_of;

void StoreF(zqsimd::f32x8 a, float* out) {
#if defined(ZQ_SIMD_WIDE)
  _mm256_storeu_ps(out, a.v);
#else
  vst1q_f32(out, a.lo);
  vst1q_f32(out + 4, a.hi);
#endif
}

zqsimd::f32x8 LoadF(const float* in) { return zqsimd::load_f32x8(in); }

struct Lanes16 {
  int16_t v[8];
};

Lanes16 Store(int16x8_t a) {
  Lanes16 out;
  vst1q_s16(out.v, a);
  return out;
}

TEST(LaneHelpers, LookupReadsEachLanesEntry) {
  // One entry past the largest index, as the look-up requires.
  std::vector<int16_t> table(40001);
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<int16_t>(i * 7919u);
  const uint16_t cases[][8] = {{0, 1, 2, 3, 4, 5, 6, 7},
                               {39999, 0, 39999, 12345, 32767, 32767, 1, 0},
                               {7, 7, 7, 7, 7, 7, 7, 7}};
  for (const auto& at : cases) {
    const Lanes16 got = Store(zqsimd::lookup_s16(table.data(), vld1q_u16(at)));
    for (int l = 0; l < 8; ++l)
      EXPECT_EQ(got.v[l], table[at[l]]) << "lane " << l;
  }
}

TEST(LaneHelpers, AnyLaneSeesEveryBitOfEveryLane) {
  EXPECT_FALSE(zqsimd::any_lane_u16(vdupq_n_u16(0)));
  for (int l = 0; l < 8; ++l) {
    for (int bit : {0, 7, 8, 15}) {
      uint16_t lanes[8] = {};
      lanes[l] = static_cast<uint16_t>(1u << bit);
      EXPECT_TRUE(zqsimd::any_lane_u16(vld1q_u16(lanes))) << "lane " << l << " bit " << bit;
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
      vst1q_u16(got, zqsimd::pair_squares_at_least(&iq[i], vdupq_n_u32(threshold)));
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
    StoreF(zqsimd::recpe_normal_f32x8(LoadF(&in[i])), got);
    vst1q_f32(want, vrecpeq_f32(vld1q_f32(&in[i])));
    vst1q_f32(want + 4, vrecpeq_f32(vld1q_f32(&in[i + 4])));
    for (int l = 0; l < 8; ++l)
      ASSERT_EQ(bits_of(got[l]), bits_of(want[l]))
          << "input " << simdtest::hex(bits_of(in[i + l]));
  }
}

// Minimum and maximum of numbers (no NaN, no denormal, no zeros of opposite signs) against vminq_f32 and
// vmaxq_f32; the sign flip against vnegq_f32 where the sign bit of s is set, on any bits.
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
    StoreF(zqsimd::min_of_numbers_f32x8(LoadF(&a[i]), LoadF(&b[i])), mn);
    StoreF(zqsimd::max_of_numbers_f32x8(LoadF(&a[i]), LoadF(&b[i])), mx);
    StoreF(zqsimd::flip_sign_f32x8(LoadF(&a[i]), LoadF(&b[i])), fl);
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
    StoreF(zqapi::detail::atan2f_x8_int(LoadF(&ys[i]), LoadF(&xs[i])), got);
    StoreF(zqapi::detail::atan2f_x8(LoadF(&ys[i]), LoadF(&xs[i])), want);
    for (int l = 0; l < 8; ++l)
      ASSERT_EQ(bits_of(got[l]), bits_of(want[l]))
          << "atan2(" << ys[i + l] << ", " << xs[i + l] << ")";
  }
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
    const zqapi::dual::FrameCorrection correction(tableA.data(), tableB.data(), c.rangeA,
                                                  c.rangeB, c.invDivisorA, c.invDivisorB,
                                                  c.indexScaleA, c.indexScaleB);
    correction.Apply(gotA.data(), gotB.data(), fppnA.data(), fppnB.data(), kCount);
    for (int i = 0; i < kCount; ++i) {
      ASSERT_EQ(gotA[i], wantA[i]) << "range " << c.rangeA << ", distance " << dist[i];
      ASSERT_EQ(gotB[i], wantB[i]) << "range " << c.rangeB << ", distance " << dist[i];
    }
  }
}

}  // namespace
