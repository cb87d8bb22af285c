// The temporal filter: each pixel becomes the mean of the last temporalFrames maps of the
// stream (the current one included), except where the current value differs from that mean by
// more than 50, where it keeps its raw value so that moving objects do not smear.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "common/constants.h"
#include "common/convert.h"
#include "common/fp_mode.h"
#include "common/image.h"
#include "common/sole_holder.h"
#include "simd/wide.h"
#include "zqapi/filter_module.h"

namespace zqapi {

namespace {

using namespace zqsimd;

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


// The mean of frames at one pixel, or at eight pixels from x on: the sum, oldest frame first,
// of frame * weight, each product rounded to float and added in float, starting from 0. That
// is what accumulating the OpenCV expression out += frame * weight gives, without its
// temporary images.
float MeanAt(const std::vector<const float*>& rows, const std::vector<float>& weights,
             int x) {
  float acc = 0.0f;
  for (size_t i = 0; i < rows.size(); ++i) {
    const float product = rows[i][x] * weights[i];
    acc = acc + product;
  }
  return acc;
}
Vec8F32 Mean8At(const std::vector<const float*>& rows, const std::vector<float>& weights,
                int x) {
  Vec8F32 acc = Splat8F32(0.0f);
  for (size_t i = 0; i < rows.size(); ++i)
    acc = Add(acc, Mul(Load8F32(rows[i] + x), Splat8F32(weights[i])));
  return acc;
}

// Row y of every frame.
void RowsAt(const std::vector<cv::Mat>& frames, int y, std::vector<const float*>& rows) {
  rows.resize(frames.size());
  for (size_t i = 0; i < frames.size(); ++i) rows[i] = frames[i].ptr<float>(y);
}

// A mean rounded to nearest (ties to even) and saturated into 0..65535, NaN giving 0, as
// cv::saturate_cast<uint16_t> rounds every mean of 16-bit maps. Adding and then subtracting
// 2^23 rounds a value below 2^23 to an integer in the nearest-even mode the library runs in;
// larger values stay at least 2^23, so the saturating truncation that follows gives 65535.
constexpr float kRounder = 8388608.0f;  // 2^23
uint16_t RoundedMean(float mean) {
  return convert::TruncToUint16((mean + kRounder) - kRounder);
}
uint16x8_t RoundedMean(Vec8F32 mean) {
  const Vec8F32 rounder = Splat8F32(kRounder);
  return TruncSatToU16(Sub(Add(mean, rounder), rounder));
}

// One row of the filter: the map's row becomes the newest frame's row (`raw`, the last of
// `rows`), then each pixel whose raw value lies within the limit of the mean takes the mean.
// One pass, eight pixels a step, with the same arithmetic as the pixels of the tail.
void FilterRow(const std::vector<const float*>& rows, const std::vector<float>& weights,
               float* raw, uint16_t* depth, int w) {
  const Vec8F32 limit = Splat8F32(kMotionLimit);
  int x = 0;
  for (; x <= w - 8; x += 8) {
    const Vec8F32 value = ToF32(ZeroExtendToI32(vld1q_u16(depth + x)));
    Store(raw + x, value);
    const Vec8F32 mean = Mean8At(rows, weights, x);
    const Vec8Mask moved = Lt(limit, Abs(Sub(value, mean)));
    // The raw value is an integer below 65536, which the rounding keeps as it is.
    Store(depth + x, RoundedMean(Select(moved, value, mean)));
  }
  for (; x < w; ++x) {
    raw[x] = static_cast<float>(depth[x]);
    const float mean = MeanAt(rows, weights, x);
    if (!(std::fabs(raw[x] - mean) > kMotionLimit)) depth[x] = RoundedMean(mean);
  }
}

// The frame that this call appends to `history`, which then holds at most `keep` frames.
// When the oldest frame leaves with this call, is a float image of the map's size and nothing
// outside the history shares its pixels, its storage carries the new frame: a running stream
// then allocates nothing. The frame's pixels are left for the caller to fill.
cv::Mat& AppendFrame(std::vector<cv::Mat>& history, size_t keep, int w, int h) {
  // keep is at least 1, so a full history has a first frame.
  const bool full = history.size() >= keep;
  if (full && history.front().type() == CV_32FC1 && history.front().size() == cv::Size(w, h) &&
      SoleHolder(history.front())) {
    std::rotate(history.begin(), history.begin() + 1, history.end());
    return history.back();
  }
  history.push_back(cv::Mat(h, w, CV_32F));
  if (keep < history.size()) history.erase(history.begin());
  return history.back();
}

// Whether a frame can be added into a mean of the given size: a plain two-dimensional image of
// that size with one channel, of any depth (it takes part as its float conversion).
bool Addable(const cv::Mat& frame, cv::Size size) {
  return !frame.empty() && frame.dims == 2 && frame.channels() == 1 && frame.size() == size;
}

// Raises what OpenCV's accumulation of a frame into the mean raises for a frame that
// Addable refuses: its own codes and texts.
[[noreturn]] void RefuseFrame(const cv::Mat& frame) {
  if (frame.empty()) {
    cv::error(cv::Error::StsBadArg, "Matrix operand is an empty matrix.",
              "weightedTemporalSmoothing", __FILE__, __LINE__);
  }
  cv::error(cv::Error::StsUnmatchedSizes,
            "The operation is neither 'array op array' (where arrays have the same size and the "
            "same number of channels), nor 'array op scalar', nor 'scalar op array'",
            "weightedTemporalSmoothing", __FILE__, __LINE__);
}

// The frames as float images: the float ones themselves (no copy), the others converted
// (scale 1, offset 0). `frames` itself when all are float already, `converted` otherwise.
const std::vector<cv::Mat>& AsFloat(const std::vector<cv::Mat>& frames,
                                    std::vector<cv::Mat>& converted) {
  const bool allFloat = std::all_of(frames.begin(), frames.end(),
                                    [](const cv::Mat& f) { return f.type() == CV_32FC1; });
  if (allFloat) return frames;
  converted.resize(frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].type() == CV_32FC1) {
      converted[i] = frames[i];
    } else {
      frames[i].convertTo(converted[i], CV_32F, 1.0, 0.0);
    }
  }
  return converted;
}

}  // namespace

void weightedTemporalSmoothing(const std::vector<cv::Mat>& frames, cv::Mat& out) {
  const ScopedLibraryFpMode fpMode;
  if (frames.empty()) return;
  const cv::Size size = frames[0].size();
  // Every frame is checked before out changes: a refused list leaves it as it was.
  for (const cv::Mat& frame : frames)
    if (!Addable(frame, size)) RefuseFrame(frame);
  std::vector<cv::Mat> converted;
  const std::vector<cv::Mat>& floats = AsFloat(frames, converted);
  const std::vector<float> weights = EqualWeights(frames.size());
  // A new image: out's old pixels, which may be a frame's or shared with a caller's copy, are
  // released, never written over.
  cv::Mat sum(size, CV_32F);
  std::vector<const float*> rows;
  for (int y = 0; y < size.height; ++y) {
    RowsAt(floats, y, rows);
    float* mean = sum.ptr<float>(y);
    int x = 0;
    for (; x <= size.width - 8; x += 8) Store(mean + x, Mean8At(rows, weights, x));
    for (; x < size.width; ++x) mean[x] = MeanAt(rows, weights, x);
  }
  out = sum;
}

void FilterModule::ExtraFilter(unsigned short* depth, int w, int h) {
  const ScopedLibraryFpMode fpMode;
  // An empty map pushes nothing; each frame of the history holds w x h floats.
  if (!ElementsFit(w, h, sizeof(float))) return;
  // A null map raises OpenCV's own check here, before anything changes.
  const cv::Mat input(h, w, CV_16UC1, depth);

  std::vector<cv::Mat>& history =
      (w == kQvgaWidth && h == kQvgaHeight) ? temporalHistoryQvga : temporalHistory;
  // Every size but 320x240 shares one history: a map of another size than the frames held
  // starts it afresh, since the old frames could never be averaged with it. So does a held
  // frame that no mean can take (several channels, no pixels: the field is public).
  for (const cv::Mat& frame : history) {
    if (!Addable(frame, input.size())) {
      history.clear();
      break;
    }
  }
  // temporalFrames 0, set directly, keeps one frame as 1 does.
  const size_t keep = std::max<size_t>(temporalFrames, 1);
  // The new frame is filled row by row in the loop below, each row before its mean is taken.
  cv::Mat& current = AppendFrame(history, keep, w, h);
  // A held frame of another type takes part as its float conversion; the new frame is float,
  // so the list still holds its pixels.
  std::vector<cv::Mat> converted;
  const std::vector<cv::Mat>& frames = AsFloat(history, converted);

  const std::vector<float> weights = EqualWeights(frames.size());
  std::vector<const float*> rows;
  for (int y = 0; y < h; ++y) {
    RowsAt(frames, y, rows);
    FilterRow(rows, weights, current.ptr<float>(y), depth + static_cast<size_t>(y) * w, w);
  }
}

void FilterModule::Extra2Filter(unsigned short*, int, int) {}

}  // namespace zqapi
