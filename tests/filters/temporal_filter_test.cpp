// The temporal filter: its mean over the history, the motion rule, the two histories and how a
// history grows, shrinks and restarts.
#include <algorithm>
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

// The history is public: a frame a caller put there takes part in the mean as its float
// conversion, whatever its depth; one that no mean can take (several channels, no pixels,
// another size) starts the history afresh. Three float frames of 200 and the odd one first
// are held; the map brings 240.
TEST(TemporalFilter, FramesACallerPutInTheHistory) {
  const int w = 9, h = 3;
  struct Case {
    const char* name;
    cv::Mat odd;
    size_t frames;    // temporalFrames
    uint16_t result;  // at every pixel
    size_t held;      // frames held after the call
  };
  const Case cases[] = {
      {"16-bit", cv::Mat(h, w, CV_16UC1, cv::Scalar(200)), 5, 208, 5},
      {"8-bit", cv::Mat(h, w, CV_8UC1, cv::Scalar(200)), 5, 208, 5},
      {"double", cv::Mat(h, w, CV_64FC1, cv::Scalar(200.4)), 5, 208, 5},
      // The odd frame leaves with this call; its smaller storage carries nothing new.
      {"8-bit, leaving", cv::Mat(h, w, CV_8UC1, cv::Scalar(0)), 4, 210, 4},
      {"three channels", cv::Mat(h, w, CV_32FC3, cv::Scalar::all(200)), 5, 240, 1},
      {"no pixels", cv::Mat(), 5, 240, 1},
      {"another size", cv::Mat(h, w + 1, CV_32FC1, cv::Scalar(200)), 5, 240, 1},
  };
  for (const Case& c : cases) {
    FilterModule f;
    f.temporalFrames = static_cast<uint8_t>(c.frames);
    f.temporalHistory = {c.odd.clone()};
    for (int i = 0; i < 3; ++i) f.temporalHistory.push_back(cv::Mat(h, w, CV_32FC1, cv::Scalar(200)));
    EXPECT_EQ(Extra(f, DepthMap(w, h, 240)), DepthMap(w, h, c.result)) << c.name;
    EXPECT_EQ(f.temporalHistory.size(), c.held) << c.name;
    if (c.held == 5) {
      EXPECT_EQ(f.temporalHistory[0].type(), c.odd.type()) << c.name;
    }
    EXPECT_EQ(f.temporalHistory.back().type(), CV_32FC1) << c.name;
  }
}

// A stream against the filter's steps written with OpenCV: the mean accumulated as
// out += frame * weight, converted to 16 bits by OpenCV's rounding, and the raw value wherever
// cv::absdiff exceeds 50. The width takes the eight-pixel steps and a tail; the values jitter
// around a scene (some pixels stay within the limit, some jump past it, some turn invalid),
// deep ones included, and the count of frames held changes on the way.
TEST(TemporalFilter, StreamEqualsTheStepsInOpenCV) {
  FilterModule f;
  std::vector<cv::Mat> held;
  const DepthMap scene = zqtest::RandomScene(45, 9, 7u, 0, 0, 65535);
  zqtest::Lcg rng{99u};
  for (int call = 0; call < 12; ++call) {
    if (call == 8) f.temporalFrames = 3;  // the history keeps its length from here on
    DepthMap in = scene;
    for (uint16_t& p : in.v) {
      const int jump = rng.Below(10) == 0 ? 400 : 0;
      const int value = int(p) + rng.Below(121) - 60 + jump;
      p = rng.Below(20) == 0 ? 0 : static_cast<uint16_t>(std::min(std::max(value, 0), 65535));
    }
    cv::Mat cur;
    cv::Mat(in.h, in.w, CV_16UC1, in.data()).convertTo(cur, CV_32F);
    held.push_back(cur);
    if (held.size() > f.temporalFrames) held.erase(held.begin());  // one frame at most
    std::vector<float> weights(held.size(), static_cast<float>(1.0 / held.size()));
    float total = 0;
    for (float w : weights) total += w;
    for (float& w : weights) w = static_cast<float>(w * (1.0 / total));
    cv::Mat smooth = cv::Mat::zeros(in.h, in.w, CV_32F), out, diff;
    for (size_t i = 0; i < held.size(); ++i) smooth += held[i] * static_cast<double>(weights[i]);
    smooth.convertTo(out, CV_16U);
    cv::absdiff(cur, smooth, diff);
    DepthMap expected = in;
    for (int y = 0; y < in.h; ++y)
      for (int x = 0; x < in.w; ++x)
        if (!(diff.at<float>(y, x) > 50.0f)) expected.at(y, x) = out.at<uint16_t>(y, x);

    EXPECT_EQ(Extra(f, in), expected) << "call " << call;
  }
  EXPECT_EQ(f.temporalHistory.size(), 5u);
}

// Once the history is full, the frame that leaves lends its storage to the new one, unless a
// caller still holds it: a held frame keeps its pixels.
TEST(TemporalFilter, AFrameTheCallerHoldsKeepsItsPixels) {
  FilterModule f;
  f.temporalFrames = 2;
  Extra(f, DepthMap(6, 4, 100));
  const cv::Mat oldest = f.temporalHistory.front();
  Extra(f, DepthMap(6, 4, 200));
  const DepthMap third(6, 4, 300);
  Extra(f, third);  // 100 leaves, 200 and 300 held
  EXPECT_EQ(cv::countNonZero(oldest != 100.0f), 0);
  ASSERT_EQ(f.temporalHistory.size(), 2u);
  EXPECT_EQ(f.temporalHistory[0].at<float>(3, 5), 200.0f);
  EXPECT_EQ(f.temporalHistory[1].at<float>(3, 5), 300.0f);
  // Not held, the leaving frame (200) carries the next one.
  const float* leaving = f.temporalHistory[0].ptr<float>();
  EXPECT_EQ(Extra(f, DepthMap(6, 4, 320)).at(0, 0), 310);
  EXPECT_EQ(f.temporalHistory[1].ptr<float>(), leaving);
  EXPECT_EQ(f.temporalHistory[1].at<float>(0, 0), 320.0f);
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
// whose products round, 16-bit frames among them (they take part as their float conversion).
TEST(TemporalFilter, MeanEqualsOpenCVsAccumulation) {
  for (int n = 1; n <= 10; ++n) {
    std::vector<cv::Mat> frames;
    for (int i = 0; i < n; ++i) {
      const DepthMap d = zqtest::RandomNoise(33, 7, 100u + i, 65536, 100);
      const cv::Mat d16(d.h, d.w, CV_16UC1, const_cast<uint16_t*>(d.v.data()));
      cv::Mat f;
      if (i % 3 == 1) {
        f = d16.clone();
      } else {
        d16.convertTo(f, CV_32F);
      }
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
    // out shares the first frame's pixels: the mean is a new image, the frame stays.
    const cv::Mat first = frames[0].clone();
    cv::Mat mean = frames[0];
    zqapi::weightedTemporalSmoothing(frames, mean);
    ASSERT_EQ(mean.type(), CV_32F);
    EXPECT_EQ(cv::countNonZero(mean != expected), 0) << n << " frames";
    EXPECT_EQ(cv::norm(frames[0], first, cv::NORM_INF), 0.0) << n << " frames";
  }
  cv::Mat untouched(2, 2, CV_8U, cv::Scalar(7));
  zqapi::weightedTemporalSmoothing({}, untouched);
  EXPECT_EQ(untouched.at<uint8_t>(1, 1), 7);
}

// A list the mean cannot take raises what OpenCV's accumulation raises for it, before out
// changes (its pixels and its storage stay).
TEST(TemporalFilter, MeanRefusesFramesItCannotAdd) {
  const cv::Mat a = cv::Mat::zeros(2, 2, CV_32F);
  struct Case {
    const char* name;
    std::vector<cv::Mat> frames;
    int code;
  };
  const Case cases[] = {
      {"frames without pixels", {cv::Mat(), cv::Mat()}, cv::Error::StsBadArg},
      {"one frame without pixels", {a, cv::Mat()}, cv::Error::StsBadArg},
      {"two sizes", {a, cv::Mat::zeros(3, 2, CV_32F)}, cv::Error::StsUnmatchedSizes},
      {"three channels", {a, cv::Mat(2, 2, CV_32FC3)}, cv::Error::StsUnmatchedSizes},
      {"three channels first", {cv::Mat(2, 2, CV_16UC3)}, cv::Error::StsUnmatchedSizes},
      // The first frame that fails decides.
      {"two sizes, then none", {a, cv::Mat::zeros(3, 2, CV_32F), cv::Mat()},
       cv::Error::StsUnmatchedSizes},
  };
  for (const Case& c : cases) {
    cv::Mat out(2, 2, CV_8U, cv::Scalar(7));
    const uint8_t* pixels = out.data;
    try {
      zqapi::weightedTemporalSmoothing(c.frames, out);
      ADD_FAILURE() << "no exception: " << c.name;
    } catch (const cv::Exception& e) {
      EXPECT_EQ(e.code, c.code) << c.name;
    }
    EXPECT_EQ(out.data, pixels) << c.name;
    EXPECT_EQ(out.type(), CV_8U) << c.name;
    EXPECT_EQ(cv::countNonZero(out != 7), 0) << c.name;
  }
}

}  // namespace
