// The exported lane helpers and the four-lane arctangent of the depth kernels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "zqapi/depth_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

using namespace zqapi;

const float kPi = 3.1415927f;
const float kHalfPi = 1.5707964f;

uint32_t bits_of(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

float32x4_t quad(float a, float b, float c, float d) {
  const float v[4] = {a, b, c, d};
  return vld1q_f32(v);
}

// Runs the arctangent over any number of argument pairs, four lanes at a time.
std::vector<float> atan2_lanes(const std::vector<float>& y, const std::vector<float>& x) {
  std::vector<float> out(y.size());
  for (size_t i = 0; i < y.size(); i += 4) {
    float ys[4] = {}, xs[4] = {}, r[4];
    for (size_t k = 0; k < 4 && i + k < y.size(); ++k) ys[k] = y[i + k], xs[k] = x[i + k];
    vst1q_f32(r, neon_atan2f(vld1q_f32(ys), vld1q_f32(xs)));
    for (size_t k = 0; k < 4 && i + k < y.size(); ++k) out[i + k] = r[k];
  }
  return out;
}

TEST(VectorHelpers, SplitAndWiden) {
  const int16_t s[8] = {-32768, -1, 0, 1, 2, 3, 4, 32767};
  const int16x4x2_t halves = neon_vs16x4x2_s16x8q(vld1q_s16(s));
  int16_t lo[4], hi[4];
  vst1_s16(lo, halves.val[0]);
  vst1_s16(hi, halves.val[1]);
  float f_lo[4], f_hi[4];
  vst1q_f32(f_lo, neon_vf32x4_s16x4(halves.val[0]));
  vst1q_f32(f_hi, neon_vf32x4_s16x4(halves.val[1]));

  const uint16_t u[8] = {0, 1, 2, 3, 32768, 40000, 65534, 65535};
  const uint16x4x2_t uhalves = neon_vu16x4x2_u16x8q(vld1q_u16(u));
  uint16_t ulo[4], uhi[4];
  vst1_u16(ulo, uhalves.val[0]);
  vst1_u16(uhi, uhalves.val[1]);
  float fu_hi[4];
  vst1q_f32(fu_hi, neon_vf32x4_u16x4(uhalves.val[1]));
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(lo[k], s[k]);
    EXPECT_EQ(hi[k], s[k + 4]);
    EXPECT_EQ(f_lo[k], static_cast<float>(s[k]));
    EXPECT_EQ(f_hi[k], static_cast<float>(s[k + 4]));
    EXPECT_EQ(ulo[k], u[k]);
    EXPECT_EQ(uhi[k], u[k + 4]);
    EXPECT_EQ(fu_hi[k], static_cast<float>(u[k + 4]));
  }
}

TEST(VectorHelpers, NarrowTruncatesThenSaturates) {
  // Lanes 0-3 come from the second argument, 4-7 from the first.
  int16_t order[8];
  vst1q_s16(order, neon_vs16x8_f32q2(quad(4, 5, 6, 7), quad(0, 1, 2, 3)));
  for (int k = 0; k < 8; ++k) EXPECT_EQ(order[k], k);

  int16_t s[8];
  vst1q_s16(s, neon_vs16x8_f32q2(quad(3e9f, -3e9f, 32767.9f, -32768.9f),
                                 quad(40000.7f, -40000.7f, 2.9f, -2.9f)));
  const int16_t want_s[8] = {32767, -32768, 2, -2, 32767, -32768, 32767, -32768};
  uint16_t u[8];
  vst1q_u16(u, neon_vu16x8_f32q2(quad(65535.9f, 65536.0f, 1e10f, -1e10f),
                                 quad(-3.5f, 70000.0f, 2.9f, -0.9f)));
  const uint16_t want_u[8] = {0, 65535, 2, 0, 65535, 65535, 65535, 0};
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(s[k], want_s[k]) << "lane " << k;
    EXPECT_EQ(u[k], want_u[k]) << "lane " << k;
  }
}

TEST(VectorHelpers, ConditionalAddAndMinimum) {
  struct Case {
    const char* what;
    int16x8_t (*op)(int16x8_t, int, int);
    int thr, k;
    int16_t in, out;
  };
  const Case cases[] = {
      {"clt", neon_cltq_s16x8, 0, 1875, -1, 1874},
      {"clt", neon_cltq_s16x8, 0, 1875, 0, 0},
      {"clt", neon_cltq_s16x8, 31000, 5000, 30000, -30536},  // the sum wraps
      {"clt", neon_cltq_s16x8, 0, -1875, -32768, 30893},
      // Threshold and addend act through their low 16 bits: 0x10005 is 5, 0x10003 is 3.
      {"clt", neon_cltq_s16x8, 0x10005, 0x10003, 4, 7},
      {"clt", neon_cltq_s16x8, 0x10005, 0x10003, 5, 5},
      {"cgt", neon_cgtq_s16x8, 100, 50, 101, 151},  // adds, does not subtract
      {"cgt", neon_cgtq_s16x8, 100, 50, 100, 100},
      {"cgt", neon_cgtq_s16x8, -1, 1, 32767, -32768},
      {"cgt", neon_cgtq_s16x8, 0xffff, 7, 0, 7},  // 0xffff is -1
  };
  for (const Case& c : cases) {
    int16_t out[8];
    vst1q_s16(out, c.op(vdupq_n_s16(c.in), c.thr, c.k));
    EXPECT_EQ(out[0], c.out) << c.what << " thr " << c.thr << " k " << c.k << " v " << c.in;
    EXPECT_EQ(out[7], c.out);
  }

  const int16_t v[8] = {9, -9, 7, 8, -32768, 32767, 6, 0};
  int16_t m[8];
  vst1q_s16(m, neon_half_gr(vld1q_s16(v), 7));
  const int16_t want[8] = {7, -9, 7, 7, -32768, 7, 6, 0};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(m[k], want[k]) << "lane " << k;
}

TEST(Atan2, WorkedExamples) {
  struct Case {
    float y, x, want;
  };
  const Case cases[] = {
      {0.0f, 0.0f, 0.0f},        {0.0f, -5.0f, kPi},        {-0.0f, -5.0f, kPi},
      {5.0f, 0.0f, kHalfPi},     {-5.0f, 0.0f, -kHalfPi},   {0.0f, 7.0f, 0.0f},
      {-0.0f, 0.0f, 0.0f},       {0.0f, -0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    const float r = atan2_lanes({c.y}, {c.x})[0];
    EXPECT_EQ(bits_of(r), bits_of(c.want)) << "atan2(" << c.y << ", " << c.x << ") = " << r;
  }

  // (3, 3) is the x-major case; (-3, -3) mirrors it through both tests with the same theta.
  const std::vector<float> r = atan2_lanes({3.0f, -3.0f, 1.0f}, {3.0f, -3.0f, 1.0f});
  EXPECT_EQ(bits_of(r[1]), bits_of(-(kPi - r[0])));
  // The estimate of 1 + eps is 0.998046875, so t is just below 1 and the result is not
  // exactly pi/4.
  EXPECT_EQ(vgetq_lane_f32(vrecpeq_f32(vdupq_n_f32(1.0f + 1.1920929e-7f)), 0), 0.998046875f);
  EXPECT_NE(r[2], 0.78539819f);
  EXPECT_NEAR(r[2], 0.78539819f, 2e-3f);
}

// Non-finite arguments are outside the helpers' contract. The arithmetic above gives the
// limit angle when one argument is infinite and the other finite, and NaN when an argument
// is NaN or both are infinite; the conversions send NaN to 0 and saturate infinities.
TEST(VectorHelpers, NonFiniteArguments) {
  const float inf = INFINITY, nan = NAN;
  const std::vector<float> r =
      atan2_lanes({1.0f, 1.0f, inf, -inf, nan, inf, 1.0f, -inf},
                  {inf, -inf, 1.0f, 5.0f, 1.0f, inf, nan, -inf});
  EXPECT_EQ(r[0], 0.0f);
  EXPECT_EQ(r[1], kPi);
  EXPECT_EQ(r[2], kHalfPi);
  EXPECT_EQ(r[3], -kHalfPi);
  for (int k = 4; k < 8; ++k) EXPECT_TRUE(std::isnan(r[k])) << "lane " << k;

  int16_t s[8];
  vst1q_s16(s, neon_vs16x8_f32q2(quad(0, 0, 0, 0), quad(nan, inf, -inf, -nan)));
  uint16_t u[8];
  vst1q_u16(u, neon_vu16x8_f32q2(quad(0, 0, 0, 0), quad(nan, inf, -inf, -nan)));
  const int16_t want_s[4] = {0, 32767, -32768, 0};
  const uint16_t want_u[4] = {0, 65535, 0, 0};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(s[k], want_s[k]) << "lane " << k;
    EXPECT_EQ(u[k], want_u[k]) << "lane " << k;
  }
}

// The documented rounding steps, one lane at a time: the vector form must give these bits.
float atan2_steps(float y, float x) {
  const float ax = std::fabs(x), ay = std::fabs(y);
  const bool x_major = ax >= ay;
  const float den = (x_major ? ax : ay) + 1.1920929e-7f;
  const float r = vgetq_lane_f32(vrecpeq_f32(vdupq_n_f32(den)), 0);
  const float t = (x_major ? ay : ax) * r;
  const float u = t * t;
  float q = std::fmaf(u, -0.044326555f, 0.15557866f);
  q = std::fmaf(u, q, -0.3258084f);
  q = std::fmaf(u, q, 0.99978787f);
  float theta = x_major ? q * t : std::fmaf(-t, q, kHalfPi);
  if (x < 0) theta = kPi - theta;
  if (y < 0) theta = -theta;
  return theta;
}

TEST(Atan2, FollowsTheRoundingStepsAndStaysCloseToTheTrueAngle) {
  std::mt19937 rng(2024);
  std::uniform_int_distribution<int> taps(-4000, 4000);  // tap differences, as the kernels see
  std::uniform_real_distribution<float> mantissa(-1.0f, 1.0f);
  std::uniform_int_distribution<int> exponent(-20, 20);
  std::vector<float> y, x;
  for (int i = 0; i < 20000; ++i) {
    y.push_back(static_cast<float>(taps(rng)));
    x.push_back(static_cast<float>(taps(rng)));
  }
  for (int i = 0; i < 20000; ++i) {
    y.push_back(std::ldexp(mantissa(rng), exponent(rng)));
    x.push_back(std::ldexp(mantissa(rng), exponent(rng)));
  }
  // Equal magnitudes sit on the boundary between the two cases.
  for (int i = -50; i <= 50; ++i) {
    y.push_back(static_cast<float>(i)), x.push_back(static_cast<float>(i));
    y.push_back(static_cast<float>(i)), x.push_back(static_cast<float>(-i));
  }
  const std::vector<float> got = atan2_lanes(y, x);

  // Tolerance against the exact angle: the estimate R has a relative error below 2^-8, so t
  // is off by at most t * 2^-8, which moves atan(t) by at most t * 2^-8 / (1 + t^2) <= 2^-9;
  // the degree-7 polynomial adds at most about 2.1e-4 on [0, 1 + 2^-8]; the float roundings
  // add a few 1e-7. 2^-9 + 2.1e-4 + 1e-6 < 2.2e-3. This holds where eps (2^-23) is small
  // against the larger magnitude; below about 1/16 it shifts the estimate's input noticeably,
  // so there only the rounding steps are checked.
  const double tolerance = 2.2e-3;
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(bits_of(got[i]), bits_of(atan2_steps(y[i], x[i])))
        << "atan2(" << y[i] << ", " << x[i] << ")";
    ASSERT_LE(std::fabs(got[i]), kPi);
    if (std::max(std::fabs(y[i]), std::fabs(x[i])) < 0.0625f) continue;
    const double err = std::fabs(got[i] - std::atan2(static_cast<double>(y[i]), x[i]));
    ASSERT_LE(err, tolerance) << "atan2(" << y[i] << ", " << x[i] << ") = " << got[i];
  }
}

// Loading the library leaves the loading thread (here the test's main thread) flushing
// denormals to zero, rounding to nearest, with no other mode bits.
TEST(FloatingPointEnvironment, LoadingThreadFlushesToZero) {
#if defined(__aarch64__)
  uint64_t fpcr;
  __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
  EXPECT_EQ(fpcr, uint64_t{1} << 24);
#elif defined(__x86_64__) || defined(__i386__)
  EXPECT_EQ(_mm_getcsr() & ~0x3fu, 0x9fc0u);  // the low six bits are sticky status flags
#endif
  volatile float tiny = 1e-37f;
  volatile float scale = 0.01f;
  EXPECT_EQ(tiny * scale, 0.0f);  // 1e-39 would be a denormal
}

}  // namespace
