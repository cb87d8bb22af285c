// GetCloudPoint: rays of the slot, of ideal pinholes after a depth-view registration and of
// the colour view after a colour-view registration; clipping, the corner triangles, the
// registration flags, and the calls it refuses.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>

#include "support/calibration_record.h"
#include "zqapi/reconstruction.h"
#include "zqapi/reconstruction_impl.h"

namespace {

using namespace zqapi;

constexpr float kUntouched = 7.25f;

struct Size2 {
  int w, h;
};

// The 640x480 calibration and its 320x240 form (the loader fits the intrinsics to the size).
struct Pinhole {
  float fx, fy, cx, cy;
};
constexpr Pinhole kVga{520, 520, 320, 240};
constexpr Pinhole kQvga{260, 260, 160, 120};

std::vector<uint16_t> Ramp(int w, int h) {
  std::vector<uint16_t> d(size_t(w) * h);
  for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint16_t>(300 + (i * 37) % 9000);
  return d;
}

bool InCorner(int r, int c, int w, int h, int margin) {
  const int dr = std::min(r, h - 1 - r), dc = std::min(c, w - 1 - c);
  return dr + dc <= margin - 1;
}

bool IsZero(const float* p) { return p[0] == 0.0f && p[1] == 0.0f && p[2] == 0.0f; }

class PointCloud : public ::testing::Test {
 protected:
  void LoadBoth(ParamentsCalib record) {
    ASSERT_EQ(zqtest::Load(*impl, record, ResolutionDepthVga), 0);
    ASSERT_EQ(zqtest::Load(*impl, record, ResolutionDepthQvga), 0);
  }
  std::unique_ptr<ReconstructionImpl> impl =
      std::make_unique<ReconstructionImpl>(Device1, StreamDualFrequency);
};

// Without distortion every point outside the corners is the pinhole ray, formed in float
// as (c - cx) * (1/fx), times the depth.
TEST_F(PointCloud, WithoutDistortionEqualsThePinholeFormula) {
  LoadBoth(zqtest::TypicalRecord());
  for (const auto& [size, p, margin] :
       {std::tuple{Size2{640, 480}, kVga, 60}, std::tuple{Size2{320, 240}, kQvga, 30}}) {
    const int w = size.w, h = size.h;
    const std::vector<uint16_t> depth = Ramp(w, h);
    std::vector<float> xyz(size_t(3) * w * h, kUntouched);
    ASSERT_EQ(impl->GetCloudPoint(depth.data(), w, h, xyz.data(), false), 0);
    const float ix = 1.0f / p.fx, iy = 1.0f / p.fy;
    int corner = 0;
    for (int r = 0; r < h; ++r) {
      for (int c = 0; c < w; ++c) {
        const size_t i = size_t(r) * w + c;
        const float* pt = &xyz[3 * i];
        if (InCorner(r, c, w, h, margin)) {
          ++corner;
          ASSERT_TRUE(IsZero(pt)) << r << "," << c;
          continue;
        }
        const float z = depth[i];
        ASSERT_EQ(pt[0], ((c - p.cx) * ix) * z) << w << " " << r << "," << c;
        ASSERT_EQ(pt[1], ((r - p.cy) * iy) * z) << w << " " << r << "," << c;
        ASSERT_EQ(pt[2], z);
      }
    }
    EXPECT_EQ(corner, 4 * margin * (margin + 1) / 2);  // 4 x 1830 and 4 x 465
  }
}

// With distortion each point lies on the ray that OpenCV's iterative undistortion finds for
// the pixel.
TEST_F(PointCloud, WithDistortionFollowsOpenCvUndistortedRays) {
  ParamentsCalib record = zqtest::TypicalRecord();
  zqtest::SetDistortion(record, -0.12f, 0.03f, 0.001f, -0.0015f, 0.0f);
  LoadBoth(record);
  const int w = 640, h = 480;
  const std::vector<uint16_t> depth(size_t(w) * h, 1500);
  std::vector<float> xyz(size_t(3) * w * h);
  ASSERT_EQ(impl->GetCloudPoint(depth.data(), w, h, xyz.data(), false), 0);

  std::vector<cv::Point2f> pixels;
  for (int r = 0; r < h; r += 7)
    for (int c = 0; c < w; c += 5) pixels.emplace_back(float(c), float(r));
  std::vector<cv::Point2f> rays;
  const cv::Matx33d K(kVga.fx, 0, kVga.cx, 0, kVga.fy, kVga.cy, 0, 0, 1);
  const std::vector<double> D{-0.12f, 0.03f, 0.001f, -0.0015f, 0.0f};
  cv::undistortPoints(pixels, rays, K, D, cv::noArray(), cv::noArray(),
                      cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 200,
                                       1e-12));
  int checked = 0;
  for (size_t k = 0; k < pixels.size(); ++k) {
    const int r = int(pixels[k].y), c = int(pixels[k].x);
    if (InCorner(r, c, w, h, 60)) continue;
    const float* pt = &xyz[3 * (size_t(r) * w + c)];
    ASSERT_EQ(pt[2], 1500.0f);
    EXPECT_NEAR(pt[0] / 1500.0f, rays[k].x, 1e-5) << r << "," << c;
    EXPECT_NEAR(pt[1] / 1500.0f, rays[k].y, 1e-5) << r << "," << c;
    ++checked;
  }
  EXPECT_GT(checked, 8000);
}

// Barrel distortion pushes the rays of the border pixels beyond the border's pinhole rays:
// with clip those points go, the rest stay; without clip all stay.
TEST_F(PointCloud, ClipDropsRaysOutsideTheFieldOfView) {
  ParamentsCalib record = zqtest::TypicalRecord();
  zqtest::SetDistortion(record, -0.2f, 0.0f, 0.0f, 0.0f, 0.0f);
  LoadBoth(record);
  const int w = 640, h = 480;
  std::vector<uint16_t> depth(size_t(w) * h, 2000);
  depth[size_t(240) * w + 320] = 0;
  depth[size_t(241) * w + 320] = 1;
  for (bool clip : {false, true}) {
    std::vector<float> xyz(size_t(3) * w * h, kUntouched);
    ASSERT_EQ(impl->GetCloudPoint(depth.data(), w, h, xyz.data(), clip), 0);
    const auto at = [&](int r, int c) { return &xyz[3 * (size_t(r) * w + c)]; };
    EXPECT_EQ(IsZero(at(240, 0)), clip);    // left border
    EXPECT_EQ(IsZero(at(240, 639)), clip);  // right border
    EXPECT_EQ(IsZero(at(0, 320)), clip);    // top border
    EXPECT_FALSE(IsZero(at(200, 300)));
    EXPECT_TRUE(IsZero(at(240, 320)));  // depth 0
    const float* sat = at(241, 320);    // depth 1: one millimetre along the ray
    EXPECT_EQ(sat[0], impl->slotA.rayX[size_t(241) * w + 320]);
    EXPECT_EQ(sat[1], impl->slotA.rayY[size_t(241) * w + 320]);
    EXPECT_EQ(sat[2], 1.0f);
    int zeros = 0;
    for (size_t i = 0; i < depth.size(); ++i) zeros += IsZero(&xyz[3 * i]);
    if (clip) {
      EXPECT_GT(zeros, 4 * 1830 + 1 + 2 * (w + h));
    } else {
      EXPECT_EQ(zeros, 4 * 1830 + 1);
    }
  }
}

// A depth-view registration gives pinhole rays to the next cloud only; the flags are
// consumed by every call.
TEST_F(PointCloud, DepthViewRegistrationGivesPinholeRaysOnce) {
  ParamentsCalib record = zqtest::TypicalRecord();
  zqtest::SetDistortion(record, -0.12f, 0.03f, 0.0f, 0.0f, 0.0f);
  LoadBoth(record);
  const int w = 640, h = 480;
  const std::vector<uint16_t> depth(size_t(w) * h, 1000);
  std::vector<float> xyz(size_t(3) * w * h);
  const size_t i = size_t(100) * w + 100;
  const float pinholeX = ((100 - kVga.cx) * (1.0f / kVga.fx)) * 1000.0f;
  const float slotX = impl->slotA.rayX[i] * 1000.0f;
  ASSERT_NE(pinholeX, slotX);

  impl->registrationPending = true;
  impl->registeredToColorView = false;
  ASSERT_EQ(impl->GetCloudPoint(depth.data(), w, h, xyz.data(), false), 0);
  EXPECT_EQ(xyz[3 * i], pinholeX);
  EXPECT_FALSE(impl->registrationPending);
  ASSERT_EQ(impl->GetCloudPoint(depth.data(), w, h, xyz.data(), false), 0);
  EXPECT_EQ(xyz[3 * i], slotX);

  // The override belongs to slot A's size: at 320x240 the slot's rays serve.
  const std::vector<uint16_t> small(320 * 240, 1000);
  std::vector<float> smallXyz(size_t(3) * 320 * 240);
  impl->registrationPending = true;
  ASSERT_EQ(impl->GetCloudPoint(small.data(), 320, 240, smallXyz.data(), false), 0);
  const size_t j = size_t(50) * 320 + 50;
  EXPECT_EQ(smallXyz[3 * j], impl->slotB.rayX[j] * 1000.0f);
}

// A colour-view registration: the colour rays of the size the colour tables were built for
// and a corner margin of 30 at width 320, 60 otherwise (cut to
// the image when it is smaller). The next call at that size has no tables.
TEST_F(PointCloud, ColourViewRegistrationUsesTheColourRaysOnce) {
  ParamentsCalib record = zqtest::TypicalRecord();
  zqtest::SetColourIntrinsics(record, 900, 905, 950, 530);
  LoadBoth(record);
  for (const auto& [size, margin] : {std::pair{Size2{320, 200}, 30}, std::pair{Size2{40, 30}, 60},
                                     std::pair{Size2{200, 150}, 60}}) {
    const int w = size.w, h = size.h;
    impl->currentCalibration.colorIntrinsics.width = w;
    impl->currentCalibration.colorIntrinsics.height = h;
    impl->currentCalibration.colorIntrinsics.cx = w / 2.0f;
    impl->currentCalibration.colorIntrinsics.cy = h / 2.0f;
    impl->GetRgbdRt(impl->currentCalibration);
    ASSERT_EQ(impl->colorTableWidth, w);

    const std::vector<uint16_t> depth = Ramp(w, h);
    std::vector<float> xyz(size_t(3) * w * h, kUntouched);
    impl->registeredToColorView = true;
    impl->registrationPending = true;
    ASSERT_EQ(impl->GetCloudPoint(depth.data(), w, h, xyz.data(), false), 0) << w;
    EXPECT_FALSE(impl->registeredToColorView);
    EXPECT_FALSE(impl->registrationPending);
    for (int r = 0; r < h; ++r) {
      for (int c = 0; c < w; ++c) {
        const size_t i = size_t(r) * w + c;
        if (InCorner(r, c, w, h, margin)) {
          ASSERT_TRUE(IsZero(&xyz[3 * i])) << w << ": " << r << "," << c;
        } else {
          ASSERT_EQ(xyz[3 * i], impl->colorRayX[i] * depth[i]) << w << ": " << r << "," << c;
          ASSERT_EQ(xyz[3 * i + 1], impl->colorRayY[i] * depth[i]);
        }
      }
    }
    std::fill(xyz.begin(), xyz.end(), kUntouched);
    EXPECT_EQ(impl->GetCloudPoint(depth.data(), w, h, xyz.data(), true), -1);
    EXPECT_EQ(xyz[0], kUntouched);
  }
}

// Calls no rays serve: -1, nothing written, and the flags consumed all the same.
TEST_F(PointCloud, RefusesCallsWithoutRaysOrBuffers) {
  auto unloaded = std::make_unique<ReconstructionImpl>(Device1, StreamDualFrequency);
  auto noFocal = std::make_unique<ReconstructionImpl>(Device1, StreamDualFrequency);
  ASSERT_EQ(zqtest::Load(*noFocal, zqtest::PinholeRecord(0, 520, 320, 240), ResolutionDepthVga),
            0);
  // Public members changed by hand: colour tables built for 320x240 whose recorded size was
  // raised to 640x480, and slots without their rays.
  ParamentsCalib colourRecord = zqtest::TypicalRecord();
  zqtest::SetColourIntrinsics(colourRecord, 900, 905, 950, 530);
  auto raisedTables = std::make_unique<ReconstructionImpl>(Device1, StreamDualFrequency);
  ASSERT_EQ(zqtest::Load(*raisedTables, colourRecord, ResolutionDepthVga), 0);
  raisedTables->currentCalibration.colorIntrinsics.width = 320;
  raisedTables->currentCalibration.colorIntrinsics.height = 240;
  raisedTables->GetRgbdRt(raisedTables->currentCalibration);
  raisedTables->colorTableWidth = 640;
  raisedTables->colorTableHeight = 480;
  auto noSlotRays = std::make_unique<ReconstructionImpl>(Device1, StreamDualFrequency);
  ASSERT_EQ(zqtest::Load(*noSlotRays, zqtest::TypicalRecord(), ResolutionDepthVga), 0);
  ASSERT_EQ(zqtest::Load(*noSlotRays, zqtest::TypicalRecord(), ResolutionDepthQvga), 0);
  for (CalibrationSlot* slot : {&noSlotRays->slotA, &noSlotRays->slotB}) {
    slot->rayX.reset();
    slot->rayY.reset();
  }
  LoadBoth(zqtest::TypicalRecord());
  const std::vector<uint16_t> depth(640 * 480, 1000);
  std::vector<float> xyz(size_t(3) * 640 * 480, kUntouched);
  struct Case {
    const char* what;
    ReconstructionImpl* object;
    const uint16_t* depth;
    int w, h;
    float* xyz;
    bool colourView;
  };
  const Case cases[] = {
      {"no calibration loaded", unloaded.get(), depth.data(), 640, 480, xyz.data(), false},
      {"fx of zero", noFocal.get(), depth.data(), 640, 480, xyz.data(), false},
      {"size without a slot", impl.get(), depth.data(), 100, 100, xyz.data(), false},
      {"width 320, height 480", impl.get(), depth.data(), 320, 480, xyz.data(), false},
      {"colour view, size of no colour table", impl.get(), depth.data(), 640, 480, xyz.data(),
       true},
      {"null depth", impl.get(), nullptr, 640, 480, xyz.data(), false},
      {"null points", impl.get(), depth.data(), 640, 480, nullptr, false},
      {"negative size", impl.get(), depth.data(), -640, -480, xyz.data(), true},
      {"colour table size raised past the tables", raisedTables.get(), depth.data(), 640, 480,
       xyz.data(), true},
      {"slot A's rays reset", noSlotRays.get(), depth.data(), 640, 480, xyz.data(), false},
      {"slot B's rays reset", noSlotRays.get(), depth.data(), 320, 240, xyz.data(), false},
  };
  for (const Case& c : cases) {
    c.object->registeredToColorView = c.colourView;
    c.object->registrationPending = true;
    EXPECT_EQ(c.object->GetCloudPoint(c.depth, c.w, c.h, c.xyz, true), -1) << c.what;
    EXPECT_FALSE(c.object->registeredToColorView) << c.what;
    EXPECT_FALSE(c.object->registrationPending) << c.what;
    EXPECT_EQ(std::count(xyz.begin(), xyz.end(), kUntouched), std::ptrdiff_t(xyz.size()))
        << c.what;
  }
}

TEST(PointCloudFacade, ForwardsToTheImplementation) {
  Reconstruction camera(Device8, StreamDualFrequency);
  const std::vector<uint16_t> depth(320 * 240, 800);
  std::vector<float> xyz(size_t(3) * 320 * 240, kUntouched);
  EXPECT_EQ(camera.GetCloudPoint(depth.data(), 320, 240, xyz.data(), true), -1);
  ASSERT_EQ(zqtest::Load(camera, zqtest::TypicalRecord(), ResolutionDepthQvga), 0);
  EXPECT_EQ(camera.GetCloudPoint(depth.data(), 320, 240, xyz.data(), true), 0);
  const size_t i = size_t(120) * 320 + 160;  // the principal point: straight ahead
  EXPECT_EQ(xyz[3 * i], 0.0f);
  EXPECT_EQ(xyz[3 * i + 1], 0.0f);
  EXPECT_EQ(xyz[3 * i + 2], 800.0f);
}

}  // namespace
