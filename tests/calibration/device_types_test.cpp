// Device types a caller may pass that are not enumerators: each is served as a type with no
// handling of its own (Device3), by every path that treats device types apart, whether the
// object is made directly or through the facade.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <sstream>
#include <string>

#include "common/device_table.h"
#include "support/calibration_record.h"
#include "support/enum_values.h"
#include "support/frame_simulator.h"
#include "zqapi/reconstruction.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {
namespace {


void ExpectSameRow(const DeviceRow& a, const DeviceRow& b) {
  EXPECT_EQ(a.family, b.family);
  EXPECT_EQ(a.temperature, b.temperature);
  EXPECT_EQ(a.colour.width, b.colour.width);
  EXPECT_EQ(a.colour.height, b.colour.height);
  EXPECT_EQ(a.lookup.maxDepth, b.lookup.maxDepth);
  EXPECT_EQ(a.lookup.mergeLow, b.lookup.mergeLow);
  EXPECT_EQ(a.lookup.mergeHigh, b.lookup.mergeHigh);
  EXPECT_EQ(a.single.frequency, b.single.frequency);
  EXPECT_EQ(a.single.divisor, b.single.divisor);
  EXPECT_EQ(a.single.ownQvga, b.single.ownQvga);
  EXPECT_EQ(a.rectifyPasses, b.rectifyPasses);
  EXPECT_EQ(a.hexWiggling, b.hexWiggling);
  EXPECT_EQ(a.colourScaledFactor, b.colourScaledFactor);
}

TEST(DeviceTypes, EveryIntegerHasARow) {
  const DeviceType device3 = Device3;
  for (int value : {-1, 9, 15, 16, 1000, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(value);
    ExpectSameRow(DeviceRowOf(static_cast<DeviceType>(value)), DeviceRowOf(device3));
  }
}

// What a camera of a type outside the enumeration does, compared with Device3: the values a
// load sets, the ray tables, intrinsics, dump and a depth frame (the continuous-wave path
// without temperature correction).
TEST(DeviceTypes, OutsideTheEnumerationServedAsDevice3) {
  const ParamentsCalib record = zqtest::FullRecord();
  constexpr int w = 640, h = 480;
  const zqtest::Frame frame =
      zqtest::DualFrequencyFrame(zqtest::Scene(w, h, 1500.0f), 1875.0f, 1500.0f);

  struct Outcome {
    int colorWidth, colorHeight, combinedRange, mergeLow, mergeHigh;
    std::vector<float> rayX, fppn80;
    Intrinsics qvga, scaled;
    std::string dump;
    std::vector<unsigned short> depth;
  };
  auto run = [&](int type) {
    ReconstructionImpl impl(static_cast<DeviceType>(type), StreamSingleFrequency);
    impl.colorWidth = 111;  // a load of a type with no family leaves these as they are
    impl.combinedRange = 222;
    impl.mergeLow = 333;
    EXPECT_EQ(zqtest::Load(impl, record, ResolutionDepthVga), 0);
    EXPECT_EQ(zqtest::Load(impl, record, ResolutionDepthQvga), 0);
    Outcome o;
    o.colorWidth = impl.colorWidth;
    o.colorHeight = impl.colorHeight;
    o.combinedRange = impl.combinedRange;
    o.mergeLow = impl.mergeLow;
    o.mergeHigh = impl.mergeHigh;
    o.rayX.assign(impl.slotA.rayX.get(), impl.slotA.rayX.get() + w * h);
    o.fppn80.assign(impl.slotB.fppn80.get(), impl.slotB.fppn80.get() + w * h / 4);
    EXPECT_EQ(impl.GetIntric(ResolutionDepthQvga, o.qvga), 0);
    EXPECT_EQ(impl.GetIntric(ResolutionColorScaled, o.scaled), 0);
    std::stringstream dump;
    impl.CalibrationData2Str(dump);
    o.dump = dump.str();
    o.depth.assign(static_cast<size_t>(w) * h, 7);
    impl.GetDepth(frame.data(), w, h, o.depth.data());
    return o;
  };

  const Outcome expected = run(Device3);
  EXPECT_EQ(expected.colorWidth, 111);
  for (int value : {9, 15, 16, -1, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(value);
    const Outcome got = run(value);
    EXPECT_EQ(got.colorWidth, expected.colorWidth);
    EXPECT_EQ(got.colorHeight, expected.colorHeight);
    EXPECT_EQ(got.combinedRange, expected.combinedRange);
    EXPECT_EQ(got.mergeLow, expected.mergeLow);
    EXPECT_EQ(got.mergeHigh, expected.mergeHigh);
    EXPECT_EQ(got.rayX, expected.rayX);
    EXPECT_EQ(got.fppn80, expected.fppn80);
    EXPECT_EQ(0, std::memcmp(&got.qvga, &expected.qvga, sizeof(Intrinsics)));
    EXPECT_EQ(0, std::memcmp(&got.scaled, &expected.scaled, sizeof(Intrinsics)));
    EXPECT_EQ(got.dump, expected.dump);
    EXPECT_EQ(got.depth, expected.depth);
  }
}

// The same through the facade, which hands the object the integer it was given.
TEST(DeviceTypes, TheFacadeServesAnyIntegerAsDevice3) {
  const std::string record = zqtest::Serialize(zqtest::FullRecord());
  constexpr int w = 320, h = 240;
  const zqtest::Frame frame =
      zqtest::DualFrequencyFrame(zqtest::Scene(w, h, 1500.0f), 1875.0f, 1500.0f);
  struct Outcome {
    Intrinsics scaled;
    std::string dump;
    std::vector<unsigned short> depth;
  };
  auto run = [&](int type) {
    Reconstruction camera(static_cast<DeviceType>(type), StreamDualFrequency);
    Outcome o;
    for (ResolutionType r : {ResolutionDepthVga, ResolutionDepthQvga}) {
      EXPECT_EQ(camera.InitParam(const_cast<char*>(record.data()),
                                 static_cast<int>(record.size()), r),
                0);
    }
    EXPECT_EQ(camera.GetIntric(ResolutionColorScaled, o.scaled), 0);
    std::stringstream dump;
    camera.CalibrationData2Str(dump);
    o.dump = dump.str();
    o.depth.assign(static_cast<size_t>(w) * h, 7);
    EXPECT_EQ(camera.GetDepth(frame.data(), w, h, o.depth.data()), 0);
    return o;
  };
  const Outcome expected = run(Device3);
  for (int value : zqtest::OutsideOf(16)) {
    SCOPED_TRACE(value);
    const Outcome got = run(value);
    EXPECT_EQ(0, std::memcmp(&got.scaled, &expected.scaled, sizeof(Intrinsics)));
    EXPECT_EQ(got.dump, expected.dump);
    EXPECT_EQ(got.depth, expected.depth);
  }
}

}  // namespace
}  // namespace zqapi
