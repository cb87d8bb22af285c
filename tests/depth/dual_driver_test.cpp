// The dual-frequency driver end to end: simulated frames of known scenes through a loaded
// calibration, both frame forms, every flip mode, the trail filter and the per-call choices.
#include <omp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "support/calibration_record.h"
#include "support/frame_simulator.h"
#include "zqapi/reconstruction_impl.h"

namespace {

using namespace zqapi;
using zqtest::Frame;
using zqtest::Scene;

constexpr uint16_t kUntouched = 0xBEEF;
constexpr float kRangeA = 1875.0f;  // 80 MHz
constexpr float kRangeB = 1500.0f;  // 100 MHz

struct Lens {
  float fx, fy, cx, cy;
};
// The typical record as InitParam fits it to each size.
constexpr Lens kVgaLens = {520, 520, 320, 240};
constexpr Lens kQvgaLens = {260, 260, 160, 120};

// Device8 with the header temperature of 30 degrees and no temperature coefficients: the
// corrections (0.066 and 0.2572 mm) truncate to 0, so the simulator needs no offset.
std::unique_ptr<ReconstructionImpl> LoadedCamera(ResolutionType resolution,
                                                 ParamentsCalib record = zqtest::TypicalRecord(),
                                                 DeviceType device = Device8) {
  auto impl = std::make_unique<ReconstructionImpl>(device, StreamDualFrequency);
  EXPECT_EQ(zqtest::Load(*impl, record, resolution), 0);
  return impl;
}

std::vector<uint16_t> Depth(ReconstructionImpl& impl, const Frame& frame, int w, int h) {
  std::vector<uint16_t> depth(size_t(w) * h, kUntouched);
  EXPECT_EQ(impl.GetDepthFromDualFreqTagMode_neon(frame.data(), depth.data(), w, h), 0);
  return depth;
}

std::vector<uint16_t> Depth4(ReconstructionImpl& impl, const Frame& frame, int w, int h) {
  const std::array<Frame, 4> b = zqtest::SplitSubFrames(frame, w, h);
  std::vector<uint16_t> depth(size_t(w) * h, kUntouched);
  EXPECT_EQ(impl.GetDepthFromDualFreqTagMode_neon4(b[0].data(), b[1].data(), b[2].data(),
                                                   b[3].data(), depth.data(), w, h),
            0);
  return depth;
}

// The header rows of the caller's buffer are never written.
void ExpectHeaderRowsUntouched(const std::vector<uint16_t>& depth, int w) {
  for (int i = 0; i < 2 * w; ++i) ASSERT_EQ(depth[i], kUntouched) << "header pixel " << i;
}

// A scene with a bit of everything: distances over the whole combined range, weak and
// strong pixels, and saturated taps in every sub-frame.
Scene BusyScene(int w, int h, unsigned seed) {
  Scene scene(w, h, 0.0f);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> distance(300.0f, 7200.0f);
  std::uniform_real_distribution<float> amplitude(2.0f, 300.0f);
  std::uniform_int_distribution<int> pick(0, 63);
  scene.amplitude.resize(scene.distance.size());
  scene.saturated.resize(scene.distance.size());
  for (size_t i = 0; i < scene.distance.size(); ++i) {
    scene.distance[i] = distance(rng);
    scene.amplitude[i] = amplitude(rng);
    const int p = pick(rng);
    scene.saturated[i] = p < 4 ? uint8_t(1u << p) : 0;
  }
  return scene;
}

// ---- walls at known depth ---------------------------------------------------------------

struct WallCase {
  ResolutionType resolution;
  int w, h;
  Lens lens;
};

class WallTest : public ::testing::TestWithParam<WallCase> {};

TEST_P(WallTest, FlatWallsComeOutAtTheirDepth) {
  const WallCase& tc = GetParam();
  auto impl = LoadedCamera(tc.resolution);
  for (float z : {500.0f, 1000.0f, 1800.0f, 2500.0f, 3333.0f, 4000.0f, 4700.0f, 5500.0f}) {
    Scene scene(tc.w, tc.h, 0.0f);
    zqtest::FillWall(scene, z, tc.lens.fx, tc.lens.fy, tc.lens.cx, tc.lens.cy);
    const Frame frame = zqtest::DualFrequencyFrame(scene, kRangeA, kRangeB);
    const std::vector<uint16_t> depth = Depth(*impl, frame, tc.w, tc.h);
    ExpectHeaderRowsUntouched(depth, tc.w);
    int worst = 0;
    for (size_t i = size_t(2) * tc.w; i < depth.size(); ++i)
      worst = std::max(worst, std::abs(int(depth[i]) - int(z)));
    EXPECT_LE(worst, 3) << "wall at " << z << " mm";
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, WallTest,
                         ::testing::Values(WallCase{ResolutionDepthVga, 640, 480, kVgaLens},
                                           WallCase{ResolutionDepthQvga, 320, 240,
                                                    kQvgaLens}));

// With the first frequency at 20 MHz its distance is the coarse distance (range 7500 mm):
// the driver must pick the combine that uses it so.
TEST(DualDriver, TwentyMegahertzWall) {
  ParamentsCalib record = zqtest::TypicalRecord();
  record.add_otheroffset5(20);
  record.add_otheroffset5(100);
  auto impl = LoadedCamera(ResolutionDepthVga, record);
  ASSERT_EQ(impl->currentParam80.frequency, 20000000);
  for (float z : {800.0f, 2600.0f, 4100.0f}) {
    Scene scene(640, 480, 0.0f);
    zqtest::FillWall(scene, z, 520, 520, 320, 240);
    // A strong signal: at 20 MHz one tap step is worth four times as many millimetres.
    scene.defaultAmplitude = 450.0f;
    const std::vector<uint16_t> depth =
        Depth(*impl, zqtest::DualFrequencyFrame(scene, 7500.0f, kRangeB), 640, 480);
    for (size_t i = 2 * 640; i < depth.size(); ++i)
      ASSERT_NEAR(depth[i], z, 3) << "pixel " << i << " of the wall at " << z;
  }
}

// The pair's period factors are integer quotients, f1 / (f1 - f2) and f2 / (f1 - f2): where
// the difference divides both (80/100: -4, -5; 60/80: -3, -4) every wall of the combined range
// reads its depth. {60, 100} has -1.5 and -2.5, taken as -1 and -2: its walls at 1500-2500,
// 3000-6000 and 7000-7500 mm read 0, those between read right.
TEST(DualDriver, FrequencyPairsUnwrapOnlyWithWholeQuotients) {
  struct Case {
    int fA, fB;
    float z;
    bool reads;
  };
  const Case cases[] = {
      {80, 100, 1000, true},  {80, 100, 2000, true},  {80, 100, 4500, true},
      {80, 100, 7200, true},  {60, 80, 1000, true},   {60, 80, 2000, true},
      {60, 80, 4500, true},   {60, 80, 7200, true},   {60, 100, 1000, true},
      {60, 100, 2000, false}, {60, 100, 2700, true},  {60, 100, 4500, false},
      {60, 100, 6500, true},  {60, 100, 7200, false},
  };
  std::unique_ptr<ReconstructionImpl> impl;
  int loadedA = 0, loadedB = 0;
  for (const Case& tc : cases) {
    if (tc.fA != loadedA || tc.fB != loadedB) {
      ParamentsCalib record = zqtest::TypicalRecord();
      record.add_otheroffset5(float(tc.fA));
      record.add_otheroffset5(float(tc.fB));
      impl = LoadedCamera(ResolutionDepthVga, record);
      ASSERT_EQ(impl->combinedRange, 7500);
      loadedA = tc.fA;
      loadedB = tc.fB;
    }
    Scene scene(640, 480, 0.0f);
    zqtest::FillWall(scene, tc.z, 520, 520, 320, 240);
    const std::vector<uint16_t> depth = Depth(
        *impl, zqtest::DualFrequencyFrame(scene, 150000.0f / tc.fA, 150000.0f / tc.fB), 640, 480);
    // The middle of the image, where the distance along the ray stays within 0.2% of z.
    for (int r = 220; r < 260; ++r)
      for (int c = 300; c < 340; ++c) {
        const int d = depth[r * 640 + c];
        if (tc.reads)
          ASSERT_NEAR(d, tc.z, 3) << tc.fA << "/" << tc.fB << " MHz, wall at " << tc.z;
        else
          ASSERT_EQ(d, 0) << tc.fA << "/" << tc.fB << " MHz, wall at " << tc.z;
      }
  }
}

// Equal frequencies give both unwrap factors 0: each distance stays within its own range.
TEST(DualDriver, EqualFrequenciesKeepTheDistancesUnwrapped) {
  ParamentsCalib record = zqtest::TypicalRecord();
  record.add_otheroffset5(80);
  record.add_otheroffset5(80);
  auto impl = LoadedCamera(ResolutionDepthVga, record);
  Scene scene(640, 480, 0.0f);
  zqtest::FillWall(scene, 1000.0f, 520, 520, 320, 240);
  const std::vector<uint16_t> depth =
      Depth(*impl, zqtest::DualFrequencyFrame(scene, kRangeA, kRangeA), 640, 480);
  // Rows near the middle, where the distance along the ray stays below one range.
  for (int r = 200; r < 280; ++r)
    for (int c = 200; c < 440; ++c) ASSERT_NEAR(depth[r * 640 + c], 1000, 3) << r << "," << c;
}

// ---- the amplitude threshold ---------------------------------------------------------------

// A weak pixel at 1875 mm (both phases a multiple of pi/2) whose two tap-difference pairs
// each have the squared length 4: it passes a limit L with (L * 2/pi)^2 <= 4, that is L <= 3.
Scene WeakScene(int w, int h) {
  Scene scene(w, h, 1875.0f);
  scene.defaultAmplitude = 1.0f;
  return scene;
}

struct AmplitudeCase {
  const char* name;
  ResolutionType resolution;
  int w, h;
  bool filterOn;
  uint16_t threshold;
  bool passes;
};

class AmplitudeLimitTest : public ::testing::TestWithParam<AmplitudeCase> {};

TEST_P(AmplitudeLimitTest, HalvedAtQvgaAndOffWithTheSwitch) {
  const AmplitudeCase& tc = GetParam();
  auto impl = LoadedCamera(tc.resolution);
  impl->OpenFilter(tc.filterOn);
  impl->filterModule->amplitudeThreshold = tc.threshold;
  const std::vector<uint16_t> depth =
      Depth(*impl, zqtest::DualFrequencyFrame(WeakScene(tc.w, tc.h), kRangeA, kRangeB), tc.w,
            tc.h);
  for (size_t i = size_t(2) * tc.w; i < depth.size(); ++i) {
    if (tc.passes) {
      ASSERT_GT(depth[i], 1000) << "pixel " << i;
    } else {
      ASSERT_EQ(depth[i], 0) << "pixel " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AmplitudeLimitTest,
    ::testing::Values(
        AmplitudeCase{"QvgaSevenBecomesThree", ResolutionDepthQvga, 320, 240, true, 7, true},
        AmplitudeCase{"QvgaEightBecomesFour", ResolutionDepthQvga, 320, 240, true, 8, false},
        AmplitudeCase{"VgaSevenStaysSeven", ResolutionDepthVga, 640, 480, true, 7, false},
        AmplitudeCase{"VgaThree", ResolutionDepthVga, 640, 480, true, 3, true},
        AmplitudeCase{"SwitchOffIgnoresThreshold", ResolutionDepthVga, 640, 480, false, 100,
                      true}),
    [](const ::testing::TestParamInfo<AmplitudeCase>& info) {
      return std::string(info.param.name);
    });

// The threshold applies only while switched on: loading a calibration switches it off.
TEST(DualDriver, CalibrationLoadSwitchesTheThresholdOff) {
  auto impl = LoadedCamera(ResolutionDepthVga);
  impl->OpenFilter(true);
  impl->filterModule->amplitudeThreshold = 100;
  ASSERT_EQ(zqtest::Load(*impl, zqtest::TypicalRecord(), ResolutionDepthVga), 0);
  const std::vector<uint16_t> depth =
      Depth(*impl, zqtest::DualFrequencyFrame(WeakScene(640, 480), kRangeA, kRangeB), 640, 480);
  EXPECT_GT(depth[240 * 640 + 320], 1000);
}

// ---- the trail filter and the frame tags ---------------------------------------------------

constexpr int kJumpRow0 = 100, kJumpRows = 20;  // depth rows whose sub-frame intensity jumps

// A wall whose pixels in depth rows kJumpRow0.. have all four taps of one sub-frame raised
// by 100: their phases are unchanged, only the intensity-jump test can see them.
Frame JumpFrame(int raisedSubFrame, int tag0, int tag2) {
  Scene scene(640, 480, 0.0f);
  zqtest::FillWall(scene, 2000.0f, 520, 520, 320, 240);
  scene.frameTag0 = tag0;
  scene.frameTag2 = tag2;
  Frame frame = zqtest::DualFrequencyFrame(scene, kRangeA, kRangeB);
  const size_t subFrame = size_t(4) * 640 * 480;
  for (int raw = 2 * kJumpRow0; raw < 2 * (kJumpRow0 + kJumpRows); ++raw)
    for (int c = 0; c < 1280; ++c) frame[raisedSubFrame * subFrame + size_t(raw) * 1280 + c] += 100;
  return frame;
}

bool JumpRowsCleared(const std::vector<uint16_t>& depth) {
  for (int r = kJumpRow0; r < kJumpRow0 + kJumpRows; ++r)
    for (int c = 0; c < 640; ++c)
      if (depth[r * 640 + c] != 0) return false;
  return true;
}

bool AllNear(const std::vector<uint16_t>& depth, int z, int tolerance) {
  for (size_t i = 2 * 640; i < depth.size(); ++i)
    if (std::abs(int(depth[i]) - z) > tolerance) return false;
  return true;
}

TEST(DualDriver, FrameTagsChooseTheSubFramesOfTheIntensityJump) {
  auto impl = LoadedCamera(ResolutionDepthVga);
  impl->OpenTrailFilter(true);
  struct Case {
    int raised, tag0, tag2;
    bool flagged;
  };
  // frameTag2 < frameTag0 compares sub-frames 3 and 0; otherwise (equal tags included)
  // sub-frames 1 and 2.
  const Case cases[] = {{3, 6, 5, true}, {3, 5, 5, false}, {3, 5, 6, false},
                        {1, 5, 5, true}, {1, 5, 6, true},  {1, 6, 5, false},
                        {0, 6, 5, true}, {2, 5, 5, true}};
  for (const Case& c : cases) {
    const std::vector<uint16_t> depth = Depth(*impl, JumpFrame(c.raised, c.tag0, c.tag2), 640, 480);
    EXPECT_EQ(JumpRowsCleared(depth), c.flagged)
        << "sub-frame " << c.raised << " raised, tags " << c.tag0 << "/" << c.tag2;
    // Rows outside the jump are never flagged.
    for (int r = 2; r < kJumpRow0; ++r) ASSERT_NEAR(depth[r * 640 + 320], 2000, 3) << r;
  }
}

TEST(DualDriver, TrailFilterRunsOnlyUnflippedAndSwitchedOn) {
  auto impl = LoadedCamera(ResolutionDepthVga);
  const Frame frame = JumpFrame(3, 6, 5);
  for (FlipMode mode : {NOM, HM, VM, HVM}) {
    impl->SetFlipMode(mode);
    impl->OpenTrailFilter(false);
    const std::vector<uint16_t> off = Depth(*impl, frame, 640, 480);
    impl->OpenTrailFilter(true);
    const std::vector<uint16_t> on = Depth(*impl, frame, 640, 480);
    EXPECT_FALSE(JumpRowsCleared(off)) << mode;
    if (mode == NOM) {
      EXPECT_TRUE(JumpRowsCleared(on));
    } else {
      EXPECT_EQ(on, off) << "flip mode " << mode;
    }
  }
}

TEST(DualDriver, TwentyMegahertzCombineTakesNoTrailFlags) {
  ParamentsCalib record = zqtest::TypicalRecord();
  record.add_otheroffset5(20);
  record.add_otheroffset5(100);
  auto impl = LoadedCamera(ResolutionDepthVga, record);
  Scene scene(640, 480, 0.0f);
  zqtest::FillWall(scene, 2000.0f, 520, 520, 320, 240);
  scene.frameTag0 = 6;
  scene.frameTag2 = 5;
  Frame frame = zqtest::DualFrequencyFrame(scene, 7500.0f, kRangeB);
  // Sub-frame 3 raised everywhere: every pixel would be flagged by the intensity jump.
  const size_t subFrame = size_t(4) * 640 * 480;
  for (size_t i = 4 * 1280; i < subFrame; ++i) frame[3 * subFrame + i] += 100;

  impl->SetTrailFilterValue(0, 0, 0);  // thresholds of 0 flag every pixel
  impl->OpenTrailFilter(false);
  const std::vector<uint16_t> off = Depth(*impl, frame, 640, 480);
  impl->OpenTrailFilter(true);
  const std::vector<uint16_t> on = Depth(*impl, frame, 640, 480);
  EXPECT_EQ(on, off);
  EXPECT_TRUE(AllNear(on, 2000, 3));
}

// ---- frame forms, flip modes and threads ---------------------------------------------------

// A camera of either size with the amplitude and trail filters on, and a busy frame whose
// tags choose the trail test.
struct BusyTrailCase {
  std::unique_ptr<ReconstructionImpl> impl;
  int w, h;
  Frame frame;
};
BusyTrailCase BusyTrail(ResolutionType resolution, unsigned seed, int tag0, int tag2) {
  BusyTrailCase c;
  c.w = resolution == ResolutionDepthVga ? 640 : 320;
  c.h = c.w * 3 / 4;
  c.impl = LoadedCamera(resolution);
  c.impl->OpenFilter(true);
  c.impl->OpenTrailFilter(true);
  c.impl->SetTrailFilterValue(40, 60, 60);
  Scene scene = BusyScene(c.w, c.h, seed);
  scene.frameTag0 = tag0;
  scene.frameTag2 = tag2;
  c.frame = zqtest::DualFrequencyFrame(scene, kRangeA, kRangeB);
  return c;
}

TEST(DualDriver, FourBuffersEqualOneBufferInEveryFlipMode) {
  for (ResolutionType resolution : {ResolutionDepthVga, ResolutionDepthQvga}) {
    const BusyTrailCase c = BusyTrail(resolution, 7, 9, 3);
    ReconstructionImpl* impl = c.impl.get();
    const int w = c.w, h = c.h;
    const Frame& frame = c.frame;
    for (FlipMode mode : {NOM, HM, VM, HVM}) {
      impl->SetFlipMode(mode);
      const std::vector<uint16_t> one = Depth(*impl, frame, w, h);
      // The four-buffer form writes no IR image.
      std::fill_n(impl->irBuffer.get(), size_t(w) * h, uint16_t(4321));
      const std::vector<uint16_t> four = Depth4(*impl, frame, w, h);
      EXPECT_EQ(four, one) << "flip mode " << mode << " at width " << w;
      ExpectHeaderRowsUntouched(four, w);
      EXPECT_TRUE(std::all_of(impl->irBuffer.get(), impl->irBuffer.get() + size_t(w) * h,
                              [](uint16_t v) { return v == 4321; }));
    }
  }
}

// Swapping raw rows 2r and 2r+1 (or raw columns 2c and 2c+1) of every sub-frame below the
// header mirrors each block; the matching flip mode restores the unflipped result.
Frame MirrorBlocks(const Frame& frame, int w, int h, bool rows, bool columns) {
  Frame out = frame;
  const size_t subFrame = size_t(4) * w * h, stride = size_t(2) * w;
  for (int s = 0; s < 4; ++s)
    for (int r = 2; r < h; ++r)
      for (int i = 0; i < 2; ++i)
        for (int c = 0; c < 2 * w; ++c) {
          const int fromRow = rows ? 2 * r + (1 - i) : 2 * r + i;
          const int fromCol = columns ? (c ^ 1) : c;
          out[s * subFrame + (2 * r + i) * stride + c] =
              frame[s * subFrame + fromRow * stride + fromCol];
        }
  return out;
}

TEST(DualDriver, FlipModesMirrorTheTapRoles) {
  auto impl = LoadedCamera(ResolutionDepthVga);
  impl->OpenFilter(true);
  impl->filterModule->amplitudeThreshold = 20;
  const Frame frame = zqtest::DualFrequencyFrame(BusyScene(640, 480, 11), kRangeA, kRangeB);
  impl->SetFlipMode(NOM);
  const std::vector<uint16_t> unflipped = Depth(*impl, frame, 640, 480);
  struct Case {
    FlipMode mode;
    bool rows, columns;
  };
  for (const Case& c : {Case{HM, true, false}, Case{VM, false, true}, Case{HVM, true, true}}) {
    impl->SetFlipMode(c.mode);
    EXPECT_EQ(Depth(*impl, MirrorBlocks(frame, 640, 480, c.rows, c.columns), 640, 480),
              unflipped)
        << "flip mode " << c.mode;
  }
}

TEST(DualDriver, ResultsDoNotDependOnTheNumberOfThreads) {
  const int saved = omp_get_max_threads();
  for (ResolutionType resolution : {ResolutionDepthVga, ResolutionDepthQvga}) {
    const BusyTrailCase c = BusyTrail(resolution, 3, 2, 1);
    ReconstructionImpl* impl = c.impl.get();
    const int w = c.w, h = c.h;
    const Frame& frame = c.frame;
    omp_set_num_threads(1);
    const std::vector<uint16_t> one = Depth(*impl, frame, w, h);
    const std::vector<uint16_t> oneFour = Depth4(*impl, frame, w, h);
    const std::vector<uint16_t> ir(impl->irBuffer.get(), impl->irBuffer.get() + size_t(w) * h);
    for (int threads : {3, 8, 13}) {
      omp_set_num_threads(threads);
      EXPECT_EQ(Depth(*impl, frame, w, h), one) << threads << " threads, width " << w;
      EXPECT_EQ(Depth4(*impl, frame, w, h), oneFour) << threads << " threads, width " << w;
      // Every row's IR values are written by whichever thread owns the row.
      EXPECT_TRUE(std::equal(ir.begin() + 2 * w, ir.end(), impl->irBuffer.get() + 2 * w));
    }
  }
  omp_set_num_threads(saved);
}

// ---- refusals --------------------------------------------------------------------------------

TEST(DualDriver, RefusesSizesWithoutTablesAndNullBuffers) {
  auto impl = LoadedCamera(ResolutionDepthQvga);  // only slot B is built
  const Frame frame(size_t(16) * 640 * 480, 500);
  const unsigned short* b = frame.data();
  std::vector<uint16_t> depth(size_t(640) * 480, kUntouched);
  const std::vector<uint16_t> before = depth;
  struct Size {
    int w, h;
  };
  for (Size s : {Size{640, 480}, Size{320, 239}, Size{320, 480}, Size{160, 120}, Size{0, 0},
                 Size{-320, -240}}) {
    EXPECT_EQ(impl->GetDepthFromDualFreqTagMode_neon(b, depth.data(), s.w, s.h), -1);
    EXPECT_EQ(impl->GetDepthFromDualFreqTagMode_neon4(b, b, b, b, depth.data(), s.w, s.h), -1);
  }
  EXPECT_EQ(impl->GetDepthFromDualFreqTagMode_neon(nullptr, depth.data(), 320, 240), -1);
  EXPECT_EQ(impl->GetDepthFromDualFreqTagMode_neon(b, nullptr, 320, 240), -1);
  for (int missing = 0; missing < 5; ++missing) {
    const unsigned short* p[4] = {b, b, b, b};
    unsigned short* out = depth.data();
    if (missing < 4) p[missing] = nullptr; else out = nullptr;
    EXPECT_EQ(impl->GetDepthFromDualFreqTagMode_neon4(p[0], p[1], p[2], p[3], out, 320, 240), -1);
  }
  EXPECT_EQ(depth, before);
  // The size that has tables is served.
  EXPECT_EQ(impl->GetDepthFromDualFreqTagMode_neon(b, depth.data(), 320, 240), 0);
}

// A stored mode outside the four is run as NOM, trail filter included.
TEST(DualDriver, UnknownStoredFlipModeRunsUnflipped) {
  auto impl = LoadedCamera(ResolutionDepthVga);
  impl->OpenTrailFilter(true);
  const Frame frame = JumpFrame(3, 6, 5);
  impl->flipMode = NOM;
  const std::vector<uint16_t> nom = Depth(*impl, frame, 640, 480);
  for (int stored : {4, -1, 1000}) {
    std::memcpy(&impl->flipMode, &stored, sizeof stored);  // not an enumerator
    EXPECT_EQ(Depth(*impl, frame, 640, 480), nom) << stored;
  }
}

// A frame at the other size reloads that slot's tables and records.
TEST(DualDriver, AlternatingSizesServeEachFromItsOwnSlot) {
  ParamentsCalib record = zqtest::TypicalRecord();
  auto impl = LoadedCamera(ResolutionDepthVga, record);
  ASSERT_EQ(zqtest::Load(*impl, record, ResolutionDepthQvga), 0);
  Scene vga(640, 480, 0.0f), qvga(320, 240, 0.0f);
  zqtest::FillWall(vga, 1500.0f, 520, 520, 320, 240);
  zqtest::FillWall(qvga, 3500.0f, 260, 260, 160, 120);
  const Frame vgaFrame = zqtest::DualFrequencyFrame(vga, kRangeA, kRangeB);
  const Frame qvgaFrame = zqtest::DualFrequencyFrame(qvga, kRangeA, kRangeB);
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(AllNear(Depth(*impl, vgaFrame, 640, 480), 1500, 3));
    const std::vector<uint16_t> q = Depth(*impl, qvgaFrame, 320, 240);
    for (size_t i = 2 * 320; i < q.size(); ++i) ASSERT_NEAR(q[i], 3500, 3) << i;
  }
}

// The per-frequency records, divisors included, always come from the slot of the frame's
// size, so a frame's depth does not depend on the size of the frame before it.
TEST(DualDriver, DepthDoesNotDependOnThePreviousFrameSize) {
  ParamentsCalib scaled = zqtest::TypicalRecord();
  for (float v : {0.0f, 0.0f, 1.05f, 1.08f}) scaled.add_otheroffset5(v);
  auto impl = LoadedCamera(ResolutionDepthVga);
  ASSERT_EQ(zqtest::Load(*impl, scaled, ResolutionDepthQvga), 0);
  Scene vga(640, 480, 0.0f), qvga(320, 240, 0.0f);
  zqtest::FillWall(vga, 1500.0f, 520, 520, 320, 240);
  zqtest::FillWall(qvga, 2500.0f, 260, 260, 160, 120);
  const Frame vgaFrame = zqtest::DualFrequencyFrame(vga, kRangeA, kRangeB);
  const Frame qvgaFrame = zqtest::DualFrequencyFrame(qvga, kRangeA, kRangeB);

  const std::vector<uint16_t> qvgaAfterQvga = Depth(*impl, qvgaFrame, 320, 240);
  const std::vector<uint16_t> vgaAfterQvga = Depth(*impl, vgaFrame, 640, 480);
  const std::vector<uint16_t> qvgaAfterVga = Depth(*impl, qvgaFrame, 320, 240);
  const std::vector<uint16_t> vgaAfterVga = Depth(*impl, vgaFrame, 640, 480);
  EXPECT_EQ(qvgaAfterVga, qvgaAfterQvga);
  EXPECT_EQ(vgaAfterQvga, vgaAfterVga);
  EXPECT_TRUE(AllNear(vgaAfterVga, 1500, 3));
}


// The built-in temperature curves, as docs/calibration.md tabulates them: the same frame with
// only the header temperature changed moves by these many millimetres against 30 degrees,
// where the curves give no correction (the code temperature of the frame is out of range, so
// both groups read the header).
TEST(DualDriver, BuiltInTemperatureCurvesMoveTheDepth) {
  struct Case {
    DeviceType device;
    int degrees;
    float change;  // mm against 30 degrees, +-1.5
  };
  const Case cases[] = {
      {Device1, 0, 35},   {Device1, 10, 24},  {Device1, 20, 12},
      {Device1, 40, -13}, {Device1, 60, -42}, {Device8, 0, 20},
      {Device8, 10, 36},  {Device8, 20, 19},  {Device8, 40, -21.5},
      {Device8, 60, -66.5},
  };
  const size_t centre = 240 * 640 + 320;
  for (float distance : {1000.0f, 3000.0f}) {
    const Frame reference =
        zqtest::DualFrequencyFrame(Scene(640, 480, distance), kRangeA, kRangeB);
    for (DeviceType device : {Device1, Device8}) {
      auto impl = LoadedCamera(ResolutionDepthVga, zqtest::TypicalRecord(), device);
      const float before = Depth(*impl, reference, 640, 480)[centre];
      EXPECT_NEAR(before, distance, 1.0f) << distance;
      for (const Case& c : cases) {
        if (c.device != device) continue;
        Frame shifted = reference;
        shifted[26] = static_cast<uint16_t>(c.degrees << 2);  // header temperature, whole degrees
        const float after = Depth(*impl, shifted, 640, 480)[centre];
        EXPECT_NEAR(after - before, c.change, 1.5f)
            << "Device" << int(device) << " at " << c.degrees << " degrees, " << distance;
      }
    }
  }
}

}  // namespace
