// Trail filter: the intensity-jump test on block sums, the phase-consistency test on blocks
// built to give chosen phase distances, and the four-buffer twins against the one-buffer
// kernels.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "chunk_fixture.h"
#include "zqapi/depth_kernels.h"

namespace {

using namespace zqapi;
using namespace kerneltest;

constexpr int kPixels = 16;
constexpr int kCount = 2 * kPixels;  // raw columns
constexpr float kK = 298.41552f;  // mm per radian for a range of 1875 mm
constexpr int kRange = 1875;

// Untouched taps of the trail tests' chunks read 512.
struct Chunk : kerneltest::Chunk {
  Chunk() : kerneltest::Chunk(512) {}
};

Chunk RandomChunk(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> tap(0, 1023);
  Chunk c;
  for (auto& v : c.raw) v = static_cast<uint16_t>(tap(rng));
  return c;
}

// ---- intensity jump -----------------------------------------------------------------------

// One intensity-jump kernel in either form, with the sub-frames it compares.
struct JumpKernel {
  const char* name;
  int p, q;
  bool fourBuffers;
  void Run(const Chunk& c, int threshold, std::vector<uint16_t>& flags,
           int count = kCount) const {
    if (!fourBuffers) {
      if (p == 3)
        neon_tuoyingFilter_80shuffle_sub_100noshuffle(c.raw.data(), count, kStride, kFrameSize,
                                                      3, 0, threshold, flags.data());
      else
        neon_tuoyingFilter_100shuffle_sub_80noshuffle(c.raw.data(), count, kStride, kFrameSize,
                                                      2, 1, threshold, flags.data());
      return;
    }
    const auto b = c.Buffers();
    if (p == 3)
      neon_tuoyingFilter_80shuffle_sub_100noshuffle4(b[0].data(), b[1].data(), b[2].data(),
                                                     b[3].data(), count, kStride, threshold,
                                                     flags.data());
    else
      neon_tuoyingFilter_100shuffle_sub_80noshuffle4(b[0].data(), b[1].data(), b[2].data(),
                                                     b[3].data(), count, kStride, threshold,
                                                     flags.data());
  }
};
const JumpKernel kJumpKernels[] = {
    {"80shuffle_sub_100noshuffle", 3, 0, false},
    {"100shuffle_sub_80noshuffle", 2, 1, false},
    {"80shuffle_sub_100noshuffle4", 3, 0, true},
    {"100shuffle_sub_80noshuffle4", 2, 1, true},
};

TEST(TrailFilter, IntensityJumpComparesRoundedHalfSums) {
  struct Case {
    std::array<uint16_t, 4> p, q;
    int threshold;
    uint16_t flag;
  };
  const Case cases[] = {
      {{1, 2, 3, 4}, {4, 3, 3, 3}, 0, 1},  // sums 10 and 13: halves 5 and 7
      {{1, 2, 3, 4}, {4, 3, 3, 3}, 2, 1},
      {{1, 2, 3, 4}, {4, 3, 3, 3}, 3, 0},
      {{4, 3, 3, 3}, {1, 2, 3, 4}, 2, 1},  // the order does not matter
      {{4, 3, 3, 3}, {1, 2, 3, 4}, 3, 0},
      {{100, 0, 0, 0}, {25, 25, 25, 25}, 0, 1},  // equal sums
      {{100, 0, 0, 0}, {25, 25, 25, 25}, 1, 0},
      {{5, 0, 0, 0}, {65531, 0, 0, 0}, 5, 1},  // 5 and -5: halves 3 and -2
      {{5, 0, 0, 0}, {65531, 0, 0, 0}, 6, 0},
      {{1023, 1023, 1023, 1023}, {0, 0, 0, 0}, 200, 1},
      {{600, 600, 600, 600}, {500, 500, 500, 500}, 200, 1},  // halves 1200 and 1000
      {{600, 600, 600, 600}, {500, 500, 500, 501}, 200, 0},  // 1200 and 1001
  };
  for (const Case& k : cases) {
    for (const JumpKernel& kernel : kJumpKernels) {
      SCOPED_TRACE(testing::Message() << kernel.name << " threshold " << k.threshold);
      Chunk c = RandomChunk(3);  // sub-frames not compared keep random taps
      for (int px = 0; px < kPixels; ++px) {
        c.SetBlock(kernel.p, px, k.p);
        c.SetBlock(kernel.q, px, k.q);
      }
      std::vector<uint16_t> flags(kPixels + kSlack, static_cast<uint16_t>(kSentinel));
      kernel.Run(c, k.threshold, flags);
      for (int px = 0; px < kPixels; ++px) EXPECT_EQ(flags[px], k.flag) << "pixel " << px;
    }
  }
}

TEST(TrailFilter, IntensityJumpWithThresholdZeroFlagsEveryPixel) {
  const Chunk c = RandomChunk(9);
  for (const JumpKernel& kernel : kJumpKernels) {
    std::vector<uint16_t> flags(kPixels + kSlack, static_cast<uint16_t>(kSentinel));
    kernel.Run(c, 0, flags);
    for (int px = 0; px < kPixels; ++px) EXPECT_EQ(flags[px], 1) << kernel.name << " " << px;
  }
}

// ---- phase consistency --------------------------------------------------------------------

int16_t Sat16(float v) {
  const float t = std::trunc(v);
  if (t >= 32767.0f) return 32767;
  if (t <= -32768.0f) return -32768;
  return static_cast<int16_t>(t);
}

// Phase distance of (y, x), folded into [0, r] as the filter does.
int Folded(float y, float x) {
  const int d = Sat16(vgetq_lane_f32(neon_atan2f(vdupq_n_f32(y), vdupq_n_f32(x)), 0) * kK);
  return d < 0 ? d + kRange : d;
}

struct Vec {
  int x, y;
};

// A frequency's two sub-frame blocks built from two vectors: the first sub-frame alone has
// the phase of a, the second alone (differences reversed) that of b, and the pair that of
// a + b.
struct PairBlocks {
  std::array<uint16_t, 4> first, second;
};
PairBlocks BlocksOf(Vec a, Vec b) {
  const auto t = [](int v) { return static_cast<uint16_t>(512 + v); };
  // first: (0,0) - (1,1) = a.x, (1,0) - (0,1) = a.y; second: (1,1) - (0,0) = b.x,
  // (0,1) - (1,0) = b.y.
  return PairBlocks{{t(a.x), t(0), t(a.y), t(0)}, {t(0), t(b.y), t(0), t(b.x)}};
}

// Finds vectors whose single-sub-frame distances are pa and pb and whose pair distance is p.
bool FindPair(int p, int pa, int pb, Vec& a, Vec& b) {
  std::vector<Vec> withPa, withPb;
  for (int x = -510; x <= 510; ++x)
    for (int y = -510; y <= 510; ++y) {
      const int d = Folded(static_cast<float>(y), static_cast<float>(x));
      if (d == pa) withPa.push_back({x, y});
      if (d == pb) withPb.push_back({x, y});
    }
  for (const Vec& u : withPa)
    for (const Vec& v : withPb)
      if (Folded(0.5f * static_cast<float>(u.y + v.y), 0.5f * static_cast<float>(u.x + v.x)) ==
          p) {
        a = u;
        b = v;
        return true;
      }
  return false;
}

struct PhaseRun {
  std::vector<int16_t> flagsA = std::vector<int16_t>(kPixels + kSlack, kSentinel);
  std::vector<int16_t> flagsB = std::vector<int16_t>(kPixels + kSlack, kSentinel);
};

PhaseRun RunPhase(const Chunk& c, bool fourBuffers, int tA, int tB, float kA = kK,
                  float kB = kK, int rA = kRange, int rB = kRange, int count = kCount) {
  PhaseRun r;
  if (fourBuffers) {
    const auto b = c.Buffers();
    neon_tuoyingFilter_shuffle_sub_noshuffle4(b[0].data(), b[1].data(), b[2].data(),
                                              b[3].data(), r.flagsA.data(), r.flagsB.data(),
                                              count, kStride, kA, kB, rA, rB, tA, tB);
  } else {
    neon_tuoyingFilter_shuffle_sub_noshuffle(c.raw.data(), r.flagsA.data(), r.flagsB.data(),
                                             count, kStride, kFrameSize, 2, 3, 0, 1, kA, kB,
                                             rA, rB, tA, tB);
  }
  return r;
}

TEST(TrailFilter, PhaseConsistencyWorkedExamples) {
  struct Case {
    int p, pa, pb, t;
    int16_t flag;
  };
  const Case cases[] = {
      {500, 900, 100, 100, 0},   // the mean of the two equals P
      {500, 900, 400, 100, 1},   // |2P - S| = 300, |2P + S - 2r| = 1450
      {500, 900, 400, 149, 1},
      {500, 900, 400, 150, 0},   // 300 is not above 2t
      {10, 1860, 12, 100, 0},    // Pa reflected to 15 by the second test
      {1860, 1850, 20, 100, 0},  // Pb reflected to 1855 by the first test
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "P " << k.p << " Pa " << k.pa << " Pb " << k.pb
                                    << " t " << k.t);
    Vec a, b;
    ASSERT_TRUE(FindPair(k.p, k.pa, k.pb, a, b));
    // The example in pixel 6, for the first frequency (sub-frames 2, 3) and the second
    // (sub-frames 0, 1); every other pixel has P = Pa = Pb.
    Chunk c;
    for (int px = 0; px < kPixels; ++px) {
      const Vec same{40 * (px % 5) - 90, 300 - 37 * px};
      const PairBlocks agree = BlocksOf(same, same);
      for (int s : {2, 0}) {
        c.SetBlock(s, px, agree.first);
        c.SetBlock(s + 1, px, agree.second);
      }
    }
    const PairBlocks example = BlocksOf(a, b);
    c.SetBlock(2, 6, example.first);
    c.SetBlock(3, 6, example.second);
    c.SetBlock(0, 6, example.first);
    c.SetBlock(1, 6, example.second);
    for (bool four : {false, true}) {
      const PhaseRun r = RunPhase(c, four, k.t, k.t);
      for (int px = 0; px < kPixels; ++px) {
        EXPECT_EQ(r.flagsA[px], px == 6 ? k.flag : 0) << "A pixel " << px << " four " << four;
        EXPECT_EQ(r.flagsB[px], px == 6 ? k.flag : 0) << "B pixel " << px << " four " << four;
      }
    }
  }
}

TEST(TrailFilter, AgreeingPhasesAreNeverFlagged) {
  Chunk c;
  for (int px = 0; px < kPixels; ++px) {
    const Vec same{int(400 * std::cos(0.4f * px)), int(400 * std::sin(0.4f * px))};
    const PairBlocks agree = BlocksOf(same, same);
    for (int s : {2, 0}) {
      c.SetBlock(s, px, agree.first);
      c.SetBlock(s + 1, px, agree.second);
    }
  }
  const PhaseRun r = RunPhase(c, false, 0, 0, kK, 238.73242f, kRange, 1500);
  for (int px = 0; px < kPixels; ++px) {
    EXPECT_EQ(r.flagsA[px], 0) << px;
    EXPECT_EQ(r.flagsB[px], 0) << px;
  }
}

// ---- four-buffer twins and whole groups ---------------------------------------------------

TEST(TrailFilter, FourBufferTwinsGiveTheOneBufferFlags) {
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    const Chunk c = RandomChunk(seed);
    for (int threshold : {0, 20, 150}) {
      for (int k = 0; k < 2; ++k) {
        std::vector<uint16_t> one(kPixels + kSlack, 0), four(kPixels + kSlack, 0);
        kJumpKernels[k].Run(c, threshold, one);
        kJumpKernels[k + 2].Run(c, threshold, four);
        EXPECT_EQ(four, one) << kJumpKernels[k].name << " seed " << seed;
      }
      const PhaseRun one = RunPhase(c, false, threshold, threshold / 2, kK, 238.73242f,
                                    kRange, 1500);
      const PhaseRun four = RunPhase(c, true, threshold, threshold / 2, kK, 238.73242f,
                                     kRange, 1500);
      EXPECT_EQ(four.flagsA, one.flagsA) << "seed " << seed << " threshold " << threshold;
      EXPECT_EQ(four.flagsB, one.flagsB) << "seed " << seed << " threshold " << threshold;
    }
  }
}

TEST(TrailFilter, WritesOnlyWholeGroupsOfEightPixels) {
  const Chunk c = RandomChunk(13);
  for (int count : {0, 15, 40}) {
    const int written = count / 16 * 8;
    for (const JumpKernel& kernel : kJumpKernels) {
      std::vector<uint16_t> flags(kPixels + kSlack, static_cast<uint16_t>(kSentinel));
      kernel.Run(c, 0, flags, count);
      for (int px = 0; px < kPixels + kSlack; ++px)
        EXPECT_EQ(flags[px], px < written ? 1 : static_cast<uint16_t>(kSentinel))
            << kernel.name << " count " << count << " pixel " << px;
    }
    for (bool four : {false, true}) {
      const PhaseRun r = RunPhase(c, four, 0, 0, kK, kK, kRange, kRange, count);
      for (int px = written; px < kPixels + kSlack; ++px) {
        EXPECT_EQ(r.flagsA[px], kSentinel) << "count " << count << " pixel " << px;
        EXPECT_EQ(r.flagsB[px], kSentinel) << "count " << count << " pixel " << px;
      }
    }
  }
}

}  // namespace
