// The hole-filling pixel filter and the in-place 3x3 median.
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "filter_fixtures.h"
#include "zqapi/filter_module.h"

namespace {

using zqapi::FilterModule;

// A 7x7 map with one hole at (3, 3) and the given neighbours set: (dy, dx, value).
struct Neighbour {
  int dy, dx;
  uint16_t value;
};

uint16_t FillCentre(const std::vector<Neighbour>& set, int minInner, int minOuter) {
  std::vector<uint16_t> map(49, 0);
  for (const Neighbour& n : set) map[(3 + n.dy) * 7 + 3 + n.dx] = n.value;
  FilterModule m;
  m.PixelFilter(map.data(), 7, 7, minInner, minOuter);
  return map[3 * 7 + 3];
}

TEST(PixelFilter, ThresholdsAndTheMostFrequentValue) {
  const std::vector<Neighbour> twoInnerFiveOuter = {
      {-1, -1, 900}, {1, 1, 900}, {-2, -2, 900}, {-2, 0, 900}, {2, 2, 900}, {0, 2, 900}, {2, -1, 900}};
  EXPECT_EQ(FillCentre(twoInnerFiveOuter, 3, 8), 0);
  std::vector<Neighbour> threeInner = twoInnerFiveOuter;
  threeInner.push_back({0, -1, 900});
  EXPECT_EQ(FillCentre(threeInner, 3, 8), 900);
  // Enough outer neighbours alone also fill.
  EXPECT_EQ(FillCentre(twoInnerFiveOuter, 3, 5), 900);

  // 1000 met first; ties go to it, a strictly higher count wins.
  std::vector<Neighbour> tie = {{-2, -2, 1000}, {-1, -1, 1000}, {0, -1, 1000},
                                {0, 1, 1200},   {1, 1, 1200},   {2, 2, 1200}};
  EXPECT_EQ(FillCentre(tie, 0, 0), 1000);
  tie.push_back({2, 0, 1200});
  EXPECT_EQ(FillCentre(tie, 0, 0), 1200);

  // minInner 0 fills every hole with a valid pixel within two pixels; others stay 0.
  EXPECT_EQ(FillCentre({{2, -2, 777}}, 0, 100), 777);
  EXPECT_EQ(FillCentre({}, 0, 0), 0);
}

TEST(PixelFilter, CountsComeFromTheInputAlone) {
  FilterModule m;
  // Two adjacent holes in a row of valid pixels; each sees only the input, and the valid
  // pixels are untouched. Near the border, positions outside the image are skipped.
  std::vector<uint16_t> map = {500, 0, 0, 600, 600};
  m.PixelFilter(map.data(), 5, 1, 1, 1);
  EXPECT_EQ(map, (std::vector<uint16_t>{500, 500, 600, 600, 600}));
  // The first hole sees 500 then 600 once each; the second 500 once and 600 twice.

  const int w = 53, h = 31;
  std::vector<uint16_t> input = zqfilters::StepScene(w, h, 30);
  std::mt19937 rng(5);
  for (int i = 0; i < 400; ++i) input[rng() % input.size()] = 0;
  std::vector<uint16_t> first;
  zqfilters::OneThreadThenAll([&] {
    std::vector<uint16_t> out = input;
    m.PixelFilter(out.data(), w, h, 3, 8);
    if (first.empty()) first = out;
    EXPECT_EQ(out, first);
  });
}

// The in-place pass: the window's upper row already holds the filtered row above. On this
// 5x4 map the second interior row comes out all 0, while a median over an untouched copy
// gives 0, 1000, 1000, 0 (cv::medianBlur on its interior).
TEST(medianFilter, InPlacePassDiffersFromAMedianOfACopy) {
  const std::vector<uint16_t> input = {0,    0,    0,    0, 0,     //
                                       1000, 1000, 1000, 0, 0,     //
                                       0,    1000, 0,    1000, 0,  //
                                       1000, 0,    1000, 0, 1000};
  std::vector<uint16_t> map = input;
  FilterModule m;
  m.medianFilter(map.data(), 5, 4);
  const std::vector<uint16_t> expected = {0,    0, 0, 0, 0,     //
                                          1000, 0, 0, 0, 0,     //
                                          0,    0, 0, 0, 0,     //
                                          1000, 0, 1000, 0, 1000};
  EXPECT_EQ(map, expected);

  cv::Mat copy;
  cv::medianBlur(cv::Mat(4, 5, CV_16U, const_cast<uint16_t*>(input.data())), copy, 3);
  EXPECT_EQ(copy.at<uint16_t>(2, 1), 1000);
  EXPECT_EQ(copy.at<uint16_t>(2, 2), 1000);
  EXPECT_NE(copy.at<uint16_t>(2, 2), map[2 * 5 + 2]);
}

// The pass against the window read literally: three columns kept, the new right-hand column
// read from the map as it is being written, the fifth smallest of nine.
TEST(medianFilter, MatchesTheSlidingWindowOnRandomMaps) {
  std::mt19937 rng(11);
  for (int trial = 0; trial < 20; ++trial) {
    const int w = 3 + rng() % 40, h = 3 + rng() % 30;
    std::vector<uint16_t> map(w * h);
    for (uint16_t& v : map) v = static_cast<uint16_t>(rng() % 4 == 0 ? 0 : 1000 + rng() % 50);
    std::vector<uint16_t> expected = map;
    for (int y = 1; y < h - 1; ++y) {
      uint16_t cols[3][3];
      auto read = [&](int slot, int x) {
        for (int r = 0; r < 3; ++r) cols[slot][r] = expected[(y - 1 + r) * w + x];
      };
      read(0, 0);
      read(1, 1);
      for (int x = 1; x < w - 1; ++x) {
        read((x + 1) % 3, x + 1);
        uint16_t nine[9];
        for (int i = 0; i < 9; ++i) nine[i] = cols[i / 3][i % 3];
        std::nth_element(nine, nine + 4, nine + 9);
        expected[y * w + x] = nine[4];
      }
    }
    FilterModule m;
    m.medianFilter(map.data(), w, h);
    EXPECT_EQ(map, expected) << w << "x" << h;
  }
}

TEST(medianFilter, SpikeAndSmallMaps) {
  FilterModule m;
  std::vector<uint16_t> map(6 * 5, 0);
  map[2 * 6 + 3] = 5000;
  for (int x = 0; x < 6; ++x) map[x] = map[4 * 6 + x] = 7;
  std::vector<uint16_t> expected = map;
  expected[2 * 6 + 3] = 0;
  m.medianFilter(map.data(), 6, 5);
  EXPECT_EQ(map, expected);

  std::vector<uint16_t> thin = {1, 9, 1, 9, 1, 9};
  for (auto size : {std::pair<int, int>{2, 3}, {3, 2}, {6, 1}}) {
    m.medianFilter(thin.data(), size.first, size.second);
    EXPECT_EQ(thin, (std::vector<uint16_t>{1, 9, 1, 9, 1, 9}));
  }
}

// Null buffers and sizes below 1 write nothing, for every in-place routine.
TEST(FilterRoutines, NullBuffersAndEmptySizesWriteNothing) {
  FilterModule m;
  std::vector<uint16_t> map(16, 1234);
  map[5] = 0;
  const std::vector<uint16_t> before = map;
  for (auto size : {std::pair<int, int>{0, 4}, {4, 0}, {-4, 4}, {4, -4}}) {
    m.PixelFilter(map.data(), size.first, size.second, 0, 0);
    m.medianFilter(map.data(), size.first, size.second);
    m.BilateralFiter(map.data(), size.first, size.second);
    m.Bilateral_Filter(map.data(), 1, 1.0, 30.0, size.first, size.second);
  }
  m.PixelFilter(nullptr, 4, 4, 0, 0);
  m.medianFilter(nullptr, 4, 4);
  m.BilateralFiter(nullptr, 16, 16);
  EXPECT_EQ(map, before);
}

}  // namespace
