// The saturating conversions agree with the vector layer's conversions (the architecture's
// rule) on every edge and across a sweep of magnitudes, and saturate from double.
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "common/convert.h"
#include "simd/neon.h"

namespace {

using namespace zqapi;

// The edges: 0.99999994 is the largest float below 1, and 2147483520 and 4294967040 are the
// largest floats below 2^31 and 2^32. -2147483904 is the next float below -2^31, and 1e-40f is a
// denormal. Both NaN signs are included.
std::vector<float> EdgeValues() {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> v = {0.0f,          -0.0f,          0.4f,           0.99999994f,
                          1.0f,          -0.5f,          -0.99999994f,   -1.0f,
                          -1.5f,         65535.9f,       65536.0f,       2147483520.0f,
                          2147483648.0f, -2147483648.0f, -2147483904.0f, 4294967040.0f,
                          4294967296.0f, 1e30f,          -1e30f,         inf,
                          -inf,          std::nanf(""),  -std::nanf(""), 1e-40f};
  // The sweep covers magnitudes from 1e-3 to 1e12 in steps of 3.7, adding each value's negative
  // and a value with +0.5, so fractions get truncated at every scale.
  for (float m = 1e-3f; m < 1e12f; m *= 3.7f) {
    v.push_back(m);
    v.push_back(-m);
    v.push_back(m + 0.5f);
  }
  return v;
}

TEST(Convert, FloatMatchesTheVectorLayer) {
  for (float x : EdgeValues()) {
    // The value is broadcast to all four lanes, and lane 0 is read after the vector conversion.
    const float32x4_t lanes = vdupq_n_f32(x);
    EXPECT_EQ(convert::TruncToInt32(x), vgetq_lane_s32(vcvtq_s32_f32(lanes), 0)) << x;
    EXPECT_EQ(convert::TruncToUint32(x), vgetq_lane_u32(vcvtq_u32_f32(lanes), 0)) << x;
  }
}

TEST(Convert, DoubleSaturates) {
  const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  struct Case {
    double v;
    int32_t toInt32;
    uint32_t toUint32;
  };
  // Each case truncates toward zero first: -2147483648.9 becomes exactly INT32_MIN, and
  // 4294967295.5 becomes UINT32_MAX. Negatives go to 0 for the unsigned result instead of
  // wrapping, and NaN gives 0 for both.
  const Case cases[] = {{2.5, 2, 2u},
                        {-2.5, -2, 0u},
                        {-3.7, -3, 0u},
                        {70000.9, 70000, 70000u},
                        {2147483647.9, INT32_MAX, 2147483647u},
                        {2147483648.0, INT32_MAX, 2147483648u},
                        {-2147483648.9, INT32_MIN, 0u},
                        {-2147483649.0, INT32_MIN, 0u},
                        {4294967295.5, INT32_MAX, UINT32_MAX},
                        {1e12, INT32_MAX, UINT32_MAX},
                        {-3e9, INT32_MIN, 0u},
                        {inf, INT32_MAX, UINT32_MAX},
                        {-inf, INT32_MIN, 0u},
                        {nan, 0, 0u}};
  for (const Case& c : cases) {
    EXPECT_EQ(convert::TruncToInt32(c.v), c.toInt32) << c.v;
    EXPECT_EQ(convert::TruncToUint32(c.v), c.toUint32) << c.v;
  }
}

}  // namespace
