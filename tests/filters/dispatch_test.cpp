// DepthFilter's choice of filter by type, its OpenCV smoothing passes, and IRFilter.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "filters/filter_fixture.h"
#include "support/enum_values.h"
#include "zqapi/filter_module.h"
#include "zqapi/reconstruction.h"
#include "zqapi/reconstruction_impl.h"

namespace {

using namespace zqapi;
using zqtest::DepthMap;

DepthMap Filtered(Reconstruction& camera, DepthMap m, FilterType type) {
  camera.DepthFilter(m.data(), type, m.w, m.h);
  return m;
}

void Set(Reconstruction& camera, FilterType type, std::vector<float> values) {
  camera.SetFilterValue(type, values.data(), static_cast<int>(values.size()));
}

cv::Mat View(DepthMap& m) { return cv::Mat(m.h, m.w, CV_16UC1, m.data()); }

TEST(DepthFilter, MedianAndGaussianPassesAreOpenCVs) {
  Reconstruction camera(Device4, StreamDualFrequency);
  const DepthMap in = zqtest::RandomScene(64, 48, 3u, 40, 80);
  for (int kernel : {3, 5}) {
    for (int passes : {0, 1, 3}) {
      Set(camera, FilterMedian, {float(kernel), float(passes)});
      Set(camera, FilterGauss, {float(kernel), float(passes)});
      DepthMap median = in, gauss = in;
      for (int i = 0; i < passes; ++i) {
        cv::Mat out;
        cv::medianBlur(View(median), out, kernel);
        out.copyTo(View(median));
        cv::GaussianBlur(View(gauss), out, cv::Size(kernel, kernel), 0, 0, cv::BORDER_DEFAULT);
        out.copyTo(View(gauss));
      }
      EXPECT_EQ(Filtered(camera, in, FilterMedian), median) << kernel << " x " << passes;
      EXPECT_EQ(Filtered(camera, in, FilterGauss), gauss) << kernel << " x " << passes;
    }
  }
  // Two passes equal two calls of one pass each.
  Set(camera, FilterMedian, {3, 2});
  const DepthMap twice = Filtered(camera, in, FilterMedian);
  Set(camera, FilterMedian, {3, 1});
  EXPECT_EQ(Filtered(camera, Filtered(camera, in, FilterMedian), FilterMedian), twice);
  // The work image kept between calls follows the size of the map.
  for (const DepthMap& map : {zqtest::RandomScene(33, 21, 4u, 40, 80), in}) {
    DepthMap expected = map, filtered = Filtered(camera, map, FilterMedian);
    cv::Mat out;
    cv::medianBlur(View(expected), out, 3);
    out.copyTo(View(expected));
    EXPECT_EQ(filtered, expected) << map.w << "x" << map.h;
  }
  // A null map raises OpenCV's check before anything is written; no pass reads nothing.
  EXPECT_THROW(camera.DepthFilter(nullptr, FilterMedian, 64, 48), cv::Exception);
  Set(camera, FilterGauss, {3, 0});
  camera.DepthFilter(nullptr, FilterGauss, 64, 48);
}

TEST(DepthFilter, EachTypeRunsItsFilterAndOthersNothing) {
  Reconstruction camera(Device4, StreamDualFrequency);
  const DepthMap in = zqtest::RandomScene(64, 48, 5u, 60, 100);
  for (FilterType type : {FilterAmplitude, FilterReserved, FilterExtra2,
                          static_cast<FilterType>(3), static_cast<FilterType>(FilterEdge | FilterSobel)})
    EXPECT_EQ(Filtered(camera, in, type), in) << type;
  struct Case {
    FilterType type;
    void (FilterModule::*filter)(unsigned short*, int, int);
  };
  for (const Case& c : {Case{FilterEdge, &FilterModule::EdgeFilter_neon},
                        Case{FilterEdgeMad, &FilterModule::EdgeFilterMad},
                        Case{FilterSobel, &FilterModule::SobelFilter},
                        Case{FilterSpeckle, &FilterModule::SpeckleFilter},
                        Case{FilterOkada, &FilterModule::OkadaFilter},
                        Case{FilterExtra, &FilterModule::ExtraFilter}}) {
    FilterModule direct;
    DepthMap expected = in;
    (direct.*c.filter)(expected.data(), expected.w, expected.h);
    EXPECT_EQ(Filtered(camera, in, c.type), expected) << c.type;
    // (The temporal filter's first frame is its own mean.)
    if (c.type != FilterExtra) {
      EXPECT_NE(expected, in) << c.type << " changes nothing here";
    }
  }
  // Settings reach the filters: a higher edge threshold removes fewer pixels.
  Set(camera, FilterEdge, {200});
  Reconstruction defaults(Device4, StreamDualFrequency);
  EXPECT_LT(in.RemovedIn(Filtered(camera, in, FilterEdge)),
            in.RemovedIn(Filtered(defaults, in, FilterEdge)));
}

// A type outside the enumeration names no filter, directly or through the facade.
TEST(DepthFilter, TypesOutsideTheEnumerationRunNothing) {
  Reconstruction camera(Device4, StreamDualFrequency);
  ReconstructionImpl impl(Device4, StreamDualFrequency);
  const DepthMap in = zqtest::RandomScene(64, 48, 5u, 60, 100);
  for (int type : zqtest::OutsideOf(0x800)) {
    DepthMap viaFacade = in, direct = in;
    camera.DepthFilter(viaFacade.data(), static_cast<FilterType>(type), in.w, in.h);
    impl.DepthFilter(direct.data(), static_cast<FilterType>(type), in.w, in.h);
    EXPECT_EQ(viaFacade, in) << type;
    EXPECT_EQ(direct, in) << type;
  }
  EXPECT_TRUE(impl.filterModule->temporalHistory.empty());
}

DepthMap IrFiltered(Reconstruction& camera, DepthMap depth, DepthMap ir, int threshold) {
  camera.IRFilter(depth.data(), ir.data(), depth.w, depth.h, threshold);
  return depth;
}

TEST(IRFilter, ThresholdSpotsAndSpeckles) {
  Reconstruction camera(Device4, StreamDualFrequency);
  const DepthMap depth(40, 30, 1500);
  const DepthMap flatIr(40, 30, 600);
  EXPECT_EQ(IrFiltered(camera, depth, flatIr, 0), DepthMap(40, 30, 0));
  EXPECT_EQ(IrFiltered(camera, depth, flatIr, -5), DepthMap(40, 30, 0));
  EXPECT_EQ(IrFiltered(camera, depth, flatIr, 65536), depth);
  EXPECT_EQ(IrFiltered(camera, depth, flatIr, 601), depth);  // uniform IR: no spot

  // One pixel of 1530 (8-bit 255) on a dark image: the 9x9 square around it goes, clipped at
  // the border.
  for (const auto& [y, x] : {std::pair{15, 20}, std::pair{1, 2}}) {
    DepthMap ir(40, 30, 0);
    ir.at(y, x) = 1530;
    const DepthMap out = IrFiltered(camera, depth, ir, 65536);
    for (int r = 0; r < 30; ++r)
      for (int c = 0; c < 40; ++c)
        EXPECT_EQ(out.at(r, c), std::abs(r - y) <= 4 && std::abs(c - x) <= 4 ? 0 : 1500)
            << r << "," << c;
  }

  // Fragments left by the threshold go with the speckle filter. A faint cross (8-bit 117 on
  // 100, below the spot test's margin of 20) above the threshold cuts off a 5x5 corner.
  DepthMap ir(40, 30, 600);
  for (int i = 0; i < 40; ++i) ir.at(5, i) = 700;
  for (int i = 0; i < 30; ++i) ir.at(i, 5) = 700;
  Set(camera, FilterSpeckle, {40, 40});
  const DepthMap out = IrFiltered(camera, depth, ir, 650);
  EXPECT_EQ(out.at(2, 2), 0);  // the 25-pixel corner
  EXPECT_EQ(out.at(5, 20), 0);  // the cut itself
  EXPECT_EQ(out.at(2, 20), 1500);
  EXPECT_EQ(out.at(20, 2), 1500);
  EXPECT_EQ(out.at(20, 20), 1500);
}

TEST(IRFilter, RefusesNullAndEmptyImagesBeforeWriting) {
  Reconstruction camera(Device4, StreamDualFrequency);
  DepthMap depth(8, 8, 700), ir(8, 8, 0);
  EXPECT_THROW(camera.IRFilter(depth.data(), nullptr, 8, 8, 0), cv::Exception);
  EXPECT_THROW(camera.IRFilter(nullptr, ir.data(), 8, 8, 0), cv::Exception);
  EXPECT_THROW(camera.IRFilter(depth.data(), ir.data(), 0, 8, 0), cv::Exception);
  EXPECT_THROW(camera.IRFilter(depth.data(), ir.data(), -8, -8, 0), cv::Exception);
  EXPECT_EQ(depth, DepthMap(8, 8, 700));
}

}  // namespace
