// Golden digests of the filters' outputs on fixed maps. The same digests hold on x86-64 (the
// vector layer) and on AArch64 (the real NEON instructions), so a change of any filter's output
// on either processor fails here. The maps are made with integer arithmetic only.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "filters/filter_fixture.h"
#include "support/golden.h"
#include "zqapi/filter_module.h"

namespace {

using zqapi::FilterModule;
using zqtest::DepthMap;

using zqtest::Digest;
using Case = zqtest::GoldenCase;

std::vector<Case> RunEveryFilter() {
  std::vector<Case> out;
  const auto add = [&](const std::string& name, const DepthMap& before, const DepthMap& after) {
    // A digest proves little unless the filter did something to the map.
    EXPECT_NE(before, after) << name;
    out.push_back({name, Digest(after.v)});
  };
  using Filter = void (FilterModule::*)(unsigned short*, int, int);
  const auto run = [](Filter filter, const DepthMap& in, uint16_t threshold) {
    return zqtest::Filter(filter, in, [&](FilterModule& f) {
      f.edgeThreshold = threshold;
      f.madThreshold = threshold;
      f.sobelThreshold = threshold;
      f.speckleMaxDiff = threshold;
    });
  };

  struct MapCase {
    const char* name;
    DepthMap map;
  };
  const MapCase maps[] = {
      {"scene640", zqtest::RandomScene(640, 480, 17u, 40, 30)},
      {"noise640", zqtest::RandomNoise(640, 480, 18u, 400)},
      {"scene320", zqtest::RandomScene(320, 240, 19u, 60, 60, 20000)},
      {"deep48x10", zqtest::RandomScene(48, 10, 20u, 200, 20, 65535)},  // wrapping sums
      {"noise47x13", zqtest::RandomNoise(47, 13, 21u, 300)},
  };
  for (const MapCase& m : maps) {
    for (uint16_t t : {20, 80, 200}) {
      const std::string tag = std::string(m.name) + "/T" + std::to_string(t);
      add("edge_neon/" + tag, m.map, run(&FilterModule::EdgeFilter_neon, m.map, t));
    }
    // The scalar filters on the scenes; noise, whose every pixel is an outlier, shows only
    // the vector filter's thresholds.
    if (std::string(m.name).compare(0, 5, "noise") == 0) continue;
    add("edge_scalar/" + std::string(m.name), m.map, run(&FilterModule::EdgeFilter, m.map, 80));
    add("mad/" + std::string(m.name), m.map, run(&FilterModule::EdgeFilterMad, m.map, 15));
    add("sobel/" + std::string(m.name), m.map, run(&FilterModule::SobelFilter, m.map, 300));
    add("okada/" + std::string(m.name), m.map, run(&FilterModule::OkadaFilter, m.map, 0));
    add("speckle/" + std::string(m.name), m.map, run(&FilterModule::SpeckleFilter, m.map, 40));
  }
  // The temporal filter over a stream of six scenes with a moving block: five frames held.
  FilterModule temporal;
  for (uint32_t i = 0; i < 6; ++i) {
    DepthMap frame = zqtest::RandomScene(320, 240, 30u, 25, 20);
    for (int y = 100; y < 140; ++y)
      for (int x = 40 * int(i); x < 40 * int(i) + 40; ++x) frame.at(y, x) = 900;
    const DepthMap before = frame;
    temporal.ExtraFilter(frame.data(), frame.w, frame.h);
    if (i > 0) add("temporal/frame" + std::to_string(i), before, frame);
  }
  return out;
}

// Recorded on x86-64 with the vector layer; CI checks the same values on AArch64 with the
// real NEON instructions.
const std::vector<Case>& Expected() {
  static const std::vector<Case> expected = {
      {"edge_neon/scene640/T20", 0x401d4e35e8a538d0ull},
      {"edge_neon/scene640/T80", 0x0ab61f4636a0cc59ull},
      {"edge_neon/scene640/T200", 0x1fb940f7e6dd2ca2ull},
      {"edge_scalar/scene640", 0x1f50b789eaa506a2ull},
      {"mad/scene640", 0x90a118b79f963a3aull},
      {"sobel/scene640", 0x11614afa7e461871ull},
      {"okada/scene640", 0x8d79d118a5a09922ull},
      {"speckle/scene640", 0xecd81973786a3055ull},
      {"edge_neon/noise640/T20", 0x8d6c6da1f3432ca9ull},
      {"edge_neon/noise640/T80", 0x80bfa067aecd148bull},
      {"edge_neon/noise640/T200", 0x34f82f2b08f5bf82ull},
      {"edge_neon/scene320/T20", 0xa407c42957c687daull},
      {"edge_neon/scene320/T80", 0x1ffb57a8963cd9edull},
      {"edge_neon/scene320/T200", 0xb157e11e224c61b9ull},
      {"edge_scalar/scene320", 0x9cfbf6fd9e397f79ull},
      {"mad/scene320", 0xe7c591453d1ddf56ull},
      {"sobel/scene320", 0x86a1d97afca344f9ull},
      {"okada/scene320", 0xd32edbf7727b95e6ull},
      {"speckle/scene320", 0x37dfb25a63112383ull},
      {"edge_neon/deep48x10/T20", 0x8b57675ff5d2b5afull},
      {"edge_neon/deep48x10/T80", 0x956489001313cbccull},
      {"edge_neon/deep48x10/T200", 0xd830a214149f8401ull},
      {"edge_scalar/deep48x10", 0xe68c1a1d153277afull},
      {"mad/deep48x10", 0x45ea8fde057a41c8ull},
      {"sobel/deep48x10", 0x58715c1ccb973353ull},
      {"okada/deep48x10", 0xf86516fccfb469aaull},
      {"speckle/deep48x10", 0xba5dd6b78e4a7083ull},
      {"edge_neon/noise47x13/T20", 0xedeb3ff55343ef86ull},
      {"edge_neon/noise47x13/T80", 0xf8c4b7af56d2f90dull},
      {"edge_neon/noise47x13/T200", 0x9160b8d6128dfe45ull},
      {"temporal/frame1", 0xeb86260a81b6c124ull},
      {"temporal/frame2", 0xcb22cb30fb98acd7ull},
      {"temporal/frame3", 0x4b7235a892ad065cull},
      {"temporal/frame4", 0x1cc44e0051242b51ull},
      {"temporal/frame5", 0xefa0e5135ff8c2baull},
  };
  return expected;
}

TEST(FilterGolden, EveryFilterMatchesItsRecordedDigest) {
  zqtest::ExpectDigests(RunEveryFilter(), Expected());
}

}  // namespace
