// Lookup-table cameras (Device5, Device6): valid ranges from the calibration's knots in both
// frame forms, the table correction and its amplitude-map rule, the near/far merge, walls at
// known depth, the unused variants GetDepthPTOF and GetDepth_ZQ70_neon, and refusals.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "paths_fixture.h"

namespace {

using namespace zqapi;
using namespace pathstest;

// A distance table through knots x with y = slope * x + bias: the table corrects a
// measured distance d to d - (slope * d + bias).
struct Curve {
  std::vector<float> x;
  float slope = 0.0f, bias = 0.0f;
  // The distance the camera measures for a true distance (the inverse of the correction).
  float Measured(float truth) const { return (truth + bias) / (1.0f - slope); }
};

std::vector<float> Knots(float first, float last, int count) {
  std::vector<float> x;
  for (int i = 0; i < count; ++i) x.push_back(first + (last - first) * i / (count - 1));
  return x;
}

// The first table comes from fitting80Offset/fitting100Offset, the second from
// fitting80/fitting100.
ParamentsCalib LookupRecord(const Curve& first, const Curve& second) {
  ParamentsCalib record = zqtest::TypicalRecord();
  for (float x : first.x) {
    record.add_fitting80offset(x);
    record.add_fitting100offset(first.slope * x + first.bias);
  }
  for (float x : second.x) {
    record.add_fitting80(x);
    record.add_fitting100(second.slope * x + second.bias);
  }
  return record;
}

Frame MeasuredFrame(const Scene& scene, const Curve& curve, float extra = 0.0f) {
  Scene measured = scene;
  for (float& d : measured.distance) d = curve.Measured(d + extra);
  return zqtest::DistanceFrame(measured);
}

// ---- valid ranges ---------------------------------------------------------------------------

struct RangeCase {
  const char* name;
  DeviceType device;
  std::vector<float> firstKnots;   // fitting80Offset
  int extraFirstY;                 // further fitting100Offset values (count c2 above c1)
  std::vector<float> secondKnots;  // fitting80
  bool fourBuffers;
  int lower, upper;  // expected exclusive bounds
};

const std::vector<RangeCase>& RangeCases() {
  static const std::vector<RangeCase> cases = {
      {"OneBufferFromKnots", Device5, Knots(500, 4000, 8), 0, {}, false, 450, 4050},
      {"FourBuffersFromKnots", Device5, Knots(500, 4000, 8), 0, {}, true, 500, 4000},
      {"OneBufferSevenKnots", Device5, Knots(500, 4000, 7), 0, {}, false, 200, 6500},
      {"FourBuffersSevenKnots", Device5, Knots(500, 4000, 7), 0, {}, true, 200, 4000},
      {"OneBufferLowFirstKnot", Device6, Knots(80, 4000, 8), 0, {}, false, 50, 4050},
      {"FourBuffersLowFirstKnot", Device6, Knots(80, 4000, 8), 0, {}, true, 80, 4000},
      {"FourBuffersNegativeFirstKnot", Device5, Knots(-20.5f, 4000, 8), 0, {}, true, 0, 4000},
      // More y than x values of the first table: the second table and its range, capped by
      // Device6's maximum depth.
      {"OneBufferSecondTableCapped", Device6, Knots(500, 4000, 8), 1, Knots(700, 12000, 8),
       false, 650, 11000},
      // Knots beyond the 20000-entry table: valid distances stay inside it.
      {"OneBufferKnotsBeyondTable", Device5, Knots(500, 30000, 8), 0, {}, false, 450, 20000},
  };
  return cases;
}

class LookupRanges : public ::testing::TestWithParam<RangeCase> {};

// Probes each bound and one millimetre inside it. With all-zero y knots the correction is
// the identity, so a valid probe comes out as its distance times the ray factor.
TEST_P(LookupRanges, KeepOnlyDistancesStrictlyInside) {
  const RangeCase& rc = GetParam();
  Curve first{rc.firstKnots}, second{rc.secondKnots};
  ParamentsCalib record = LookupRecord(first, second);
  for (int i = 0; i < rc.extraFirstY; ++i) record.add_fitting100offset(0.0f);
  auto impl = Camera(rc.device, StreamDualFrequency, record);

  const int probes[] = {rc.lower, rc.lower + 1, rc.upper - 1, rc.upper, 25000};
  Frame frame(640 * 480, 1000);
  for (int k = 0; k < 5; ++k) frame[240 * 640 + 320 + k] = static_cast<uint16_t>(probes[k]);
  std::vector<uint16_t> depth(640 * 480, 0xBEEF);
  if (rc.fourBuffers) {
    ASSERT_EQ(impl->GetDepth(frame.data(), nullptr, nullptr, nullptr, 640, 480, depth.data()), 0);
  } else {
    ASSERT_EQ(impl->GetDepth(frame.data(), 640, 480, depth.data()), 0);
  }
  const float* ray = impl->currentRayScale.get();
  for (int k = 0; k < 5; ++k) {
    const int p = 240 * 640 + 320 + k;
    const bool valid = rc.lower < probes[k] && probes[k] < rc.upper;
    const int expected = valid ? int(float(probes[k]) * ray[p]) : 0;
    EXPECT_EQ(depth[p], expected) << "distance " << probes[k];
  }
  EXPECT_EQ(impl->maxDepth, rc.device == Device6 ? 11000 : 6500);
}

INSTANTIATE_TEST_SUITE_P(Knots, LookupRanges, ::testing::ValuesIn(RangeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- merge ------------------------------------------------------------------------------------

struct MergeCase {
  uint16_t nearValue, farValue, expected;
};

std::vector<uint16_t> Merge(ReconstructionImpl& impl, const std::vector<MergeCase>& cases) {
  std::vector<uint16_t> a, b, out(cases.size(), 0xBEEF);
  for (const MergeCase& c : cases) {
    a.push_back(c.nearValue);
    b.push_back(c.farValue);
  }
  impl.MergeDistance(a.data(), b.data(), int(cases.size()), 1, out.data());
  return out;
}

TEST(LookupMerge, DefaultBoundsBlendTheBand) {
  ReconstructionImpl impl(Device5, StreamDualFrequency);  // lo 2300, hi 2500, max 6500
  const std::vector<MergeCase> cases = {
      {2400, 2420, 2410}, {2300, 5000, 2300}, {2300, 0, 2300},  {2500, 3000, 3000},
      {0, 2300, 0},       {2400, 6500, 2400}, {0, 3000, 3000},  {2500, 6500, 0},
      {2450, 2350, 2375}, {2301, 2499, 2301}, {2499, 2301, 2301}, {1000, 4000, 1000},
  };
  const std::vector<uint16_t> out = Merge(impl, cases);
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(out[i], cases[i].expected) << cases[i].nearValue << " / " << cases[i].farValue;
}

// With the low bound above the high one there is no band: near values 1 to hi - 1 pass,
// every other near value gives way to a far value strictly between lo and the maximum.
TEST(LookupMerge, LowBoundAboveHighBound) {
  ReconstructionImpl impl(Device5, StreamDualFrequency);
  impl.mergeLow = 2500;
  impl.mergeHigh = 2300;
  const std::vector<MergeCase> cases = {
      {1, 4000, 1},     {2299, 4000, 2299}, {2300, 4000, 4000}, {2400, 2400, 0},
      {0, 2600, 2600},  {0, 2500, 0},       {3000, 6499, 6499}, {3000, 6500, 0},
  };
  const std::vector<uint16_t> out = Merge(impl, cases);
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(out[i], cases[i].expected) << cases[i].nearValue << " / " << cases[i].farValue;
}

// ---- the correction ---------------------------------------------------------------------------

// An amplitude value of 0 never rejects; others must reach amplitudeThreshold, whether or
// not the amplitude filter is switched on and at either size (no halving).
TEST(LookupCorrection, AmplitudeMapRule) {
  auto impl = Camera(Device5, StreamDualFrequency, zqtest::TypicalRecord());
  for (bool filterOn : {false, true}) {
    impl->OpenFilter(filterOn);
    for (int w : {640, 320}) {
      const int h = w * 3 / 4;
      const size_t n = size_t(w) * h;
      Frame raw(n, 1000), amplitude(n, 0);
      const uint16_t values[] = {0, 1, 3, 5, 6, 7, 65535};
      for (int k = 0; k < 7; ++k) amplitude[k] = values[k];
      std::vector<uint16_t> out(n, 0xBEEF);
      impl->GetDepth_ZQ70(raw.data(), amplitude.data(), w, h, out.data(), 200, 4000, true, 1.0f);
      for (int k = 0; k < 7; ++k) {
        const bool passes = values[k] == 0 || values[k] >= 6;
        EXPECT_EQ(out[k], passes ? 1000 : 0) << "amplitude " << values[k] << " w " << w;
      }
    }
  }
}

// A correction below 0 gives 0; the scale multiplies the distance before the range test.
TEST(LookupCorrection, NegativeResultsAndScale) {
  Curve first{Knots(100, 4000, 8), 0.0f, 300.0f};  // corrects d to d - 300
  auto impl = Camera(Device5, StreamDualFrequency, LookupRecord(first, Curve{}));
  Frame raw(640 * 480, 1000);
  raw[0] = 250;  // -50 after the correction
  raw[1] = 2000;
  std::vector<uint16_t> out(640 * 480);
  impl->GetDepth_ZQ70(raw.data(), nullptr, 640, 480, out.data(), 50, 4050, true, 1.0f);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 1700);
  impl->GetDepth_ZQ70(raw.data(), nullptr, 640, 480, out.data(), 50, 4050, true, 0.5f);
  EXPECT_EQ(out[1], 700);
  EXPECT_EQ(out[2], 200);
}

// ---- walls ----------------------------------------------------------------------------------

struct WallCase {
  const char* name;
  DeviceType device;
  float z;  // the wall's distances cross the device's merge band
};
const WallCase kWallCases[] = {{"Device5", Device5, 2000.0f}, {"Device6", Device6, 1800.0f}};

class LookupWalls : public ::testing::TestWithParam<WallCase> {
 protected:
  const Curve first{Knots(300, 6000, 8), 0.02f, 10.0f};
  const Curve second{Knots(300, 9000, 10), -0.01f, 25.0f};
};

// One buffer: the frame goes through the first table (equal knot counts) and comes out at
// the wall's depth.
TEST_P(LookupWalls, OneBufferComesOutAtTheWallsDepth) {
  const WallCase& wc = GetParam();
  auto impl = Camera(wc.device, StreamDualFrequency, LookupRecord(first, second));
  for (int w : {640, 320}) {
    const int h = w * 3 / 4;
    const Frame frame = MeasuredFrame(Wall(w, h, wc.z), first);
    std::vector<uint16_t> depth(size_t(w) * h);
    ASSERT_EQ(impl->GetDepth(frame.data(), w, h, depth.data()), 0);
    int worst = 0;
    for (uint16_t v : depth) worst = std::max(worst, std::abs(int(v) - int(wc.z)));
    EXPECT_LE(worst, 2) << "w " << w;
  }
}

// Four buffers: the near frame through the first table, the far one through the second.
// The far frame reads 20 mm long, so the merge shows: near below the band, far above it,
// and in between a cross-fade whose weight runs linearly with the near distance.
TEST_P(LookupWalls, FourBuffersCrossFadeInTheBand) {
  const WallCase& wc = GetParam();
  auto impl = Camera(wc.device, StreamDualFrequency, LookupRecord(first, second));
  const float lo = impl->mergeLow, hi = impl->mergeHigh;
  const Scene scene = Wall(640, 480, wc.z);
  const Frame nearFrame = MeasuredFrame(scene, first);
  const Frame farFrame = MeasuredFrame(scene, second, 20.0f);
  std::vector<uint16_t> depth(640 * 480);
  ASSERT_EQ(impl->GetDepth(nearFrame.data(), nullptr, farFrame.data(), nullptr, 640, 480,
                           depth.data()),
            0);
  const float* ray = impl->currentRayScale.get();
  int inBand = 0, worst = 0;
  for (size_t i = 0; i < depth.size(); ++i) {
    const float d = scene.distance[i];
    float merged = d;
    if (d >= hi) {
      merged = d + 20.0f;
    } else if (d > lo) {
      merged = d + 20.0f * (d - lo) / (hi - lo);
      ++inBand;
    }
    worst = std::max(worst, std::abs(int(depth[i]) - int(merged * ray[i])));
  }
  EXPECT_GT(inBand, 10000);
  EXPECT_LE(worst, 2);
}

// One thread and many give the same maps (the correction always runs four threads, the
// merge the default team).
TEST_P(LookupWalls, ResultDoesNotDependOnThreadCount) {
  const WallCase& wc = GetParam();
  auto impl = Camera(wc.device, StreamDualFrequency, LookupRecord(first, second));
  const Scene scene = Wall(640, 480, wc.z);
  const Frame nearFrame = MeasuredFrame(scene, first);
  const Frame farFrame = MeasuredFrame(scene, second, 20.0f);
  std::vector<uint16_t> one1(640 * 480), one4(640 * 480), many1(640 * 480), many4(640 * 480);
  WithThreads(1, [&] {
    impl->GetDepth(nearFrame.data(), 640, 480, one1.data());
    impl->GetDepth(nearFrame.data(), nullptr, farFrame.data(), nullptr, 640, 480, one4.data());
  });
  WithThreads(7, [&] {
    impl->GetDepth(nearFrame.data(), 640, 480, many1.data());
    impl->GetDepth(nearFrame.data(), nullptr, farFrame.data(), nullptr, 640, 480, many4.data());
  });
  EXPECT_EQ(one1, many1);
  EXPECT_EQ(one4, many4);
}

INSTANTIATE_TEST_SUITE_P(Devices, LookupWalls, ::testing::ValuesIn(kWallCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- four-buffer forms and refusals -------------------------------------------------------

TEST(LookupFourBuffers, EitherFrameAloneAndNeither) {
  Curve first{Knots(300, 6000, 8), 0.0f, 100.0f};   // d - 100
  Curve second{Knots(300, 9000, 8), 0.0f, -100.0f};  // d + 100
  auto impl = Camera(Device5, StreamDualFrequency, LookupRecord(first, second));
  Frame frame(640 * 480, 3000);
  const int center = 240 * 640 + 320;  // ray factor 1
  std::vector<uint16_t> depth(640 * 480, 1000);
  ASSERT_EQ(impl->GetDepth(frame.data(), nullptr, nullptr, nullptr, 640, 480, depth.data()), 0);
  EXPECT_EQ(depth[center], 2900);
  ASSERT_EQ(impl->GetDepth(nullptr, nullptr, frame.data(), nullptr, 640, 480, depth.data()), 0);
  EXPECT_EQ(depth[center], 3100);
  // Neither: the caller's buffer is scaled by the ray factor all the same.
  std::fill(depth.begin(), depth.end(), 1000);
  ASSERT_EQ(impl->GetDepth(nullptr, frame.data(), nullptr, frame.data(), 640, 480, depth.data()), 0);
  const float* ray = impl->currentRayScale.get();
  EXPECT_EQ(depth[center], 1000);
  EXPECT_EQ(depth[0], int(1000.0f * ray[0]));
  EXPECT_LT(depth[0], 1000);
}

TEST(LookupRefusals, SizesWithoutCalibrationAndNullBuffers) {
  auto impl = Camera(Device6, StreamDualFrequency, zqtest::TypicalRecord());
  const Frame frame(640 * 480, 1000);
  std::vector<uint16_t> depth(640 * 480, 0xBEEF);
  const std::vector<uint16_t> untouched = depth;
  impl->maxDepth = 1234;
  EXPECT_EQ(impl->GetDepth(frame.data(), 640, 240, depth.data()), -1);
  EXPECT_EQ(impl->GetDepth(nullptr, 640, 480, depth.data()), -1);
  EXPECT_EQ(impl->GetDepth(frame.data(), 640, 480, nullptr), -1);
  EXPECT_EQ(impl->GetDepth(frame.data(), nullptr, frame.data(), nullptr, 320, 480, depth.data()), -1);
  EXPECT_EQ(impl->GetDepth(frame.data(), nullptr, frame.data(), nullptr, 640, 480, nullptr), -1);
  EXPECT_EQ(impl->GetDepthPTOF(frame.data(), nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, 100, 100, depth.data()),
            -1);
  EXPECT_EQ(depth, untouched);
  EXPECT_EQ(impl->maxDepth, 1234);

  ReconstructionImpl fresh(Device5, StreamDualFrequency);
  EXPECT_EQ(fresh.GetDepth(frame.data(), 640, 480, depth.data()), -1);
  EXPECT_EQ(depth, untouched);
}

// ---- GetDepthPTOF ---------------------------------------------------------------------------

TEST(LookupPtof, ContinuousWaveDeviceDoesNothing) {
  auto impl = Camera(Device1, StreamDualFrequency, zqtest::TypicalRecord());
  const Frame frame(640 * 480, 1000);
  std::vector<uint16_t> depth(640 * 480, 0xBEEF);
  EXPECT_EQ(impl->GetDepthPTOF(frame.data(), nullptr, nullptr, nullptr, frame.data(), nullptr,
                               nullptr, nullptr, 640, 480, depth.data()),
            0);
  EXPECT_EQ(depth, std::vector<uint16_t>(640 * 480, 0xBEEF));
  EXPECT_EQ(impl->maxDepth, 6500);
}

// Near amplitude map = 10 * b3 / b2 (0 where b2 is 0): below amplitudeThreshold (6) the near
// pixel is rejected and the merge takes the far one.
TEST(LookupPtof, AmplitudeMapsDecideBetweenNearAndFar) {
  auto impl = Camera(Device6, StreamDualFrequency, zqtest::TypicalRecord());  // identity tables
  impl->maxDepth = 6500;
  const size_t n = 640 * 480;
  Frame b0(n, 1000), b4(n, 3000), b2(n, 1000), b3(n, 600), b6(n, 1000), b7(n, 1000);
  b3[0] = 100;  // 1: rejected
  b3[1] = 590;  // 5.9 truncates to 5: rejected
  b2[2] = 0;    // 0: no test
  std::vector<uint16_t> depth(n);
  ASSERT_EQ(impl->GetDepthPTOF(b0.data(), nullptr, b2.data(), b3.data(), b4.data(), nullptr,
                               b6.data(), b7.data(), 640, 480, depth.data()),
            0);
  EXPECT_EQ(impl->maxDepth, 11000);
  const float* ray = impl->currentRayScale.get();
  auto z = [&](int i, float d) { return int(d * ray[i]); };
  EXPECT_EQ(depth[0], z(0, 3000));
  EXPECT_EQ(depth[1], z(1, 3000));
  EXPECT_EQ(depth[2], z(2, 1000));
  EXPECT_EQ(depth[3], z(3, 1000));

  // b0 with b2 missing: no amplitude test; b0 alone: no merge.
  ASSERT_EQ(impl->GetDepthPTOF(b0.data(), nullptr, nullptr, b3.data(), b4.data(), nullptr,
                               b6.data(), b7.data(), 640, 480, depth.data()),
            0);
  EXPECT_EQ(depth[0], z(0, 1000));
  ASSERT_EQ(impl->GetDepthPTOF(nullptr, nullptr, nullptr, nullptr, b4.data(), nullptr, nullptr,
                               nullptr, 640, 480, depth.data()),
            0);
  EXPECT_EQ(depth[1], z(1, 3000));
}

// ---- GetDepth_ZQ70_neon ---------------------------------------------------------------------

TEST(LookupVectorVariant, ServesOnlyBuiltSizes) {
  ParamentsCalib record = zqtest::TypicalRecord();
  for (float v : {0.001f, 2.0f, 5.0f}) record.add_otheroffset4(v);
  ReconstructionImpl impl(Device5, StreamDualFrequency);
  ASSERT_EQ(zqtest::Load(impl, record, ResolutionDepthVga), 0);
  Frame raw(640 * 480, 1000);
  std::vector<uint16_t> depth(640 * 480, 0xBEEF);
  // No slot for 320x240: nothing is read or written.
  impl.GetDepth_ZQ70_neon(raw.data(), depth.data(), 320, 240);
  EXPECT_EQ(depth, std::vector<uint16_t>(640 * 480, 0xBEEF));

  // Served right after the load: the variant brings the working buffers to its size itself.
  const int center = 240 * 640 + 320;  // ray factor 1
  raw[center] = 1000;
  raw[center + 1] = 50;     // outside (50, 3000): distance 0
  raw[center + 2] = 3000;   // likewise
  raw[center + 3] = 40000;  // negative as a signed sample
  impl.GetDepth_ZQ70_neon(raw.data(), depth.data(), 640, 480);
  // 5 + z * (2 + 0.001 * z)
  EXPECT_EQ(depth[center], 3005);
  for (int k = 1; k < 4; ++k) EXPECT_EQ(depth[center + k], 5) << k;
}

TEST(LookupVectorVariant, ResultDoesNotDependOnThreadCount) {
  ParamentsCalib record = zqtest::TypicalRecord();
  for (float v : {0.0001f, 1.0f, 3.0f}) record.add_otheroffset4(v);
  auto impl = Camera(Device5, StreamDualFrequency, record);
  impl->ResetParam(640, 480);
  const Frame raw = zqtest::DistanceFrame(Wall(640, 480, 1500.0f));
  std::vector<uint16_t> one(640 * 480), many(640 * 480);
  WithThreads(1, [&] { impl->GetDepth_ZQ70_neon(raw.data(), one.data(), 640, 480); });
  WithThreads(7, [&] { impl->GetDepth_ZQ70_neon(raw.data(), many.data(), 640, 480); });
  EXPECT_EQ(one, many);
  EXPECT_NE(one[240 * 640 + 320], 0);
}

TEST(LookupVectorVariant, NegativeOutputBecomesZero) {
  ParamentsCalib record = zqtest::TypicalRecord();
  for (float v : {0.0f, -1.0f, 0.0f}) record.add_otheroffset4(v);
  auto impl = Camera(Device6, StreamDualFrequency, record);
  impl->ResetParam(640, 480);
  Frame raw(640 * 480, 1000);
  std::vector<uint16_t> depth(640 * 480, 0xBEEF);
  impl->GetDepth_ZQ70_neon(raw.data(), depth.data(), 640, 480);
  EXPECT_EQ(depth, std::vector<uint16_t>(640 * 480, 0));
}

}  // namespace
