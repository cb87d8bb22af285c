// The exported lane conversions of the depth filters (neon2_*): every value of interest in
// every lane position, so that lane order, exact widening, truncation toward zero and
// saturation at both ends are all checked on the processor's own vector instructions.
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "simd/neon.h"
#include "zqapi/depth_kernels.h"

namespace {

using namespace zqapi;

// A lane that does not hold the value under test holds its own marker.
int Marker(int lane) { return 100 + lane; }

TEST(FilterLaneConversions, SplitGivesLowThenHighHalf) {
  const int16_t s[8] = {-32768, -1, 0, 1, 2, 3, 4, 32767};
  const uint16_t u[8] = {0, 1, 2, 32767, 32768, 40000, 65534, 65535};
  const int16x4x2_t sh = neon2_vs16x4x2_s16x8q(vld1q_s16(s));
  const uint16x4x2_t uh = neon2_vu16x4x2_u16x8q(vld1q_u16(u));
  int16_t s_lo[4], s_hi[4];
  uint16_t u_lo[4], u_hi[4];
  vst1_s16(s_lo, sh.val[0]);
  vst1_s16(s_hi, sh.val[1]);
  vst1_u16(u_lo, uh.val[0]);
  vst1_u16(u_hi, uh.val[1]);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(s_lo[k], s[k]) << "lane " << k;
    EXPECT_EQ(s_hi[k], s[k + 4]) << "lane " << k + 4;
    EXPECT_EQ(u_lo[k], u[k]) << "lane " << k;
    EXPECT_EQ(u_hi[k], u[k + 4]) << "lane " << k + 4;
  }
}

TEST(FilterLaneConversions, WidenIsExactInEveryLane) {
  const int16_t signedValues[] = {-32768, -32767, -1, 0, 1, 32767};
  const uint16_t unsignedValues[] = {0, 1, 32767, 32768, 65534, 65535};
  for (int lane = 0; lane < 4; ++lane) {
    for (const int16_t v : signedValues) {
      int16_t in[4];
      for (int k = 0; k < 4; ++k) in[k] = static_cast<int16_t>(k == lane ? v : -Marker(k));
      float out[4];
      vst1q_f32(out, neon2_vf32x4_s16x4(vld1_s16(in)));
      for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k], float(in[k])) << v << " in lane " << lane;
    }
    for (const uint16_t v : unsignedValues) {
      uint16_t in[4];
      for (int k = 0; k < 4; ++k) in[k] = static_cast<uint16_t>(k == lane ? v : Marker(k));
      float out[4];
      vst1q_f32(out, neon2_vf32x4_u16x4(vld1_u16(in)));
      for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k], float(in[k])) << v << " in lane " << lane;
    }
  }
}

TEST(FilterLaneConversions, NarrowTruncatesAndSaturatesInLaneOrder) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float in;
    int16_t s;   // neon2_vs16x8_f32q2
    uint16_t u;  // neon2_vu16x8_f32q2
  };
  const Case cases[] = {
      {0.0f, 0, 0},
      {2.9f, 2, 2},  // toward zero, not to nearest
      {-2.9f, -2, 0},
      {-0.9f, 0, 0},
      {32767.9f, 32767, 32767},
      {32768.0f, 32767, 32768},
      {-32768.9f, -32768, 0},
      {-32769.0f, -32768, 0},
      {40000.7f, 32767, 40000},
      {65535.9f, 32767, 65535},
      {65536.0f, 32767, 65535},
      {3e9f, 32767, 65535},  // beyond 32 bits too
      {-3e9f, -32768, 0},
      {inf, 32767, 65535},
      {-inf, -32768, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0, 0},
  };
  for (const Case& c : cases) {
    for (int lane = 0; lane < 8; ++lane) {
      // Lanes 0-3 of the result come from the second argument, lanes 4-7 from the first.
      float first[4], second[4];
      for (int k = 0; k < 8; ++k) {
        const float v = k == lane ? c.in : float(Marker(k));
        (k < 4 ? second[k] : first[k - 4]) = v;
      }
      int16_t s[8];
      uint16_t u[8];
      vst1q_s16(s, neon2_vs16x8_f32q2(vld1q_f32(first), vld1q_f32(second)));
      vst1q_u16(u, neon2_vu16x8_f32q2(vld1q_f32(first), vld1q_f32(second)));
      for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(s[k], k == lane ? c.s : Marker(k))
            << c.in << " in lane " << lane << ", lane " << k;
        EXPECT_EQ(u[k], k == lane ? c.u : Marker(k))
            << c.in << " in lane " << lane << ", lane " << k;
      }
    }
  }
}

}  // namespace
