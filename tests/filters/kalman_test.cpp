// One- and two-state Kalman filters: the update order and its single-precision values.
#include <gtest/gtest.h>

#include "zqapi/filter_module.h"

namespace {

using zqapi::FilterModule;

TEST(Kalman1, FirstStepFromAnExactStart) {
  FilterModule m;
  zqapi::kalman1_state s;
  s.gain = -1.0f;
  m.kalman1_init(&s, 1000.0f, 0.0f);
  EXPECT_EQ(s.A, 1.0f);
  EXPECT_EQ(s.H, 1.0f);
  EXPECT_EQ(s.q, 200.0f);
  EXPECT_EQ(s.r, 500.0f);
  EXPECT_EQ(s.gain, -1.0f);  // left for the first step
  const float x = m.kalman1_filter(&s, 1100.0f);
  EXPECT_FLOAT_EQ(s.gain, 2.0f / 7.0f);
  EXPECT_FLOAT_EQ(x, 1000.0f + 100.0f * 2.0f / 7.0f);
  EXPECT_EQ(x, s.x);
  EXPECT_FLOAT_EQ(s.p, 200.0f * 5.0f / 7.0f);

  // A steady measurement pulls the estimate towards it step by step.
  float previous = x;
  for (int i = 0; i < 20; ++i) {
    const float next = m.kalman1_filter(&s, 1100.0f);
    EXPECT_GT(next, previous);
    EXPECT_LE(next, 1100.0f);
    previous = next;
  }
}

// Every step reads the values the steps before it have written, and the covariance takes the
// gain element by element: after the first step p[0][1] is still 2.5 (H[1] is 0), which the
// textbook update would have reduced. Reference values from a step-by-step single-precision
// evaluation.
TEST(Kalman2, TwoStepsInTheirExactOrder) {
  FilterModule m;
  zqapi::kalman2_state s;
  float x0[2] = {100.0f, 2.0f};
  float p0[2][2] = {{1.0f, 0.5f}, {0.5f, 2.0f}};
  m.kalman2_init(&s, x0, p0);
  EXPECT_EQ(s.A[0][1], 0.1f);
  EXPECT_EQ(s.H[1], 0.0f);
  EXPECT_EQ(s.r, 1e-6f);

  EXPECT_EQ(m.kalman2_filter(&s, 100.5f), 100.5f);
  EXPECT_EQ(s.x[1], 2.0142858028411865f);
  EXPECT_EQ(s.gain[0], 0.9999991059303284f);
  EXPECT_EQ(s.gain[1], 0.047618966549634933f);
  EXPECT_EQ(s.p[0][0], 9.387739510202664e-07f);
  EXPECT_EQ(s.p[0][1], 2.5f);
  EXPECT_EQ(s.p[1][0], 0.0476190522313118f);
  EXPECT_EQ(s.p[1][1], 2.0000009536743164f);

  EXPECT_EQ(m.kalman2_filter(&s, 101.1f), 101.09991455078125f);
  EXPECT_EQ(s.x[1], 2.412607192993164f);
  EXPECT_EQ(s.p[0][1], 4.500000953674316f);
  EXPECT_EQ(s.p[1][0], 2.9365226055233506e-06f);
}

TEST(Kalman, NullArgumentsChangeNothing) {
  FilterModule m;
  m.kalman1_init(nullptr, 1.0f, 1.0f);
  EXPECT_EQ(m.kalman1_filter(nullptr, 5.0f), 0.0f);
  zqapi::kalman2_state s{};
  float p0[2][2] = {{1, 0}, {0, 1}};
  m.kalman2_init(&s, nullptr, p0);
  m.kalman2_init(&s, p0[0], nullptr);
  EXPECT_EQ(s.A[0][0], 0.0f);
  m.kalman2_init(nullptr, p0[0], p0);
  EXPECT_EQ(m.kalman2_filter(nullptr, 5.0f), 0.0f);
}

}  // namespace
