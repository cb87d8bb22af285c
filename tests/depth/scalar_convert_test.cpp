// The scalar conversions of the per-pixel depth routines agree with the vector layer's
// conversions (the architecture's rule) on every edge and across a sweep of magnitudes.
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "depth/scalar_convert.h"
#include "simd/neon.h"

namespace {

using namespace zqapi;

// Collects inputs for both conversions: signed zeros, values near ±1, the 16-, 31- and 32-bit
// boundaries, huge magnitudes, infinities, NaNs of either sign and a denormal.
std::vector<float> EdgeValues() {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> v = {0.0f,          -0.0f,         0.4f,          0.99999994f,
                          1.0f,          -0.5f,         -0.99999994f,  -1.0f,
                          -1.5f,         65535.9f,      65536.0f,      2147483520.0f,
                          2147483648.0f, -2147483648.0f, -2147483904.0f, 4294967040.0f,
                          4294967296.0f, 1e30f,         -1e30f,        inf,
                          -inf,          std::nanf(""), -std::nanf(""), 1e-40f};
  // A geometric sweep by 3.7 adds each magnitude, its negative and the magnitude plus 0.5; that
  // last value keeps a fraction only while float can hold it.
  for (float m = 1e-3f; m < 1e12f; m *= 3.7f) {
    v.push_back(m);
    v.push_back(-m);
    v.push_back(m + 0.5f);
  }
  return v;
}

TEST(ScalarConvert, MatchesTheVectorLayer) {
  for (float x : EdgeValues()) {
    // Every lane holds x, so lane 0 is the vector conversion of x.
    const float32x4_t lanes = vdupq_n_f32(x);
    EXPECT_EQ(scalar::TruncToInt32(x), vgetq_lane_s32(vcvtq_s32_f32(lanes), 0)) << x;
    EXPECT_EQ(scalar::TruncToUint32(x), vgetq_lane_u32(vcvtq_u32_f32(lanes), 0)) << x;
  }
}

// The double form truncates toward zero, clamps to the int32 limits and turns NaN into 0.
TEST(ScalarConvert, DoubleToInt32Saturates) {
  struct Case {
    double v;
    int32_t expected;
  };
  const Case cases[] = {{2.5, 2},          {-2.5, -2},         {2147483647.9, INT32_MAX},
                        {2147483648.0, INT32_MAX}, {-2147483648.9, INT32_MIN},
                        {-2147483649.0, INT32_MIN}, {1e300, INT32_MAX}, {std::nan(""), 0}};
  for (const Case& c : cases) EXPECT_EQ(scalar::TruncToInt32(c.v), c.expected) << c.v;
}

TEST(ScalarConvert, SumOfSquaresWrapsOn32Bits) {
  EXPECT_EQ(scalar::SumOfSquares(3, -4), 25);
  // 65535 squared passes INT32_MAX, so the expected value is the wrapped unsigned product; 46341
  // is the smallest magnitude whose square does, and its sign drops out.
  EXPECT_EQ(scalar::SumOfSquares(65535, 0), int32_t(uint32_t(65535u * 65535u)));
  EXPECT_EQ(scalar::SumOfSquares(-46341, 0), int32_t(uint32_t(46341u * 46341u)));
}

}  // namespace
