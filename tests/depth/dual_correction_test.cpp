// Per-frequency correction and the combines of the dual-frequency path: the worked cases of
// the wrap, wiggling, divisor, unwrap, consistency, amplitude, saturation and trail rules, a
// scalar evaluation on random chunks, and the guards (table position, whole groups only).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "chunk_fixture.h"
#include "zqapi/depth_kernels.h"

namespace {

using namespace zqapi;
using namespace kerneltest;

// Entries per wiggling table. The reference clamps the position to kTableSize - 2, so pos + 1
// always indexes inside the table.
constexpr int kTableSize = 20000;  // entries of a wiggling table

// |v| on 16 bits as the lanes compute it (-32768 stays -32768).
int Abs16(int v) {
  // Negating -32768 wraps back to -32768, matching 16-bit lane arithmetic rather than int.
  v = Wrap16(v);
  return v < 0 ? Wrap16(-v) : v;
}

// ---- per-frequency correction -------------------------------------------------------------

struct Correction {
  // All-zero tables make the wiggling error 0, so tests that leave them alone see only the wrap
  // and fixed-pattern steps.
  std::vector<float> tableA = std::vector<float>(kTableSize, 0.0f);
  std::vector<float> tableB = std::vector<float>(kTableSize, 0.0f);
  std::vector<int16_t> distA, distB, fppnA, fppnB;
  // w is table entries per mm (0.02: 1000 mm is position 20), and i multiplies the distance as an
  // inverse divisor (1 means no scaling). Each field has an A and a B copy, one per frequency.
  float wA = 0.02f, wB = 0.02f, iA = 1.0f, iB = 1.0f;
  int rA = 1875, rB = 1500;

  explicit Correction(int n)
      : distA(n, 0), distB(n, 0), fppnA(n, 0), fppnB(n, 0) {}
  // The kernel corrects distA and distB in place, so tests copy inputs first when the reference
  // needs them.
  void Run(int count) {
    neon_half_double_dist(distA.data(), distB.data(), tableA.data(), tableB.data(),
                          fppnA.data(), fppnB.data(), count, wA, wB, rA, rB, iA, iB);
  }
};

// The correction of one distance, step by step; the table position is kept inside the table.
int16_t CorrectReference(int16_t dist, int16_t fppn, const std::vector<float>& table, float w,
                         int r, float inv) {
  // Each step wraps by r only once, so a long negative distance can stay negative. For example,
  // -3751 at r = 1875 becomes -1876 and then -1. The range correction then adds q: -1 + 1875 =
  // 1874.
  int v = dist;
  if (v < 0) v = Wrap16(v + r);
  if (v > r) v = Wrap16(v - r);
  if (v < 0) v = Wrap16(v + r);
  // s is the distance after the divisor, and x is its position in the table: s * w.
  const float s = static_cast<float>(v) * inv;
  const float x = s * w;
  const int16_t n = Sat16(x);
  const float f = x - static_cast<float>(n);
  const int pos = n < 0 ? 0 : (n > kTableSize - 2 ? kTableSize - 2 : n);
  // Each weighted entry is truncated to 16 bits before the sum. For example, 3.9 at weight 1
  // contributes 3, not 3.9.
  const int e = Wrap16(Sat16(f * table[pos + 1]) + Sat16((1.0f - f) * table[pos]));
  // q is the range after the divisor, used to bring the corrected value back into 0..r. For
  // example, iA = 1 / 1.023288 gives q = 1832.
  const int q = static_cast<int>(std::trunc(static_cast<float>(r) * inv));
  int c = Wrap16(Sat16(s) - e + fppn);
  if (c < 0) c = Wrap16(c + q);
  if (c > r) c = Wrap16(c - q);
  return static_cast<int16_t>(c);
}

TEST(DualCorrection, WrapsIntoTheRangeInThreeStepsThenOnceMore) {
  struct Case {
    int16_t in, outA, outB;
  };
  // Tracing r = 1500 for 1876 gives 1876 - 1500 = 376. For -3751 the steps give -2251, then -751,
  // and the range correction adds 1500 to reach 749.
  const Case cases[] = {
      {-100, 1775, 1400}, {1875, 1875, 375}, {1876, 1, 376},  {-3751, 1874, 749},
      {0, 0, 0},          {1500, 1500, 1500}, {1501, 1501, 1}, {-3750, 0, 750},
  };
  constexpr int n = 8;
  Correction c(n);
  for (int i = 0; i < n; ++i) c.distA[i] = c.distB[i] = cases[i].in;
  c.Run(n);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(c.distA[i], cases[i].outA) << "in " << cases[i].in;
    EXPECT_EQ(c.distB[i], cases[i].outB) << "in " << cases[i].in;
  }
}

TEST(DualCorrection, SubtractsTheTruncatedWigglingErrorAndAddsTheFixedPattern) {
  Correction c(8);
  c.tableA[20] = 3.9f;    // 1000 mm at 0.02 entries per mm: position 20, fraction 0
  c.tableA[21] = 100.0f;  // weight 0 at fraction 0
  c.tableB[10] = -2.5f;   // 500 mm: position 10
  c.distA = {1000, 1000, 1000, 0, 0, 0, 0, 0};
  c.fppnA = {0, 7, -7, 0, 0, 0, 0, 0};
  c.distB = {500, 500, 0, 0, 0, 0, 0, 0};
  c.fppnB = {0, 4, 0, 0, 0, 0, 0, 0};
  c.Run(8);
  // Position 20 with fraction 0 makes the error trunc(3.9) = 3, so 1000 - 3 = 997. Adding the
  // fixed pattern gives 1004 and 990.
  EXPECT_EQ(c.distA[0], 997);
  EXPECT_EQ(c.distA[1], 1004);
  EXPECT_EQ(c.distA[2], 990);
  // The B table entry -2.5 truncates to -2, so the error is -2 and 500 becomes 502, then 506 with
  // fixed pattern 4.
  EXPECT_EQ(c.distB[0], 502);
  EXPECT_EQ(c.distB[1], 506);
}

TEST(DualCorrection, DivisorScalesTheDistanceAndTheRangeCorrection) {
  Correction c(8);
  c.iA = 1.0f / 1.023288f;  // scaled range trunc(1875 / 1.023288) = 1832
  c.fppnA = {1850, -10, 1900, 0, 0, 0, 0, 0};
  c.distA = {0, 0, 0, 1000, 1875, 0, 0, 0};
  c.Run(8);
  EXPECT_EQ(c.distA[0], 1850);  // not above 1875: kept
  EXPECT_EQ(c.distA[1], 1822);  // -10 + 1832
  EXPECT_EQ(c.distA[2], 68);    // 1900 - 1832
  EXPECT_EQ(c.distA[3], static_cast<int16_t>(std::trunc(1000.0f * c.iA)));
  EXPECT_EQ(c.distA[4], static_cast<int16_t>(std::trunc(1875.0f * c.iA)));
}

// Fixed seeds make the random chunks repeatable. Distances spanning -2r..2r exercise all three
// wrap steps, and different divisors and a different wB per frequency check that the kernel keeps
// A and B parameters apart.
TEST(DualCorrection, MatchesScalarEvaluationOnRandomChunks) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> error(-25.0f, 25.0f);
  std::uniform_int_distribution<int> fppn(-60, 60);
  constexpr int n = 160;
  Correction c(n);
  for (auto& t : c.tableA) t = error(rng);
  for (auto& t : c.tableB) t = error(rng);
  c.iA = 1.0f / 1.0123f;
  c.iB = 1.0f / 0.9871f;
  c.wB = 0.021f;
  std::uniform_int_distribution<int> dA(-2 * c.rA, 2 * c.rA), dB(-2 * c.rB, 2 * c.rB);
  for (int i = 0; i < n; ++i) {
    c.distA[i] = static_cast<int16_t>(dA(rng));
    c.distB[i] = static_cast<int16_t>(dB(rng));
    c.fppnA[i] = static_cast<int16_t>(fppn(rng));
    c.fppnB[i] = static_cast<int16_t>(fppn(rng));
  }
  const std::vector<int16_t> inA = c.distA, inB = c.distB;
  c.Run(n);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(c.distA[i], CorrectReference(inA[i], c.fppnA[i], c.tableA, c.wA, c.rA, c.iA))
        << "pixel " << i << " in " << inA[i];
    EXPECT_EQ(c.distB[i], CorrectReference(inB[i], c.fppnB[i], c.tableB, c.wB, c.rB, c.iB))
        << "pixel " << i << " in " << inB[i];
  }
}

TEST(DualCorrection, TablePositionStaysInsideTheTable) {
  // Distances far below -2r and divisors far from 1 would put the position before the first
  // entry or past the last; the lookup is clamped to the table's first and last pair.
  Correction c(16);
  for (int i = 0; i < kTableSize; ++i) {
    c.tableA[i] = 0.25f * static_cast<float>(i % 97);
    c.tableB[i] = -0.5f * static_cast<float>(i % 89);
  }
  // 1875 * 1000 * 0.02 gives position 37500, far past the table's last pair. The reference clamps
  // it to kTableSize - 2.
  c.iA = 1000.0f;   // 1875 mm -> position 37500
  c.wB = 30.0f;     // 700 mm -> position 21000
  c.distA = {-32768, -30000, -5000, 1000, 1875, 40, 20, 10,
             32767, 0, 1, 2, 3, 4, 5, 6};
  c.distB = {-32768, -4000, 1500, 1000, 700, 699, 100, 1,
             0, -1, -2, 32767, 12000, 3, 2, 1};
  const std::vector<int16_t> inA = c.distA, inB = c.distB;
  c.Run(16);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(c.distA[i], CorrectReference(inA[i], 0, c.tableA, c.wA, c.rA, c.iA)) << i;
    EXPECT_EQ(c.distB[i], CorrectReference(inB[i], 0, c.tableB, c.wB, c.rB, c.iB)) << i;
  }
}

TEST(DualCorrection, LeavesPixelsAfterTheLastWholeGroupUntouched) {
  for (int count : {0, 7, 20}) {
    Correction c(24);
    for (int i = 0; i < 24; ++i) c.distA[i] = c.distB[i] = -100;
    c.Run(count);
    // The kernel works on groups of 8. A count of 7 corrects nothing, and a count of 20 corrects
    // 16 pixels.
    const int done = count / 8 * 8;
    for (int i = 0; i < 24; ++i) {
      EXPECT_EQ(c.distA[i], i < done ? 1775 : -100) << "count " << count << " pixel " << i;
      EXPECT_EQ(c.distB[i], i < done ? 1400 : -100) << "count " << count << " pixel " << i;
    }
  }
}

// ---- combines -----------------------------------------------------------------------------

enum class Kind { kGeneral, kOld, kTwenty };

// The depth map starts at kSentinel so untouched pixels show. The amplitude pairs start at 100,
// all pixels valid and unsaturated, and ray at 1, so by default only distances and parameters
// decide the depth.
struct Combine {
  int n;
  std::vector<int16_t> distA, distB, iqA, iqB, flagA, flagB;
  std::vector<uint16_t> validA, validB, satA, satB, jump, depth;
  std::vector<float> ray;
  // The coarse distance is wrap(trunc(uA) * dA - trunc(uB) * dB). For dA = 125 and dB = 1250 that
  // is -500 + 6250 = 5750.
  float uA = -4.0f, uB = -5.0f;
  float vA = static_cast<float>(1.0 / 1875), vB = static_cast<float>(1.0 / 1500);
  // R is the combined range that every unwrapped distance is wrapped into. m is the amplitude
  // threshold (0 lets every pair pass) and o is the offset added to each depth.
  int rA = 1875, rB = 1500, R = 7500, m = 0, o = 0;
  float iA = 1.0f, iB = 1.0f;

  explicit Combine(int pixels)
      : n(pixels), distA(pixels, 0), distB(pixels, 0), iqA(2 * pixels, 100),
        iqB(2 * pixels, 100), flagA(pixels, 0), flagB(pixels, 0), validA(pixels, 1),
        validB(pixels, 1), satA(pixels, 0), satB(pixels, 0), jump(pixels, 0),
        depth(pixels, static_cast<uint16_t>(kSentinel)), ray(pixels, 1.0f) {}

  // A saturated sub-frame is marked invalid. The combine then turns the pixel into 1 instead of a
  // depth.
  void Saturate(int px, bool a, bool b) {
    validA[px] = !a;
    satA[px] = a;
    validB[px] = !b;
    satB[px] = b;
  }
  void Run(Kind kind, int count) {
    switch (kind) {
      case Kind::kGeneral:
        neon_half_double_dist2depth_80(depth.data(), distA.data(), distB.data(), jump.data(),
                                       flagA.data(), flagB.data(), validA.data(), validB.data(),
                                       satA.data(), satB.data(), iqA.data(), iqB.data(),
                                       ray.data(), uA, uB, vA, vB, rA, rB, R, m, o, count, iA,
                                       iB);
        break;
      case Kind::kOld:
        neon_half_double_dist2depth_80_old(depth.data(), distA.data(), distB.data(),
                                           validA.data(), validB.data(), satA.data(),
                                           satB.data(), iqA.data(), iqB.data(), ray.data(), uA,
                                           uB, vA, vB, rA, rB, R, m, o, count, iA, iB);
        break;
      case Kind::kTwenty:
        neon_half_double_dist2depth_20(depth.data(), distA.data(), distB.data(), validA.data(),
                                       validB.data(), satA.data(), satB.data(), iqA.data(),
                                       iqB.data(), ray.data(), uA, uB, vA, vB, rA, rB, R, m, o,
                                       count, iA, iB);
        break;
    }
  }
  void Run(Kind kind) { Run(kind, n); }

  // The combine of one pixel, step by step.
  uint16_t Reference(Kind kind, int px) const {
    // sA and sB are the ranges after the divisors. Each period of unwrapping adds one of them.
    const int sA = static_cast<int>(std::trunc(static_cast<float>(rA) * iA));
    const int sB = static_cast<int>(std::trunc(static_cast<float>(rB) * iB));
    auto wrap = [&](int v) {
      v = Wrap16(v);
      if (v < 0) v = Wrap16(v + R);
      if (v > R) v = Wrap16(v - R);
      return v;
    };
    const int dA = distA[px], dB = distB[px];
    int DA, DB;
    if (kind == Kind::kTwenty) {
      const float inv = static_cast<float>(1.0 / rB);
      DA = dA;
      // For the 20 MHz combine the period count of B is trunc((dA - dB) / rB) * sB. For example,
      // 5200 and 500 give trunc(3.13) = 3, so DB is 500 + 4500 = 5000.
      DB = Wrap16(dB + Sat16((static_cast<float>(dA) - static_cast<float>(dB)) * inv) * sB);
      // A gap of 200 or more here adds one more period. The zeroing test below uses strictly more
      // than 200, so a pair exactly 200 apart is moved here but kept there.
      if (Abs16(DA - DB) >= 200) DB = Wrap16(DB + sB);
      DA = wrap(DA);
      DB = wrap(DB);
    } else {
      const int c =
          wrap(static_cast<int>(std::trunc(uA)) * dA - static_cast<int>(std::trunc(uB)) * dB);
      // The period count is trunc(fma(c - d, v, 0.5)). For 125 against 5750 at v = 1 / 1875 this
      // is trunc(3.5) = 3, so DA = 125 + 3 * 1875 = 5750.
      const int kA = Sat16(std::fmaf(static_cast<float>(c) - static_cast<float>(dA), vA, 0.5f));
      const int kB = Sat16(std::fmaf(static_cast<float>(c) - static_cast<float>(dB), vB, 0.5f));
      DA = wrap(dA + kA * sA);
      DB = wrap(dB + kB * sB);
    }
    // The whole depth uses one fused multiply-add: (DA + DB) * ray / 2 + o, rounded once and then
    // truncated.
    int z = Sat16(std::fmaf(static_cast<float>(DA) + static_cast<float>(DB), ray[px] * 0.5f,
                            static_cast<float>(o)));
    if (Abs16(DA - DB) > 200) z = 0;
    const float L = static_cast<float>(m) * 0.63661975f;
    const float L2 = L * L;
    auto passes = [&](const std::vector<int16_t>& iq) {
      const int g1 = iq[2 * px], g2 = iq[2 * px + 1];
      // The pair's squared amplitude is compared as a float with L * L. Both sub-frames must pass
      // for the depth to survive.
      return static_cast<float>(g1 * g1 + g2 * g2) >= L2;
    };
    if (!passes(iqA) || !passes(iqB)) z = 0;
    // Saturation wins over depth. For example, satA = 1 with validA = 0 gives 0 + (1 + 0) * 1 = 1,
    // and satB = 1 with validB = 0 gives 1 regardless of A.
    unsigned out = satB[px] + (satA[px] + static_cast<unsigned>(z) * validA[px]) * validB[px];
    // Only the general combine applies the jump and trail flags. Any one of them set zeroes the
    // output, even a saturated 1.
    if (kind == Kind::kGeneral)
      out *= (1u - jump[px]) * (1u - static_cast<uint16_t>(flagA[px])) *
             (1u - static_cast<uint16_t>(flagB[px]));
    return static_cast<uint16_t>(out);
  }
};

TEST(DualCombine, UnwrapsThePairOntoTheCombinedRange) {
  struct Case {
    int16_t dA, dB;
    float ray;
    int o;
    uint16_t z;
  };
  // For 125 and 1100 the coarse distance is 5000, so kA = kB = 3 and DA = 5750, DB = 5600. The
  // pixel reads (5750 + 5600) / 2 = 5675. For 375 and 1125 the coarse distance is 4125, which is
  // already exact.
  const Case cases[] = {
      {125, 1250, 1.0f, 0, 5750},  // a target at 5750 mm: kA = kB = 3
      {125, 1250, 0.9f, 0, static_cast<uint16_t>(std::trunc(std::fmaf(11500.0f, 0.45f, 0.0f)))},
      {125, 1250, 1.0f, 7, 5757},
      {125, 1250, 1.0f, -5760, 65526},  // z = -10, stored as its bit pattern
      {125, 1100, 1.0f, 0, 5675},       // DB = 5600, 150 apart: passes
      {0, 0, 1.0f, -3, 65533},
      {1000, 1000, 1.0f, 0, 1000},
      {375, 1125, 1.0f, 0, 4125},  // 4125 mm: kA = kB = 2
  };
  for (const Case& k : cases) {
    Combine c(16);
    c.o = k.o;
    for (int px = 0; px < 16; ++px) {
      c.distA[px] = k.dA;
      c.distB[px] = k.dB;
      c.ray[px] = k.ray;
    }
    c.Run(Kind::kGeneral);
    for (int px = 0; px < 16; ++px)
      EXPECT_EQ(c.depth[px], k.z) << "dA " << k.dA << " dB " << k.dB << " o " << k.o
                                  << " pixel " << px;
  }
}

TEST(DualCombine, DepthIsOneFusedMultiplyAdd) {
  // 11 + 239 * (ray / 2) lies just below 129; rounding the product first would give 129.
  Combine c(16);
  // Unwrap factors of 0 make the coarse distance 0, so both period counts are 0 and DA, DB are the
  // inputs themselves.
  c.uA = c.uB = 0.0f;
  c.o = 11;
  for (int px = 0; px < 16; ++px) {
    c.distA[px] = 120;
    c.distB[px] = 119;
    c.ray[px] = 0x1.f992bcp-1f;
  }
  c.Run(Kind::kGeneral);
  for (int px = 0; px < 16; ++px) EXPECT_EQ(c.depth[px], 128) << px;
}

TEST(DualCombine, PeriodCountRoundsHalfUpOnlyForNonNegativeProducts) {
  // With unwrap factors 0 the coarse distance is 0, so the period count is
  // trunc(fma(-d, v, 0.5)); equal A and B inputs make z the unwrapped distance itself.
  struct Case {
    int16_t d;
    float v;
    int k;
  };
  // For d = -149 the count is trunc(149 * 0.01 + 0.5) = trunc(1.99) = 1, giving 1726. For d = 120
  // it is trunc(-0.7) = 0: truncation toward zero, not the -1 that rounding to nearest would give.
  const Case cases[] = {
      {-149, 0.01f, 1}, {-3, 0.5f, 2}, {120, 0.01f, 0}, {-50, 0.01f, 1},
      {2992, 0x1.06d84cp-11f, 0},  // -0.99999994 when fused; a rounded product gives -1
  };
  for (const Case& k : cases) {
    Combine c(16);
    c.uA = c.uB = 0.0f;
    c.rA = c.rB = 1875;
    c.vA = c.vB = k.v;
    for (int px = 0; px < 16; ++px) c.distA[px] = c.distB[px] = k.d;
    c.Run(Kind::kGeneral);
    // All 16 lanes get the same input, so one pixel of the group stands for the rest.
    EXPECT_EQ(c.depth[9], k.d + k.k * 1875) << "d " << k.d << " v " << k.v;
  }
}

TEST(DualCombine, PairsMoreThan200mmApartGiveZero) {
  struct Case {
    int16_t dA, dB;
    uint16_t z;
  };
  // With both counts 0 the depth is (dA + dB) / 2, so 1000 and 800 give 900. A gap of exactly 200
  // is kept, and 201 gives 0.
  const Case cases[] = {{1000, 800, 900}, {1000, 799, 0}, {1000, 1200, 1100}, {1000, 1201, 0}};
  Combine c(16);
  c.uA = c.uB = 0.0f;  // coarse distance 0: both period counts 0 for these inputs
  for (int px = 0; px < 16; ++px) {
    c.distA[px] = cases[px % 4].dA;
    c.distB[px] = cases[px % 4].dB;
  }
  c.Run(Kind::kGeneral);
  for (int px = 0; px < 16; ++px) EXPECT_EQ(c.depth[px], cases[px % 4].z) << "pixel " << px;
}

TEST(DualCombine, AmplitudeTestNeedsAPassingPairInBothSubFrames) {
  struct Case {
    int16_t a1, a2, b1, b2;
    bool passes;
  };
  const Case cases[] = {
      {6, 4, 6, 4, true},   {4, 4, 6, 4, false}, {6, 4, 4, 4, false}, {-4, 6, -6, -4, true},
      {0, 7, 7, 0, true},   {0, 6, 6, 0, false}, {4, 4, 4, 4, false}, {-300, 2, 1, 9, true},
  };
  Combine c(16);
  c.m = 10;  // L * L = 40.53: a sum of 32 fails, 52 passes
  for (int px = 0; px < 16; ++px) {
    const Case& k = cases[px % 8];
    c.distA[px] = 125;
    c.distB[px] = 1250;
    c.iqA[2 * px] = k.a1;
    c.iqA[2 * px + 1] = k.a2;
    c.iqB[2 * px] = k.b1;
    c.iqB[2 * px + 1] = k.b2;
  }
  c.Run(Kind::kGeneral);
  for (int px = 0; px < 16; ++px) EXPECT_EQ(c.depth[px], cases[px % 8].passes ? 5750 : 0) << px;

  // With m = 0, L * L is 0, and a sum of 0 still passes the >= test.
  c.m = 0;  // off: every pair passes, (0, 0) included
  for (auto& g : c.iqA) g = 0;
  c.Run(Kind::kGeneral);
  for (int px = 0; px < 16; ++px) EXPECT_EQ(c.depth[px], 5750) << px;
}

TEST(DualCombine, SaturationGivesOneUnlessATrailFlagIsSet) {
  struct Case {
    bool satA, satB;
    int16_t dB;  // 1250 agrees with dA = 125, 1000 does not
    uint16_t jump;
    int16_t flagA, flagB;
    uint16_t general, old;
  };
  // Saturation gives 1 whether or not the pair agrees (dB 1000). The general combine zeroes the
  // pixel when a trail flag is set, but the old one does not.
  const Case cases[] = {
      {false, false, 1250, 0, 0, 0, 5750, 5750}, {true, false, 1250, 0, 0, 0, 1, 1},
      {false, true, 1250, 0, 0, 0, 1, 1},        {true, true, 1000, 0, 0, 0, 1, 1},
      {true, false, 1000, 0, 0, 0, 1, 1},        {true, false, 1250, 1, 0, 0, 0, 1},
      {false, true, 1250, 0, 1, 0, 0, 1},        {false, false, 1250, 0, 0, 1, 0, 5750},
  };
  Combine c(16);
  c.m = 10;
  for (int px = 0; px < 16; ++px) {
    const Case& k = cases[px % 8];
    c.distA[px] = 125;
    c.distB[px] = k.dB;
    c.Saturate(px, k.satA, k.satB);
    c.jump[px] = k.jump;
    c.flagA[px] = k.flagA;
    c.flagB[px] = k.flagB;
    // The upper half also fails the amplitude test (1 + 1 = 2 < 40.53). Its depths drop to 0 while
    // saturated 1s remain.
    if (px >= 8) c.iqA[2 * px] = c.iqA[2 * px + 1] = 1;  // failing the amplitude test too
  }
  c.Run(Kind::kGeneral);
  for (int px = 0; px < 16; ++px) {
    const Case& k = cases[px % 8];
    const uint16_t lit = (px >= 8 && k.general > 1) ? 0 : k.general;
    EXPECT_EQ(c.depth[px], lit) << "general, pixel " << px;
  }
  c.Run(Kind::kOld);
  for (int px = 0; px < 16; ++px) {
    const Case& k = cases[px % 8];
    const uint16_t lit = (px >= 8 && k.old > 1) ? 0 : k.old;
    EXPECT_EQ(c.depth[px], lit) << "old, pixel " << px;
  }
}

TEST(DualCombine, TwentyMegahertzUsesTheFirstDistanceAsCoarse) {
  struct Case {
    int16_t dA, dB;
    uint16_t z;
  };
  const Case cases[] = {
      {5200, 150, 0},     // DB 4650, then 6150: 950 apart
      {5200, 700, 5200},  // DB 5200
      {5200, 500, 0},     // DB 5000 is 200 apart: one more period, 6500
      {5200, 501, 5100},  // DB 5001 is 199 apart: kept
  };
  Combine c(16);
  // Here the first distance is read directly on the combined range, so it is never unwrapped.
  c.rA = 7500;
  // Neither unwrap factors nor the passed inverse ranges take part.
  c.uA = 99.0f;
  c.uB = -7.0f;
  c.vA = c.vB = 0.5f;
  for (int px = 0; px < 16; ++px) {
    c.distA[px] = cases[px % 4].dA;
    c.distB[px] = cases[px % 4].dB;
  }
  c.Run(Kind::kTwenty);
  for (int px = 0; px < 16; ++px) EXPECT_EQ(c.depth[px], cases[px % 4].z) << "pixel " << px;
}

TEST(DualCombine, AllThreeMatchScalarEvaluationOnRandomChunks) {
  std::mt19937 rng(23);
  // bit equals 0 one time in ten, so saturation, jump and trail flags are each set on about a
  // tenth of the pixels.
  std::uniform_int_distribution<int> dB(0, 1500), iq(-12, 12), bit(0, 9);
  std::uniform_real_distribution<float> ray(0.8f, 1.0f);
  for (Kind kind : {Kind::kGeneral, Kind::kOld, Kind::kTwenty}) {
    Combine c(160);
    c.m = 10;
    c.o = -13;
    c.iA = 1.0f / 1.0123f;
    c.iB = 1.0f / 0.9871f;
    if (kind == Kind::kTwenty) c.rA = 7500;
    // For the 20 MHz combine the first distance is drawn over the whole combined range 0..7500.
    // For the others it is drawn over 0..1875.
    std::uniform_int_distribution<int> firstDist(0, c.rA);
    for (int px = 0; px < c.n; ++px) {
      c.distA[px] = static_cast<int16_t>(firstDist(rng));
      c.distB[px] = static_cast<int16_t>(dB(rng));
      c.ray[px] = ray(rng);
      c.iqA[2 * px] = static_cast<int16_t>(iq(rng));
      c.iqA[2 * px + 1] = static_cast<int16_t>(iq(rng));
      c.iqB[2 * px] = static_cast<int16_t>(iq(rng));
      c.iqB[2 * px + 1] = static_cast<int16_t>(iq(rng));
      c.Saturate(px, bit(rng) == 0, bit(rng) == 0);
      c.jump[px] = bit(rng) == 0;
      c.flagA[px] = bit(rng) == 0;
      c.flagB[px] = bit(rng) == 0;
    }
    c.Run(kind);
    for (int px = 0; px < c.n; ++px)
      EXPECT_EQ(c.depth[px], c.Reference(kind, px))
          << "kind " << static_cast<int>(kind) << " pixel " << px << " dA " << c.distA[px]
          << " dB " << c.distB[px];
  }
}

// All jump and trail flags keep their default 0, so the general combine's extra factor is 1 and
// both kernels must agree bit for bit.
TEST(DualCombine, OldCombineEqualsTheGeneralOneWithoutFlags) {
  std::mt19937 rng(29);
  std::uniform_int_distribution<int> dA(0, 1875), dB(0, 1500);
  Combine c(160);
  for (int px = 0; px < c.n; ++px) {
    c.distA[px] = static_cast<int16_t>(dA(rng));
    c.distB[px] = static_cast<int16_t>(dB(rng));
  }
  c.Run(Kind::kGeneral);
  const std::vector<uint16_t> general = c.depth;
  c.Run(Kind::kOld);
  EXPECT_EQ(c.depth, general);
}

TEST(DualCombine, LeavesPixelsAfterTheLastWholeGroupUntouched) {
  for (Kind kind : {Kind::kGeneral, Kind::kOld, Kind::kTwenty}) {
    for (int count : {0, 15, 40}) {
      Combine c(48);
      for (int px = 0; px < c.n; ++px) {
        c.distA[px] = kind == Kind::kTwenty ? 5200 : 125;
        c.distB[px] = kind == Kind::kTwenty ? 700 : 1250;
      }
      if (kind == Kind::kTwenty) c.rA = 7500;
      c.Run(kind, count);
      // The combines work on groups of 16. A count of 15 writes nothing, and a count of 40 writes
      // 32 pixels.
      const int done = count / 16 * 16;
      // With the 20 MHz inputs, 5200 and 700 already agree (DB = 5200). With the others, 125 and
      // 1250 unwrap to 5750.
      const uint16_t z = kind == Kind::kTwenty ? 5200 : 5750;
      for (int px = 0; px < c.n; ++px)
        EXPECT_EQ(c.depth[px], px < done ? z : static_cast<uint16_t>(kSentinel))
            << "kind " << static_cast<int>(kind) << " count " << count << " pixel " << px;
    }
  }
}

}  // namespace
