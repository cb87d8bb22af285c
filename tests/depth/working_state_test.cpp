// The per-frame working state: every path that reads the working buffers makes them fit its
// frame first, so that no sequence of loads and frames of other sizes can leave a path
// reading buffers laid out for another size (or another calibration).
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "paths_fixture.h"

namespace {

using namespace zqapi;
using namespace pathstest;

using Depth = std::vector<uint16_t>;

// Slot B gets a lens of its own, so that its tables differ from slot A's at every index.
ParamentsCalib SlotARecord() {
  ParamentsCalib record = zqtest::TypicalRecord();
  for (float v : {0.0f, 1.0f, 0.0f}) record.add_otheroffset4(v);  // output polynomial: z
  return record;
}
ParamentsCalib SlotBRecord() {
  ParamentsCalib record = zqtest::PinholeRecord(250.0f, 270.0f, 150.0f, 130.0f);
  for (float v : {0.0f, 1.0f, 0.0f}) record.add_otheroffset4(v);
  return record;
}

Frame DistanceWall(int w, int h) { return zqtest::DistanceFrame(Wall(w, h, 1500.0f)); }
Frame DualWall(int w, int h) { return zqtest::DualFrequencyFrame(Wall(w, h, 1500.0f), 1875, 1500); }
Frame SingleWall(int w, int h) { return zqtest::SingleFrequencyFrame(Wall(w, h, 1500.0f), 3750); }

struct PathCase {
  const char* name;
  DeviceType device;
  StreamType stream;
  // Runs the path on a frame of w x h and returns its depth (0xBEEF where it wrote nothing).
  std::function<Depth(ReconstructionImpl&, int, int)> run;
};
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

const std::vector<PathCase>& PathCases() {
  static const std::vector<PathCase> cases = {
      {"GetDepth_ZQ70_neon", Device5, StreamDualFrequency,
       [](ReconstructionImpl& impl, int w, int h) {
         Depth out(size_t(w) * h, 0xBEEF);
         impl.GetDepth_ZQ70_neon(DistanceWall(w, h).data(), out.data(), w, h);
         return out;
       }},
      {"GetDepth_ZQ70", Device5, StreamDualFrequency,
       [](ReconstructionImpl& impl, int w, int h) {
         Depth out(size_t(w) * h, 0xBEEF);
         impl.GetDepth_ZQ70(DistanceWall(w, h).data(), nullptr, w, h, out.data(), 200, 6500,
                            true, 1.0f);
         return out;
       }},
      {"GetDepthPTOF", Device5, StreamDualFrequency,
       [](ReconstructionImpl& impl, int w, int h) {
         Depth out(size_t(w) * h, 0xBEEF);
         const Frame raw = DistanceWall(w, h);
         impl.GetDepthPTOF(raw.data(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, w, h, out.data());
         return out;
       }},
      {"GetDepthLookupTable", Device6, StreamDualFrequency,
       [](ReconstructionImpl& impl, int w, int h) {
         Depth out(size_t(w) * h, 0xBEEF);
         impl.GetDepth(DistanceWall(w, h).data(), w, h, out.data());
         return out;
       }},
      {"GetDepthDual", Device1, StreamDualFrequency,
       [](ReconstructionImpl& impl, int w, int h) {
         Depth out(size_t(w) * h, 0xBEEF);
         impl.GetDepth(DualWall(w, h).data(), w, h, out.data());
         return out;
       }},
      {"GetDepthDualFourBuffers", Device1, StreamDualFrequency,
       [](ReconstructionImpl& impl, int w, int h) {
         Depth out(size_t(w) * h, 0xBEEF);
         const auto b = zqtest::SplitSubFrames(DualWall(w, h), w, h);
         impl.GetDepth(b[0].data(), b[1].data(), b[2].data(), b[3].data(), w, h,
                                 out.data());
         return out;
       }},
      {"GetDepthSingle", Device1, StreamSingleFrequency,
       [](ReconstructionImpl& impl, int w, int h) {
         Depth out(size_t(w) * h, 0xBEEF);
         impl.GetDepth(SingleWall(w, h).data(), w, h, out.data());
         return out;
       }},
      {"GetDepthFromDualFreq", Device1, StreamDualFrequency,
       [](ReconstructionImpl& impl, int w, int h) {
         Depth out(size_t(w) * h, 0xBEEF);
         impl.GetDepthFromDualFreq(DualWall(w, h).data(), out.data(), w, h);
         return out;
       }},
      {"GetDepthSingleFreq", Device1, StreamSingleFrequency,
       [](ReconstructionImpl& impl, int w, int h) {
         Depth out(size_t(w) * h, 0xBEEF);
         impl.GetDepthSingleFreq(SingleWall(w, h).data(), out.data(), w, h);
         return out;
       }},
  };
  return cases;
}

class WorkingStateTest : public ::testing::TestWithParam<PathCase> {};

// Load 320x240, run a 320x240 frame, load 640x480, run a 640x480 frame: the load sets the
// object's size to 640x480 while the buffers still hold slot B's 320x240 tables. Every path
// must give exactly the depth of an object that never saw the smaller size.
TEST_P(WorkingStateTest, AFrameAfterALoadOfAnotherSizeReadsItsOwnSlot) {
  const PathCase& c = GetParam();
  ReconstructionImpl subject(c.device, c.stream);
  ASSERT_EQ(zqtest::Load(subject, SlotBRecord(), ResolutionDepthQvga), 0);
  c.run(subject, 320, 240);
  ASSERT_EQ(zqtest::Load(subject, SlotARecord(), ResolutionDepthVga), 0);
  const Depth depth = c.run(subject, 640, 480);

  ReconstructionImpl reference(c.device, c.stream);
  ASSERT_EQ(zqtest::Load(reference, SlotARecord(), ResolutionDepthVga), 0);
  const Depth expected = c.run(reference, 640, 480);
  EXPECT_NE(expected[size_t(240) * 640 + 320], 0xBEEF);
  EXPECT_NE(expected[size_t(240) * 640 + 320], 0);
  EXPECT_EQ(depth, expected);
}

// A size that has no built slot is refused: nothing is written and the working state stays
// as it was, so the next frame of the served size is unchanged.
TEST_P(WorkingStateTest, ASizeWithoutABuiltSlotIsRefused) {
  const PathCase& c = GetParam();
  ReconstructionImpl impl(c.device, c.stream);
  ASSERT_EQ(zqtest::Load(impl, SlotARecord(), ResolutionDepthVga), 0);
  const Depth before = c.run(impl, 640, 480);
  for (const auto& size : {std::pair<int, int>{320, 240}, {640, 240}, {320, 480}, {16, 16}}) {
    SCOPED_TRACE(size.first);
    const Depth refused = c.run(impl, size.first, size.second);
    EXPECT_EQ(refused, Depth(refused.size(), 0xBEEF));
    EXPECT_EQ(impl.width, 640);
    EXPECT_EQ(impl.height, 480);
  }
  EXPECT_EQ(c.run(impl, 640, 480), before);

  // A released slot serves nothing, whatever the working buffers still hold.
  impl.Release(ResolutionDepthVga);
  EXPECT_EQ(c.run(impl, 640, 480), Depth(size_t(640) * 480, 0xBEEF));
}

INSTANTIATE_TEST_SUITE_P(Paths, WorkingStateTest, ::testing::ValuesIn(PathCases()),
                         [](const ::testing::TestParamInfo<PathCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(WorkingState, PrepareFrameComparesBothDimensions) {
  ReconstructionImpl impl(Device1, StreamDualFrequency);
  ASSERT_EQ(zqtest::Load(impl, SlotBRecord(), ResolutionDepthQvga), 0);
  ASSERT_EQ(zqtest::Load(impl, SlotARecord(), ResolutionDepthVga), 0);
  EXPECT_TRUE(impl.PrepareFrame(320, 240));
  EXPECT_EQ(impl.WorkingPixels(), 320 * 240);
  EXPECT_FALSE(impl.PrepareFrame(320, 480));
  EXPECT_FALSE(impl.PrepareFrame(640, 240));
  EXPECT_EQ(impl.WorkingPixels(), 320 * 240);
  EXPECT_TRUE(impl.PrepareFrame(640, 480));
  EXPECT_EQ(impl.WorkingPixels(), 640 * 480);
  EXPECT_EQ(impl.currentRayScale[640 * 480 - 1], impl.slotA.rayScale[640 * 480 - 1]);
  EXPECT_EQ(impl.currentParam80.frequency, impl.slotA.param80.frequency);
}

// CalcDistance has no frame size to prepare: it refuses a pixel outside the buffers as they
// are laid out (by the last load or frame call), and every pixel once they are released.
TEST(WorkingState, CalcDistanceReadsOnlyInsideTheBuffers) {
  ReconstructionImpl impl(Device1, StreamSingleFrequency);
  ASSERT_EQ(zqtest::Load(impl, SlotARecord(), ResolutionDepthVga), 0);
  ASSERT_EQ(zqtest::Load(impl, SlotBRecord(), ResolutionDepthQvga), 0);
  float distance = -1.0f;
  EXPECT_EQ(impl.CalcDistance(600, 500, 400, 500, 320 * 240 - 1, 0, 3750, 0, false, distance),
            0);
  distance = -1.0f;
  EXPECT_EQ(impl.CalcDistance(600, 500, 400, 500, 320 * 240, 0, 3750, 0, false, distance), -1);
  EXPECT_EQ(distance, -1.0f);
  ASSERT_TRUE(impl.PrepareFrame(640, 480));
  EXPECT_EQ(impl.CalcDistance(600, 500, 400, 500, 640 * 480 - 1, 0, 3750, 0, false, distance),
            0);
  EXPECT_EQ(impl.CalcDistance(600, 500, 400, 500, 640 * 480, 0, 3750, 0, false, distance), -1);
  ASSERT_EQ(impl.Release(ResolutionWorking), 0);
  EXPECT_EQ(impl.CalcDistance(600, 500, 400, 500, 0, 0, 3750, 0, false, distance), -1);
}

// The amplitude limit of a frame: the threshold, halved at 320x240, while the test is on.
TEST(WorkingState, FrameAmplitudeLimit) {
  ReconstructionImpl impl(Device1, StreamDualFrequency);
  ASSERT_EQ(zqtest::Load(impl, SlotBRecord(), ResolutionDepthQvga), 0);
  ASSERT_EQ(zqtest::Load(impl, SlotARecord(), ResolutionDepthVga), 0);
  impl.filterModule->amplitudeThreshold = 13;
  ASSERT_TRUE(impl.PrepareFrame(640, 480));
  EXPECT_EQ(impl.FrameAmplitudeLimit(), 0);
  impl.OpenFilter(true);
  EXPECT_EQ(impl.FrameAmplitudeLimit(), 13);
  ASSERT_TRUE(impl.PrepareFrame(320, 240));
  EXPECT_EQ(impl.FrameAmplitudeLimit(), 6);
}

}  // namespace
