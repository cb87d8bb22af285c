// The reciprocal and reciprocal-square-root estimates against results recorded on AArch64
// hardware with flush-to-zero, plus the NaN rules and the Newton-Raphson step operations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "simd/neon.h"
#include "float_bits.h"

namespace {

using simdtest::bits_of;
using simdtest::hex;

// Applies a four-lane operation to any number of inputs, four at a time.
template <class Op>
std::vector<uint32_t> lanewise(const std::vector<uint32_t>& in, Op op) {
  std::vector<uint32_t> padded(in);
  padded.resize((in.size() + 3) / 4 * 4, 0);
  std::vector<uint32_t> out(padded.size());
  for (size_t i = 0; i < padded.size(); i += 4) {
    const float32x4_t v = vreinterpretq_f32_u32(vld1q_u32(padded.data() + i));
    vst1q_u32(out.data() + i, vreinterpretq_u32_f32(op(v)));
  }
  out.resize(in.size());
  return out;
}

struct Reference {
  uint32_t input, recpe, rsqrte, recpe_of_rsqrte;
};

std::vector<Reference> read_reference() {
  std::ifstream file(ZQ_TEST_DATA_DIR "/neon_estimates.tsv");
  std::vector<Reference> rows;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Reference r{};
    fields >> std::hex >> r.input >> r.recpe >> r.rsqrte >> r.recpe_of_rsqrte;
    if (fields) rows.push_back(r);
  }
  return rows;
}

TEST(Estimates, MatchHardwareReferenceBitForBit) {
  const std::vector<Reference> rows = read_reference();
  ASSERT_GT(rows.size(), 5000u) << "reference file missing or truncated";

  std::vector<uint32_t> inputs;
  for (const Reference& r : rows) inputs.push_back(r.input);
  const auto recpe = lanewise(inputs, [](float32x4_t v) { return vrecpeq_f32(v); });
  const auto rsqrte = lanewise(inputs, [](float32x4_t v) { return vrsqrteq_f32(v); });
  const auto twice = lanewise(rsqrte, [](float32x4_t v) { return vrecpeq_f32(v); });

  int failures = 0;
  for (size_t i = 0; i < rows.size() && failures < 20; ++i) {
    const Reference& r = rows[i];
    if (recpe[i] != r.recpe || rsqrte[i] != r.rsqrte || twice[i] != r.recpe_of_rsqrte) {
      ++failures;
      ADD_FAILURE() << "input " << hex(r.input) << ": recpe " << hex(recpe[i]) << " (expected "
                    << hex(r.recpe) << "), rsqrte " << hex(rsqrte[i]) << " (expected "
                    << hex(r.rsqrte) << "), recpe(rsqrte) " << hex(twice[i]) << " (expected "
                    << hex(r.recpe_of_rsqrte) << ")";
    }
  }
}

// NaN inputs do not occur in the reference file. The architecture (default-NaN mode off)
// returns an input NaN quieted, sign and payload kept; a negative number has no square root
// and gives the default NaN.
TEST(Estimates, NaNInputs) {
  struct Case {
    uint32_t input, recpe, rsqrte;
  };
  const Case cases[] = {
      {0x7fc00000, 0x7fc00000, 0x7fc00000},  // default quiet NaN
      {0x7fc12345, 0x7fc12345, 0x7fc12345},  // quiet, payload kept
      {0xffc00001, 0xffc00001, 0xffc00001},  // negative quiet NaN keeps its sign
      {0x7f800001, 0x7fc00001, 0x7fc00001},  // signalling NaN comes back quiet
      {0xff812345, 0xffc12345, 0xffc12345},
      {0xc0800000, 0xbe7f8000, 0x7fc00000},  // -4: negative reciprocal, no square root
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> in{c.input};
    EXPECT_EQ(hex(lanewise(in, [](float32x4_t v) { return vrecpeq_f32(v); })[0]), hex(c.recpe))
        << "recpe of " << hex(c.input);
    EXPECT_EQ(hex(lanewise(in, [](float32x4_t v) { return vrsqrteq_f32(v); })[0]), hex(c.rsqrte))
        << "rsqrte of " << hex(c.input);
  }
}

// vrecpsq_f32 = 2 - a*b and vrsqrtsq_f32 = (3 - a*b) / 2, each rounded once; infinity
// times zero gives 2 and 1.5.
TEST(Estimates, NewtonRaphsonSteps) {
  struct Case {
    float a, b, recps, rsqrts;
  };
  const float inf = INFINITY;
  const float ulp = std::ldexp(1.0f, -23);
  const Case cases[] = {
      {inf, 0.0f, 2.0f, 1.5f},
      {-0.0f, inf, 2.0f, 1.5f},
      {1.0f, 1.0f, 1.0f, 1.0f},
      {inf, 1.0f, -inf, -inf},
      // a*b = 2 - 2^-45 and 3 - 3*2^-44 exactly: a rounded product would be 2 and 3, and
      // the steps would give 0.
      {1.0f + ulp, 2.0f - 2 * ulp, std::ldexp(1.0f, -45), 0.5f},
      {3.0f * (1.0f + 2 * ulp), 1.0f - 2 * ulp, -1.0f, std::ldexp(3.0f, -45)},
      // (3 + 2^128) / 2 is 2^127 as the one rounding of the exact value, although 3 + 2^128
      // alone would overflow.
      {-std::ldexp(1.0f, 127), 2.0f, inf, std::ldexp(1.0f, 127)},
  };
  for (const Case& c : cases) {
    float r[4], s[4];
    vst1q_f32(r, vrecpsq_f32(vdupq_n_f32(c.a), vdupq_n_f32(c.b)));
    vst1q_f32(s, vrsqrtsq_f32(vdupq_n_f32(c.a), vdupq_n_f32(c.b)));
    EXPECT_EQ(hex(bits_of(r[0])), hex(bits_of(c.recps))) << "recps " << c.a << " " << c.b;
    EXPECT_EQ(hex(bits_of(s[0])), hex(bits_of(c.rsqrts))) << "rsqrts " << c.a << " " << c.b;
  }

  // Random operands in [0.5, 2): 3 - a*b is exact in double there, so double arithmetic
  // rounded once to float is the reference.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(0.5f, 2.0f);
  for (int i = 0; i < 4000; i += 4) {
    float a[4], b[4], r[4], s[4];
    for (int k = 0; k < 4; ++k) a[k] = dist(rng), b[k] = (k & 1) ? -dist(rng) : dist(rng);
    vst1q_f32(r, vrecpsq_f32(vld1q_f32(a), vld1q_f32(b)));
    vst1q_f32(s, vrsqrtsq_f32(vld1q_f32(a), vld1q_f32(b)));
    for (int k = 0; k < 4; ++k) {
      const double p = static_cast<double>(a[k]) * b[k];
      ASSERT_EQ(bits_of(r[k]), bits_of(static_cast<float>(2.0 - p))) << a[k] << " " << b[k];
      ASSERT_EQ(bits_of(s[k]), bits_of(static_cast<float>((3.0 - p) / 2))) << a[k] << " " << b[k];
    }
  }
}

}  // namespace
