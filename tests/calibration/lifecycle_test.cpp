// Construction, the calibration records' copy semantics, Release, ResetParam and the version
// string.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/calibration_record.h"
#include "support/enum_values.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {
namespace {

// Every table pointer starts null and both slots start invalid, so Release, ResetParam and the
// destructor must all cope with an object that has never loaded. The filter module is the
// exception: it exists from construction onwards.
TEST(Lifecycle, NewObjectHoldsItsDefaults) {
  auto impl = std::make_unique<ReconstructionImpl>(Device1, StreamDualFrequency);
  EXPECT_EQ(impl->width, 640);
  EXPECT_EQ(impl->height, 480);
  EXPECT_EQ(impl->combinedRange, 0);
  EXPECT_EQ(impl->mergeLow, 2300);
  EXPECT_EQ(impl->mergeHigh, 2500);
  EXPECT_EQ(impl->maxDepth, 6500);
  EXPECT_EQ(impl->colorRampMin, 0);
  EXPECT_EQ(impl->colorRampMax, 7500);
  EXPECT_EQ(impl->colorWidth, 1920);
  EXPECT_EQ(impl->colorHeight, 1080);
  EXPECT_EQ(impl->colorTableWidth, 0);
  EXPECT_EQ(impl->colorTableHeight, 0);
  EXPECT_EQ(impl->flipMode, NOM);
  EXPECT_FALSE(impl->filterStatus);
  EXPECT_FALSE(impl->amplitudeFilterOn);
  EXPECT_FALSE(impl->calibrationChanged);
  EXPECT_EQ(impl->deviceType, Device1);
  EXPECT_EQ(impl->streamType, StreamDualFrequency);
  EXPECT_FALSE(impl->slotA.valid);
  EXPECT_FALSE(impl->slotB.valid);
  EXPECT_EQ(impl->slotA.rayX, nullptr);
  EXPECT_EQ(impl->currentRayX, nullptr);
  EXPECT_EQ(impl->irBuffer, nullptr);
  EXPECT_EQ(impl->colorRayX, nullptr);
  EXPECT_TRUE(impl->undistortMapX.empty());
  // ASSERT rather than EXPECT, so that a null module ends the test here instead of being
  // dereferenced by the next check.
  ASSERT_NE(impl->filterModule, nullptr);
  EXPECT_EQ(impl->filterModule->sobelThreshold, 500);
  EXPECT_EQ(impl->currentParam80.distanceDivisor, 1.0f);
  EXPECT_EQ(impl->currentCalibration.depthIntrinsics.fx, 0.0f);
}

// Programs compiled against the published member list lay the object out in that order: its
// members come first, in their order, and whatever this implementation keeps besides them
// (work images, the colour table in fixed-point form) comes after the last of them.
TEST(Lifecycle, MembersKeepThePublishedOrder) {
  // Members are compared by address, so the order checked is the order in memory, whatever each
  // member's type.
  ReconstructionImpl impl(Device1, StreamDualFrequency);
  // The generic lambda turns a reference to any member into an integer address, so members of
  // different types can sit in one vector and be compared with <.
  auto at = [](const auto& member) { return reinterpret_cast<std::uintptr_t>(&member); };
  const std::vector<std::uintptr_t> published = {
      at(impl.colorRampMax), at(impl.colorRampMin), at(impl.width), at(impl.height),
      at(impl.colorTableWidth), at(impl.colorTableHeight), at(impl.colorWidth),
      at(impl.colorHeight), at(impl.combinedRange), at(impl.currentFppnShort80),
      at(impl.currentFppnShort100), at(impl.irBuffer), at(impl.filterStatus),
      at(impl.amplitudeFilterOn), at(impl.pointCloudCounter), at(impl.flipMode),
      at(impl.deviceType), at(impl.streamType), at(impl.undistortMapX), at(impl.undistortMapY),
      at(impl.undistortMapQvgaX), at(impl.undistortMapQvgaY), at(impl.colorUndistortMapX),
      at(impl.colorUndistortMapY), at(impl.filterModule), at(impl.registeredToColorView),
      at(impl.registrationPending), at(impl.mergeHigh), at(impl.mergeLow), at(impl.maxDepth),
      at(impl.calibrationB), at(impl.calibrationA), at(impl.currentCalibration),
      at(impl.colorRayX), at(impl.colorRayY), at(impl.slotA), at(impl.slotB),
      at(impl.currentParam80), at(impl.currentParam100), at(impl.currentRayX),
      at(impl.currentRayY), at(impl.currentFppn80), at(impl.currentFppn100),
      at(impl.currentRayScale), at(impl.calibrationChanged)};
  // Each adjacent pair must rise strictly. The index streamed on failure names the later member of
  // the pair, so 3 means height does not lie after width.
  for (size_t i = 1; i < published.size(); ++i) EXPECT_LT(published[i - 1], published[i]) << i;
  // The three members outside the published list need only lie after the last published one,
  // calibrationChanged. Their order among themselves is not checked.
  for (std::uintptr_t added : {at(impl.colorUndistortMapNearest), at(impl.registrationBuffers),
                               at(impl.smoothingScratch)}) {
    EXPECT_GT(added, published.back());
  }
}

// The starting text is longer than the version, so leftover characters would show if
// GetAlgorithmVersion only wrote a prefix. The string must be replaced whole.
TEST(Lifecycle, VersionStringReplacesTheText) {
  ReconstructionImpl impl(Device5, StreamDualFrequency);
  std::string text = "old text that is longer than the version";
  impl.GetAlgorithmVersion(text);
  EXPECT_EQ(text, "v2.8.8.0_202504181050");
  // The facade is built for a different device from the one used above, yet it must report the
  // same text. So the version string does not depend on the device type.
  Reconstruction camera(Device1, StreamDualFrequency);
  std::string viaFacade = "x";
  camera.GetAlgorithmVersion(viaFacade);
  EXPECT_EQ(viaFacade, text);
}

// Assignment must carry every table element up to the array's end, not just the entries the counts
// describe. With wigglingCount 3, six entries would be in use, yet index 19999 must still arrive.
TEST(CalibrationRecords, ParamTempCopiesWholeTablesAndMovesTheSerial) {
  // correctionTable has at least 20000 entries, since index 19999 is written. So the records are
  // built with make_unique rather than on the stack.
  auto source = std::make_unique<CalibrationParamTemp>();
  EXPECT_EQ(source->distanceDivisor, 1.0f);
  EXPECT_EQ(source->frequency, 0);
  source->wigglingCount = 3;
  source->correctionTable[19999] = 42.0f;  // far beyond 2 x wigglingCount
  source->fitting[255] = 7.0f;
  source->serialNumber = "SN-1";

  auto copy = std::make_unique<CalibrationParamTemp>();
  *copy = *source;
  EXPECT_EQ(copy->correctionTable[19999], 42.0f);
  EXPECT_EQ(copy->fitting[255], 7.0f);
  EXPECT_EQ(copy->serialNumber, "SN-1");

  auto moved = std::make_unique<CalibrationParamTemp>();
  *moved = std::move(*source);
  EXPECT_EQ(moved->serialNumber, "SN-1");
  EXPECT_EQ(moved->correctionTable[19999], 42.0f);
  EXPECT_EQ(moved->wigglingCount, 3);
  EXPECT_TRUE(source->serialNumber.empty());
}

// The copy constructor keeps the same rule as assignment: index 1000 is far past a count of 5 and
// still travels.
TEST(CalibrationRecords, CalibrationCopyKeepsValuesBeyondTheCounts) {
  auto source = std::make_unique<CameraCalibrationParam>();
  source->wigglingError80Count = 5;
  source->wigglingError80[1000] = 3.5f;
  auto copy = std::make_unique<CameraCalibrationParam>(*source);
  EXPECT_EQ(copy->wigglingError80[1000], 3.5f);
}

TEST(Lifecycle, ReleaseOfEachResolution) {
  ReconstructionImpl impl(Device1, StreamDualFrequency);
  // Nothing to free in slot A: the size stays.
  EXPECT_EQ(impl.Release(ResolutionDepthVga), 0);
  EXPECT_EQ(impl.width, 640);
  EXPECT_EQ(impl.height, 480);
  // The working buffers and any value naming no slot reset the size.
  EXPECT_EQ(impl.Release(ResolutionWorking), 0);
  EXPECT_EQ(impl.width, 0);
  // The size is set back to 640x480 so that the next Release shows the reset on its own, not a
  // value left over from the previous call.
  impl.width = 640;
  impl.height = 480;
  EXPECT_EQ(impl.Release(ResolutionColorFull), 0);
  EXPECT_EQ(impl.width, 0);
  EXPECT_EQ(impl.height, 0);

  ASSERT_EQ(zqtest::Load(impl, zqtest::TypicalRecord(), ResolutionDepthVga), 0);
  ASSERT_TRUE(impl.slotA.valid);
  // fx is read before the release so that the test can show what Release keeps. The derived tables
  // go, but the calibration record itself stays.
  const float fx = impl.calibrationA.depthIntrinsics.fx;
  EXPECT_EQ(impl.Release(ResolutionDepthVga), 0);
  EXPECT_FALSE(impl.slotA.valid);
  EXPECT_EQ(impl.slotA.rayX, nullptr);
  EXPECT_EQ(impl.slotA.rayScale, nullptr);
  EXPECT_EQ(impl.slotA.param80.frequency, 0);
  EXPECT_EQ(impl.width, 0);
  EXPECT_EQ(impl.height, 0);
  EXPECT_EQ(impl.calibrationA.depthIntrinsics.fx, fx);  // the calibration stays

  // An integer outside the enumeration names no slot either: the size goes, nothing is freed.
  ASSERT_EQ(zqtest::Load(impl, zqtest::TypicalRecord(), ResolutionDepthVga), 0);
  // ResetParam fills the working buffers here, so the loop below can show that they survive:
  // currentRayX stays non-null after every out-of-range release.
  impl.ResetParam(640, 480);  // working buffers to keep
  // The size is restored before each cast value, so every iteration checks the reset by itself.
  for (int r : zqtest::OutsideOf(8)) {
    impl.width = 640;
    impl.height = 480;
    EXPECT_EQ(impl.Release(static_cast<ResolutionType>(r)), 0);
    EXPECT_EQ(impl.width, 0) << r;
    EXPECT_EQ(impl.height, 0) << r;
    EXPECT_TRUE(impl.slotA.valid) << r;
    EXPECT_NE(impl.currentRayX, nullptr) << r;
  }
}

// Both slots built, with tables that tell them apart.
class ResetParamTest : public ::testing::Test {
 protected:
  // Slot A holds the typical VGA record. Slot B holds a pinhole lens with focal 260 and centre
  // (160, 120) at 320x240. Because the lenses differ, their ray tables differ, and memcmp can tell
  // which slot was copied.
  void SetUp() override {
    ASSERT_EQ(zqtest::Load(impl, zqtest::TypicalRecord(), ResolutionDepthVga), 0);
    ASSERT_EQ(zqtest::Load(impl, zqtest::PinholeRecord(260, 260, 160, 120), ResolutionDepthQvga),
              0);
  }
  ReconstructionImpl impl{Device1, StreamDualFrequency};
};

// ResetParam picks its slot by size: 640x480 copies slot A and 320x240 copies slot B. Each memcmp
// covers pixels times four bytes, for example 640 * 480 * 4 = 1228800 bytes.
TEST_F(ResetParamTest, CopiesTheSlotOfTheWidth) {
  impl.ResetParam(640, 480);
  ASSERT_NE(impl.currentRayX, nullptr);
  EXPECT_EQ(0, std::memcmp(impl.currentRayX.get(), impl.slotA.rayX.get(), 640 * 480 * 4));
  EXPECT_EQ(0, std::memcmp(impl.currentRayScale.get(), impl.slotA.rayScale.get(), 640 * 480 * 4));
  EXPECT_FALSE(impl.calibrationChanged);

  impl.ResetParam(320, 240);
  EXPECT_EQ(impl.width, 320);
  EXPECT_EQ(0, std::memcmp(impl.currentRayY.get(), impl.slotB.rayY.get(), 320 * 240 * 4));

  // Going back to 640x480 copies slot A again. This covers the param80 record as well as the ray
  // tables.
  impl.ResetParam(640, 480);
  EXPECT_EQ(0, std::memcmp(impl.currentRayY.get(), impl.slotA.rayY.get(), 640 * 480 * 4));
  EXPECT_EQ(impl.currentParam80.frequency, impl.slotA.param80.frequency);
}

// Without a load in between, a second call at the same size neither reallocates nor recopies. Both
// the pointer and the mark survive.
TEST_F(ResetParamTest, SameWidthWithoutLoadChangesNothing) {
  impl.ResetParam(640, 480);
  const float* before = impl.currentRayX.get();
  impl.currentRayX[0] = 123.0f;  // a mark the second call must keep
  impl.ResetParam(640, 480);
  EXPECT_EQ(impl.currentRayX.get(), before);
  EXPECT_EQ(impl.currentRayX[0], 123.0f);
}

// A load leaves the working buffers as they are and flags them; the next call at its size
// refills them (in place, where they are already paged in), and the call after it keeps them.
TEST_F(ResetParamTest, ALoadChangesTheBuffersAtTheNextCall) {
  impl.ResetParam(640, 480);
  const float* before = impl.currentRayX.get();
  impl.currentRayX[0] = 123.0f;
  // The load must set calibrationChanged but leave the working buffers untouched. The pointer and
  // the mark stay, and the buffers keep their 640 * 480 = 307200 pixels.
  ASSERT_EQ(zqtest::Load(impl, zqtest::TypicalRecord(), ResolutionDepthVga), 0);
  EXPECT_TRUE(impl.calibrationChanged);
  EXPECT_EQ(impl.currentRayX.get(), before);
  EXPECT_EQ(impl.currentRayX[0], 123.0f);
  EXPECT_EQ(impl.WorkingPixels(), 640 * 480);
  // This call refills the buffers at the same address and clears the flag, so the slot's value
  // replaces the mark.
  impl.ResetParam(640, 480);
  EXPECT_FALSE(impl.calibrationChanged);
  EXPECT_EQ(impl.currentRayX.get(), before);
  EXPECT_EQ(impl.currentRayX[0], impl.slotA.rayX[0]);
  impl.currentRayX[0] = 123.0f;
  // With the flag cleared, this call copies nothing, so the new mark must survive.
  impl.ResetParam(640, 480);
  EXPECT_EQ(impl.currentRayX[0], 123.0f);
}

// The test makes no expectations. It fails only if a destructor crashes on an object that was
// fresh, loaded with working buffers, or a single-frequency facade.
TEST(Lifecycle, DestroyingObjectsInAnyState) {
  { ReconstructionImpl fresh(Device5, StreamDualFrequency); }
  {
    ReconstructionImpl loaded(Device1, StreamDualFrequency);
    ASSERT_EQ(zqtest::Load(loaded, zqtest::TypicalRecord(), ResolutionDepthVga), 0);
    loaded.ResetParam(640, 480);
  }
  { Reconstruction facade(Device4, StreamSingleFrequency); }
}

}  // namespace
}  // namespace zqapi
