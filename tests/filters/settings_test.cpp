// Filter settings: clamping with write-back, the two-value types, the getters, the switches
// and the per-device presets.
#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "support/enum_values.h"
#include "zqapi/filter_module.h"
#include "zqapi/reconstruction.h"
#include "zqapi/reconstruction_impl.h"

namespace {

using namespace zqapi;

// Reads one setting through GetFilterValue. The array is pre-filled with -1 and the count with -7,
// so a getter that writes too little or reports the wrong count shows up. Only the first
// expectedCount values are returned, which must therefore be at most 2.
std::vector<float> Get(Reconstruction& camera, FilterType type, int expectedCount) {
  float values[2] = {-1.0f, -1.0f};
  int count = -7;
  camera.GetFilterValue(type, values, count);
  EXPECT_EQ(count, expectedCount);
  return std::vector<float>(values, values + expectedCount);
}

// A new camera reports each default: one-value types give a count of 1; median gives kernel 3 then
// 1 pass, and speckle gives 40 then 100.
TEST(FilterSettings, DefaultsOfANewObject) {
  Reconstruction camera(Device4, StreamDualFrequency);
  EXPECT_EQ(Get(camera, FilterSobel, 1), std::vector<float>({500}));
  EXPECT_EQ(Get(camera, FilterMedian, 2), std::vector<float>({3, 1}));
  EXPECT_EQ(Get(camera, FilterExtra, 1), std::vector<float>({5}));
  EXPECT_EQ(Get(camera, FilterReserved, 1), std::vector<float>({64}));
  EXPECT_EQ(Get(camera, FilterSpeckle, 2), std::vector<float>({40, 100}));
  EXPECT_EQ(Get(camera, FilterAmplitude, 1), std::vector<float>({6}));

  // Starts as true so that a getter writing false is seen: the trail filter is off by default and
  // its three values start at 100.
  bool on = true;
  camera.GetTrailFilter(on);
  EXPECT_FALSE(on);
  int a = 0, b = 0, c = 0;
  camera.GetTrailFilterValue(a, b, c);
  EXPECT_EQ(a, 100);
  EXPECT_EQ(b, 100);
  EXPECT_EQ(c, 100);

  // A combination of bits names no setting: count 1, nothing written.
  float values[2] = {42.0f, 43.0f};
  // The count starts at 0 so that the getter's answer of 1 is visible; the 42 and 43 must survive
  // untouched.
  int count = 0;
  camera.GetFilterValue(static_cast<FilterType>(FilterMedian | FilterAmplitude), values, count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(values[0], 42.0f);
  EXPECT_EQ(values[1], 43.0f);
}

// One setter case. The given values and count go to SetFilterValue, arrayAfter holds the caller's
// array as written back, and the size of stored sets the count the getter must report.
struct SetCase {
  const char* name;
  FilterType type;
  std::vector<float> given;
  int count;
  std::vector<float> arrayAfter;  // the caller's array after the call
  std::vector<float> stored;      // what GetFilterValue reports afterwards
};

// Lets gtest name a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const SetCase& c, std::ostream* os) { *os << c.name; }

class SetFilterValueTest : public ::testing::TestWithParam<SetCase> {};

// A fresh camera per case, so every stored value starts from the defaults. Both the caller's array
// after the call and what the getter then reports are compared.
TEST_P(SetFilterValueTest, StoresClampsAndWritesBack) {
  const SetCase& tc = GetParam();
  Reconstruction camera(Device4, StreamDualFrequency);
  std::vector<float> values = tc.given;
  camera.SetFilterValue(tc.type, values.data(), tc.count);
  EXPECT_EQ(values, tc.arrayAfter);
  EXPECT_EQ(Get(camera, tc.type, static_cast<int>(tc.stored.size())), tc.stored);
}

// Only a range clamp is written back; truncation alone is not, so 99.9 for edge stores 99 and the
// array keeps 99.9. The range is checked on the truncated value: -0.5 becomes 0 and is kept. A
// median pass count of 70000 keeps its low 16 bits (70000 - 65536 = 4464), while 5e9 saturates at
// 65535. A median kernel of -1 is written back as 0, but the stored kernel stays 3; 4 is ignored
// and 7 clamps to 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetFilterValueTest,
    ::testing::Values(
        SetCase{"EdgeAboveRange", FilterEdge, {250}, 1, {200}, {200}},
        SetCase{"EdgeBelowRange", FilterEdge, {10}, 1, {20}, {20}},
        SetCase{"EdgeFractionTruncatedNotWrittenBack", FilterEdge, {99.9f}, 1, {99.9f}, {99}},
        SetCase{"SobelAboveRange", FilterSobel, {1000}, 1, {300}, {300}},
        SetCase{"ExtraBelowRange", FilterExtra, {0.5f}, 1, {1}, {1}},
        SetCase{"ExtraFraction", FilterExtra, {10.9f}, 1, {10.9f}, {10}},
        SetCase{"AmplitudeFraction", FilterAmplitude, {12.7f}, 1, {12.7f}, {12}},
        SetCase{"AmplitudeNegative", FilterAmplitude, {-3}, 1, {0}, {0}},
        // The comparison is made on the truncated value.
        SetCase{"AmplitudeTruncatesIntoRange", FilterAmplitude, {-0.5f}, 1, {-0.5f}, {0}},
        SetCase{"EdgeTruncatesIntoRange", FilterEdge, {200.5f}, 1, {200.5f}, {200}},
        // A count below one reads nothing and changes nothing, for every type.
        SetCase{"OneValueTypeCountZero", FilterAmplitude, {101}, 0, {101}, {6}},
        SetCase{"OneValueTypeNegativeCount", FilterEdge, {10}, -3, {10}, {80}},
        SetCase{"MedianCountZero", FilterMedian, {5, 4}, 0, {5, 4}, {3, 1}},
        SetCase{"GaussNegativeCount", FilterGauss, {5, 4}, -1, {5, 4}, {3, 1}},
        SetCase{"OneValueTypeCountAboveOne", FilterSobel, {1000, 7}, 2, {300, 7}, {300}},
        SetCase{"EdgeMadBelowRange", FilterEdgeMad, {2}, 1, {5}, {5}},
        SetCase{"OkadaAboveRange", FilterOkada, {101}, 1, {100}, {100}},
        SetCase{"Extra2Negative", FilterExtra2, {-1}, 1, {0}, {0}},
        SetCase{"ReservedBelowRange", FilterReserved, {39}, 1, {40}, {40}},
        SetCase{"SpeckleBoth", FilterSpeckle, {10, 500}, 2, {24, 200}, {24, 200}},
        SetCase{"SpeckleCountOne", FilterSpeckle, {10, 500}, 1, {24, 500}, {24, 100}},
        SetCase{"SpeckleCountZero", FilterSpeckle, {10, 500}, 0, {10, 500}, {40, 100}},
        SetCase{"MedianAboveFive", FilterMedian, {7, 2}, 2, {5, 2}, {5, 2}},
        SetCase{"MedianFourIgnored", FilterMedian, {4, 2}, 2, {4, 2}, {3, 2}},
        SetCase{"MedianNegative", FilterMedian, {-1, 3}, 2, {0, 3}, {3, 3}},
        SetCase{"MedianSingleValue", FilterMedian, {5, 9}, 1, {5, 9}, {5, 1}},
        SetCase{"MedianRepeatNegative", FilterMedian, {3, -4}, 2, {3, -4}, {3, 0}},
        SetCase{"MedianRepeatLow16Bits", FilterMedian, {3, 70000}, 2, {3, 70000}, {3, 4464}},
        SetCase{"MedianRepeatSaturates", FilterMedian, {3, 5e9f}, 2, {3, 5e9f}, {3, 65535}},
        SetCase{"GaussRepeatClamped", FilterGauss, {5, 9}, 2, {5, 5}, {5, 5}},
        SetCase{"GaussZeroPasses", FilterGauss, {5, 0}, 2, {5, 0}, {5, 0}},
        SetCase{"GaussZeroIgnoredAboveTwo", FilterGauss, {5, 0, 0}, 3, {5, 0, 0}, {5, 1}},
        SetCase{"GaussOneValueKeepsPasses", FilterGauss, {5}, 1, {5}, {5, 1}},
        SetCase{"GaussOtherKernelIgnored", FilterGauss, {4, 2}, 2, {4, 2}, {3, 2}}),
    [](const ::testing::TestParamInfo<SetCase>& info) { return std::string(info.param.name); });

// Median and gauss bits together name no setting: neither setting nor the array changes. A NaN for
// edge keeps the default 80 and leaves the caller's NaN in place.
TEST(FilterSettings, CombinedTypeOrNaNChangesNothing) {
  Reconstruction camera(Device4, StreamDualFrequency);
  float values[2] = {3, 77};
  camera.SetFilterValue(static_cast<FilterType>(FilterMedian | FilterGauss), values, 2);
  EXPECT_EQ(values[0], 3.0f);
  EXPECT_EQ(values[1], 77.0f);
  EXPECT_EQ(Get(camera, FilterMedian, 2), std::vector<float>({3, 1}));
  EXPECT_EQ(Get(camera, FilterGauss, 2), std::vector<float>({3, 1}));

  float nan[1] = {std::numeric_limits<float>::quiet_NaN()};
  camera.SetFilterValue(FilterEdge, nan, 1);
  EXPECT_TRUE(std::isnan(nan[0]));
  EXPECT_EQ(Get(camera, FilterEdge, 1), std::vector<float>({80}));
}

// A type outside the enumeration names no setting: the setter changes nothing, directly or
// through the facade, and the getter reports a count of 1 and writes nothing.
TEST(FilterSettings, TypesOutsideTheEnumerationNameNoSetting) {
  // Each out-of-range type goes both through the Reconstruction facade and straight to
  // ReconstructionImpl with the same array, which must still read 5 and 150 after all the calls.
  Reconstruction camera(Device4, StreamDualFrequency);
  ReconstructionImpl impl(Device4, StreamDualFrequency);
  const FilterModule defaults;
  for (int type : zqtest::OutsideOf(0x800)) {
    SCOPED_TRACE(type);
    float values[2] = {5, 150};
    camera.SetFilterValue(static_cast<FilterType>(type), values, 2);
    impl.SetFilterValue(static_cast<FilterType>(type), values, 2);
    EXPECT_EQ(values[0], 5.0f);
    EXPECT_EQ(values[1], 150.0f);
    int count = 0;
    camera.GetFilterValue(static_cast<FilterType>(type), values, count);
    EXPECT_EQ(count, 1);
    count = 0;
    impl.GetFilterValue(static_cast<FilterType>(type), values, count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(values[0], 5.0f);
    EXPECT_EQ(values[1], 150.0f);
  }
  EXPECT_EQ(Get(camera, FilterMedian, 2), std::vector<float>({3, 1}));
  EXPECT_EQ(Get(camera, FilterGauss, 2), std::vector<float>({3, 1}));
  EXPECT_EQ(Get(camera, FilterSpeckle, 2), std::vector<float>({40, 100}));
  EXPECT_EQ(Get(camera, FilterEdge, 1), std::vector<float>({80}));
  // Checks the module's fields directly, since a getter could hide a change in a field it does not
  // report.
  const FilterModule& m = *impl.filterModule;
  EXPECT_EQ(m.medianKernelSize, defaults.medianKernelSize);
  EXPECT_EQ(m.gaussKernelSize, defaults.gaussKernelSize);
  EXPECT_EQ(m.speckleMaxDiff, defaults.speckleMaxDiff);
  EXPECT_EQ(m.speckleMaxSize, defaults.speckleMaxSize);
  EXPECT_EQ(m.edgeThreshold, defaults.edgeThreshold);
}

// A NaN value changes nothing, in every position of every type: the field keeps its value
// and the caller's NaN stays; a number beside it is still stored.
TEST(FilterSettings, NaNChangesNothingForEverySetting) {
  // Each type is tried with one, two and three NaNs; the array holds three, so count 3 stays in
  // bounds.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const FilterType types[] = {FilterMedian, FilterAmplitude, FilterEdge,   FilterSpeckle,
                              FilterOkada,  FilterEdgeMad,   FilterGauss,  FilterExtra,
                              FilterExtra2, FilterSobel,     FilterReserved};
  for (const FilterType type : types) {
    for (int count : {1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << "type " << type << ", count " << count);
      // The twin object gives the defaults and, through n, the count each type reports, so the
      // NaN-set camera can be compared with it.
      Reconstruction fresh(Device4, StreamDualFrequency), camera(Device4, StreamDualFrequency);
      int n = 0;
      float before[2] = {0, 0};
      fresh.GetFilterValue(type, before, n);
      float values[3] = {nan, nan, nan};
      camera.SetFilterValue(type, values, count);
      for (const float v : values) EXPECT_TRUE(std::isnan(v));
      EXPECT_EQ(Get(camera, type, n), std::vector<float>(before, before + n));
    }
  }
  // The review's case: a median kernel of 3 with a NaN pass count keeps one pass.
  Reconstruction camera(Device4, StreamDualFrequency);
  // The kernel of 5 is stored and the NaN pass count leaves the default 1. For gauss it is the
  // other way round: kernel 3 is kept and 4 passes are stored.
  float median[2] = {5, nan};
  camera.SetFilterValue(FilterMedian, median, 2);
  EXPECT_EQ(Get(camera, FilterMedian, 2), std::vector<float>({5, 1}));
  float gauss[2] = {nan, 4};
  camera.SetFilterValue(FilterGauss, gauss, 2);
  EXPECT_EQ(Get(camera, FilterGauss, 2), std::vector<float>({3, 4}));
}

// The trail values are clamped to 0..200 here: -5 becomes 0, 300 becomes 200 and 150 is kept.
TEST(FilterSettings, TrailSwitchAndClampedValues) {
  Reconstruction camera(Device4, StreamDualFrequency);
  camera.OpenTrailFilter(true);
  bool on = false;
  camera.GetTrailFilter(on);
  EXPECT_TRUE(on);

  camera.SetTrailFilterValue(-5, 300, 150);
  int a = -1, b = -1, c = -1;
  camera.GetTrailFilterValue(a, b, c);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 200);
  EXPECT_EQ(c, 150);
}

// OpenFilter sets both filterStatus and amplitudeFilterOn. GetFilterStatu reports filterStatus, so
// clearing only the effective flag still reads as on. OpenFilter(false) clears both.
TEST(FilterSettings, OpenFilterSetsStatusAndEffectiveFlag) {
  ReconstructionImpl impl(Device4, StreamDualFrequency);
  impl.OpenFilter(true);
  EXPECT_TRUE(impl.filterStatus);
  EXPECT_TRUE(impl.amplitudeFilterOn);
  // The effective flag alone cleared (as a calibration load does): status still reports on.
  impl.amplitudeFilterOn = false;
  bool on = false;
  impl.GetFilterStatu(on);
  EXPECT_TRUE(on);
  impl.OpenFilter(false);
  EXPECT_FALSE(impl.filterStatus);
  EXPECT_FALSE(impl.amplitudeFilterOn);
}

// preset indexes a row of the table below. Row 0 equals a new module's values, so a case with no
// preset is checked against it.
struct PresetCase {
  DeviceType device;
  StreamType stream;
  int frequencyA, frequencyB;
  int preset;  // 0: nothing changes
};

class SetDefaultParamTest : public ::testing::TestWithParam<PresetCase> {};

TEST_P(SetDefaultParamTest, AppliesThePresetOfTheFirstMatchingRule) {
  const PresetCase& tc = GetParam();
  // amplitude, mad, edge, speckleMaxSize, speckleMaxDiff, spare, extra2, okada, median
  // kernel, median repeat, gauss kernel, gauss repeat, sobel.
  const uint16_t presets[4][13] = {{6, 15, 80, 100, 40, 3, 1, 30, 3, 1, 3, 1, 500},
                                   {20, 15, 150, 100, 40, 0, 0, 30, 3, 1, 3, 1, 100},
                                   {8, 15, 40, 150, 40, 0, 0, 30, 3, 1, 3, 1, 100},
                                   {12, 15, 100, 100, 40, 0, 0, 30, 3, 1, 3, 1, 100}};
  // These four fields are set away from their defaults to show that SetDefaultParam leaves them
  // alone.
  FilterModule m;
  m.reservedValue = 77;
  m.temporalFrames = 9;
  m.trailFilterOn = true;
  m.trailValues[1] = 5;
  m.SetDefaultParam(tc.device, tc.stream, tc.frequencyA, tc.frequencyB);
  const uint16_t* e = presets[tc.preset];
  // Listed in the same order as the columns of presets, so field i is compared with e[i].
  const uint16_t got[13] = {m.amplitudeThreshold, m.madThreshold,     m.edgeThreshold,
                            m.speckleMaxSize,     m.speckleMaxDiff,   m.spareValue,
                            m.extra2Value,        m.okadaValue,       m.medianKernelSize,
                            m.medianRepeat,       m.gaussKernelSize,  m.gaussRepeat,
                            m.sobelThreshold};
  for (int i = 0; i < 13; ++i) EXPECT_EQ(got[i], e[i]) << "field " << i;
  EXPECT_EQ(m.reservedValue, 77);
  EXPECT_EQ(m.temporalFrames, 9);
  EXPECT_TRUE(m.trailFilterOn);
  EXPECT_EQ(m.trailValues[1], 5);
}

// A device or stream type outside its enumeration matches no rule: no preset.
TEST(SetDefaultParam, TypesOutsideTheEnumerationsApplyNoPreset) {
  // Any preset would move at least one of amplitude, edge or sobel away from these defaults.
  const FilterModule defaults;
  for (int device : zqtest::OutsideOf(16)) {
    for (int stream : zqtest::OutsideOf(8)) {
      FilterModule m;
      // The stream and frequencies here would give Device4 preset 1, so only the device value
      // stops a match. The next call likewise isolates the stream, and the third call has both
      // values out of range.
      m.SetDefaultParam(static_cast<DeviceType>(device), StreamDualFrequency, 80000000,
                        100000000);
      m.SetDefaultParam(Device4, static_cast<StreamType>(stream), 80000000, 100000000);
      m.SetDefaultParam(static_cast<DeviceType>(device), static_cast<StreamType>(stream),
                        80000000, 100000000);
      EXPECT_EQ(m.amplitudeThreshold, defaults.amplitudeThreshold) << device << " " << stream;
      EXPECT_EQ(m.edgeThreshold, defaults.edgeThreshold) << device << " " << stream;
      EXPECT_EQ(m.sobelThreshold, defaults.sobelThreshold) << device << " " << stream;
    }
  }
}

// With Device4 and dual frequency, a first frequency of 80000000 or 20000000 gives preset 1 and
// 40000000 none. Single frequency gives preset 1 whatever the frequencies. Device1 with dual
// frequency gets preset 2 only at 80000000, and with single frequency gets 3 even with 123 and
// 456. Device8 matches nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetDefaultParamTest,
    ::testing::Values(PresetCase{Device4, StreamDualFrequency, 80000000, 100000000, 1},
                      PresetCase{Device4, StreamDualFrequency, 20000000, 100000000, 1},
                      PresetCase{Device4, StreamDualFrequency, 40000000, 100000000, 0},
                      PresetCase{Device4, StreamSingleFrequency, 0, 0, 1},
                      PresetCase{Device1, StreamDualFrequency, 80000000, 100000000, 2},
                      PresetCase{Device1, StreamDualFrequency, 20000000, 100000000, 0},
                      PresetCase{Device1, StreamSingleFrequency, 123, 456, 3},
                      PresetCase{Device8, StreamDualFrequency, 80000000, 100000000, 0}));

}  // namespace
