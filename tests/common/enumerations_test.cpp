// The public enumerations hold any int. Their underlying type is int, so a caller's conversion
// of any int is defined and gives one of their values, and so is every later read of it.
// Without the fixed type an enumeration's values are only those its enumerators' bits span:
// converting another int is undefined, and so is each load of the result, which clang's
// enumeration check reports. Built with clang, this file carries that check, trapping
// (tests/CMakeLists.txt): a header without the fixed type stops the program here.
#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>
#include <vector>

#include "support/calibration_record.h"
#include "support/enum_values.h"
#include "support/frame_simulator.h"
#include "zqapi/reconstruction.h"

namespace {

using namespace zqapi;

template <typename Enum>
constexpr bool kIntBased = std::is_same<std::underlying_type_t<Enum>, int>::value;
static_assert(kIntBased<DeviceType>, "every int is a DeviceType");
static_assert(kIntBased<StreamType>, "every int is a StreamType");
static_assert(kIntBased<ResolutionType>, "every int is a ResolutionType");
static_assert(kIntBased<FlipMode>, "every int is a FlipMode");
static_assert(kIntBased<FilterType>, "every int is a FilterType");

// A caller's settings, as read from a configuration file: fields of the enumeration types,
// each read where it is passed on.
struct CallerSettings {
  DeviceType device;
  StreamType stream;
  ResolutionType resolution;
  FlipMode flip;
  FilterType filter;
};

// Each case holds, in every field, the k-th integer outside that enumeration (one past either
// end, INT_MIN, INT_MAX), and passes every field through the facade: each operation serves
// it as documented.
TEST(Enumerations, IntegersOutsideThemPassThroughTheFacade) {
  constexpr int w = 320, h = 240;
  const zqtest::Frame frame =
      zqtest::DualFrequencyFrame(zqtest::Scene(w, h, 1500.0f), 1875.0f, 1500.0f);
  auto depthOf = [&](Reconstruction& camera) {
    EXPECT_EQ(zqtest::Load(camera, zqtest::FullRecord(), ResolutionDepthQvga), 0);
    std::vector<uint16_t> depth(w * h, 1);
    EXPECT_EQ(camera.GetDepth(frame.data(), w, h, depth.data()), 0);
    return depth;
  };
  Reconstruction device3(Device3, StreamDualFrequency);
  const std::vector<uint16_t> device3Depth = depthOf(device3);
  const std::vector<uint16_t> ramp = [] {
    std::vector<uint16_t> m(w * h);
    for (size_t i = 0; i < m.size(); ++i) m[i] = static_cast<uint16_t>(500 + i % 3000);
    return m;
  }();

  const std::vector<int> devices = zqtest::OutsideOf(16), streams = zqtest::OutsideOf(8),
                         modes = zqtest::OutsideOf(4), filters = zqtest::OutsideOf(0x800);
  for (size_t k = 0; k < devices.size(); ++k) {
    const CallerSettings s{static_cast<DeviceType>(devices[k]),
                           static_cast<StreamType>(streams[k]),
                           static_cast<ResolutionType>(streams[k]),
                           static_cast<FlipMode>(modes[k]), static_cast<FilterType>(filters[k])};
    SCOPED_TRACE(k);

    // A device type outside the enumeration is served as Device3, a stream type outside it
    // as dual-frequency.
    Reconstruction camera(s.device, s.stream);
    std::vector<uint16_t> depth = depthOf(camera);
    EXPECT_EQ(depth, device3Depth);

    // A resolution outside the enumeration loads into neither slot (and reports success) and
    // names no intrinsics: a zeroed record stays without focal lengths.
    EXPECT_EQ(zqtest::Load(camera, zqtest::FullRecord(), s.resolution), 0);
    Intrinsics intrinsics{};
    EXPECT_EQ(camera.GetIntric(ResolutionDepthVga, intrinsics), -1);
    depth.assign(w * h, 1);
    EXPECT_EQ(camera.GetDepth(frame.data(), w, h, depth.data()), 0);
    EXPECT_EQ(depth, device3Depth);
    intrinsics = Intrinsics{};
    EXPECT_EQ(camera.GetIntric(s.resolution, intrinsics), -1);

    // A flip mode outside the four is ignored by SetFlipMode and flips nothing.
    camera.SetFlipMode(s.flip);
    std::vector<uint16_t> map = ramp;
    camera.RotateDepth(map.data(), s.flip, w, h);
    EXPECT_EQ(map, ramp);

    // A filter type outside the enumeration names no setting and runs no filter.
    float values[2] = {5, 150};
    int count = 0;
    camera.SetFilterValue(s.filter, values, 2);
    camera.GetFilterValue(s.filter, values, count);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(values[0], 5.0f);
    EXPECT_EQ(values[1], 150.0f);
    camera.DepthFilter(map.data(), s.filter, w, h);
    EXPECT_EQ(map, ramp);
  }
}

}  // namespace
