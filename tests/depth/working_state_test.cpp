// The per-frame working state: every path that reads the working buffers makes them fit its
// frame first, so that no sequence of loads and frames of other sizes can leave a path
// reading buffers laid out for another size (or another calibration).
#include <cstdint>
#include <cstring>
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
// are laid out (by the last frame call), and every pixel once they are released.
TEST(WorkingState, CalcDistanceReadsOnlyInsideTheBuffers) {
  ReconstructionImpl impl(Device1, StreamSingleFrequency);
  ASSERT_EQ(zqtest::Load(impl, SlotARecord(), ResolutionDepthVga), 0);
  ASSERT_EQ(zqtest::Load(impl, SlotBRecord(), ResolutionDepthQvga), 0);
  ASSERT_TRUE(impl.PrepareFrame(320, 240));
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

// A load changes its slot and the current records, and leaves the working buffers to the next
// frame: until then they hold what the last frame laid out (nothing on a new object), and
// calibrationChanged says that the next frame reloads them.
TEST(WorkingState, ALoadLeavesTheWorkingBuffersToTheNextFrame) {
  // Two records alike but for their fixed-pattern fitting, so that the records' values are the
  // same and only the fixed-pattern tables tell the slots apart.
  const ParamentsCalib recordA = zqtest::FullRecord();
  ParamentsCalib recordB = recordA;
  for (int i = 0; i < recordB.fitting80_size(); ++i)
    recordB.set_fitting80(i, recordB.fitting80(i) * 2.0f);
  constexpr int kPixel = 1000;
  ReconstructionImpl impl(Device1, StreamSingleFrequency);
  auto calc = [&](float& distance) {
    distance = -1.0f;
    return impl.CalcDistance(600, 500, 400, 500, kPixel, 0, 3750, 0, false, distance);
  };
  float distance = -1.0f;

  ASSERT_EQ(zqtest::Load(impl, recordA, ResolutionDepthVga), 0);
  EXPECT_TRUE(impl.calibrationChanged);
  EXPECT_EQ(impl.WorkingPixels(), 0);
  EXPECT_EQ(calc(distance), -1);
  EXPECT_EQ(distance, -1.0f);

  impl.ResetParam(640, 480);
  EXPECT_FALSE(impl.calibrationChanged);
  EXPECT_EQ(impl.WorkingPixels(), 640 * 480);
  ASSERT_EQ(calc(distance), 0);
  const float fromSlotA = distance;

  ASSERT_EQ(zqtest::Load(impl, recordB, ResolutionDepthQvga), 0);
  ASSERT_NE(static_cast<int>(impl.slotA.fppn80[kPixel]),
            static_cast<int>(impl.slotB.fppn80[kPixel]));
  EXPECT_TRUE(impl.calibrationChanged);
  EXPECT_EQ(impl.WorkingPixels(), 640 * 480);
  EXPECT_EQ(0, std::memcmp(impl.currentFppn80.get(), impl.slotA.fppn80.get(), 640 * 480 * 4));
  ASSERT_EQ(calc(distance), 0);
  EXPECT_EQ(distance, fromSlotA);

  impl.ResetParam(320, 240);
  EXPECT_FALSE(impl.calibrationChanged);
  EXPECT_EQ(impl.WorkingPixels(), 320 * 240);
  EXPECT_EQ(0, std::memcmp(impl.currentFppn80.get(), impl.slotB.fppn80.get(), 320 * 240 * 4));
  ASSERT_EQ(calc(distance), 0);
  EXPECT_NE(distance, fromSlotA);
}

// Whatever loads, releases and frames came before, a 640x480 frame reads slot A as it is now:
// nothing laid out for an earlier calibration of that size, or for the other size, survives
// into it. Steps: A and a load two different records into slot A, B loads slot B, W loads for
// ResolutionWorking, r releases slot A, x the working buffers; 6 and 3 are frames (ResetParam)
// at 640x480 and 320x240.
TEST(WorkingState, AFrameReadsItsSlotAsItIsNow) {
  ParamentsCalib other = zqtest::FullRecord();
  zqtest::SetDistortion(other, 0.08f, -0.02f, 0.0f, 0.001f, 0.0f);
  for (int i = 0; i < other.fitting80_size(); ++i) other.set_fitting80(i, other.fitting80(i) * 3);
  for (const char* steps :
       {"A6", "AB6", "A6a6", "Ara6", "Aa6", "A6W6", "B6A6", "A6x6", "AB36", "A6B3a6", "AaB6",
        "A3B6", "AWa6"}) {
    SCOPED_TRACE(steps);
    ReconstructionImpl impl(Device1, StreamDualFrequency);
    for (const char* s = steps; *s != 0; ++s) {
      switch (*s) {
        case 'A': ASSERT_EQ(zqtest::Load(impl, zqtest::FullRecord(), ResolutionDepthVga), 0); break;
        case 'a': ASSERT_EQ(zqtest::Load(impl, other, ResolutionDepthVga), 0); break;
        case 'B': ASSERT_EQ(zqtest::Load(impl, SlotBRecord(), ResolutionDepthQvga), 0); break;
        case 'W': ASSERT_EQ(zqtest::Load(impl, other, ResolutionWorking), 0); break;
        case 'r': impl.Release(ResolutionDepthVga); break;
        case 'x': impl.Release(ResolutionWorking); break;
        case '6': impl.ResetParam(640, 480); break;
        case '3': impl.ResetParam(320, 240); break;
      }
    }
    const size_t n = 640 * 480;
    ASSERT_EQ(impl.WorkingPixels(), int64_t(n));
    EXPECT_FALSE(impl.calibrationChanged);
    EXPECT_EQ(0, std::memcmp(impl.currentRayX.get(), impl.slotA.rayX.get(), n * 4));
    EXPECT_EQ(0, std::memcmp(impl.currentRayY.get(), impl.slotA.rayY.get(), n * 4));
    EXPECT_EQ(0, std::memcmp(impl.currentFppn80.get(), impl.slotA.fppn80.get(), n * 4));
    EXPECT_EQ(0, std::memcmp(impl.currentFppn100.get(), impl.slotA.fppn100.get(), n * 4));
    EXPECT_EQ(0, std::memcmp(impl.currentFppnShort80.get(), impl.slotA.fppnShort80.get(), n * 2));
    EXPECT_EQ(0,
              std::memcmp(impl.currentFppnShort100.get(), impl.slotA.fppnShort100.get(), n * 2));
    EXPECT_EQ(0, std::memcmp(impl.currentRayScale.get(), impl.slotA.rayScale.get(), n * 4));
    EXPECT_EQ(impl.currentParam80.fitting[6], impl.slotA.param80.fitting[6]);
  }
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
