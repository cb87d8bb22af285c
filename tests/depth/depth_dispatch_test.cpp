// GetDepth: the path chosen by stream type and frame form, refusals of sizes without tables
// and of missing buffers, and SetFlipMode.
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "support/calibration_record.h"
#include "support/enum_values.h"
#include "support/frame_simulator.h"
#include "zqapi/reconstruction.h"
#include "zqapi/reconstruction_impl.h"

namespace {

using namespace zqapi;
using zqtest::Frame;
using zqtest::Scene;

// Output buffers start filled with this value, so any cell that still holds it was never written.
// The first two rows of each map are expected to keep it.
constexpr uint16_t kUntouched = 0xBEEF;

// The wall's intrinsics are the 640x480 values (520, 520, 320, 240) scaled by w / 640. A 320x240
// wall therefore uses 260, 260, 160 and 120, and both sizes see the same geometry.
Scene Wall(int w, int h, float z) {
  Scene scene(w, h, 0.0f);
  const float s = w / 640.0f;
  zqtest::FillWall(scene, z, 520 * s, 520 * s, 320 * s, 240 * s);
  return scene;
}

// Through the facade: a loaded camera serves its size, forwards both forms, and leaves the
// header rows alone.
TEST(GetDepth, FacadeServesBothFormsOfADualFrequencyFrame) {
  Reconstruction camera(Device8, StreamDualFrequency);
  ASSERT_EQ(zqtest::Load(camera, zqtest::TypicalRecord(), ResolutionDepthVga), 0);
  const Frame frame = zqtest::DualFrequencyFrame(Wall(640, 480, 2200.0f), 1875.0f, 1500.0f);
  // The four buffers are cut from the same one-buffer frame, so the two GetDepth forms see
  // identical data and must produce identical maps.
  const std::array<Frame, 4> b = zqtest::SplitSubFrames(frame, 640, 480);

  std::vector<uint16_t> one(640 * 480, kUntouched), four(640 * 480, kUntouched);
  EXPECT_EQ(camera.GetDepth(frame.data(), 640, 480, one.data()), 0);
  EXPECT_EQ(camera.GetDepth(b[0].data(), b[1].data(), b[2].data(), b[3].data(), 640, 480,
                            four.data()),
            0);
  EXPECT_EQ(one, four);
  // The first 2 * 640 cells are the two header rows and must stay unwritten. Every later pixel
  // must read the wall's 2200 within 3.
  for (int i = 0; i < 2 * 640; ++i) ASSERT_EQ(one[i], kUntouched);
  for (size_t i = 2 * 640; i < one.size(); ++i) ASSERT_NEAR(one[i], 2200, 3) << i;
}

TEST(GetDepth, StreamTypeChoosesTheOneBufferPath) {
  // Single frequency: the one-buffer frame is one sub-frame.
  ReconstructionImpl single(Device4, StreamSingleFrequency);
  ASSERT_EQ(zqtest::Load(single, zqtest::TypicalRecord(), ResolutionDepthVga), 0);
  // The frame wraps at the range of the object's own loaded parameters, so the simulated phase and
  // the depth path agree on where the single frequency wraps.
  const Frame singleFrame =
      zqtest::SingleFrequencyFrame(Wall(640, 480, 1200.0f), single.currentParam80.unambiguousRange);
  std::vector<uint16_t> viaGetDepth(640 * 480, kUntouched), direct(640 * 480, kUntouched);
  EXPECT_EQ(single.GetDepth(singleFrame.data(), 640, 480, viaGetDepth.data()), 0);
  EXPECT_EQ(single.GetDepthSingleFreq_neon(singleFrame.data(), direct.data(), 640, 480), 0);
  EXPECT_EQ(viaGetDepth, direct);

  // Any other stream type is dual frequency.
  ReconstructionImpl dual(Device1, static_cast<StreamType>(0));
  ASSERT_EQ(zqtest::Load(dual, zqtest::TypicalRecord(), ResolutionDepthVga), 0);
  const Frame dualFrame = zqtest::DualFrequencyFrame(Wall(640, 480, 1200.0f), 1875.0f, 1500.0f);
  std::vector<uint16_t> a(640 * 480, kUntouched), d(640 * 480, kUntouched);
  EXPECT_EQ(dual.GetDepth(dualFrame.data(), 640, 480, a.data()), 0);
  EXPECT_EQ(dual.GetDepthFromDualFreqTagMode_neon(dualFrame.data(), d.data(), 640, 480), 0);
  EXPECT_EQ(a, d);
}

// The depth offset and the wrap range of the frequency pair are one per object: a load of
// either size replaces them, so a 640x480 frame after a 320x240 load takes the later record's.
TEST(GetDepth, ObjectWideValuesComeFromTheLastLoadOfEitherSize) {
  ReconstructionImpl impl(Device8, StreamDualFrequency);
  ASSERT_EQ(zqtest::Load(impl, zqtest::TypicalRecord(), ResolutionDepthVga), 0);
  const Frame frame = zqtest::DualFrequencyFrame(Wall(640, 480, 2200.0f), 1875.0f, 1500.0f);
  std::vector<uint16_t> before(640 * 480, 0), after(640 * 480, 0);
  ASSERT_EQ(impl.GetDepth(frame.data(), 640, 480, before.data()), 0);
  // 7500 is four periods of the 1875 range and five of the 1500 range. It is the combined range
  // that the Combine fixture below also uses for this pair.
  EXPECT_EQ(impl.combinedRange, 7500);

  ParamentsCalib qvga = zqtest::TypicalRecord();
  // Only the 320x240 record carries the offset of 25. The 640x480 map after this load must still
  // be exactly 25 higher than before.
  qvga.set_depthoffset(25);
  ASSERT_EQ(zqtest::Load(impl, qvga, ResolutionDepthQvga), 0);
  ASSERT_EQ(impl.GetDepth(frame.data(), 640, 480, after.data()), 0);
  for (size_t i = 2 * 640; i < before.size(); ++i) {
    // Values above 1 rule out invalid (0) and saturated (1) pixels, so the +25 check compares real
    // depths.
    ASSERT_GT(before[i], 1) << i;
    ASSERT_EQ(after[i], before[i] + 25) << i;
  }

  // Adding the two otheroffset5 values to the 320x240 record changes the combined range to 9 *
  // 1666 = 14994. The 80 MHz frequency of the 640x480 slot is left as loaded.
  for (float v : {90.0f, 110.0f}) qvga.add_otheroffset5(v);
  ASSERT_EQ(zqtest::Load(impl, qvga, ResolutionDepthQvga), 0);
  EXPECT_EQ(impl.combinedRange, 9 * 1666);            // from the 320x240 record
  EXPECT_EQ(impl.slotA.param80.frequency, 80000000);  // while 640x480 frames keep 80 MHz
}

// A load gives modulation frequencies to the continuous-wave family only, and a calibration
// without a frequency measures nothing: device types 0, 2 and 3 (and 7 and 8 at a single
// frequency without one in the record) take the continuous-wave paths and mark every pixel
// invalid.
TEST(GetDepth, NoModulationFrequencyNoDepth) {
  struct Case {
    DeviceType device;
    StreamType stream;
  };
  // Five device/stream pairs that the test expects to load without any modulation frequency. Each
  // pair is run in a fresh object.
  for (const Case& c : {Case{Device0, StreamDualFrequency}, Case{Device2, StreamDualFrequency},
                        Case{Device3, StreamDualFrequency}, Case{Device7, StreamSingleFrequency},
                        Case{Device8, StreamSingleFrequency}}) {
    SCOPED_TRACE(testing::Message() << "device " << c.device << ", stream " << c.stream);
    ReconstructionImpl impl(c.device, c.stream);
    ASSERT_EQ(zqtest::Load(impl, zqtest::TypicalRecord(), ResolutionDepthVga), 0);
    // The frequency of zero is checked before any frame is processed. This shows the zero comes
    // from the load itself, not from GetDepth.
    EXPECT_EQ(impl.currentParam80.frequency, 0);
    const Scene wall = Wall(640, 480, 2200.0f);
    // The frame form follows the stream type, so each case exercises the path that GetDepth picks
    // for it: one sub-frame at a 3750 range, or the 1875/1500 pair.
    const Frame frame = c.stream == StreamSingleFrequency
                            ? zqtest::SingleFrequencyFrame(wall, 3750.0f)
                            : zqtest::DualFrequencyFrame(wall, 1875.0f, 1500.0f);
    std::vector<uint16_t> depth(640 * 480, kUntouched);
    ASSERT_EQ(impl.GetDepth(frame.data(), 640, 480, depth.data()), 0);
    // Even with a frequency of zero the call succeeds. Every pixel below the header rows must read
    // 0 rather than keep kUntouched.
    for (size_t i = 2 * 640; i < depth.size(); ++i) ASSERT_EQ(depth[i], 0) << i;
  }
}

// There is no four-buffer single-frequency path: four buffers always go dual frequency, at
// the single frequency twice, so a frame of the 80/100 MHz pair reads 0 everywhere.
TEST(GetDepth, FourBuffersTakeTheDualPathWhateverTheStreamType) {
  ReconstructionImpl impl(Device4, StreamSingleFrequency);
  ASSERT_EQ(zqtest::Load(impl, zqtest::TypicalRecord(), ResolutionDepthQvga), 0);
  const float range = static_cast<float>(impl.currentParam80.unambiguousRange);
  // Both halves of this frame are simulated at the single-frequency range, which is what the
  // four-buffer path computes for a single-frequency object.
  const Frame frame = zqtest::DualFrequencyFrame(Wall(320, 240, 900.0f), range, range);
  const std::array<Frame, 4> b = zqtest::SplitSubFrames(frame, 320, 240);
  std::vector<uint16_t> viaGetDepth(320 * 240, kUntouched), direct(320 * 240, kUntouched);
  EXPECT_EQ(impl.GetDepth(b[0].data(), b[1].data(), b[2].data(), b[3].data(), 320, 240,
                          viaGetDepth.data()),
            0);
  EXPECT_EQ(impl.GetDepthFromDualFreqTagMode_neon4(b[0].data(), b[1].data(), b[2].data(),
                                                   b[3].data(), direct.data(), 320, 240),
            0);
  EXPECT_EQ(viaGetDepth, direct);

  // The same wall simulated at the 1875/1500 pair. Read as the single frequency twice, it is
  // expected to give 0 at every pixel.
  const Frame pair = zqtest::DualFrequencyFrame(Wall(320, 240, 900.0f), 1875.0f, 1500.0f);
  const std::array<Frame, 4> p = zqtest::SplitSubFrames(pair, 320, 240);
  std::vector<uint16_t> depth(320 * 240, kUntouched);
  ASSERT_EQ(impl.GetDepth(p[0].data(), p[1].data(), p[2].data(), p[3].data(), 320, 240,
                          depth.data()),
            0);
  for (size_t i = 2 * 320; i < depth.size(); ++i) ASSERT_EQ(depth[i], 0) << "pixel " << i;
}

// name becomes the test-name suffix. loadVga and loadQvga choose which sizes are loaded before the
// call; w and h are the frame size passed to GetDepth.
struct RefusalCase {
  const char* name;
  StreamType stream;
  bool loadVga, loadQvga;
  int w, h;
};

class GetDepthRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(GetDepthRefusal, SizesWithoutTablesReturnMinusOneAndWriteNothing) {
  const RefusalCase& tc = GetParam();
  // Loading is done through the facade, so the refusal is checked at the level callers use.
  Reconstruction camera(Device8, tc.stream);
  if (tc.loadVga) {
    ASSERT_EQ(zqtest::Load(camera, zqtest::TypicalRecord(), ResolutionDepthVga), 0);
  }
  if (tc.loadQvga) {
    ASSERT_EQ(zqtest::Load(camera, zqtest::TypicalRecord(), ResolutionDepthQvga), 0);
  }
  // Buffers large enough for any size tried, so only the refusal keeps them unwritten.
  const Frame frame(size_t(16) * 1280 * 960, 500);
  // Both GetDepth forms get this same pointer: the one-buffer form once, and the four-buffer form
  // in all four slots.
  const unsigned short* raw = frame.data();
  std::vector<uint16_t> depth(1280 * 960, kUntouched);
  const std::vector<uint16_t> before = depth;
  EXPECT_EQ(camera.GetDepth(raw, tc.w, tc.h, depth.data()), -1);
  EXPECT_EQ(camera.GetDepth(raw, raw, raw, raw, tc.w, tc.h, depth.data()), -1);
  // Each refused call must leave every cell at kUntouched, so the whole map is compared with its
  // copy.
  EXPECT_EQ(depth, before);
}

// The cases cover: nothing loaded; only the other size loaded; a width of one size with the height
// of the other; a size without tables; zero and negative sizes; and a single-frequency frame one
// row too tall.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetDepthRefusal,
    ::testing::Values(RefusalCase{"NothingLoaded", StreamDualFrequency, false, false, 640, 480},
                      RefusalCase{"VgaWithoutSlotA", StreamDualFrequency, false, true, 640, 480},
                      RefusalCase{"QvgaWithoutSlotB", StreamDualFrequency, true, false, 320, 240},
                      RefusalCase{"HeightOfTheOtherSize", StreamDualFrequency, true, true, 640,
                                  240},
                      RefusalCase{"UnsupportedSize", StreamDualFrequency, true, true, 1280, 960},
                      RefusalCase{"ZeroSize", StreamDualFrequency, true, true, 0, 0},
                      RefusalCase{"NegativeSize", StreamDualFrequency, true, true, -640, -480},
                      RefusalCase{"SingleFrequencyUnsupportedSize", StreamSingleFrequency,
                                  true, true, 640, 481}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) {
      // Each case's name field is used as the parameterized test's name.
      return std::string(info.param.name);
    });

TEST(GetDepth, MissingBuffersReturnMinusOneAndWriteNothing) {
  for (StreamType stream : {StreamDualFrequency, StreamSingleFrequency}) {
    Reconstruction camera(Device8, stream);
    // A 320x240 load means the size is valid, so only the null pointers can make these calls fail.
    ASSERT_EQ(zqtest::Load(camera, zqtest::TypicalRecord(), ResolutionDepthQvga), 0);
    const Frame frame(size_t(16) * 320 * 240, 500);
    const unsigned short* b = frame.data();
    std::vector<uint16_t> depth(320 * 240, kUntouched);
    const std::vector<uint16_t> before = depth;
    EXPECT_EQ(camera.GetDepth(nullptr, 320, 240, depth.data()), -1);
    EXPECT_EQ(camera.GetDepth(b, 320, 240, nullptr), -1);
    // Each of the four input slots is nulled in turn while the other three stay valid. Any one
    // missing buffer is expected to cause a refusal.
    for (int missing = 0; missing < 4; ++missing) {
      const unsigned short* p[4] = {b, b, b, b};
      p[missing] = nullptr;
      EXPECT_EQ(camera.GetDepth(p[0], p[1], p[2], p[3], 320, 240, depth.data()), -1)
          << "buffer " << missing;
    }
    EXPECT_EQ(camera.GetDepth(b, b, b, b, 320, 240, nullptr), -1);
    // None of the refused calls may write to the map, including calls whose only valid buffer is
    // the output.
    EXPECT_EQ(depth, before);
  }
}

// Stream types outside the enumeration, passed through the facade, are dual frequency.
TEST(GetDepth, StreamTypesOutsideTheEnumerationAreDualFrequency) {
  const Frame frame = zqtest::DualFrequencyFrame(Wall(320, 240, 1200.0f), 1875.0f, 1500.0f);
  // Each camera is loaded with the full record at 320x240 and computes the same frame. Any
  // difference from the dual-frequency map shows a different path was taken.
  auto run = [&](Reconstruction& camera) {
    EXPECT_EQ(zqtest::Load(camera, zqtest::FullRecord(), ResolutionDepthQvga), 0);
    std::vector<uint16_t> depth(320 * 240, kUntouched);
    EXPECT_EQ(camera.GetDepth(frame.data(), 320, 240, depth.data()), 0);
    return depth;
  };
  Reconstruction dual(Device1, StreamDualFrequency);
  const std::vector<uint16_t> expected = run(dual);
  // Each stream value that zqtest::OutsideOf(8) yields is cast into StreamType and must give the
  // dual-frequency map.
  for (int stream : zqtest::OutsideOf(8)) {
    Reconstruction camera(Device1, static_cast<StreamType>(stream));
    EXPECT_EQ(run(camera), expected) << stream;
  }
}

TEST(SetFlipMode, StoresTheFourModesAndIgnoresOtherValues) {
  ReconstructionImpl impl(Device8, StreamDualFrequency);
  // A new object starts in NOM.
  EXPECT_EQ(impl.flipMode, NOM);
  // VM is set last, so the invalid values below must leave the mode at VM.
  for (FlipMode mode : {HM, VM, HVM, NOM, VM}) {
    impl.SetFlipMode(mode);
    EXPECT_EQ(impl.flipMode, mode);
  }
  for (int bad : {4, -1, 255, INT_MIN, INT_MAX}) {
    impl.SetFlipMode(static_cast<FlipMode>(bad));
    EXPECT_EQ(impl.flipMode, VM) << bad;
  }
}

// Through the facade: a value outside the four modes leaves the mode set before it.
TEST(SetFlipMode, TheFacadeIgnoresOtherValues) {
  const Frame frame = zqtest::DualFrequencyFrame(Wall(320, 240, 1200.0f), 1875.0f, 1500.0f);
  Reconstruction camera(Device8, StreamDualFrequency);
  ASSERT_EQ(zqtest::Load(camera, zqtest::FullRecord(), ResolutionDepthQvga), 0);
  auto depth = [&] {
    std::vector<uint16_t> out(320 * 240, kUntouched);
    EXPECT_EQ(camera.GetDepth(frame.data(), 320, 240, out.data()), 0);
    return out;
  };
  const std::vector<uint16_t> none = depth();
  camera.SetFlipMode(VM);
  const std::vector<uint16_t> mirrored = depth();
  // Without this check, the comparisons below would pass even if the facade ignored every mode.
  ASSERT_NE(mirrored, none);  // the mode shows in the depth map
  for (int bad : zqtest::OutsideOf(4)) {
    camera.SetFlipMode(static_cast<FlipMode>(bad));
    EXPECT_EQ(depth(), mirrored) << bad;
  }
}

}  // namespace
