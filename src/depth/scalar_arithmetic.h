// Integer arithmetic of the scalar depth routines that must wrap as the vector lanes do.
#pragma once

#include <cstdint>

namespace zqapi {
namespace scalar {

// y*y + x*x on 32 bits, wrapping as the hardware does (taps are 16-bit, so the squares of
// their differences can exceed the signed range).
inline int32_t SumOfSquares(int32_t y, int32_t x) {
  const uint32_t uy = static_cast<uint32_t>(y), ux = static_cast<uint32_t>(x);
  return static_cast<int32_t>(uy * uy + ux * ux);
}

}  // namespace scalar
}  // namespace zqapi
