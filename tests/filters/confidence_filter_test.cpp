// Confidence-aware smoothing: weighting, borders, types and argument checks.
#include <dirent.h>

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "filter_fixtures.h"
#include "zqapi/filter_module.h"

namespace {

using zqapi::confidenceAwareFilter;

cv::Mat Row(std::initializer_list<float> values) {
  cv::Mat m(1, static_cast<int>(values.size()), CV_32F);
  int i = 0;
  for (float v : values) m.at<float>(0, i++) = v;
  return m;
}

cv::Mat Confidence(std::initializer_list<int> values) {
  cv::Mat m(1, static_cast<int>(values.size()), CV_8U);
  int i = 0;
  for (int v : values) m.at<uint8_t>(0, i++) = static_cast<uint8_t>(v);
  return m;
}

// A row a b c with kernel 3: rows mirror onto the row itself, and the first pixel sees a a b.
TEST(ConfidenceAwareFilter, OneRowCases) {
  const cv::Mat g = cv::getGaussianKernel(3, 1.0, CV_32F);
  const float g0 = g.at<float>(0), g1 = g.at<float>(1);
  const cv::Mat depth = Row({1000, 2000, 4000});

  const cv::Mat full = confidenceAwareFilter(depth, Confidence({255, 255, 255}), 3, 1.0f);
  ASSERT_EQ(full.type(), CV_32F);
  EXPECT_NEAR(full.at<float>(0), (g0 + g1) * 1000 + g0 * 2000, 1e-2);
  EXPECT_NEAR(full.at<float>(1), g0 * 1000 + g1 * 2000 + g0 * 4000, 1e-2);
  EXPECT_NEAR(full.at<float>(2), g0 * 2000 + (g0 + g1) * 4000, 1e-2);

  // No confidence in a window: the pixel keeps its depth.
  const cv::Mat none = confidenceAwareFilter(depth, Confidence({0, 0, 0}), 3, 1.0f);
  EXPECT_EQ(cv::norm(none, depth, cv::NORM_INF), 0.0);

  // One confident pixel decides every window it is in, whatever the others hold.
  const cv::Mat one = confidenceAwareFilter(Row({0, 2500, 65535}), Confidence({0, 40, 0}), 3, 1.0f);
  for (int x = 0; x < 3; ++x) EXPECT_FLOAT_EQ(one.at<float>(x), 2500.0f) << x;

  // An invalid depth of 0 with confidence is averaged in like any other value.
  const cv::Mat zero = confidenceAwareFilter(Row({0, 1000, 1000}), Confidence({255, 255, 255}), 3, 1.0f);
  EXPECT_LT(zero.at<float>(1), 1000.0f);

  // Kernel 1: the window is the pixel itself (up to float rounding where there is confidence).
  const cv::Mat same = confidenceAwareFilter(depth, Confidence({3, 0, 255}), 1, 1.0f);
  EXPECT_LE(cv::norm(same, depth, cv::NORM_INF), 4000 * 1e-6);
}

// With full confidence the filter is a Gaussian blur with a reflected border.
TEST(ConfidenceAwareFilter, FullConfidenceIsAGaussianBlur) {
  const int w = 96, h = 64;
  const std::vector<uint16_t> mm = zqfilters::StepScene(w, h, 20);
  cv::Mat metres;
  cv::Mat(h, w, CV_16U, const_cast<uint16_t*>(mm.data())).convertTo(metres, CV_32F, 1e-3);
  const cv::Mat confidence(h, w, CV_8U, cv::Scalar(255));
  for (int k : {3, 5, 7}) {
    const float sigma = 0.4f * k;
    const cv::Mat ours = confidenceAwareFilter(metres, confidence, k, sigma);
    cv::Mat reference;
    cv::GaussianBlur(metres, reference, cv::Size(k, k), sigma, sigma, cv::BORDER_REFLECT);
    EXPECT_LE(cv::norm(ours, reference, cv::NORM_INF), 1e-3) << "kernel " << k;
  }
}

TEST(ConfidenceAwareFilter, SixteenBitResultsRoundAndThreadsDoNotMatter) {
  const int w = 70, h = 45;
  const std::vector<uint16_t> mm = zqfilters::StepScene(w, h, 40);
  const cv::Mat depth(h, w, CV_16U, const_cast<uint16_t*>(mm.data()));
  cv::Mat confidence(h, w, CV_8U);
  cv::randu(confidence, 0, 256);

  cv::Mat asFloat;
  depth.convertTo(asFloat, CV_32F);
  const cv::Mat floatResult = confidenceAwareFilter(asFloat, confidence, 5, 1.3f);
  cv::Mat rounded;
  floatResult.convertTo(rounded, CV_16U);
  // OpenCV's thread setting decides how the rows are shared out, and nothing else.
  const int openCvThreads = cv::getNumThreads();
  cv::Mat first;
  for (int threads : {1, 4}) {
    cv::setNumThreads(threads);
    const cv::Mat out = confidenceAwareFilter(depth, confidence, 5, 1.3f);
    ASSERT_EQ(out.type(), CV_16U);
    EXPECT_EQ(cv::norm(out, rounded, cv::NORM_INF), 0.0) << threads;
    if (first.empty()) first = out;
    EXPECT_EQ(cv::norm(out, first, cv::NORM_INF), 0.0) << threads;
  }
  cv::setNumThreads(openCvThreads);

  // Saturation to 0..65535 from the float result.
  const cv::Mat big = confidenceAwareFilter(Row({-50.0f, 70000.0f}), Confidence({255, 0}), 1, 1.0f);
  EXPECT_EQ(big.at<float>(0), -50.0f);
  cv::Mat big16(1, 2, CV_16U);
  big16.at<uint16_t>(0) = 65535;
  big16.at<uint16_t>(1) = 65535;
  const cv::Mat kept = confidenceAwareFilter(big16, Confidence({255, 255}), 3, 1.0f);
  EXPECT_EQ(kept.at<uint16_t>(0), 65535);
}

int ThreadsOfThisProcess() {
  int n = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(tasks)) n += e->d_name[0] != '.';
    closedir(tasks);
  }
  return n;
}

// The filter runs on OpenCV's workers, which cv::setNumThreads governs: set to 1, the call
// starts no thread. Run in a fresh process, where no pool of OpenCV's or of the library's has
// started threads yet.
TEST(ConfidenceAwareFilterDeathTest, OneOpenCVThreadStartsNoThread) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        cv::setNumThreads(1);
        const cv::Mat depth(120, 160, CV_16U, cv::Scalar(1000));
        const cv::Mat confidence(120, 160, CV_8U, cv::Scalar(200));
        const int before = ThreadsOfThisProcess();
        const cv::Mat out = confidenceAwareFilter(depth, confidence, 5, 1.0f);
        const int after = ThreadsOfThisProcess();
        std::_Exit(before > 0 && after == before && out.at<uint16_t>(60, 80) == 1000 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

// Every argument check raises what a failed assertion raises, with the condition as text.
TEST(ConfidenceAwareFilter, ArgumentChecks) {
  const cv::Mat depth16(4, 6, CV_16U, cv::Scalar(1000));
  const cv::Mat confidence(4, 6, CV_8U, cv::Scalar(255));
  struct Case {
    cv::Mat depth, confidence;
    int kernel;
    std::string message;
  } cases[] = {
      {depth16, cv::Mat(6, 4, CV_8U, cv::Scalar(255)), 3, "depth_map.size() == confidence_map.size()"},
      {cv::Mat(4, 6, CV_8U), confidence, 3, "depth_map.type() == CV_16U || depth_map.type() == CV_32F"},
      {cv::Mat(4, 6, CV_16UC2), confidence, 3, "depth_map.type() == CV_16U || depth_map.type() == CV_32F"},
      {depth16, cv::Mat(4, 6, CV_16U), 3, "confidence_map.type() == CV_8U"},
      {depth16, confidence, 4, "kernel_size > 0 && kernel_size % 2 == 1"},
      {depth16, confidence, 0, "kernel_size > 0 && kernel_size % 2 == 1"},
      {depth16, confidence, -3, "kernel_size > 0 && kernel_size % 2 == 1"},
  };
  for (const Case& c : cases) {
    try {
      confidenceAwareFilter(c.depth, c.confidence, c.kernel, 1.0f);
      ADD_FAILURE() << "no exception for " << c.message;
    } catch (const cv::Exception& e) {
      EXPECT_EQ(e.code, cv::Error::StsAssert);
      EXPECT_EQ(e.err, c.message);
      EXPECT_EQ(e.func, "confidenceAwareFilter");
    }
  }
  // An empty depth of a valid type gives an empty result of that type.
  const cv::Mat empty = confidenceAwareFilter(cv::Mat(0, 0, CV_16U), cv::Mat(0, 0, CV_8U), 3, 1.0f);
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.type(), CV_16U);
}

}  // namespace
