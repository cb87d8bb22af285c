// Float lane operations and the float/integer conversions of the vector layer: single
// rounding of the fused forms, signed zeros and NaNs in min/max and compares, truncation
// with saturation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "simd/neon.h"
#include "float_bits.h"

namespace {

using simdtest::bits_of;
using simdtest::float_of;
using simdtest::hex;

// Each test splats its inputs across all lanes with vdupq_n/vdup_n, so lane 0 stands for every
// lane; the 64-bit integer overloads store all four lanes to an array and return the first.
float lane0(float32x4_t v) { return vgetq_lane_f32(v, 0); }
int16_t lane0(int16x4_t v) {
  int16_t o[4];
  vst1_s16(o, v);
  return o[0];
}
uint16_t lane0(uint16x4_t v) {
  uint16_t o[4];
  vst1_u16(o, v);
  return o[0];
}

// kUlp is 2^-23, the gap between 1.0 and the next float above it; below 1.0 the gap is 2^-24, so 1
// - kUlp is also exactly a float.
const float kInf = std::numeric_limits<float>::infinity();
const float kUlp = std::ldexp(1.0f, -23);

TEST(FloatLanes, FusedFormsRoundOnceOthersTwice) {
  // b*c = 1 - 2^-46 exactly; rounded alone it is 1.0, so the unfused forms give 0.
  const float a = -1.0f, b = 1.0f + kUlp, c = 1.0f - kUlp;
  const float32x4_t va = vdupq_n_f32(a), vb = vdupq_n_f32(b), vc = vdupq_n_f32(c);
  // vfmaq_f32(a, b, c) computes a + b*c, so -1 + (1 - 2^-46) is exactly -2^-46; vfmsq_f32 computes
  // a - b*c, giving 2^-46 from 1.
  EXPECT_EQ(lane0(vfmaq_f32(va, vb, vc)), -std::ldexp(1.0f, -46));
  EXPECT_EQ(lane0(vfmsq_f32(vdupq_n_f32(1.0f), vb, vc)), std::ldexp(1.0f, -46));
  EXPECT_EQ(lane0(vmlaq_f32(va, vb, vc)), 0.0f);
  EXPECT_EQ(lane0(vmlsq_f32(vdupq_n_f32(1.0f), vb, vc)), 0.0f);

  // Random operands: the fused forms match the correctly rounded std::fmaf, the others the
  // product rounded and then the sum.
  std::mt19937 rng(3);
  // Operands in [-4, 4) keep every product and sum finite.
  std::uniform_real_distribution<float> dist(-4.0f, 4.0f);
  for (int i = 0; i < 20000; i += 4) {
    float x[4], y[4], z[4], fma[4], fms[4], mla[4], mls[4];
    for (int k = 0; k < 4; ++k) x[k] = dist(rng), y[k] = dist(rng), z[k] = dist(rng);
    const float32x4_t vx = vld1q_f32(x), vy = vld1q_f32(y), vz = vld1q_f32(z);
    vst1q_f32(fma, vfmaq_f32(vx, vy, vz));
    vst1q_f32(fms, vfmsq_f32(vx, vy, vz));
    vst1q_f32(mla, vmlaq_f32(vx, vy, vz));
    vst1q_f32(mls, vmlsq_f32(vx, vy, vz));
    for (int k = 0; k < 4; ++k) {
      // p is the product rounded to float on its own, so x + p and x - p round twice as vmlaq_f32
      // and vmlsq_f32 do; std::fmaf(y, z, x) computes y*z + x with one rounding, the operand order
      // of vfmaq_f32(x, y, z), and negating y is exact, which gives x - y*z for vfmsq_f32.
      const float p = y[k] * z[k];
      ASSERT_EQ(bits_of(fma[k]), bits_of(std::fmaf(y[k], z[k], x[k])));
      ASSERT_EQ(bits_of(fms[k]), bits_of(std::fmaf(-y[k], z[k], x[k])));
      ASSERT_EQ(bits_of(mla[k]), bits_of(x[k] + p));
      ASSERT_EQ(bits_of(mls[k]), bits_of(x[k] - p));
    }
  }
}

TEST(FloatLanes, ArithmeticMatchesIeeeSinglePrecision) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> dist(-1000.0f, 1000.0f);
  for (int i = 0; i < 20000; i += 4) {
    float x[4], y[4], add[4], sub[4], mul[4], muln[4], div[4], sq[4];
    for (int k = 0; k < 4; ++k) x[k] = dist(rng), y[k] = dist(rng);
    const float32x4_t vx = vld1q_f32(x), vy = vld1q_f32(y);
    vst1q_f32(add, vaddq_f32(vx, vy));
    vst1q_f32(sub, vsubq_f32(vx, vy));
    vst1q_f32(mul, vmulq_f32(vx, vy));
    // vmulq_n_f32 multiplies every lane by the one scalar y[0], so its reference uses y[0] for all
    // k.
    vst1q_f32(muln, vmulq_n_f32(vx, y[0]));
    vst1q_f32(div, vdivq_f32(vx, vy));
    // The absolute value comes first so no lane takes the square root of a negative number, whose
    // NaN would fail the == comparison.
    vst1q_f32(sq, vsqrtq_f32(vabsq_f32(vx)));
    for (int k = 0; k < 4; ++k) {
      ASSERT_EQ(add[k], x[k] + y[k]);
      ASSERT_EQ(sub[k], x[k] - y[k]);
      ASSERT_EQ(mul[k], x[k] * y[k]);
      ASSERT_EQ(muln[k], x[k] * y[0]);
      ASSERT_EQ(div[k], x[k] / y[k]);
      ASSERT_EQ(sq[k], std::sqrt(std::fabs(x[k])));
    }
  }
}

// Bit patterns: NaNs and signed zeros are compared by their bits.
struct BitCase {
  // a and b are the operands and want the expected result, each as raw bits, so a NaN's sign and
  // payload and the sign of a zero are checked exactly.
  uint32_t a, b, want;
};

// A NaN operand is returned rather than the number, quieted by setting bit 22 if it was
// signalling, e.g. snan_a 0x7f800033 comes back as 0x7fc00033. Among zeros, max treats +0 as the
// larger and min treats -0 as the smaller.
TEST(FloatLanes, MaxMinSignedZerosAndNaNs) {
  const uint32_t pz = 0x00000000, nz = 0x80000000, one = 0x3f800000, two = 0x40000000;
  const uint32_t qnan_a = 0x7fc00011, qnan_b = 0xffc00022;   // quiet
  const uint32_t snan_a = 0x7f800033, snan_b = 0xff800044;   // signalling
  const BitCase max_cases[] = {
      {one, two, two},       {two, one, two},     {pz, nz, pz},          {nz, pz, pz},
      {nz, nz, nz},          {qnan_a, one, qnan_a}, {one, qnan_b, qnan_b},
      // A signalling NaN wins over a quiet one and comes back quiet; between two of a
      // kind the first operand wins.
      {qnan_a, snan_b, 0xffc00044}, {snan_a, qnan_b, 0x7fc00033}, {qnan_a, qnan_b, qnan_a},
      {snan_a, snan_b, 0x7fc00033},
  };
  const BitCase min_cases[] = {
      {one, two, one},       {two, one, one},     {pz, nz, nz},          {nz, pz, nz},
      {pz, pz, pz},          {qnan_a, one, qnan_a}, {one, snan_a, 0x7fc00033},
      {qnan_a, snan_b, 0xffc00044},
  };
  for (const BitCase& c : max_cases) {
    // Lane 0 of the result is read back as u32 bits; comparing hex strings makes a failure print
    // the bit patterns.
    const float32x4_t r = vmaxq_f32(vdupq_n_f32(float_of(c.a)), vdupq_n_f32(float_of(c.b)));
    EXPECT_EQ(hex(vgetq_lane_u32(vreinterpretq_u32_f32(r), 0)), hex(c.want))
        << "max(" << hex(c.a) << ", " << hex(c.b) << ")";
  }
  for (const BitCase& c : min_cases) {
    const float32x4_t r = vminq_f32(vdupq_n_f32(float_of(c.a)), vdupq_n_f32(float_of(c.b)));
    EXPECT_EQ(hex(vgetq_lane_u32(vreinterpretq_u32_f32(r), 0)), hex(c.want))
        << "min(" << hex(c.a) << ", " << hex(c.b) << ")";
  }
}

TEST(FloatLanes, SignOperationsAndCompares) {
  // abs and neg touch only the sign bit, also of a NaN.
  const uint32_t in[4] = {0x80000000, 0xffc00123, 0x3f800000, 0xff800000};
  uint32_t abs_out[4], neg_out[4];
  vst1q_u32(abs_out, vreinterpretq_u32_f32(vabsq_f32(vreinterpretq_f32_u32(vld1q_u32(in)))));
  vst1q_u32(neg_out, vreinterpretq_u32_f32(vnegq_f32(vreinterpretq_f32_u32(vld1q_u32(in)))));
  for (int k = 0; k < 4; ++k) {
    // Worked: 0xffc00123 gives 0x7fc00123 for both abs and neg, and -inf (0xff800000) becomes +inf
    // (0x7f800000) under both.
    EXPECT_EQ(hex(abs_out[k]), hex(in[k] & 0x7fffffffu));
    EXPECT_EQ(hex(neg_out[k]), hex(in[k] ^ 0x80000000u));
  }

  // -0.0 equals +0.0 and is not below it; NaN compares false.
  struct Case {
    float a, b;
    bool eq, lt, le, gt, ge;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {-0.0f, 0.0f, true, false, true, false, true},
      {0.0f, -0.0f, true, false, true, false, true},
      {-1.0f, 0.0f, false, true, true, false, false},
      {2.0f, 1.0f, false, false, false, true, true},
      {nan, 1.0f, false, false, false, false, false},
      {-kInf, kInf, false, true, true, false, false},
  };
  for (const Case& c : cases) {
    const float32x4_t a = vdupq_n_f32(c.a), b = vdupq_n_f32(c.b);
    // A true compare sets every bit of the 32-bit lane, a false one leaves it zero.
    const uint32_t t = 0xffffffffu;
    EXPECT_EQ(vgetq_lane_u32(vceqq_f32(a, b), 0), c.eq ? t : 0u) << c.a << " == " << c.b;
    EXPECT_EQ(vgetq_lane_u32(vcltq_f32(a, b), 0), c.lt ? t : 0u) << c.a << " < " << c.b;
    EXPECT_EQ(vgetq_lane_u32(vcleq_f32(a, b), 0), c.le ? t : 0u) << c.a << " <= " << c.b;
    EXPECT_EQ(vgetq_lane_u32(vcgtq_f32(a, b), 0), c.gt ? t : 0u) << c.a << " > " << c.b;
    EXPECT_EQ(vgetq_lane_u32(vcgeq_f32(a, b), 0), c.ge ? t : 0u) << c.a << " >= " << c.b;
  }

  // Bit select mixes bits, not lanes.
  const float32x4_t sel = vbslq_f32(vdupq_n_u32(0x80000000u), vdupq_n_f32(-1.0f),
                                    vdupq_n_f32(2.0f));
  // Mask 0x80000000 takes only the sign bit from -1.0 and all other bits from 2.0 (0x40000000),
  // giving 0xc0000000, which is -2.0.
  EXPECT_EQ(lane0(sel), -2.0f);
}

// Both conversions round toward zero, then clamp: signed to [INT32_MIN, INT32_MAX], unsigned to
// [0, 0xffffffff], so -2.9 gives -2 signed but 0 unsigned; 2147483648.0f is exactly 2^31, one past
// INT32_MAX, and saturates only in the signed form; NaN of either sign gives 0.
TEST(Conversions, FloatToIntegerTruncatesAndSaturates) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float in;
    int32_t s32;
    uint32_t u32;
  };
  const Case cases[] = {
      {2.9f, 2, 2},
      {-2.9f, -2, 0},
      {-0.5f, 0, 0},
      {-1.0f, -1, 0},
      {0.99999994f, 0, 0},
      {2147483520.0f, 2147483520, 2147483520u},  // largest float below 2^31
      {2147483648.0f, INT32_MAX, 2147483648u},
      {3.0e9f, INT32_MAX, 3000000000u},
      {4294967040.0f, INT32_MAX, 4294967040u},   // largest float below 2^32
      {4294967296.0f, INT32_MAX, 0xffffffffu},
      {1.0e20f, INT32_MAX, 0xffffffffu},
      {-2147483648.0f, INT32_MIN, 0},
      {-3.0e9f, INT32_MIN, 0},
      {kInf, INT32_MAX, 0xffffffffu},
      {-kInf, INT32_MIN, 0},
      {nan, 0, 0},
      {-nan, 0, 0},
  };
  for (const Case& c : cases) {
    const float32x4_t v = vdupq_n_f32(c.in);
    EXPECT_EQ(vgetq_lane_s32(vcvtq_s32_f32(v), 0), c.s32) << c.in;
    EXPECT_EQ(vgetq_lane_u32(vcvtq_u32_f32(v), 0), c.u32) << c.in;
  }
}

// Worked ties: 16777217 = 2^24 + 1 lies midway between the floats 2^24 and 2^24 + 2 and goes to
// the even 2^24, while 16777219 goes up to 16777220. Near 2^32 floats are 256 apart, so 0xffffff7f
// (2^32 - 129) rounds down to 4294967040 and 0xffffff80, exactly midway, goes to the even 2^32.
TEST(Conversions, IntegerToFloatRoundsToNearestEven) {
  struct Case {
    uint32_t u;
    float f;
  };
  const Case cases[] = {
      {16777217u, 16777216.0f}, {16777219u, 16777220.0f}, {0x80000001u, 2147483648.0f},
      {0xffffffffu, 4294967296.0f}, {0xffffff7fu, 4294967040.0f}, {0xffffff80u, 4294967296.0f},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lane0(vcvtq_f32_u32(vdupq_n_u32(c.u))), c.f) << c.u;
  std::mt19937 rng(11);
  for (int i = 0; i < 20000; i += 4) {
    uint32_t u[4];
    // Shifting a random word right by 0 to 31 bits spreads the values over every bit length, from
    // small integers a float holds exactly to 32-bit values that must round.
    for (int k = 0; k < 4; ++k) u[k] = rng() >> (rng() % 32);
    float fu[4], fs[4];
    vst1q_f32(fu, vcvtq_f32_u32(vld1q_u32(u)));
    // The same bit patterns read as signed lanes exercise vcvtq_f32_s32, including negative values
    // whenever the top bit is set.
    vst1q_f32(fs, vcvtq_f32_s32(vreinterpretq_s32_u32(vld1q_u32(u))));
    for (int k = 0; k < 4; ++k) {
      ASSERT_EQ(fu[k], static_cast<float>(u[k]));
      ASSERT_EQ(fs[k], static_cast<float>(static_cast<int32_t>(u[k])));
    }
  }
}

TEST(Conversions, NarrowingAndWidening) {
  struct Case {
    int32_t in;
    int16_t movn, qmovn;
    uint16_t qmovun;
  };
  const Case cases[] = {
      {0, 0, 0, 0},
      {-1, -1, -1, 0},
      {32767, 32767, 32767, 32767},
      {32768, -32768, 32767, 32768},
      {-32768, -32768, -32768, 0},
      {-32769, 32767, -32768, 0},
      {65535, -1, 32767, 65535},
      {65536, 0, 32767, 65535},
      {0x12345678, 0x5678, 32767, 65535},
      {INT32_MAX, -1, 32767, 65535},
      {INT32_MIN, 0, -32768, 0},
  };
  for (const Case& c : cases) {
    const int32x4_t v = vdupq_n_s32(c.in);
    // vmovn keeps the low 16 bits (32768 gives -32768, -32769 = 0xffff7fff gives 32767), vqmovn
    // clamps to [-32768, 32767], and vqmovun clamps a signed input to [0, 65535], so 32768
    // survives it unchanged.
    EXPECT_EQ(lane0(vmovn_s32(v)), c.movn) << c.in;
    EXPECT_EQ(lane0(vqmovn_s32(v)), c.qmovn) << c.in;
    EXPECT_EQ(lane0(vqmovun_s32(v)), c.qmovun) << c.in;
  }
  struct UCase {
    uint32_t in;
    uint16_t movn, qmovn;
  };
  const UCase ucases[] = {
      {0, 0, 0}, {65535, 65535, 65535}, {65536, 0, 65535}, {0x80000001u, 1, 65535},
      {0xffffffffu, 65535, 65535},
  };
  for (const UCase& c : ucases) {
    const uint32x4_t v = vdupq_n_u32(c.in);
    // For unsigned input vmovn again keeps the low half, so 0x80000001 gives 1, and vqmovn clamps
    // at 65535.
    EXPECT_EQ(lane0(vmovn_u32(v)), c.movn) << c.in;
    EXPECT_EQ(lane0(vqmovn_u32(v)), c.qmovn) << c.in;
  }

  // Widening keeps the value; the widening multiply keeps the full product and the
  // accumulate wraps at 32 bits.
  const int16_t s[4] = {-32768, 32767, -1, 0};
  const uint16_t u[4] = {65535, 32768, 1, 0};
  int32_t ws[4], prod[4], acc[4];
  uint32_t wu[4], uprod[4];
  vst1q_s32(ws, vmovl_s16(vld1_s16(s)));
  vst1q_u32(wu, vmovl_u16(vld1_u16(u)));
  vst1q_s32(prod, vmull_s16(vld1_s16(s), vld1_s16(s)));
  vst1q_u32(uprod, vmull_u16(vld1_u16(u), vld1_u16(u)));
  // Worked: the accumulate adds s*(-1) to INT32_MAX, so s = -32768 gives INT32_MAX + 32768, which
  // wraps to INT32_MIN + 32767, and s = -1 wraps to INT32_MIN. The squares show the product is not
  // cut to 16 bits: (-32768)^2 = 2^30 and 65535^2 = 4294836225.
  vst1q_s32(acc, vmlal_s16(vdupq_n_s32(INT32_MAX), vld1_s16(s), vdup_n_s16(-1)));
  const int32_t want_prod[4] = {1073741824, 1073676289, 1, 0};
  const uint32_t want_uprod[4] = {4294836225u, 1073741824u, 1, 0};
  const int32_t want_acc[4] = {INT32_MIN + 32767, INT32_MAX - 32767, INT32_MIN, INT32_MAX};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(ws[k], s[k]);
    EXPECT_EQ(wu[k], u[k]);
    EXPECT_EQ(prod[k], want_prod[k]);
    EXPECT_EQ(uprod[k], want_uprod[k]);
    EXPECT_EQ(acc[k], want_acc[k]);
  }
}

}  // namespace
