// The scalar dual-frequency path: walls at known depth and agreement with the vector path,
// header rows, saturation, the amplitude threshold's halving, the trail tests, exact-zero
// distances, the depth offset and refusals.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "paths_fixture.h"

namespace {

using namespace zqapi;
using namespace pathstest;

constexpr float kRangeA = 1875.0f, kRangeB = 1500.0f;  // 80 and 100 MHz

// Device8 with the typical lens. Its default temperature polynomial corrects the
// simulator's 30 degrees by 0.066 and 0.257 mm, which the vector path truncates to 0 and
// the scalar path subtracts. With `zeroTemperature` the calibrated polynomial is used
// instead, a0 = 2^-10 and a3 = -27000 * 2^-10: both corrections are then exactly 0.
ParamentsCalib Record(int depthOffset = 0, bool zeroTemperature = false) {
  ParamentsCalib record = zqtest::TypicalRecord();
  if (zeroTemperature) {
    for (float v : {0.0009765625f, 0.0f, 0.0f, -26.3671875f}) {
      record.add_tempoffset80(v);
      record.add_tempoffset100(v);
    }
  }
  record.set_depthoffset(depthOffset);
  return record;
}

class DualScalar : public ::testing::Test {
 protected:
  void SetUp() override {
    impl = Camera(Device8, StreamDualFrequency, Record());
    scene = Wall(kW, kH, 1000.0f);
    scene.defaultAmplitude = 300.0f;
    frame = zqtest::DualFrequencyFrame(scene, kRangeA, kRangeB);
  }
  std::vector<uint16_t> Scalar(const Frame& f, int w = kW, int h = kH) {
    std::vector<uint16_t> depth(size_t(w) * h, 0xBEEF);
    EXPECT_EQ(impl->GetDepthFromDualFreq(f.data(), depth.data(), w, h), 0);
    return depth;
  }
  uint16_t* Sub(Frame& f, int s) { return f.data() + size_t(s) * 4 * kW * kH; }
  static constexpr int kW = 640, kH = 480;
  std::unique_ptr<ReconstructionImpl> impl;
  Scene scene;
  Frame frame;
};

// The tables are empty, the divisors 1, the trail filter off and no tap saturated, and the
// temperature corrections stay below 1 mm: then the two paths differ only in their
// arithmetic (library arctangent and float distances against the approximation and 16-bit
// distances), a few millimetres at most, and both find the wall. (With corrections of
// exactly 0 the scalar path would reject every pixel whose phase is exactly 0.)
TEST_F(DualScalar, AgreesWithTheVectorPathOnCleanWalls) {
  const Corrections t = TemperatureCorrections(*impl, frame);
  ASSERT_GT(t.a, 0.0f);
  ASSERT_LT(t.b, 1.0f);
  for (int w : {640, 320}) {
    const int h = w * 3 / 4;
    for (float z : {600.0f, 1700.0f, 3200.0f, 4500.0f, 5500.0f}) {
      Scene s = Wall(w, h, z);
      s.defaultAmplitude = 300.0f;
      const Frame f = zqtest::DualFrequencyFrame(s, kRangeA, kRangeB);
      const std::vector<uint16_t> scalar = Scalar(f, w, h);
      std::vector<uint16_t> vec(size_t(w) * h);
      ASSERT_EQ(impl->GetDepth(f.data(), w, h, vec.data()), 0);
      EXPECT_LE(MaxDifference(scalar, vec, w, h), 3) << "w " << w << " z " << z;
      EXPECT_LE(MaxError(scalar, w, h, z), 3) << "w " << w << " z " << z;
    }
  }
}

TEST_F(DualScalar, SetsHeaderRowsToZero) {
  const std::vector<uint16_t> depth = Scalar(frame);
  for (int i = 0; i < 2 * kW; ++i) ASSERT_EQ(depth[i], 0) << i;
}

// Only a tap equal to 1023 in sub-frame 2 or 0 makes the pixel 1, also with the trail
// filter on (whose phase tests would otherwise reject such a block).
TEST_F(DualScalar, SaturationWinsOverTheTrailTests) {
  impl->OpenTrailFilter(true);
  impl->SetTrailFilterValue(100, 200, 200);
  struct Case {
    int subFrame;
    uint16_t tap;
    bool saturated;
  };
  const Case cases[] = {{2, 1023, true}, {0, 1023, true}, {2, 1024, false},
                        {1, 1023, false}, {3, 1023, false}};
  for (const Case& c : cases) {
    Frame f = frame;
    Sub(f, c.subFrame)[size_t(2 * 200) * 2 * kW + 2 * 300 + 1] = c.tap;  // s(0,1) of (200, 300)
    EXPECT_EQ(Scalar(f)[200 * kW + 300] == 1, c.saturated) << c.subFrame << " " << c.tap;
  }
}

// The threshold (11) applies to both sub-frames' amplitudes times pi/2 and is halved only at
// 320x240. A block at distance 0 with half-amplitude 3 has an amplitude of 6: 9.42 fails 11
// and passes 5.
TEST_F(DualScalar, AmplitudeThresholdIsHalvedAt320x240) {
  impl->OpenFilter(true);
  float value[1] = {11.0f};
  impl->SetFilterValue(FilterAmplitude, value, 1);
  for (int w : {640, 320}) {
    const int h = w * 3 / 4;
    Scene s = Wall(w, h, 1000.0f);
    s.amplitude.assign(size_t(w) * h, 300.0f);
    const size_t weak = size_t(h / 2) * w + w / 2;
    s.amplitude[weak] = 3.0f;
    s.distance[weak] = 0.0f;
    const std::vector<uint16_t> depth = Scalar(zqtest::DualFrequencyFrame(s, kRangeA, kRangeB), w, h);
    EXPECT_EQ(depth[weak] == 0, w == 640) << "w " << w;
    EXPECT_NE(depth[weak + 5], 0) << "w " << w;
  }
}

// With the jump threshold at 0 a pixel whose compared block sums differ after halving is 0.
// Equal frame tags compare sub-frames 3 and 0; frameTag0 > frameTag2 compares 1 and 2. The
// scalar path runs the tests in every flip mode.
TEST_F(DualScalar, TrailJumpTestComparesTheSubFramesTheTagsChoose) {
  impl->OpenTrailFilter(true);
  impl->SetTrailFilterValue(0, 200, 200);
  struct Case {
    int tag0, tag2, subFrame;
    FlipMode mode;
    bool zeroed;
  };
  const Case cases[] = {{5, 5, 3, NOM, true},  {5, 5, 1, NOM, false}, {6, 5, 1, NOM, true},
                        {6, 5, 3, NOM, false}, {5, 5, 3, HM, true},   {5, 6, 3, VM, true}};
  for (const Case& c : cases) {
    Scene s = scene;
    s.frameTag0 = c.tag0;
    s.frameTag2 = c.tag2;
    Frame f = zqtest::DualFrequencyFrame(s, kRangeA, kRangeB);
    uint16_t& tap = Sub(f, c.subFrame)[size_t(2 * 200) * 2 * kW + 2 * 300];
    tap = uint16_t(tap + 2);  // the half sum moves by 1
    impl->SetFlipMode(c.mode);
    const std::vector<uint16_t> depth = Scalar(f);
    EXPECT_EQ(depth[200 * kW + 300] == 0, c.zeroed)
        << "tags " << c.tag0 << "/" << c.tag2 << " sub-frame " << c.subFrame << " mode " << c.mode;
    EXPECT_NE(depth[200 * kW + 310], 0);
  }
}

// A corrected distance of exactly 0 for either frequency makes the pixel 0: with no offsets
// and temperature corrections of exactly 0 that is a target at distance 0.
TEST(DualScalarZero, ExactZeroDistanceIsInvalid) {
  auto impl = Camera(Device8, StreamDualFrequency, Record(0, true));
  Scene s = Wall(640, 480, 1000.0f);
  s.defaultAmplitude = 300.0f;
  s.distance[300 * 640 + 100] = 0.0f;
  const Frame frame = zqtest::DualFrequencyFrame(s, kRangeA, kRangeB);
  const Corrections t = TemperatureCorrections(*impl, frame);
  ASSERT_EQ(t.a, 0.0f);
  ASSERT_EQ(t.b, 0.0f);
  std::vector<uint16_t> depth(640 * 480);
  ASSERT_EQ(impl->GetDepthFromDualFreq(frame.data(), depth.data(), 640, 480), 0);
  EXPECT_EQ(depth[300 * 640 + 100], 0);
  EXPECT_NE(depth[300 * 640 + 101], 0);
}

// The depth offset is added after the conversion to Z; a negative sum gives 0 rather than a
// wrapped value.
TEST_F(DualScalar, DepthOffsetAndNegativeSums) {
  const std::vector<uint16_t> base = Scalar(frame);
  impl = Camera(Device8, StreamDualFrequency, Record(7));
  const std::vector<uint16_t> shifted = Scalar(frame);
  for (size_t i = 2 * kW; i < base.size(); i += 997) EXPECT_EQ(shifted[i], base[i] + 7) << i;
  impl = Camera(Device8, StreamDualFrequency, Record(-20000));
  const std::vector<uint16_t> negative = Scalar(frame);
  EXPECT_EQ(negative, std::vector<uint16_t>(size_t(kW) * kH, 0));
}

// A stored mode outside the four is served as NOM.
TEST_F(DualScalar, TreatsUnknownFlipModeAsNom) {
  const std::vector<uint16_t> nom = Scalar(frame);
  StoreRawFlipMode(*impl, -2);
  EXPECT_EQ(Scalar(frame), nom);
}

TEST_F(DualScalar, RefusesWhatItCannotServe) {
  std::vector<uint16_t> depth(kW * kH, 0xBEEF);
  EXPECT_EQ(impl->GetDepthFromDualFreq(frame.data(), depth.data(), 640, 240), -1);
  EXPECT_EQ(impl->GetDepthFromDualFreq(nullptr, depth.data(), 640, 480), -1);
  EXPECT_EQ(impl->GetDepthFromDualFreq(frame.data(), nullptr, 640, 480), -1);
  ReconstructionImpl fresh(Device8, StreamDualFrequency);
  EXPECT_EQ(fresh.GetDepthFromDualFreq(frame.data(), depth.data(), 640, 480), -1);
  EXPECT_EQ(depth, std::vector<uint16_t>(kW * kH, 0xBEEF));
}

}  // namespace
