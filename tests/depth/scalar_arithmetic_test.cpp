// The scalar depth routines' sum of squares wraps on 32 bits, as the vector lanes do.
#include <cstdint>

#include <gtest/gtest.h>

#include "depth/scalar_arithmetic.h"

namespace {

TEST(ScalarArithmetic, SumOfSquaresWrapsOn32Bits) {
  using zqapi::scalar::SumOfSquares;
  EXPECT_EQ(SumOfSquares(3, -4), 25);
  EXPECT_EQ(SumOfSquares(65535, 0), int32_t(uint32_t(65535u * 65535u)));
  EXPECT_EQ(SumOfSquares(-46341, 0), int32_t(uint32_t(46341u * 46341u)));
}

}  // namespace
