// The temporal filter: each pixel becomes the mean of the last temporalFrames maps of the
// stream (the current one included), except where the current value differs from that mean by
// more than 50, where it keeps its raw value so that moving objects do not smear.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "common/constants.h"
#include "common/image.h"
#include "zqapi/filter_module.h"

namespace zqapi {

namespace {

// A pixel whose value moved by more than this from the mean keeps its raw value.
constexpr float kMotionLimit = 50.0f;

// The frames' equal weights: 1/n each in single precision, each then scaled by the inverse of
// their single-precision sum.
std::vector<float> EqualWeights(size_t n) {
  std::vector<float> weights(n, static_cast<float>(1.0 / static_cast<double>(n)));
  float total = 0.0f;
  for (float v : weights) total += v;
  const double scale = 1.0 / total;
  for (float& v : weights) v = static_cast<float>(v * scale);
  return weights;
}


// Row y of the mean of float frames: the sum, oldest frame first, of frame * weight, each
// product rounded to float and added in float. That is what accumulating the OpenCV
// expression out += frame * weight gives, without its temporary images.
void MeanRow(const std::vector<cv::Mat>& frames, const std::vector<float>& weights, int y,
             float* acc) {
  const int w = frames[0].cols;
  std::fill(acc, acc + w, 0.0f);
  for (size_t i = 0; i < frames.size(); ++i) {
    const float* in = frames[i].ptr<float>(y);
    const float weight = weights[i];
    for (int x = 0; x < w; ++x) {
      const float product = in[x] * weight;
      acc[x] = acc[x] + product;
    }
  }
}

}  // namespace

void weightedTemporalSmoothing(const std::vector<cv::Mat>& frames, cv::Mat& out) {
  if (frames.empty()) return;
  const cv::Size size = frames[0].size();
  std::vector<cv::Mat> floats(frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    CV_Assert(frames[i].channels() == 1);
    CV_CheckEQ(frames[i].size(), size, "the frames of a temporal mean must have one size");
    frames[i].convertTo(floats[i], CV_32F);
  }
  const std::vector<float> weights = EqualWeights(frames.size());
  out.create(size, CV_32F);
  for (int y = 0; y < size.height; ++y) MeanRow(floats, weights, y, out.ptr<float>(y));
}

void FilterModule::ExtraFilter(unsigned short* depth, int w, int h) {
  if (w <= 0 || h <= 0 || !ImageSize{w, h}.Valid()) return;  // an empty map pushes nothing
  // A null map raises OpenCV's own check here, before anything changes.
  const cv::Mat input(h, w, CV_16UC1, depth);

  std::vector<cv::Mat>& history =
      (w == kQvgaWidth && h == kQvgaHeight) ? temporalHistoryQvga : temporalHistory;
  // Every size but 320x240 shares one history: a map of another size than the frames held
  // starts it afresh, since the old frames could never be averaged with it. So does a history
  // that holds anything but float frames of one size (the field is public).
  for (const cv::Mat& frame : history) {
    if (frame.size() != input.size() || frame.type() != CV_32FC1) {
      history.clear();
      break;
    }
  }
  // The new frame is filled row by row in the loop below, each row before its mean is taken.
  cv::Mat current(h, w, CV_32F);
  history.push_back(current);
  // temporalFrames 0, set directly, keeps one frame as 1 does.
  const size_t keep = std::max<size_t>(temporalFrames, 1);
  if (keep < history.size()) history.erase(history.begin());

  // The mean rounded to nearest (ties to even) and saturated, as cv::Mat::convertTo does,
  // unless the raw value moved by more than the limit from it.
  const std::vector<float> weights = EqualWeights(history.size());
  std::vector<float> mean(static_cast<size_t>(w));
  for (int y = 0; y < h; ++y) {
    uint16_t* out = depth + static_cast<size_t>(y) * w;
    float* raw = current.ptr<float>(y);
    for (int x = 0; x < w; ++x) raw[x] = static_cast<float>(out[x]);
    MeanRow(history, weights, y, mean.data());
    for (int x = 0; x < w; ++x) {
      const bool moved = std::fabs(raw[x] - mean[x]) > kMotionLimit;
      out[x] = moved ? out[x] : cv::saturate_cast<uint16_t>(mean[x]);
    }
  }
}

void FilterModule::Extra2Filter(unsigned short*, int, int) {}

}  // namespace zqapi
