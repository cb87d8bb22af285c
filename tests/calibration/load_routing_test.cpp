// Which record fields reach which derived table: the two distance tables of a lookup-table
// camera, the fixed-pattern tables, the ray and remap tables of a record whose intrinsics are
// fitted to the size, and releasing the 320x240 slot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "support/calibration_record.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {
namespace {

// ---- lookup-table distance tables -------------------------------------------------------------

// Each table has knots, a wiggling list, an offset and a divisor of its own, so that a field
// routed to the wrong table changes its values by far more than the rounding of one step.
struct TableSource {
  std::vector<float> x, y;  // knots
  float offset, divisor;
  float wigglingSlope;  // wiggling entry k holds slope * k
};

// lin(d) + trunc(W(s)), s = (d - offset) / divisor - lin(d), W(s) = slope * s * 0.02 (the
// wiggling list is linear, so its interpolation is too); knots between the first and last.
double Expected(const TableSource& t, int d) {
  size_t i = 0;
  while (i + 2 < t.x.size() && d > t.x[i + 1]) ++i;
  const double lin = t.y[i] + (t.y[i + 1] - t.y[i]) * (d - t.x[i]) / (t.x[i + 1] - t.x[i]);
  const double s = (d - t.offset) / t.divisor - lin;
  return lin + std::trunc(t.wigglingSlope * s * 0.02);
}

TEST(LoadRouting, LookupTableDistanceTablesTakeTheirOwnFields) {
  const TableSource first{{500, 1500, 2500, 3500}, {10, 20, 30, 40}, 100.0f, 2.0f, 1.0f};
  const TableSource second{{1000, 3000, 5000}, {-100, -50, 0}, -300.0f, 0.5f, 2.0f};
  ParamentsCalib record = zqtest::TypicalRecord();
  for (size_t i = 0; i < first.x.size(); ++i) {
    record.add_fitting80offset(first.x[i]);
    record.add_fitting100offset(first.y[i]);
  }
  for (size_t i = 0; i < second.x.size(); ++i) {
    record.add_fitting80(second.x[i]);
    record.add_fitting100(second.y[i]);
  }
  for (int k = 0; k < 1024; ++k) {
    record.add_wigglingerror80(first.wigglingSlope * k);
    record.add_wigglingerror100(second.wigglingSlope * k);
  }
  // Merge bounds 0 (defaults kept), divisor and offset of the first table, then the second's.
  for (float v : {0.0f, 0.0f, first.divisor, first.offset, second.divisor, second.offset})
    record.add_otheroffset5(v);

  ReconstructionImpl impl(Device5, StreamDualFrequency);
  ASSERT_EQ(zqtest::Load(impl, record, ResolutionDepthVga), 0);
  const CalibrationParamTemp& p80 = impl.slotA.param80;
  const CalibrationParamTemp& p100 = impl.slotA.param100;
  EXPECT_EQ(p80.globalOffset, first.offset);
  EXPECT_EQ(p80.distanceDivisor, first.divisor);
  EXPECT_EQ(p100.globalOffset, second.offset);
  EXPECT_EQ(p100.distanceDivisor, second.divisor);

  for (int d : {600, 1000, 1499, 2000, 3400}) {
    SCOPED_TRACE(d);
    EXPECT_NEAR(p80.correctionTable[d], Expected(first, d), 1.0);
  }
  for (int d : {1100, 2000, 3500, 4900}) {
    SCOPED_TRACE(d);
    EXPECT_NEAR(p100.correctionTable[d], Expected(second, d), 1.0);
  }
  // Each table covers its own knots (50 mm beyond the ends) and nothing else.
  EXPECT_EQ(p80.correctionTable[4000], 0.0f);
  EXPECT_NE(p100.correctionTable[4000], 0.0f);
  EXPECT_NE(p80.correctionTable[460], 0.0f);
  EXPECT_EQ(p100.correctionTable[900], 0.0f);
  // The current records are the slot's.
  EXPECT_EQ(impl.currentParam100.correctionTable[2000], p100.correctionTable[2000]);
}

// ---- fixed-pattern, ray and remap tables of a record fitted to the size -----------------------

// A fixed-pattern surface that is the constant 100 * k0 over every column (one segment).
void AddConstantSurface(ParamentsCalib& record, bool second, float k0) {
  for (int i = 0; i < 28; ++i) {
    const float v = i == 0 ? k0 : (i == 6 ? 10000.0f : 0.0f);
    if (second) {
      record.add_fitting100(v);
    } else {
      record.add_fitting80(v);
    }
  }
}

bool SameMat(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() &&
         (a.empty() || cv::countNonZero(a.reshape(1) != b.reshape(1)) == 0);
}

TEST(LoadRouting, FittedIntrinsicsAndFixedPatternTables) {
  // Twice the typical lens: InitParam halves each value into its bounds at 640x480.
  ParamentsCalib doubled = zqtest::PinholeRecord(1040.0f, 1040.0f, 640.0f, 480.0f);
  zqtest::SetDistortion(doubled, -0.1f, 0.02f, 0.001f, -0.001f, 0.0f);
  ParamentsCalib typical = zqtest::TypicalRecord();
  zqtest::SetDistortion(typical, -0.1f, 0.02f, 0.001f, -0.001f, 0.0f);
  for (ParamentsCalib* r : {&doubled, &typical}) {
    AddConstantSurface(*r, false, 1.0f);
    AddConstantSurface(*r, true, 2.0f);
  }
  ReconstructionImpl fitted(Device1, StreamDualFrequency), reference(Device1, StreamDualFrequency);
  ASSERT_EQ(zqtest::Load(fitted, doubled, ResolutionDepthVga), 0);
  ASSERT_EQ(zqtest::Load(reference, typical, ResolutionDepthVga), 0);
  EXPECT_EQ(fitted.calibrationA.depthIntrinsics.fx, 520.0f);
  EXPECT_EQ(fitted.calibrationA.depthIntrinsics.cy, 240.0f);

  const size_t n = 640 * 480;
  const CalibrationSlot& a = fitted.slotA;
  const CalibrationSlot& b = reference.slotA;
  EXPECT_EQ(std::vector<float>(a.rayX.get(), a.rayX.get() + n),
            std::vector<float>(b.rayX.get(), b.rayX.get() + n));
  EXPECT_EQ(std::vector<float>(a.rayY.get(), a.rayY.get() + n),
            std::vector<float>(b.rayY.get(), b.rayY.get() + n));
  EXPECT_EQ(std::vector<float>(a.rayScale.get(), a.rayScale.get() + n),
            std::vector<float>(b.rayScale.get(), b.rayScale.get() + n));
  EXPECT_TRUE(SameMat(fitted.undistortMapX, reference.undistortMapX));
  EXPECT_TRUE(SameMat(fitted.undistortMapY, reference.undistortMapY));
  EXPECT_FALSE(fitted.undistortMapX.empty());

  // fitting80 feeds the first frequency's tables, fitting100 the second's.
  for (size_t i : {size_t(0), n / 2 + 320, n - 1}) {
    EXPECT_EQ(a.fppn80[i], 100.0f);
    EXPECT_EQ(a.fppnShort80[i], 100);
    EXPECT_EQ(a.fppn100[i], 200.0f);
    EXPECT_EQ(a.fppnShort100[i], 200);
  }
}

// ---- releasing slot B -------------------------------------------------------------------------

TEST(LoadRouting, ReleasingABuiltQvgaSlot) {
  ReconstructionImpl impl(Device1, StreamDualFrequency);
  ParamentsCalib qvga = zqtest::PinholeRecord(260.0f, 260.0f, 160.0f, 120.0f);
  qvga.set_depthoffset(7);
  ASSERT_EQ(zqtest::Load(impl, zqtest::TypicalRecord(), ResolutionDepthVga), 0);
  ASSERT_EQ(zqtest::Load(impl, qvga, ResolutionDepthQvga), 0);
  ASSERT_TRUE(impl.PrepareFrame(320, 240));

  EXPECT_EQ(impl.Release(ResolutionDepthQvga), 0);
  EXPECT_FALSE(impl.slotB.valid);
  EXPECT_EQ(impl.slotB.rayX, nullptr);
  EXPECT_EQ(impl.slotB.fppnShort100, nullptr);
  EXPECT_EQ(impl.slotB.rayScale, nullptr);
  EXPECT_EQ(impl.slotB.param80.frequency, 0);
  EXPECT_EQ(impl.width, 0);
  EXPECT_EQ(impl.height, 0);
  EXPECT_EQ(impl.calibrationB.depthOffset, 7);  // the calibration stays
  EXPECT_TRUE(impl.slotA.valid);                // the other slot is untouched

  // 320x240 is no longer served; 640x480 still is.
  EXPECT_FALSE(impl.PrepareFrame(320, 240));
  std::vector<uint16_t> raw(size_t(16) * 320 * 240, 500), depth(320 * 240, 0xBEEF);
  EXPECT_EQ(impl.GetDepth(raw.data(), 320, 240, depth.data()), -1);
  EXPECT_EQ(depth, std::vector<uint16_t>(320 * 240, 0xBEEF));
  EXPECT_TRUE(impl.PrepareFrame(640, 480));
  // A second release finds the slot empty and changes nothing.
  EXPECT_EQ(impl.Release(ResolutionDepthQvga), 0);
  EXPECT_EQ(impl.width, 640);
}

}  // namespace
}  // namespace zqapi
