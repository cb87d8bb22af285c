// Undistortion maps and colour ray tables (GetRgbdRt) and the intrinsics query (GetIntric).
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "paraments_calib.pb.h"
#include "support/calibration_record.h"
#include "support/enum_values.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {
namespace {


// OpenCV's maps for a lens, built here from doubles as a second opinion.
void ExpectMapsOf(const cv::Mat& mapX, const cv::Mat& mapY, double fx, double fy, double cx,
                  double cy, std::vector<double> d, int w, int h) {
  // Reference camera matrix in doubles; d holds k1, k2, p1, p2, k3.
  const cv::Matx33d K(fx, 0, cx, 0, fy, cy, 0, 0, 1);
  cv::Mat ex, ey;
  // With no rectification and K reused as the new camera matrix, the maps only undo distortion.
  // CV_32FC1 yields separate float x and y maps.
  cv::initUndistortRectifyMap(K, d, cv::noArray(), K, cv::Size(w, h), CV_32FC1, ex, ey);
  ASSERT_EQ(mapX.size(), cv::Size(w, h));
  ASSERT_EQ(mapX.type(), CV_32FC1);
  ASSERT_EQ(mapY.type(), CV_32FC1);
  // A 1e-3 pixel bound in the max norm absorbs the difference between float and double arithmetic.
  EXPECT_LT(cv::norm(mapX, ex, cv::NORM_INF), 1e-3);
  EXPECT_LT(cv::norm(mapY, ey, cv::NORM_INF), 1e-3);
}

class RgbdTablesTest : public ::testing::Test {
 protected:
  ReconstructionImpl impl{Device1, StreamDualFrequency};
  // Calibration struct that each test fills through SetLens before calling GetRgbdRt.
  std::unique_ptr<CameraCalibrationParam> c = std::make_unique<CameraCalibrationParam>();
};

// A 640x480 depth size builds the VGA map pair and leaves the QVGA maps empty. The colour lens
// gets its own maps and its ray tables.
TEST_F(RgbdTablesTest, CalibratedColourLens) {
  zqtest::SetLens(c->depthIntrinsics, 640, 480, 520, 521, 320, 240, -0.1f, 0.02f, 0.001f, 0.002f);
  zqtest::SetLens(c->colorIntrinsics, 1920, 1080, 1000, 1001, 960.5f, 540.25f, 0.05f, -0.01f);
  impl.GetRgbdRt(*c);
  ExpectMapsOf(impl.undistortMapX, impl.undistortMapY, 520, 521, 320, 240,
               {-0.1f, 0.02f, 0.001f, 0.002f, 0}, 640, 480);
  EXPECT_TRUE(impl.undistortMapQvgaX.empty());
  ExpectMapsOf(impl.colorUndistortMapX, impl.colorUndistortMapY, 1000, 1001, 960.5f, 540.25f,
               {0.05f, -0.01f, 0, 0, 0}, 1920, 1080);
  EXPECT_EQ(impl.colorTableWidth, 1920);
  EXPECT_EQ(impl.colorTableHeight, 1080);
  ASSERT_NE(impl.colorRayX, nullptr);
  // Rays are (u - cx) / fx and (v - cy) / fy. Pixel 0 gives -960.5/1000, and the last pixel, at
  // index 1079*1920+1919, gives (1919 - 960.5)/1000.
  EXPECT_EQ(impl.colorRayX[0], -960.5f / 1000.0f);
  EXPECT_EQ(impl.colorRayY[0], -540.25f / 1001.0f);
  EXPECT_EQ(impl.colorRayX[1079 * 1920 + 1919], (1919 - 960.5f) / 1000.0f);
  EXPECT_EQ(impl.colorRayY[1079 * 1920 + 1919], (1079 - 540.25f) / 1001.0f);
}

// Colour tables are shared between objects and built over when nobody holds them any more.
// Whatever the order of loads, every object's tables are exactly OpenCV's for its own lens.
TEST_F(RgbdTablesTest, ColourTablesOfNewLensesNeverDisturbAnotherHolder) {
  // Loads a fixed depth lens and a colour lens that differs only in fx, so tables built for
  // different fx values can be told apart.
  const auto load = [&](ReconstructionImpl& object, float fx) {
    zqtest::SetLens(c->depthIntrinsics, 640, 480, 520, 521, 320, 240);
    zqtest::SetLens(c->colorIntrinsics, 1920, 1080, fx, 1001, 960.5f, 540.25f, 0.05f, -0.01f);
    object.GetRgbdRt(*c);
  };
  // The comparisons are exact (norm 0) against maps OpenCV builds from float K and D with an
  // identity rotation. The object's tables must therefore come from the same computation, not
  // merely a close one.
  const auto expectLens = [](const ReconstructionImpl& object, float fx) {
    const cv::Mat K = (cv::Mat_<float>(3, 3) << fx, 0, 960.5f, 0, 1001, 540.25f, 0, 0, 1);
    const cv::Mat D = (cv::Mat_<float>(5, 1) << 0.05f, -0.01f, 0, 0, 0);
    cv::Mat ex, ey;
    cv::initUndistortRectifyMap(K, D, cv::Mat::eye(3, 3, CV_32F), K, cv::Size(1920, 1080),
                                CV_32FC1, ex, ey);
    EXPECT_EQ(cv::norm(object.colorUndistortMapX, ex, cv::NORM_INF), 0.0) << fx;
    EXPECT_EQ(cv::norm(object.colorUndistortMapY, ey, cv::NORM_INF), 0.0) << fx;
    // The registration's nearest-pixel form of the same tables, built with them.
    cv::Mat nearest, unused;
    // Nearest-pixel conversion to CV_16SC2 gives integer coordinate pairs; the second output is
    // not used in that mode.
    cv::convertMaps(ex, ey, nearest, unused, CV_16SC2, true);
    ASSERT_EQ(object.colorUndistortMapNearest.type(), CV_16SC2);
    EXPECT_EQ(cv::norm(object.colorUndistortMapNearest, nearest, cv::NORM_INF), 0.0) << fx;
    // Index 1919 is the last pixel of the first row: (1919 - 960.5) / fx.
    EXPECT_EQ(object.colorRayX[1919], (1919 - 960.5f) / fx);
  };
  ReconstructionImpl a(Device1, StreamDualFrequency), b(Device1, StreamDualFrequency);
  load(a, 990);
  load(b, 990);  // shares a's tables
  // Equal data pointers show the two objects hold one buffer rather than copies.
  EXPECT_EQ(a.colorUndistortMapX.data, b.colorUndistortMapX.data);
  load(a, 991);  // b still holds the tables of 990
  expectLens(a, 991);
  expectLens(b, 990);
  load(b, 992);  // a holds the tables of 991
  expectLens(a, 991);
  expectLens(b, 992);
  // Held by b alone (and the cache): b's next lens is built over them.
  const uchar* before = b.colorUndistortMapX.data;
  const uchar* nearestBefore = b.colorUndistortMapNearest.data;
  // Unchanged pointers mean the buffers were overwritten in place, not reallocated.
  load(b, 993);
  EXPECT_EQ(b.colorUndistortMapX.data, before);
  EXPECT_EQ(b.colorUndistortMapNearest.data, nearestBefore);
  expectLens(b, 993);
  expectLens(a, 991);
}

TEST_F(RgbdTablesTest, MissingColourLensUsesTheDefaultModel) {
  zqtest::SetLens(c->depthIntrinsics, 320, 240, 260, 260, 160, 120);
  // cx is 0: the calibration's colour values are ignored as a whole.
  zqtest::SetLens(c->colorIntrinsics, 1920, 1080, 1000, 1000, 0, 540, 0.3f);
  impl.GetRgbdRt(*c);
  // A 320x240 depth size fills the QVGA pair and leaves the VGA pair empty.
  EXPECT_TRUE(impl.undistortMapX.empty());
  EXPECT_EQ(impl.undistortMapQvgaX.size(), cv::Size(320, 240));
  // The maps follow a fixed built-in lens rather than the record's fx of 1000 or its k1 of 0.3.
  ExpectMapsOf(impl.colorUndistortMapX, impl.colorUndistortMapY, 948.63586f, 944.20496f,
               983.40295f, 575.1525f,
               {-0.09826878f, 0.014067019f, 0.0033607031f, 0.001895969f, 0.003046452f}, 1920,
               1080);
  // The rays are allocated but carry no model: zeros.
  ASSERT_NE(impl.colorRayX, nullptr);
  EXPECT_EQ(impl.colorRayX[0], 0.0f);
  EXPECT_EQ(impl.colorRayY[1920 * 1080 - 1], 0.0f);
}

// Only exactly 320x240 selects the QVGA pair. 320x480, 640x240 and 0x0 all rebuild the VGA pair to
// their own size. Both pairs start as 2x2 ones, so the pair left alone is easy to detect.
TEST_F(RgbdTablesTest, DepthSizeChoosesThePairOfMaps) {
  struct Case {
    int w, h;
    bool qvga;
  };
  for (const Case& s : {Case{320, 240, true}, Case{320, 480, false}, Case{640, 240, false},
                        Case{0, 0, false}}) {
    ReconstructionImpl object(Device1, StreamDualFrequency);
    zqtest::SetLens(c->depthIntrinsics, s.w, s.h, 260, 260, 160, 120);
    // A colour lens with zero focal and centre still records its size: colorTableWidth reads 64.
    zqtest::SetLens(c->colorIntrinsics, 64, 48, 0, 0, 0, 0);
    object.undistortMapX = cv::Mat::ones(2, 2, CV_32F);
    object.undistortMapQvgaX = cv::Mat::ones(2, 2, CV_32F);
    object.GetRgbdRt(*c);
    const cv::Mat& changed = s.qvga ? object.undistortMapQvgaX : object.undistortMapX;
    const cv::Mat& kept = s.qvga ? object.undistortMapX : object.undistortMapQvgaX;
    EXPECT_EQ(changed.size(), cv::Size(s.w, s.h)) << s.w << "x" << s.h;
    EXPECT_EQ(kept.size(), cv::Size(2, 2));
    EXPECT_EQ(object.colorTableWidth, 64);
  }
}

// The ray tables are reused only when they hold as many rays as the new size needs, whatever
// the public recorded size says: raised by hand to the new size, it must not make small tables
// pass for large ones.
TEST_F(RgbdTablesTest, RecordedColourSizeRaisedByHand) {
  // First builds 64x48 tables. The recorded size is then set to 1920x1080 before a 1920x1080 lens
  // is loaded, and the last ray at index 1079*1920+1919 must still hold that lens's value.
  zqtest::SetLens(c->colorIntrinsics, 64, 48, 100, 100, 32, 24);
  impl.GetRgbdRt(*c);
  impl.colorTableWidth = 1920;
  impl.colorTableHeight = 1080;
  zqtest::SetLens(c->colorIntrinsics, 1920, 1080, 1000, 1001, 960.5f, 540.25f);
  impl.GetRgbdRt(*c);
  EXPECT_EQ(impl.colorRayX[1079 * 1920 + 1919], (1919 - 960.5f) / 1000.0f);
  EXPECT_EQ(impl.colorRayY[1079 * 1920 + 1919], (1079 - 540.25f) / 1001.0f);
}

// A negative width and a 65536x65536 size are both expected to make the table allocation throw
// std::bad_array_new_length, not return.
TEST_F(RgbdTablesTest, ColourSizeThatIsNoArrayLength) {
  zqtest::SetLens(c->colorIntrinsics, -4, 100, 1000, 1000, 960, 540);
  EXPECT_THROW(impl.GetRgbdRt(*c), std::bad_array_new_length);
  zqtest::SetLens(c->colorIntrinsics, 65536, 65536, 1000, 1000, 960, 540);
  EXPECT_THROW(impl.GetRgbdRt(*c), std::bad_array_new_length);
}

// ---- GetIntric ------------------------------------------------------------------------

TEST(GetIntric, BeforeAnyLoadEveryAnswerIsRefused) {
  // A fresh Device6 object with nothing loaded.
  ReconstructionImpl impl(Device6, StreamDualFrequency);
  // Covers every enumerator from ResolutionDepthVga to ResolutionColorHalfAlt except
  // ResolutionWorking, which is tested separately below.
  for (int r = ResolutionDepthVga; r <= ResolutionColorHalfAlt; ++r) {
    if (r == ResolutionWorking) continue;
    Intrinsics in{};
    // Preset values show whether the call overwrites the caller's record.
    in.fx = 99.0f;
    in.rotation[0] = in.translation[2] = 7.0f;
    EXPECT_EQ(impl.GetIntric(static_cast<ResolutionType>(r), in), -1) << r;
    // The record is filled all the same: a copy of the stored (zero) one.
    EXPECT_EQ(in.width, r == ResolutionDepthVga ? 640 : 0) << r;
    EXPECT_EQ(in.height, r == ResolutionDepthVga ? 480 : 0) << r;
    EXPECT_EQ(in.fx, 0.0f);
    EXPECT_EQ(in.rotation[0], 0.0f);
    EXPECT_EQ(in.translation[2], 0.0f);
  }
}

class GetIntricTest : public ::testing::Test {
 protected:
  // Replaces the object and loads a VGA record. Depth lens 520/521/320/240 with distortion, colour
  // lens 1000/1002/960/540 with k1 0.1, rotation 1..9 and translation 10, 20, 30.
  void Load(DeviceType device, StreamType stream) {
    impl = std::make_unique<ReconstructionImpl>(device, stream);
    ParamentsCalib record = zqtest::PinholeRecord(520, 521, 320, 240);
    zqtest::SetDistortion(record, -0.1f, 0.02f, 0.001f, 0.002f, 0.003f);
    zqtest::SetColourIntrinsics(record, 1000, 1002, 960, 540, 0.1f);
    for (int i = 0; i < 9; ++i) record.add_otheroffset2(i + 1.0f);
    for (float t : {10.0f, 20.0f, 30.0f}) record.add_otheroffset3(t);
    ASSERT_EQ(zqtest::Load(*impl, record, ResolutionDepthVga), 0);
  }
  std::unique_ptr<ReconstructionImpl> impl;
};

// QVGA halves the depth lens and size (521 gives 260.5). ColorHalf and ColorHalfAlt halve the
// colour lens. Full, FullAlt and Scaled report the colour lens unchanged for Device1.
TEST_F(GetIntricTest, AnswersForEachResolution) {
  Load(Device1, StreamDualFrequency);
  struct Case {
    ResolutionType r;
    float fx, fy, cx, cy;
    int w, h;
  };
  const Case cases[] = {
      {ResolutionDepthVga, 520, 521, 320, 240, 640, 480},
      {ResolutionDepthQvga, 260, 260.5f, 160, 120, 320, 240},
      {ResolutionColorFull, 1000, 1002, 960, 540, 1920, 1080},
      {ResolutionColorFullAlt, 1000, 1002, 960, 540, 1920, 1080},
      {ResolutionColorHalf, 500, 501, 480, 270, 960, 540},
      {ResolutionColorHalfAlt, 500, 501, 480, 270, 960, 540},
      {ResolutionColorScaled, 1000, 1002, 960, 540, 1920, 1080},
  };
  for (const Case& c : cases) {
    Intrinsics in{};
    ASSERT_EQ(impl->GetIntric(c.r, in), 0) << c.r;
    EXPECT_EQ(in.fx, c.fx) << c.r;
    EXPECT_EQ(in.fy, c.fy) << c.r;
    EXPECT_EQ(in.cx, c.cx) << c.r;
    EXPECT_EQ(in.cy, c.cy) << c.r;
    EXPECT_EQ(in.width, c.w) << c.r;
    EXPECT_EQ(in.height, c.h) << c.r;
    // Distortion is never scaled; rotation and translation always come along.
    EXPECT_EQ(in.k1, c.r <= ResolutionDepthQvga ? -0.1f : 0.1f) << c.r;
    EXPECT_EQ(in.rotation[8], 9.0f);
    EXPECT_EQ(in.translation[2], 30.0f);
  }
}

// Focal length and centre are scaled by 0.4 (1000 gives 400, 540 gives 216), while the size
// reported is 640x480 rather than 0.4 of 1920x1080.
TEST_F(GetIntricTest, Device6ScalesColourByFourTenths) {
  Load(Device6, StreamDualFrequency);
  Intrinsics in{};
  ASSERT_EQ(impl->GetIntric(ResolutionColorScaled, in), 0);
  EXPECT_EQ(in.width, 640);
  EXPECT_EQ(in.height, 480);
  EXPECT_EQ(in.fx, 1000 * 0.4f);
  EXPECT_EQ(in.cy, 540 * 0.4f);
}

// Halving uses integer division: 1001 gives 500.
TEST_F(GetIntricTest, OddColourWidthHalvesDown) {
  Load(Device1, StreamDualFrequency);
  impl->calibrationA.colorIntrinsics.width = 1001;
  Intrinsics in{};
  ASSERT_EQ(impl->GetIntric(ResolutionColorHalf, in), 0);
  EXPECT_EQ(in.width, 500);
}

// In single-frequency Device1, a QVGA load keeps its own lens, reported unscaled (fx 250) even
// after a later VGA load. The QVGA width is calibrationA's width halved: 0 before the VGA load,
// 320 after it.
TEST_F(GetIntricTest, SingleFrequencyDevice1HasItsOwnQuarterLens) {
  impl = std::make_unique<ReconstructionImpl>(Device1, StreamSingleFrequency);
  ASSERT_EQ(zqtest::Load(*impl, zqtest::PinholeRecord(250, 251, 160, 120), ResolutionDepthQvga),
            0);
  Intrinsics in{};
  EXPECT_EQ(impl->GetIntric(ResolutionDepthQvga, in), 0);
  EXPECT_EQ(in.fx, 250.0f);  // unscaled
  EXPECT_EQ(in.width, 0);    // calibrationA's size, halved: nothing loaded there
  ASSERT_EQ(zqtest::Load(*impl, zqtest::TypicalRecord(), ResolutionDepthVga), 0);
  ASSERT_EQ(impl->GetIntric(ResolutionDepthQvga, in), 0);
  EXPECT_EQ(in.fx, 250.0f);
  EXPECT_EQ(in.width, 320);
}

// ResolutionWorking and every integer outside the enumeration, directly and through the
// facade.
TEST_F(GetIntricTest, OtherResolutionsKeepTheCallersRecord) {
  // For ResolutionWorking and non-enumerator values, the caller's fx and width are kept and
  // rotation is filled from the loaded record. The result is 0 when the caller's fx and fy are
  // positive; with fx 0 it is -1 and rotation is not filled.
  Load(Device1, StreamDualFrequency);
  Reconstruction camera(Device1, StreamDualFrequency);
  ASSERT_EQ(zqtest::Load(camera, zqtest::PinholeRecord(520, 521, 320, 240), ResolutionDepthVga),
            0);
  // Integers outside the enumeration, with ResolutionWorking put first.
  std::vector<int> values = zqtest::OutsideOf(8);
  values.insert(values.begin(), ResolutionWorking);
  for (int r : values) {
    SCOPED_TRACE(r);
    Intrinsics in{};
    in.fx = 7;
    in.fy = 8;
    in.width = 99;
    EXPECT_EQ(impl->GetIntric(static_cast<ResolutionType>(r), in), 0);
    EXPECT_EQ(in.fx, 7.0f);
    EXPECT_EQ(in.width, 99);
    EXPECT_EQ(in.rotation[0], 1.0f);
    Intrinsics zero{};
    zero.fy = 8;
    EXPECT_EQ(impl->GetIntric(static_cast<ResolutionType>(r), zero), -1);
    EXPECT_EQ(zero.rotation[0], 0.0f);

    // The facade keeps the caller's fx and its zero width the same way, and also refuses a record
    // whose fx is 0.
    Intrinsics viaFacade{};
    viaFacade.fx = viaFacade.fy = 7;
    EXPECT_EQ(camera.GetIntric(static_cast<ResolutionType>(r), viaFacade), 0);
    EXPECT_EQ(viaFacade.fx, 7.0f);
    EXPECT_EQ(viaFacade.width, 0);
    zero = Intrinsics{};
    EXPECT_EQ(camera.GetIntric(static_cast<ResolutionType>(r), zero), -1);
  }
}

TEST_F(GetIntricTest, NegativeFocalLengthIsRefused) {
  impl = std::make_unique<ReconstructionImpl>(Device1, StreamDualFrequency);
  ASSERT_EQ(zqtest::Load(*impl, zqtest::PinholeRecord(-520, 520, 320, 240), ResolutionDepthVga),
            0);
  Intrinsics in{};
  EXPECT_EQ(impl->GetIntric(ResolutionDepthVga, in), -1);
  EXPECT_EQ(in.fx, -1040.0f);  // fitted: below 300 it is doubled
  // A facade with nothing loaded refuses the same query.
  Reconstruction camera(Device1, StreamDualFrequency);
  EXPECT_EQ(camera.GetIntric(ResolutionDepthVga, in), -1);
}

// A focal length that is not a number is not positive either: refused like 0, for a loaded
// record and for the caller's own one alike.
TEST_F(GetIntricTest, FocalLengthsThatAreNotNumbersAreRefused) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const bool fxIsNan : {true, false}) {
    Load(Device1, StreamDualFrequency);
    (fxIsNan ? impl->calibrationA.depthIntrinsics.fx : impl->calibrationA.depthIntrinsics.fy) =
        nan;
    Intrinsics in{};
    EXPECT_EQ(impl->GetIntric(ResolutionDepthVga, in), -1) << fxIsNan;
    EXPECT_EQ(impl->GetIntric(ResolutionDepthQvga, in), -1) << fxIsNan;
    Intrinsics own{};
    own.fx = fxIsNan ? nan : 7.0f;
    own.fy = fxIsNan ? 8.0f : nan;
    // A caller's own record with a NaN focal length is refused under ResolutionWorking too, and
    // its rotation is left unfilled.
    EXPECT_EQ(impl->GetIntric(ResolutionWorking, own), -1) << fxIsNan;
    EXPECT_EQ(own.rotation[0], 0.0f);
  }
}

}  // namespace
}  // namespace zqapi
