// The 2x2-block edge filters (the vector form of the frame path and the scalar form) and the
// mean-absolute-difference filter.
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "filters/filter_fixture.h"
#include "simd/neon.h"
#include "zqapi/filter_module.h"

namespace {

using zqapi::FilterModule;
using zqtest::DepthMap;

uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}
float FromBits(uint32_t b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

// The architecture's reciprocal square-root estimate (FRSQRTE) of a non-negative number, written
// from its integer definition: 0 gives infinity, a normal input the estimate of 1/sqrt.
float RsqrtEstimate(float x) {
  const uint32_t bits = Bits(x);
  if (bits == 0) return std::numeric_limits<float>::infinity();
  const uint32_t exp = bits >> 23, frac = bits & 0x7fffff;
  uint64_t a = (exp & 1) == 0 ? 256 + (frac >> 15) : 128 + (frac >> 16);
  a = a < 256 ? a * 2 + 1 : ((a >> 1) << 1) * 2 + 2;
  uint64_t b = 512;
  while (a * (b + 1) * (b + 1) < (uint64_t{1} << 28)) ++b;
  const uint32_t r = static_cast<uint32_t>((b + 1) / 2);
  return FromBits((((380 - exp) / 2) << 23) | ((r & 0xff) << 15));
}

// The reciprocal estimate (FRECPE) of infinity (0) or of a positive normal number below 2^126.
float RecipEstimate(float x) {
  if (std::isinf(x)) return 0.0f;
  const uint32_t bits = Bits(x);
  const uint32_t exp = bits >> 23, frac = bits & 0x7fffff;
  const uint32_t a = (256 + (frac >> 15)) * 2 + 1;
  const uint32_t r = ((1u << 19) / a + 1) / 2;
  return FromBits(((253 - exp) << 23) | ((r & 0xff) << 15));
}

// One pixel of the vector filter, lane arithmetic spelt out: the wrapping 16-bit sum, the
// rounding shift, the fused sums of squares, the two estimates, truncation and saturation to 16
// bits and a signed compare.
bool VectorRemoves(uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint16_t threshold) {
  const uint16_t sum = static_cast<uint16_t>(a + b + c + d);
  const float m = static_cast<float>((sum + 2) >> 2);
  const float da = a - m, db = b - m, dc = c - m, dd = d - m;
  float s = db * db;
  s = std::fmaf(da, da, s);
  s = std::fmaf(dc, dc, s);
  s = std::fmaf(dd, dd, s);
  const float r = RecipEstimate(RsqrtEstimate(s));
  const int32_t e = r >= 32767.0f ? 32767 : static_cast<int32_t>(r);
  return e > static_cast<int16_t>(threshold);
}

DepthMap VectorModel(const DepthMap& in, uint16_t threshold) {
  DepthMap out = in;
  if (in.w < 16 || in.h <= 3) return out;
  const int tested = std::min(in.w / 16 * 16, in.w - 2);
  for (int y = 2; y <= in.h - 2; ++y)
    for (int x = 0; x < tested; ++x)
      if (VectorRemoves(in.at(y, x), in.at(y, x + 1), in.at(y + 1, x), in.at(y + 1, x + 1),
                        threshold))
        out.at(y, x) = 0;
  return out;
}

DepthMap EdgeNeon(const DepthMap& m, uint16_t threshold) {
  return zqtest::Filter(&FilterModule::EdgeFilter_neon, m,
                        [&](FilterModule& f) { f.edgeThreshold = threshold; });
}

// A 20x6 map of `base` whose pixel (2, 4) starts the 2x2 block a b / c d.
DepthMap WithBlock(uint16_t base, uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  DepthMap m(20, 6, base);
  m.at(2, 4) = a;
  m.at(2, 5) = b;
  m.at(3, 4) = c;
  m.at(3, 5) = d;
  return m;
}

TEST(EdgeFilterNeon, WorkedBlocks) {
  // m = 1100, sqrt(s) about 346 > 80.
  EXPECT_EQ(EdgeNeon(WithBlock(1000, 1000, 1000, 1000, 1400), 80).at(2, 4), 0);
  // A flat map keeps every pixel.
  const DepthMap flat(20, 6, 1000);
  EXPECT_EQ(EdgeNeon(flat, 80), flat);
  // An invalid right neighbour removes the pixel (m = 750, sqrt(s) about 866); the pixel right
  // of the hole keeps its value: its own block is fully valid.
  const DepthMap hole = EdgeNeon(WithBlock(1000, 1000, 0, 1000, 1000), 80);
  EXPECT_EQ(hole.at(2, 4), 0);
  EXPECT_EQ(hole.at(2, 6), 1000);
  // The wrapping sum: a flat block of 16384 sums to 0 mod 65536, so m = 0 and the spread is
  // huge; the block is taken as an edge. So is any flat block of 16384 or more.
  const DepthMap deep(20, 6, 16384);
  EXPECT_EQ(EdgeNeon(deep, 200).at(2, 4), 0);
  const DepthMap shallow(20, 6, 16383);
  EXPECT_EQ(EdgeNeon(shallow, 20), shallow);
}

// Where the estimate of the square root and the exact root fall on different sides of the
// threshold, the filter follows the estimate: the same decision on every processor. Blocks
// 1000, b / c, 1000 whose exact spread lies within one of T + 1 are stacked down one map, one
// block every other row, and filtered in one call. (With 81, 100 and 150 some blocks go that
// the exact root keeps, with 200 some stay that it would remove.)
TEST(EdgeFilterNeon, FollowsTheEstimateNotTheExactRoot) {
  for (uint16_t t : {81, 100, 150, 200}) {
    std::vector<std::pair<uint16_t, uint16_t>> blocks;
    int disagreements = 0;
    for (int b = 1000; b < 1000 + 3 * t && blocks.size() < 200; ++b) {
      for (int c = 1000; c < 1000 + 3 * t && blocks.size() < 200; ++c) {
        const int mean = (2000 + b + c + 2) >> 2;
        const double s = 2.0 * (1000 - mean) * (1000 - mean) + double(b - mean) * (b - mean) +
                         double(c - mean) * (c - mean);
        if (std::fabs(std::sqrt(s) - (t + 1)) >= 1.0) continue;
        const bool exact = static_cast<int>(std::sqrt(s)) > t;
        const bool estimate = VectorRemoves(1000, static_cast<uint16_t>(b),
                                            static_cast<uint16_t>(c), 1000, t);
        if (exact != estimate || blocks.size() % 8 == 0) {
          blocks.emplace_back(static_cast<uint16_t>(b), static_cast<uint16_t>(c));
          disagreements += exact != estimate;
        }
      }
    }
    ASSERT_GT(disagreements, 0) << "no block near " << t + 1 << " separates the two roots";
    DepthMap m(16, 2 * static_cast<int>(blocks.size()) + 4, 1000);
    for (size_t i = 0; i < blocks.size(); ++i) {
      m.at(2 + 2 * int(i), 5) = blocks[i].first;
      m.at(3 + 2 * int(i), 4) = blocks[i].second;
    }
    const DepthMap out = EdgeNeon(m, t);
    for (size_t i = 0; i < blocks.size(); ++i) {
      EXPECT_EQ(out.at(2 + 2 * int(i), 4) == 0,
                VectorRemoves(1000, blocks[i].first, blocks[i].second, 1000, t))
          << "T " << t << " block 1000 " << blocks[i].first << " / " << blocks[i].second
          << " 1000";
    }
  }
}

// The filter compares each spread with the least spread whose estimate removes a pixel. That
// holds only if the estimate pair, run on the vector layer (or the processor's own
// instructions), is constant on every run of 2^15 float encodings and never decreases from one
// run to the next, over every spread 16-bit values can have.
TEST(EdgeFilterNeon, EstimateNeverDecreasesWithTheSpread) {
  const auto estimate = [](uint32_t bits) {
    return vgetq_lane_f32(vrecpeq_f32(vrsqrteq_f32(vdupq_n_f32(FromBits(bits)))), 0);
  };
  float previous = 0.0f;
  for (uint32_t run = Bits(1.0f) >> 15; run <= Bits(68719476736.0f) >> 15; ++run) {
    const float first = estimate(run << 15), last = estimate((run << 15) | 0x7fff);
    ASSERT_EQ(first, last) << "run " << run;
    ASSERT_GE(first, previous) << "run " << run;
    previous = first;
  }
  EXPECT_EQ(estimate(0), 0.0f);
}

TEST(EdgeFilterNeon, EqualsTheLaneModelOnRandomMaps) {
  struct Case {
    int w, h;
    uint16_t threshold;
    bool noise;
  };
  for (const Case& c : {Case{640, 480, 80, false}, Case{64, 9, 20, true}, Case{47, 13, 200, true},
                        Case{16, 4, 80, true}, Case{17, 5, 150, false}, Case{33, 33, 40, true},
                        Case{32, 6, 40000, true}}) {
    const DepthMap in = c.noise ? zqtest::RandomNoise(c.w, c.h, 11u + c.w)
                                : zqtest::RandomScene(c.w, c.h, 5u + c.h, 30);
    EXPECT_EQ(EdgeNeon(in, c.threshold), VectorModel(in, c.threshold))
        << c.w << "x" << c.h << " threshold " << c.threshold;
  }
}

TEST(EdgeFilterNeon, SameResultOnOneThreeAndEightThreads) {
  const DepthMap in = zqtest::RandomScene(640, 480, 3u, 40);
  const int saved = omp_get_max_threads();
  omp_set_num_threads(1);
  const DepthMap one = EdgeNeon(in, 80);
  for (int threads : {3, 8}) {
    omp_set_num_threads(threads);
    EXPECT_EQ(EdgeNeon(in, 80), one) << threads << " threads";
  }
  omp_set_num_threads(saved);
  EXPECT_NE(one, in);
}

TEST(EdgeFilterNeon, LeavesBordersAndSmallMapsAlone) {
  // Every pixel an edge: only rows 2..h-2 and the tested columns may change.
  const DepthMap in = zqtest::RandomNoise(640, 480, 9u, 65536, 0);
  const DepthMap out = EdgeNeon(in, 20);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      if (y < 2 || y == 479 || x >= 638) {
        EXPECT_EQ(out.at(y, x), in.at(y, x)) << y << "," << x;
      }
    }
  }
  // Columns at or beyond the last full step of sixteen keep their values too.
  const DepthMap odd = zqtest::RandomNoise(40, 8, 4u, 65536, 0);
  const DepthMap oddOut = EdgeNeon(odd, 20);
  for (int y = 0; y < 8; ++y)
    for (int x = 32; x < 40; ++x) EXPECT_EQ(oddOut.at(y, x), odd.at(y, x));

  for (const auto& [w, h] : {std::pair{15, 40}, std::pair{64, 3}, std::pair{1, 1}}) {
    const DepthMap small = zqtest::RandomNoise(w, h, 2u, 65536, 0);
    EXPECT_EQ(EdgeNeon(small, 20), small) << w << "x" << h;
  }
  FilterModule f;
  f.EdgeFilter_neon(nullptr, 640, 480);  // nothing to do, nothing read
  DepthMap m(32, 8, 5);
  f.EdgeFilter_neon(m.data(), -32, 8);
  EXPECT_EQ(m, DepthMap(32, 8, 5));
}

// ---- scalar 2x2-block form ---------------------------------------------------------------

DepthMap EdgeScalar(const DepthMap& m, uint16_t threshold) {
  return zqtest::Filter(&FilterModule::EdgeFilter, m,
                        [&](FilterModule& f) { f.edgeThreshold = threshold; });
}

TEST(EdgeFilterScalar, TestsEveryColumnWithTheExactSpread) {
  // Truncated mean 1100, s = 120000 > 80^2.
  EXPECT_EQ(EdgeScalar(WithBlock(1000, 1000, 1000, 1000, 1400), 80).at(2, 4), 0);
  // Column w-2 is tested too (the vector form leaves it).
  DepthMap m(20, 6, 1000);
  m.at(3, 19) = 1400;
  EXPECT_EQ(EdgeScalar(m, 80).at(2, 18), 0);
  // s = 49152^2 + 3 * 16383^2 is beyond 32 bits: the pixel still goes.
  EXPECT_EQ(EdgeScalar(WithBlock(0, 65535, 0, 0, 0), 200).at(2, 4), 0);
  // Block 7, 7, 7, 11: m = 8, s = 12; with T = 3 (T^2 = 9) it goes, with T = 4 it stays.
  EXPECT_EQ(EdgeScalar(WithBlock(0, 7, 7, 7, 11), 3).at(2, 4), 0);
  EXPECT_EQ(EdgeScalar(WithBlock(0, 7, 7, 7, 11), 4).at(2, 4), 7);
  // h <= 3 does nothing.
  const DepthMap low = zqtest::RandomNoise(20, 3, 8u);
  EXPECT_EQ(EdgeScalar(low, 20), low);
}

// ---- mean absolute difference --------------------------------------------------------------

DepthMap Mad(const DepthMap& m, uint16_t k) {
  return zqtest::Filter(&FilterModule::EdgeFilterMad, m,
                        [&](FilterModule& f) { f.madThreshold = k; });
}

TEST(EdgeFilterMad, WorkedNeighbourhoods) {
  struct Case {
    uint16_t centre, neighbours, k;
    bool removed;
  };
  // sum 800 over 9: mad 88 > 30; mad 8 <= 30; an isolated pixel: mad 0.
  for (const Case& c : {Case{1000, 1100, 15, true}, Case{1000, 1010, 15, false},
                        Case{1000, 0, 15, false},
                        // A raised threshold (set directly): K*P = 60000 * 40000 is beyond 31
                        // bits; the limit is 4.8 million, no mean difference reaches it.
                        Case{40000, 60000, 60000, false}}) {
    DepthMap m(5, 5, c.neighbours);
    m.at(2, 2) = c.centre;
    EXPECT_EQ(Mad(m, c.k).at(2, 2) == 0, c.removed) << c.centre << " among " << c.neighbours;
  }
  // Every decision is made on the unchanged map: a row of alternating depths loses all of its
  // pixels at once, the border ones included (only the neighbours inside count).
  const DepthMap stripes = {{1000, 2000, 1000, 2000}, {1000, 2000, 1000, 2000}};
  EXPECT_EQ(Mad(stripes, 15), DepthMap(4, 2, 0));
}

}  // namespace
