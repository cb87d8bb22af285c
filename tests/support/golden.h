// Golden digests shared by the suites that pin a path's output across compilers and
// processors: an FNV-1a digest of bytes, a small integer generator whose draws are the same on
// every platform, and the comparison that prints the digests of the running build on failure
// (so that a deliberate change is recorded by pasting them in).
#pragma once

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zqtest {

// FNV-1a, 64 bits, over the bytes as they lie in memory (little-endian on every target we run).
inline uint64_t Digest(const void* data, size_t bytes) {
  uint64_t h = 1469598103934665603ull;
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < bytes; ++i) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h;
}

template <typename T>
uint64_t Digest(const std::vector<T>& v) {
  return Digest(v.data(), v.size() * sizeof(T));
}

// Linear congruential generator: integer arithmetic only.
struct Lcg {
  uint32_t state;
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
};

struct GoldenCase {
  std::string name;
  uint64_t digest;
};

// Expects `actual` to equal `expected` case by case; on any difference prints this build's
// digests as table lines.
inline void ExpectDigests(const std::vector<GoldenCase>& actual,
                          const std::vector<GoldenCase>& expected) {
  std::string table;
  for (const GoldenCase& c : actual) {
    char line[160];
    std::snprintf(line, sizeof line, "      {\"%s\", 0x%016" PRIx64 "ull},\n", c.name.c_str(),
                  c.digest);
    table += line;
  }
  ASSERT_EQ(actual.size(), expected.size()) << "digests of this build:\n" << table;
  bool same = true;
  for (size_t i = 0; i < actual.size(); ++i) {
    EXPECT_EQ(actual[i].name, expected[i].name);
    EXPECT_EQ(actual[i].digest, expected[i].digest) << actual[i].name;
    same = same && actual[i].name == expected[i].name && actual[i].digest == expected[i].digest;
  }
  if (!same) ADD_FAILURE() << "digests of this build:\n" << table;
}

}  // namespace zqtest
