// Temperature compensation: which temperature each device group takes from the frame
// header, the fallback line, and the two groups' corrections.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zqapi/reconstruction_impl.h"

namespace {

using namespace zqapi;

struct HeaderValues {
  int whole = 0, fraction = 0, codeHigh = 0, codeLow = 0;
};

// Raw row 0 of sub-frame 0 with the four temperature words; the two low bits of every
// header sample are set, since they must not matter.
std::vector<unsigned short> HeaderRow(const HeaderValues& v) {
  std::vector<unsigned short> raw(1280, 0x3);
  raw[26] = static_cast<unsigned short>(v.whole << 2 | 3);
  raw[28] = static_cast<unsigned short>(v.fraction << 2 | 3);
  raw[188] = static_cast<unsigned short>(v.codeHigh << 2 | 3);
  raw[190] = static_cast<unsigned short>(v.codeLow << 2 | 3);
  return raw;
}

struct Result {
  float temperature, correctionA, correctionB;
  std::string printed;
};

Result Offset(ReconstructionImpl& impl, const HeaderValues& v, float initial = 0.0f) {
  const std::vector<unsigned short> raw = HeaderRow(v);
  Result r{initial, initial, initial, ""};
  ::testing::internal::CaptureStdout();
  impl.GetTemperatureOffset(raw.data(), r.temperature, r.correctionA, r.correctionB);
  r.printed = ::testing::internal::GetCapturedStdout();
  return r;
}

struct TemperatureCase {
  const char* name;
  DeviceType device;
  HeaderValues header;
  float temperature;
  bool fallback;  // "temperature error, set: 30" printed
};

class TemperatureChoice : public ::testing::TestWithParam<TemperatureCase> {};

TEST_P(TemperatureChoice, TakesTheDeviceGroupsSource) {
  const TemperatureCase& tc = GetParam();
  ReconstructionImpl impl(tc.device, StreamDualFrequency);
  const Result r = Offset(impl, tc.header);
  EXPECT_FLOAT_EQ(r.temperature, tc.temperature);
  EXPECT_EQ(r.printed, tc.fallback ? "temperature error, set: 30\n" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TemperatureChoice,
    ::testing::Values(
        // Code 296 is exactly 25 degrees; the out-of-range header is not looked at.
        TemperatureCase{"CodeFirst", Device1, {90, 0, 1, 40}, 25.0f, false},
        TemperatureCase{"CodeOutOfRangeHeaderUsed", Device1, {35, 128, 0, 0}, 35.5f, false},
        TemperatureCase{"HeaderAtUpperBoundIsRejected", Device1, {80, 0, 0, 0}, 30.0f, true},
        TemperatureCase{"HeaderBelowUpperBound", Device1, {79, 0, 0, 0}, 79.0f, false},
        TemperatureCase{"CodeAtUpperBound", Device1, {90, 0, 2, 81}, 80.0f, false},
        TemperatureCase{"CodeAtLowerBound", Device1, {90, 0, 0, 107}, -10.0f, false},
        TemperatureCase{"Device2SharesTheCodeGroup", Device2, {90, 0, 1, 40}, 25.0f, false},
        TemperatureCase{"Device7SharesTheCodeGroup", Device7, {80, 0, 0, 0}, 30.0f, true},
        TemperatureCase{"HeaderFirst", Device4, {30, 64, 1, 40}, 30.25f, false},
        TemperatureCase{"HeaderAtUpperBoundIsKept", Device8, {80, 0, 0, 0}, 80.0f, false},
        TemperatureCase{"LowCodePair", Device4, {81, 0, 0, 85}, -14.074074f, false},
        TemperatureCase{"OtherCodePairFallsBack", Device4, {81, 0, 0, 86}, 30.0f, true}),
    [](const ::testing::TestParamInfo<TemperatureCase>& info) {
      return std::string(info.param.name);
    });

TEST(TemperatureOffset, OtherDevicesWriteAndPrintNothing) {
  for (DeviceType device : {Device0, Device3, Device5, Device6}) {
    ReconstructionImpl impl(device, StreamDualFrequency);
    const Result r = Offset(impl, {200, 0, 0, 0}, 7.0f);
    EXPECT_EQ(r.temperature, 7.0f) << device;
    EXPECT_EQ(r.correctionA, 7.0f) << device;
    EXPECT_EQ(r.correctionB, 7.0f) << device;
    EXPECT_EQ(r.printed, "") << device;
  }
}

double Horner(double c3, double c2, double c1, double c0, double t) {
  return ((c3 * t + c2) * t + c1) * t + c0;
}

TEST(TemperatureOffset, MillimetreGroupDefaultPolynomials) {
  ReconstructionImpl impl(Device8, StreamDualFrequency);
  const Result r = Offset(impl, {30, 0, 0, 0});
  EXPECT_NEAR(r.correctionA, 0.066, 5e-5);
  EXPECT_NEAR(r.correctionB, 0.2572, 5e-5);
}

TEST(TemperatureOffset, MillimetreGroupCalibratedConstantsAndLimits) {
  // At 0 degrees only the constant terms remain, so each correction is exactly its
  // constant; a non-zero a0 selects the calibrated polynomials.
  struct Case {
    float a3, b3;
    float expectA, expectB;
  };
  const Case cases[] = {
      {250.0f, -60.0f, 0.0f, 0.0f},      // both outside -50..200: dropped
      {200.0f, -50.0f, 200.0f, -50.0f},  // the bounds themselves are kept
      {201.0f, 10.0f, 0.0f, 10.0f},      // each judged on its own
      {0.0f, 0.0f, -46.18f, 0.0f},       // zero constants: -46.18 and -88.49 (dropped)
  };
  for (const Case& c : cases) {
    ReconstructionImpl impl(Device4, StreamDualFrequency);
    impl.currentCalibration.tempOffset80[0] = 1e-5f;
    impl.currentCalibration.tempOffset80[3] = c.a3;
    impl.currentCalibration.tempOffset100[3] = c.b3;
    const Result r = Offset(impl, {0, 0, 0, 0});
    EXPECT_EQ(r.correctionA, c.expectA) << c.a3;
    EXPECT_EQ(r.correctionB, c.expectB) << c.b3;
  }

  // The second frequency's default constant, lifted into range by its linear term.
  {
    ReconstructionImpl impl(Device4, StreamDualFrequency);
    impl.currentCalibration.tempOffset80[0] = 1e-5f;
    impl.currentCalibration.tempOffset100[2] = 1.0f;
    const Result r = Offset(impl, {40, 0, 0, 0});
    EXPECT_EQ(r.correctionB, static_cast<float>(40.0 + static_cast<double>(-88.49f)));
  }

  // b0 is not examined: a zero a0 (below 1e-6) means the default polynomials even when
  // every other coefficient is set.
  ReconstructionImpl impl(Device4, StreamDualFrequency);
  impl.currentCalibration.tempOffset80[0] = 5e-7f;
  impl.currentCalibration.tempOffset100[0] = 3.0f;
  impl.currentCalibration.tempOffset80[3] = 7.0f;
  const Result r = Offset(impl, {30, 0, 0, 0});
  EXPECT_NEAR(r.correctionA, 0.066, 5e-5);
}

TEST(TemperatureOffset, MillimetreGroupCalibratedPolynomial) {
  ReconstructionImpl impl(Device4, StreamDualFrequency);
  float* a = impl.currentCalibration.tempOffset80;
  float* b = impl.currentCalibration.tempOffset100;
  a[0] = 1e-4f, a[1] = -0.002f, a[2] = 0.5f, a[3] = -20.0f;
  b[0] = 2e-4f, b[1] = 0.003f, b[2] = 0.25f, b[3] = 5.0f;
  const Result r = Offset(impl, {40, 0, 0, 0});  // 40 degrees
  EXPECT_NEAR(r.correctionA, (1e-4 * 40 - 0.002) * 1600 + 0.5 * 40 - 20.0, 1e-4);
  EXPECT_NEAR(r.correctionB, (2e-4 * 40 + 0.003) * 1600 + 0.25 * 40 + 5.0, 1e-4);
}

TEST(TemperatureOffset, PhaseGroupScalesRadiansByPhaseToDistance) {
  ReconstructionImpl impl(Device1, StreamDualFrequency);
  impl.currentParam80.phaseToDistance = 298.41553f;
  impl.currentParam100.phaseToDistance = 238.73242f;
  const Result defaults = Offset(impl, {0, 0, 1, 40});  // 25 degrees
  EXPECT_NEAR(defaults.correctionA,
              Horner(3.58724e-8, 1.46942e-5, 0.00270372, -0.0950557, 25) * 298.41553, 1e-3);
  EXPECT_NEAR(defaults.correctionB,
              Horner(-8.06871e-8, 1.67766e-5, 0.00550856, -0.178587, 25) * 238.73242, 1e-3);

  // The calibrated polynomials need both a0 and b0: a0 alone keeps the defaults.
  impl.currentCalibration.tempOffset80[0] = 0.5f;
  const Result onlyA0 = Offset(impl, {0, 0, 1, 40});
  EXPECT_EQ(onlyA0.correctionA, defaults.correctionA);
  EXPECT_EQ(onlyA0.correctionB, defaults.correctionB);
}

TEST(TemperatureOffset, PhaseGroupCalibratedSignsAndNoLimits) {
  // (a0 t + a1) t^2 + (a2 t - a3) and (b0 t + b1) t^2 + (b2 t + b3): with a0 = b0 = 1 and
  // a3 = b3 = 1 at 25 degrees the two differ only by the sign of the constant.
  ReconstructionImpl impl(Device7, StreamDualFrequency);
  impl.currentParam80.phaseToDistance = 1.0f;
  impl.currentParam100.phaseToDistance = 1.0f;
  impl.currentCalibration.tempOffset80[0] = 1.0f;
  impl.currentCalibration.tempOffset80[3] = 1.0f;
  impl.currentCalibration.tempOffset100[0] = 1.0f;
  impl.currentCalibration.tempOffset100[3] = 1.0f;
  const Result r = Offset(impl, {0, 0, 1, 40});
  EXPECT_EQ(r.correctionA, 15624.0f);
  EXPECT_EQ(r.correctionB, 15626.0f);
}

TEST(TemperatureOffset, PhaseGroupScalesOnlyALargeSecondCoefficient) {
  auto correctionB = [](float b1) {
    ReconstructionImpl impl(Device1, StreamDualFrequency);
    impl.currentParam80.phaseToDistance = 1.0f;
    impl.currentParam100.phaseToDistance = 1.0f;
    impl.currentCalibration.tempOffset80[0] = 1e-6f;
    impl.currentCalibration.tempOffset100[0] = 1e-6f;
    impl.currentCalibration.tempOffset100[1] = b1;
    const float stored = impl.currentCalibration.tempOffset100[1];
    const float value = Offset(impl, {0, 0, 1, 40}).correctionB;
    EXPECT_EQ(impl.currentCalibration.tempOffset100[1], stored);  // coefficient unchanged
    return value;
  };
  EXPECT_EQ(correctionB(2.0f), correctionB(2e-5f));
  EXPECT_EQ(correctionB(-3.0f), correctionB(-3e-5f));
  EXPECT_NEAR(correctionB(1.0f), (1e-6 * 25 + 1.0) * 625, 1e-3);  // |b1| = 1 is not scaled
}

}  // namespace
