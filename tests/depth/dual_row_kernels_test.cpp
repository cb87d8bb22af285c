// Dual-frequency row kernels: outputs against a plain scalar evaluation of the per-pixel
// formulas, in every tap order and both frame forms, plus the cases that pin single rules
// (offset truncation, saturation test, IR rounding, tap roles).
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

// The kernels handle pixels in steps of eight, so 16 pixels make two steps.
constexpr int kPixels = 16;              // two steps of eight
constexpr int kRawCols = 2 * kPixels;
constexpr float kA = 298.41552f;  // mm per radian at 80 MHz (1875 / 2pi)
constexpr float kB = 238.73242f;  // at 100 MHz (1500 / 2pi)

// The reference uses the kernels' own neon_atan2f, broadcast into a vector and read from lane 0,
// rather than std::atan2, so the exact equality checks do not depend on approximation differences.
float Atan2(float y, float x) {
  return vgetq_lane_f32(neon_atan2f(vdupq_n_f32(y), vdupq_n_f32(x)), 0);
}

// Mostly ordinary 10-bit taps, with saturated ones and samples that read negative mixed in.
Chunk RandomChunk(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> tap(0, 1023);
  std::uniform_int_distribution<int> kind(0, 49);
  Chunk c;
  for (auto& v : c.raw) {
    // Each value has a 1-in-50 chance of being 1023 (saturated), 40000 (negative when read as 16
    // bits) or 1500 (above 1023 yet positive); otherwise it is uniform in 0..1023.
    const int k = kind(rng);
    v = static_cast<uint16_t>(k == 0 ? 1023 : k == 1 ? 40000 : k == 2 ? 1500 : tap(rng));
  }
  return c;
}

// kSlack extra sentinel elements after the last pixel let the tests catch writes past the end.
struct Outputs {
  std::vector<int16_t> distA, distB, iqA, iqB;
  std::vector<uint16_t> validA, validB, satA, satB, ir;
  Outputs()
      : distA(kPixels + kSlack, kSentinel),
        distB(kPixels + kSlack, kSentinel),
        iqA(2 * (kPixels + kSlack), kSentinel),
        iqB(2 * (kPixels + kSlack), kSentinel),
        validA(kPixels + kSlack, kSentinel),
        validB(kPixels + kSlack, kSentinel),
        satA(kPixels + kSlack, kSentinel),
        satB(kPixels + kSlack, kSentinel),
        ir(kPixels + kSlack, kSentinel) {}
};

struct Params {
  float gA = 0, gB = 0, tA = 0, tB = 0;
};

using OneBufferFn = void (*)(const unsigned short*, short*, short*, unsigned short*,
                             unsigned short*, unsigned short*, unsigned short*, short*, short*,
                             int, int, int, int, int, int, int, float, float, float, float,
                             float, float, unsigned short*);
using FourBufferFn = void (*)(const unsigned short*, const unsigned short*,
                              const unsigned short*, const unsigned short*, short*, short*,
                              unsigned short*, unsigned short*, unsigned short*,
                              unsigned short*, short*, short*, int, int, float, float, float,
                              float, float, float);

struct Member {
  const char* name;
  // h and v are XORed into the tap indices in TapPair: HM flips the column index, VM the row index
  // and HVM both.
  int h, v;
  OneBufferFn one;
  FourBufferFn four;
};
const Member kMembers[] = {
    {"NOM", 0, 0, neon_double_half_row_data_NOM_old, neon_double_half_row_data_NOM_old4},
    {"HM", 1, 0, neon_double_half_row_data_HM, neon_double_half_row_data_HM4},
    {"VM", 0, 1, neon_double_half_row_data_VM, neon_double_half_row_data_VM4},
    {"HVM", 1, 1, neon_double_half_row_data_HVM, neon_double_half_row_data_HVM4},
};

// Sub-frame roles: a1 - a2 first frequency, b1 - b2 second.
struct Roles {
  // The defaults match the frame roles 2, 3, 0, 1 that the exported kernels are given elsewhere.
  int a1 = 2, a2 = 3, b1 = 0, b2 = 1;
};

void RunOne(OneBufferFn fn, const Chunk& c, const Params& p, Outputs& o,
            int rawCols = kRawCols, Roles r = {}) {
  fn(c.raw.data(), o.distA.data(), o.distB.data(), o.validA.data(), o.validB.data(),
     o.satA.data(), o.satB.data(), o.iqA.data(), o.iqB.data(), rawCols, kStride, kFrameSize,
     r.a1, r.a2, r.b1, r.b2, kA, kB, p.gA, p.gB, p.tA, p.tB, o.ir.data());
}

// The four-buffer form has no frame size, role indices or IR output. b keeps the copied buffers
// alive for the call.
void RunFour(FourBufferFn fn, const Chunk& c, const Params& p, Outputs& o) {
  const auto b = c.Buffers();
  fn(b[0].data(), b[1].data(), b[2].data(), b[3].data(), o.distA.data(), o.distB.data(),
     o.validA.data(), o.validB.data(), o.satA.data(), o.satB.data(), o.iqA.data(),
     o.iqB.data(), kRawCols, kStride, kA, kB, p.gA, p.gB, p.tA, p.tB);
}

// ---- scalar reference ---------------------------------------------------------------------

struct Pair {
  int16_t y, x;
};

// (Y, X) of the tap-wise difference m - s (s < 0: of m alone) in the tap order (h, v).
Pair TapPair(const Chunk& c, int px, int m, int s, int h, int v) {
  auto d = [&](int i, int j) {
    return Wrap16(c.Tap(m, px, i, j) - (s < 0 ? 0 : c.Tap(s, px, i, j)));
  };
  return Pair{Wrap16(d(1 ^ h, 0 ^ v) - d(0 ^ h, 1 ^ v)),
              Wrap16(d(0 ^ h, 0 ^ v) - d(1 ^ h, 1 ^ v))};
}

int16_t Distance(Pair yx, float k, float g, float t) {
  // Halving both Y and X leaves the angle unchanged but follows the kernels' arithmetic. The phase
  // times k saturates to int16.
  const int16_t p = Sat16(Atan2(0.5f * yx.y, 0.5f * yx.x) * k);
  // The offsets are truncated toward zero separately before adding. For example, g = 12.7 and t =
  // -3.6 give 12 - (-3) = 15.
  return Wrap16(p + static_cast<int>(std::trunc(g)) - static_cast<int>(std::trunc(t)));
}

uint16_t Valid(const Chunk& c, int s, int px) {
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      if (c.Tap(s, px, i, j) >= 1023) return 0;
  return 1;
}

uint16_t Ir(const Chunk& c, int s, int px) {
  const int sum =
      Wrap16(c.Tap(s, px, 0, 0) + c.Tap(s, px, 0, 1) + c.Tap(s, px, 1, 0) + c.Tap(s, px, 1, 1));
  // The four taps are summed with 16-bit wrap, and (sum + 1) >> 1 rounds halves up. For example, 1
  // + 2 + 3 + 1 = 7 gives 4.
  return static_cast<uint16_t>((sum + 1) >> 1);
}

void ExpectMatchesReference(const Chunk& c, const Outputs& o, int h, int v, const Params& p,
                            bool withIr, Roles r = {}) {
  for (int px = 0; px < kPixels; ++px) {
    SCOPED_TRACE(testing::Message() << "pixel " << px);
    // The first frequency's distance is a1 minus a2; the second's is b1 minus b2.
    EXPECT_EQ(o.distA[px], Distance(TapPair(c, px, r.a1, r.a2, h, v), kA, p.gA, p.tA));
    EXPECT_EQ(o.distB[px], Distance(TapPair(c, px, r.b1, r.b2, h, v), kB, p.gB, p.tB));
    // Validity and saturation come only from a1 and b1.
    EXPECT_EQ(o.validA[px], Valid(c, r.a1, px));
    EXPECT_EQ(o.validB[px], Valid(c, r.b1, px));
    EXPECT_EQ(o.satA[px], 1 - Valid(c, r.a1, px));
    EXPECT_EQ(o.satB[px], 1 - Valid(c, r.b1, px));
    // The iq values use a2 and b2 alone (s = -1) and are stored as Y then X.
    const Pair iqA = TapPair(c, px, r.a2, -1, h, v);
    const Pair iqB = TapPair(c, px, r.b2, -1, h, v);
    EXPECT_EQ(o.iqA[2 * px], iqA.y);
    EXPECT_EQ(o.iqA[2 * px + 1], iqA.x);
    EXPECT_EQ(o.iqB[2 * px], iqB.y);
    EXPECT_EQ(o.iqB[2 * px + 1], iqB.x);
    if (withIr) {
      // IR comes from the b1 sub-frame, which is frame 0 in the default roles.
      EXPECT_EQ(o.ir[px], Ir(c, r.b1, px));
    }
  }
}

// ---- tests --------------------------------------------------------------------------------

TEST(DualRowKernels, MatchScalarReferenceInEveryTapOrderAndForm) {
  // Nonzero offsets of both signs, with values that differ per frequency, make a swap or a wrong
  // truncation show.
  const Params p{12.7f, -40.2f, -3.6f, 7.9f};
  for (const Member& m : kMembers) {
    for (unsigned seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(testing::Message() << m.name << " seed " << seed);
      const Chunk c = RandomChunk(seed);
      Outputs one, four;
      RunOne(m.one, c, p, one);
      RunFour(m.four, c, p, four);
      {
        SCOPED_TRACE("one buffer");
        ExpectMatchesReference(c, one, m.h, m.v, p, true);
      }
      {
        SCOPED_TRACE("four buffers");
        ExpectMatchesReference(c, four, m.h, m.v, p, false);
      }
      // The four-buffer form gives exactly the one-buffer outputs and writes no IR value.
      EXPECT_EQ(four.distA, one.distA);
      EXPECT_EQ(four.distB, one.distB);
      EXPECT_EQ(four.validA, one.validA);
      EXPECT_EQ(four.validB, one.validB);
      EXPECT_EQ(four.satA, one.satA);
      EXPECT_EQ(four.satB, one.satB);
      EXPECT_EQ(four.iqA, one.iqA);
      EXPECT_EQ(four.iqB, one.iqB);
      // The four-buffer form takes no IR pointer, so ir must still be all sentinels.
      EXPECT_EQ(four.ir, std::vector<uint16_t>(kPixels + kSlack, kSentinel));
    }
  }
}

TEST(DualRowKernels, OneBufferHonoursTheSubFrameRoles) {
  const Chunk c = RandomChunk(7);
  // With these roles, frames 0-1 serve the first frequency and 3-2 the second, so validity is read
  // from frames 0 and 3 and IR from frame 3.
  const Roles swapped{0, 1, 3, 2};
  Outputs o;
  RunOne(neon_double_half_row_data_VM, c, Params{}, o, kRawCols, swapped);
  ExpectMatchesReference(c, o, 0, 1, Params{}, true, swapped);
}

// With a2 equal to a1 and b2 equal to b1, Y and X are zero and atan2(0, 0) is 0, so each distance
// is trunc(g) - trunc(t). For example, 1875.5 and 100.2 give 1875 - 100 = 1775, and 0 and 2.9 give
// -2.
TEST(DualRowKernels, EqualBlocksGiveTheTruncatedOffsetsOnly) {
  struct Case {
    float g, t;
    int16_t expected;
  };
  const Case cases[] = {
      {0.0f, 0.0f, 0},     {12.7f, -3.6f, 15},  {0.0f, 2.9f, -2},
      {0.0f, -2.9f, 2},    {-7.9f, 0.0f, -7},   {1875.5f, 100.2f, 1775},
  };
  Chunk c = RandomChunk(11);
  for (int px = 0; px < kPixels; ++px)
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) {
        c.Tap(3, px, i, j) = c.Tap(2, px, i, j);
        c.Tap(1, px, i, j) = c.Tap(0, px, i, j);
      }
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "g " << k.g << " t " << k.t);
    for (const Member& m : kMembers) {
      Outputs o;
      // The same g and t go to both frequencies, so distA and distB must both equal the expected
      // value.
      RunOne(m.one, c, Params{k.g, k.g, k.t, k.t}, o);
      for (int px = 0; px < kPixels; ++px) {
        EXPECT_EQ(o.distA[px], k.expected) << m.name << " pixel " << px;
        EXPECT_EQ(o.distB[px], k.expected) << m.name << " pixel " << px;
      }
    }
  }
}

TEST(DualRowKernels, SaturationIsTestedOnSubFramesTwoAndZeroOnly) {
  struct Case {
    int subFrame;
    uint16_t tap;
    uint16_t validA, validB;
  };
  // 1023 and above mark a pixel invalid, but 32768 and 40000 count as valid, as values that read
  // negative in 16 bits. Sub-frames 3 and 1 never affect validity.
  const Case cases[] = {
      {2, 1022, 1, 1},  {2, 1023, 0, 1},  {2, 1024, 0, 1},  {2, 32767, 0, 1},
      {2, 32768, 1, 1}, {0, 1023, 1, 0},  {0, 40000, 1, 1}, {0, 5000, 1, 0},
      {3, 1023, 1, 1},  {1, 1023, 1, 1},  {3, 2000, 1, 1},  {1, 2000, 1, 1},
  };
  for (const Case& k : cases) {
    for (int tap = 0; tap < 4; ++tap) {
      SCOPED_TRACE(testing::Message() << "sub-frame " << k.subFrame << " value " << k.tap
                                      << " tap " << tap);
      Chunk c;
      c.FillAll(500);
      // Pixels 5 to 8 each carry one tap position (row tap / 2, column tap % 2), so every position
      // of the 2x2 block is exercised.
      const int px = 5 + tap;  // a different lane for every tap position
      c.Tap(k.subFrame, px, tap / 2, tap % 2) = k.tap;
      for (const Member& m : kMembers) {
        Outputs one, four;
        RunOne(m.one, c, Params{}, one);
        RunFour(m.four, c, Params{}, four);
        for (const Outputs* o : {&one, &four}) {
          EXPECT_EQ(o->validA[px], k.validA) << m.name;
          EXPECT_EQ(o->satA[px], 1 - k.validA) << m.name;
          EXPECT_EQ(o->validB[px], k.validB) << m.name;
          EXPECT_EQ(o->satB[px], 1 - k.validB) << m.name;
          // The neighbouring pixel must stay valid, so the change must not leak into the next
          // lane.
          EXPECT_EQ(o->validA[px + 1], 1) << m.name;
          EXPECT_EQ(o->validB[px + 1], 1) << m.name;
        }
      }
    }
  }
}

TEST(DualRowKernels, IrIsTheRoundedHalfSumOfSubFrameZero) {
  struct Case {
    uint16_t t00, t01, t10, t11;
    uint16_t ir;
  };
  const Case cases[] = {
      {1, 2, 3, 1, 4},  {2, 2, 2, 2, 4},  {0, 0, 0, 0, 0},
      {0, 0, 0, 1, 1},  {1023, 1023, 1023, 1023, 2046}, {1023, 1022, 1023, 1023, 2046},
  };
  Chunk c = RandomChunk(5);
  for (int px = 0; px < kPixels; ++px) {
    // The six cases repeat across the 16 pixels as px % 6.
    const Case& k = cases[px % 6];
    c.SetBlock(0, px, {k.t00, k.t01, k.t10, k.t11});
  }
  for (const Member& m : kMembers) {
    Outputs o;
    RunOne(m.one, c, Params{}, o);
    for (int px = 0; px < kPixels; ++px)
      EXPECT_EQ(o.ir[px], cases[px % 6].ir) << m.name << " pixel " << px;
  }
}

TEST(DualRowKernels, HmExchangesTheYAndXOfNom) {
  const Chunk c = RandomChunk(21);
  Outputs nom, hm;
  RunOne(neon_double_half_row_data_NOM_old, c, Params{}, nom);
  RunOne(neon_double_half_row_data_HM, c, Params{}, hm);
  for (int px = 0; px < kPixels; ++px) {
    SCOPED_TRACE(testing::Message() << "pixel " << px);
    // Each pixel's Y and X in HM must be NOM's X and Y exchanged.
    EXPECT_EQ(hm.iqA[2 * px], nom.iqA[2 * px + 1]);
    EXPECT_EQ(hm.iqA[2 * px + 1], nom.iqA[2 * px]);
    EXPECT_EQ(hm.iqB[2 * px], nom.iqB[2 * px + 1]);
    EXPECT_EQ(hm.iqB[2 * px + 1], nom.iqB[2 * px]);
    const Pair a = TapPair(c, px, 2, 3, 0, 0);
    // Zero offsets mean distA is the exchanged atan2 times kA, with no offset term.
    EXPECT_EQ(hm.distA[px], Sat16(Atan2(0.5f * a.x, 0.5f * a.y) * kA));
  }
}

TEST(DualRowKernels, ZeroYAndNegativeXGivePiTimesK) {
  Chunk c;
  c.FillAll(500);
  for (int px = 0; px < kPixels; ++px) {
    // Frame 0 and frame 2 rows are 500 everywhere, so only these blocks give nonzero differences.
    c.SetBlock(2, px, {400, 500, 500, 600});  // X = -200, Y = 0
    c.SetBlock(0, px, {450, 500, 500, 550});  // X = -100, Y = 0
  }
  for (const Member& m : {kMembers[0], kMembers[3]}) {
    Outputs o;
    // The offsets work out to 5 for A (trunc 5.5) and 0 - (-1) = 1 for B.
    RunOne(m.one, c, Params{5.5f, 0.0f, 0.0f, -1.0f}, o);
    const int piA = static_cast<int>(std::trunc(3.1415927f * kA));
    const int piB = static_cast<int>(std::trunc(3.1415927f * kB));
    for (int px = 0; px < kPixels; ++px) {
      // NOM sees X < 0; HVM mirrors both axes, so its X is +200 and the phase 0.
      EXPECT_EQ(o.distA[px], m.h ? 5 : piA + 5) << m.name;
      EXPECT_EQ(o.distB[px], m.h ? 1 : piB + 1) << m.name;
    }
  }
  // This pins the truncated product to 937, so a change of kA shows.
  EXPECT_EQ(static_cast<int>(std::trunc(3.1415927f * kA)), 937);
}

TEST(DualRowKernels, PlainNomIgnoresTheOffsets) {
  const Chunk c = RandomChunk(31);
  Outputs plain, withOld;
  // Plain NOM is given offsets of 50, 60, 7 and 8, yet must equal NOM_old run with zero offsets.
  neon_double_half_row_data_NOM(c.raw.data(), plain.distA.data(), plain.distB.data(),
                                plain.validA.data(), plain.validB.data(), plain.satA.data(),
                                plain.satB.data(), plain.iqA.data(), plain.iqB.data(), kRawCols,
                                kStride, kFrameSize, 2, 3, 0, 1, kA, kB, 50.0f, 60.0f, 7.0f,
                                8.0f, plain.ir.data());
  RunOne(neon_double_half_row_data_NOM_old, c, Params{}, withOld);
  EXPECT_EQ(plain.distA, withOld.distA);
  EXPECT_EQ(plain.distB, withOld.distB);
  EXPECT_EQ(plain.iqA, withOld.iqA);
  EXPECT_EQ(plain.ir, withOld.ir);
  EXPECT_EQ(plain.validA, withOld.validA);
}

TEST(DualRowKernels, WriteOnlyWholeStepsOfEightPixels) {
  const Chunk c = RandomChunk(41);
  for (int rawCols : {0, 15, 40}) {
    SCOPED_TRACE(testing::Message() << "raw columns " << rawCols);
    Outputs o;
    RunOne(neon_double_half_row_data_HVM, c, Params{}, o, rawCols);
    // Only whole 16-column steps are written: 0 and 15 columns write nothing, and 40 columns write
    // 16 pixels, leaving the last 8 columns unused.
    const int written = rawCols / 16 * 8;
    for (int px = written; px < kPixels + kSlack; ++px) {
      EXPECT_EQ(o.distA[px], kSentinel);
      EXPECT_EQ(o.distB[px], kSentinel);
      EXPECT_EQ(o.validA[px], static_cast<uint16_t>(kSentinel));
      EXPECT_EQ(o.satB[px], static_cast<uint16_t>(kSentinel));
      EXPECT_EQ(o.iqA[2 * px + 1], kSentinel);
      EXPECT_EQ(o.ir[px], static_cast<uint16_t>(kSentinel));
    }
    if (written > 0) {
      // A written IR value shows that the run did write the pixels before the cut.
      EXPECT_NE(o.ir[written - 1], static_cast<uint16_t>(kSentinel));
    }
  }
}

// Here Y = b - d and X = a - c, with no halving, and the result is saturated k times atan2.
TEST(DualRowKernels, NeonDistIsTheUnhalvedPhaseDistancePerLane) {
  const int16_t a[8] = {10, 0, -5, 32767, 100, 7, 0, -300};
  const int16_t b[8] = {0, 20, 0, 1, -100, 7, 0, 250};
  const int16_t c[8] = {30, 0, 5, -1, 100, -7, 0, 300};
  const int16_t d[8] = {0, 0, 0, 0, 100, 0, 0, -250};
  const float k = kA;
  int16_t out[8];
  vst1q_s16(out, neon_dist(vld1q_s16(a), vld1q_s16(b), vld1q_s16(c), vld1q_s16(d), k));
  for (int l = 0; l < 8; ++l) {
    const float y = Wrap16(b[l] - d[l]);
    const float x = Wrap16(a[l] - c[l]);
    EXPECT_EQ(out[l], Sat16(k * Atan2(y, x))) << "lane " << l;
  }
  // Lane 0 has Y = 0 and X = -20, so the result is pi times k truncated. Lane 3 shows 32767 - (-1)
  // wrapping to -32768.
  EXPECT_EQ(out[0], static_cast<int16_t>(std::trunc(3.1415927f * k)));  // Y = 0, X < 0
  EXPECT_EQ(out[6], 0);                                                 // atan2(0, 0)
}

// The row kernels run sixteen pixels per step and a last group of eight on its own: three
// groups in one call must give what three one-group calls give, in every tap order, on random
// taps with saturated ones among them.
TEST(DualRowKernels, SixteenPixelStepsEqualEightPixelSteps) {
  // These local kStride and kFrameSize hide the fixture's: rows are 64 wide and each frame holds
  // two rows.
  constexpr int kRowCols = 48, kRowPixels = 24, kStride = 64, kFrameSize = 2 * kStride;
  std::mt19937 rng(4);
  std::vector<uint16_t> frame(4 * kFrameSize);
  // One value in eight is a random 32-bit draw cut to 16 bits, which may go well above 1023. The
  // rest stay within 0..1099.
  for (uint16_t& v : frame) v = static_cast<uint16_t>(rng() % 8 == 0 ? rng() : rng() % 1100);
  using Kernel = void (*)(const unsigned short*, short*, short*, unsigned short*,
                          unsigned short*, unsigned short*, unsigned short*, short*, short*, int,
                          int, int, int, int, int, int, float, float, float, float, float, float,
                          unsigned short*);
  const Kernel kernels[] = {zqapi::neon_double_half_row_data_NOM_old,
                            zqapi::neon_double_half_row_data_HM,
                            zqapi::neon_double_half_row_data_VM,
                            zqapi::neon_double_half_row_data_HVM};
  struct Outputs {
    // distB = distA copies the already initialised distA, which works because members initialise
    // in declaration order.
    std::vector<int16_t> distA = std::vector<int16_t>(kRowPixels), distB = distA;
    std::vector<int16_t> iqA = std::vector<int16_t>(2 * kRowPixels), iqB = iqA;
    std::vector<uint16_t> validA = std::vector<uint16_t>(kRowPixels), validB = validA, satA = validA,
                          satB = validA, ir = validA;
    // The raw pointer moves by 2 * px columns and the outputs by px (iq by 2 * px), so a group
    // call writes the same slots as the whole-row call.
    void Run(Kernel kernel, const uint16_t* raw, int px, int rawCols) {
      kernel(raw + 2 * px, &distA[px], &distB[px], &validA[px], &validB[px], &satA[px],
             &satB[px], &iqA[2 * px], &iqB[2 * px], rawCols, kStride, kFrameSize, 2, 3, 0, 1,
             298.4f, 238.7f, 12.9f, -7.2f, 1.5f, 0.7f, &ir[px]);
    }
  };
  for (Kernel kernel : kernels) {
    Outputs whole, groups;
    // 48 raw columns make 24 pixels: one 16-pixel step plus a last group of eight.
    whole.Run(kernel, frame.data(), 0, kRowCols);
    // Each of the three calls covers 16 raw columns, which is eight pixels.
    for (int px = 0; px < kRowPixels; px += 8) groups.Run(kernel, frame.data(), px, 16);
    EXPECT_EQ(whole.distA, groups.distA);
    EXPECT_EQ(whole.distB, groups.distB);
    EXPECT_EQ(whole.iqA, groups.iqA);
    EXPECT_EQ(whole.iqB, groups.iqB);
    EXPECT_EQ(whole.validA, groups.validA);
    EXPECT_EQ(whole.validB, groups.validB);
    EXPECT_EQ(whole.satA, groups.satA);
    EXPECT_EQ(whole.satB, groups.satB);
    EXPECT_EQ(whole.ir, groups.ir);
  }
}

}  // namespace
