// Bit views of floats for the vector layer's tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace simdtest {

inline uint32_t bits_of(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
inline float float_of(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
inline std::string hex(uint32_t u) {
  char s[16];
  std::snprintf(s, sizeof s, "%08x", u);
  return s;
}

}  // namespace simdtest
