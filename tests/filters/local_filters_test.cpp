// The gradient, Okada and speckle filters: worked examples and equality with OpenCV's own
// filters where they compute the same thing.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "filters/filter_fixture.h"
#include "zqapi/filter_module.h"

namespace {

using zqapi::FilterModule;
using zqtest::DepthMap;

// ---- gradient ----------------------------------------------------------------------------

DepthMap Sobel(const DepthMap& m, uint16_t threshold) {
  return zqtest::Filter(&FilterModule::SobelFilter, m,
                        [&](FilterModule& f) { f.sobelThreshold = threshold; });
}

// The response to the combined kernel with a constant 0 border, by OpenCV.
DepthMap SobelByOpenCV(DepthMap m, uint16_t threshold) {
  cv::Mat map(m.h, m.w, CV_16UC1, m.data());
  const cv::Mat kernel = (cv::Mat_<float>(3, 3) << 2, 2, 0, 2, 0, -2, 0, -2, -2);
  cv::Mat g;
  cv::filter2D(map, g, CV_32F, kernel, cv::Point(-1, -1), 0, cv::BORDER_CONSTANT);
  map.setTo(0, cv::abs(g) > static_cast<float>(threshold));
  return m;
}

TEST(SobelFilter, UniformMapLosesItsFrameButTwoCorners) {
  const DepthMap out = Sobel(DepthMap(7, 5, 100), 300);  // |G| = 4v = 400 on the frame
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 7; ++x) {
      const bool frame = y == 0 || y == 4 || x == 0 || x == 6;
      const bool keptCorner = (y == 0 && x == 6) || (y == 4 && x == 0);  // G = 0 there
      EXPECT_EQ(out.at(y, x), frame && !keptCorner ? 0 : 100) << y << "," << x;
    }
  }
  // 4v = 300 is not above 300: the frame stays, except the corners of 6v.
  const DepthMap edge = Sobel(DepthMap(7, 5, 75), 300);
  EXPECT_EQ(edge.at(0, 3), 75);
  EXPECT_EQ(edge.at(0, 0), 0);
  EXPECT_EQ(edge.at(4, 6), 0);
}

TEST(SobelFilter, RemovesOnlyThePixelsNextToAnInvalidRegion) {
  DepthMap m(9, 9, 1000);
  for (int y = 0; y < 9; ++y)
    for (int x = 5; x < 9; ++x) m.at(y, x) = 0;
  const DepthMap out = Sobel(m, 300);
  EXPECT_EQ(out.at(4, 4), 0);     // next to the boundary: |G| = 4000
  EXPECT_EQ(out.at(4, 3), 1000);  // one step further in
}

TEST(SobelFilter, EqualsOpenCVsFilterWithTheCombinedKernel) {
  for (const auto& [w, h, seed] : {std::tuple{640, 480, 1u}, std::tuple{1, 9, 2u},
                                   std::tuple{9, 1, 3u}, std::tuple{2, 2, 4u}}) {
    for (uint16_t t : {20, 300, 500}) {
      const DepthMap in = zqtest::RandomScene(w, h, seed, 40);
      EXPECT_EQ(Sobel(in, t), SobelByOpenCV(in, t)) << w << "x" << h << " T " << t;
    }
    const DepthMap noise = zqtest::RandomNoise(w, h, seed);
    EXPECT_EQ(Sobel(noise, 300), SobelByOpenCV(noise, 300));
  }
}

// ---- Okada ----------------------------------------------------------------------------------

DepthMap Okada(const DepthMap& m) {
  return zqtest::Filter(&FilterModule::OkadaFilter, m, [](FilterModule&) {});
}

TEST(OkadaFilter, OneRowCases) {
  struct Case {
    DepthMap in, out;
  };
  const Case cases[] = {
      {{{100, 200, 100}}, {{100, 100, 100}}},
      {{{100, 50, 120}}, {{100, 110, 120}}},
      {{{100, 100, 200}}, {{100, 100, 200}}},  // a plateau is no extremum
      {{{0, 500, 100}}, {{0, 500, 100}}},      // an invalid neighbour
      // Every test reads the values before the pass: both peaks take 100, the dip 300.
      {{{100, 300, 100, 300, 100}}, {{100, 100, 300, 100, 100}}},
      // Differences beyond 32767 wrap in 16 bits. Between 100 and 100, 40000 is an extremum
      // either way and takes (2c - q - d) / 2 = 65636, which is 100 in 16 bits.
      {{{100, 40000, 100}}, {{100, 100, 100}}},
      // Between 100 and 40100 it is no extremum, but the wrapped step 100 -> 40000 reads as a
      // fall: it is taken as a dip and becomes 52868 (the mean 20100 plus 32768).
      {{{100, 40000, 40100}}, {{100, 52868, 40100}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Okada(c.in).v, c.out.v);
}

TEST(OkadaFilter, ColumnsAfterRowsAndSingleLines) {
  // w = 1: only the column pass.
  const DepthMap column = {{100}, {200}, {100}};
  EXPECT_EQ(Okada(column).v, std::vector<uint16_t>({100, 100, 100}));
  // The column pass sees the result of the row pass: after it the middle row is 500
  // throughout and every column a spike, flattened to 100 (on the input, the middle column
  // 300, 100, 300 would have become 300).
  const DepthMap m = {{100, 300, 100}, {500, 100, 500}, {100, 300, 100}};
  EXPECT_EQ(Okada(m), DepthMap(3, 3, 100));
  // The four corners never change.
  const DepthMap noise = zqtest::RandomNoise(6, 5, 7u, 30000, 0);
  const DepthMap out = Okada(noise);
  for (const auto& [y, x] : {std::pair{0, 0}, std::pair{0, 5}, std::pair{4, 0}, std::pair{4, 5}})
    EXPECT_EQ(out.at(y, x), noise.at(y, x));
}

// ---- speckle --------------------------------------------------------------------------------

DepthMap Speckle(const DepthMap& m, uint16_t maxDiff, uint16_t maxSize) {
  return zqtest::Filter(&FilterModule::SpeckleFilter, m, [&](FilterModule& f) {
    f.speckleMaxDiff = maxDiff;
    f.speckleMaxSize = maxSize;
  });
}

DepthMap WithRect(int w, int h, int y0, int x0, int rh, int rw, uint16_t value) {
  DepthMap m(w, h);
  for (int y = y0; y < y0 + rh; ++y)
    for (int x = x0; x < x0 + rw; ++x) m.at(y, x) = value;
  return m;
}

TEST(SpeckleFilter, RemovesExactlyTheSmallRegions) {
  // A single pixel; a 10x10 block (100 pixels) goes, a 10x11 block stays.
  EXPECT_EQ(Speckle(WithRect(5, 5, 2, 2, 1, 1, 900), 40, 100), DepthMap(5, 5));
  EXPECT_EQ(Speckle(WithRect(20, 20, 3, 4, 10, 10, 900), 40, 100), DepthMap(20, 20));
  const DepthMap big = WithRect(20, 20, 3, 4, 10, 11, 900);
  EXPECT_EQ(Speckle(big, 40, 100), big);

  // A ramp of steps of 30: one region with D = 40 however far its ends differ; with D = 24
  // every pixel is a region of one.
  DepthMap ramp(130, 3);
  for (int x = 0; x < 120; ++x) ramp.at(1, x) = static_cast<uint16_t>(500 + 30 * x);
  EXPECT_EQ(Speckle(ramp, 40, 100), ramp);
  EXPECT_EQ(Speckle(ramp, 24, 100), DepthMap(130, 3));

  // Diagonal neighbours are separate regions.
  DepthMap diagonal(4, 4);
  for (int i = 0; i < 4; ++i) diagonal.at(i, i) = 700;
  EXPECT_EQ(Speckle(diagonal, 40, 1), DepthMap(4, 4));

  EXPECT_EQ(Speckle(DepthMap(8, 8), 40, 100), DepthMap(8, 8));
}

TEST(SpeckleFilter, ARegionAsLargeAsTheImageNeedsNoCallStack) {
  // A serpentine of one region winding through 2000x2000 pixels: any recursion would run four
  // million calls deep.
  DepthMap m(2000, 2000);
  for (int y = 0; y < 2000; ++y)
    for (int x = 0; x < 2000; ++x)
      m.at(y, x) = (y % 2 == 0 || x == (y % 4 == 1 ? 1999 : 0)) ? 1000 : 0;
  EXPECT_EQ(Speckle(m, 40, 200), m);
  DepthMap one(2000, 2000, 1000);
  one.at(1000, 1000) = 5000;
  const DepthMap out = Speckle(one, 40, 200);
  EXPECT_EQ(out.at(1000, 1000), 0);
  EXPECT_EQ(out.RemovedIn(one), 0u);  // the rest stays whole
}

TEST(SpeckleFilter, EqualsOpenCVsSpeckleFilterOnRandomMaps) {
  for (const auto& [w, h, seed] : {std::tuple{640, 480, 1u}, std::tuple{37, 23, 2u},
                                   std::tuple{1, 50, 3u}, std::tuple{50, 1, 4u}}) {
    for (const auto& [diff, size] : {std::pair{40, 100}, std::pair{24, 40}, std::pair{200, 200}}) {
      // Depths below 32768, so that the map reads the same as signed 16-bit values.
      DepthMap in = zqtest::RandomScene(w, h, seed, 30, 120, 32767);
      DepthMap expected = in;
      cv::Mat view(h, w, CV_16SC1, expected.data());
      cv::filterSpeckles(view, 0, size, diff);
      EXPECT_EQ(Speckle(in, diff, size), expected) << w << "x" << h << " D " << diff;
    }
  }
}

TEST(LocalFilters, NullMapsAndEmptySizesChangeNothing) {
  FilterModule f;
  DepthMap m = zqtest::RandomNoise(8, 8, 1u);
  const DepthMap before = m;
  for (auto filter : {&FilterModule::SobelFilter, &FilterModule::OkadaFilter,
                      &FilterModule::SpeckleFilter, &FilterModule::EdgeFilterMad,
                      &FilterModule::EdgeFilter, &FilterModule::EdgeFilter_neon}) {
    (f.*filter)(nullptr, 8, 8);
    (f.*filter)(m.data(), 0, 8);
    (f.*filter)(m.data(), -8, -8);
    EXPECT_EQ(m, before);
  }
}

// 16384 x 8192 is one pixel more than a raw frame of 16 samples a pixel may have, a bound
// that has nothing to do with a depth map: a spike near the end of such a map still goes.
TEST(LocalFilters, MapsPastTheRawFrameBoundAreFiltered) {
  FilterModule f;
  DepthMap m(16384, 8192, 1000);
  const int y = m.h - 3, x = m.w - 3;
  for (auto filter : {&FilterModule::OkadaFilter, &FilterModule::medianFilter}) {
    m.at(y, x) = 5000;
    (f.*filter)(m.data(), m.w, m.h);
    EXPECT_EQ(m.at(y, x), 1000);
    EXPECT_EQ(m.at(y - 1, x - 1), 1000);
  }
}

}  // namespace
