// The temporal filter: its mean over the history, the motion rule, the two histories and how a
// history grows, shrinks and restarts.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "filters/filter_fixture.h"
#include "zqapi/filter_module.h"

namespace {

using zqapi::FilterModule;
using zqtest::DepthMap;

DepthMap Extra(FilterModule& f, DepthMap m) {
  f.ExtraFilter(m.data(), m.w, m.h);
  return m;
}

TEST(TemporalFilter, MeanOverTheHistoryUnlessThePixelMoved) {
  FilterModule f;
  const DepthMap first(4, 3, 1000);
  EXPECT_EQ(Extra(f, first), first);  // the mean of one frame is the frame
  for (int i = 0; i < 3; ++i) Extra(f, first);
  // Four maps of 1000 held. 1100: mean 1020, moved by 80 -> keeps 1100.
  DepthMap moved = first;
  moved.at(1, 1) = 1100;
  EXPECT_EQ(Extra(f, moved).at(1, 1), 1100);
  // Now 1000, 1000, 1000, 1100 held (the oldest dropped). 1040: mean 1028, moved by 12 -> 1028.
  DepthMap near = first;
  near.at(1, 1) = 1040;
  const DepthMap out = Extra(f, near);
  EXPECT_EQ(out.at(1, 1), 1028);
  EXPECT_EQ(out.at(0, 0), 1000);
  EXPECT_EQ(f.temporalHistory.size(), 5u);
}

TEST(TemporalFilter, WorkedExampleOfFiveFrames) {
  FilterModule f;
  const DepthMap base(2, 2, 1000);
  for (int i = 0; i < 4; ++i) Extra(f, base);
  DepthMap m = base;
  m.at(0, 0) = 1040;  // mean 1008, moved by 32
  EXPECT_EQ(Extra(f, m).at(0, 0), 1008);
}

TEST(TemporalFilter, HistoryLengthFollowsTheFrameCount) {
  FilterModule f;
  f.temporalFrames = 1;
  const DepthMap a(3, 3, 500), b(3, 3, 520);
  EXPECT_EQ(Extra(f, a), a);
  EXPECT_EQ(Extra(f, b), b);  // one frame: always the current one
  EXPECT_EQ(f.temporalHistory.size(), 1u);

  // After ten calls with 10, lowering the count keeps the length: one in, one out per call.
  f.temporalFrames = 10;
  for (int i = 0; i < 10; ++i) Extra(f, a);
  f.temporalFrames = 3;
  Extra(f, a);
  EXPECT_EQ(f.temporalHistory.size(), 10u);

  // 0, set directly, acts as 1.
  FilterModule zero;
  zero.temporalFrames = 0;
  EXPECT_EQ(Extra(zero, a), a);
  EXPECT_EQ(Extra(zero, b), b);
  EXPECT_EQ(zero.temporalHistory.size(), 1u);
}

TEST(TemporalFilter, SizesKeepSeparateOrRestartedHistories) {
  FilterModule f;
  const DepthMap vga(640, 480, 2000), qvga(320, 240, 900), other(160, 120, 3000);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Extra(f, vga), vga);
    EXPECT_EQ(Extra(f, qvga), qvga);
  }
  EXPECT_EQ(f.temporalHistory.size(), 3u);
  EXPECT_EQ(f.temporalHistoryQvga.size(), 3u);
  // 160x120 shares the history of 640x480: it starts that history afresh instead of failing.
  EXPECT_EQ(Extra(f, other), other);
  EXPECT_EQ(f.temporalHistory.size(), 1u);
  EXPECT_EQ(Extra(f, vga), vga);
  EXPECT_EQ(f.temporalHistory.size(), 1u);
  EXPECT_EQ(f.temporalHistoryQvga.size(), 3u);
}

TEST(TemporalFilter, EmptyAndNullMaps) {
  FilterModule f;
  DepthMap m(4, 4, 100);
  f.ExtraFilter(m.data(), 0, 4);
  f.ExtraFilter(m.data(), -4, -4);
  EXPECT_TRUE(f.temporalHistory.empty());
  EXPECT_THROW(f.ExtraFilter(nullptr, 4, 4), cv::Exception);
  EXPECT_TRUE(f.temporalHistory.empty());
  f.Extra2Filter(m.data(), 4, 4);
  EXPECT_EQ(m, DepthMap(4, 4, 100));
}

// The mean equals OpenCV's own accumulation out += frame * weight, bit for bit, over frames
// whose products round.
TEST(TemporalFilter, MeanEqualsOpenCVsAccumulation) {
  for (int n = 1; n <= 10; ++n) {
    std::vector<cv::Mat> frames;
    for (int i = 0; i < n; ++i) {
      const DepthMap d = zqtest::RandomNoise(33, 7, 100u + i, 65536, 100);
      cv::Mat f;
      cv::Mat(d.h, d.w, CV_16UC1, const_cast<uint16_t*>(d.v.data())).convertTo(f, CV_32F);
      frames.push_back(f);
    }
    std::vector<float> weights(n, static_cast<float>(1.0 / n));
    float total = 0;
    for (float w : weights) total += w;
    for (float& w : weights) w = static_cast<float>(w * (1.0 / total));
    cv::Mat expected = cv::Mat::zeros(7, 33, CV_32F);
    for (int i = 0; i < n; ++i) {
      cv::Mat tmp;
      frames[i].convertTo(tmp, CV_32F);
      expected += tmp * static_cast<double>(weights[i]);
    }
    cv::Mat mean;
    zqapi::weightedTemporalSmoothing(frames, mean);
    ASSERT_EQ(mean.type(), CV_32F);
    EXPECT_EQ(cv::countNonZero(mean != expected), 0) << n << " frames";
  }
  cv::Mat untouched(2, 2, CV_8U, cv::Scalar(7));
  zqapi::weightedTemporalSmoothing({}, untouched);
  EXPECT_EQ(untouched.at<uint8_t>(1, 1), 7);
  EXPECT_THROW(zqapi::weightedTemporalSmoothing({cv::Mat::zeros(2, 2, CV_32F),
                                                 cv::Mat::zeros(3, 2, CV_32F)},
                                                untouched),
               cv::Exception);
}

}  // namespace
