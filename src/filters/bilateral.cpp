// Edge-preserving smoothing of depth maps: the fixed 9x9 bilateral filter with its three
// building blocks (window weights, window copy, weighted sum), the bilateral filter of a
// caller-given radius, and bilinear sampling of a 16-bit image.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include "common/convert.h"
#include "common/image.h"
#include "common/parallel.h"
#include "zqapi/filter_module.h"

namespace zqapi {

namespace {

// ---- the fixed 9x9 filter ---------------------------------------------------------------

constexpr int kFixedRadius = 4;
constexpr int kFixedSide = 2 * kFixedRadius + 1;
constexpr int kFixedTaps = kFixedSide * kFixedSide;

// exp(-0.0003125 * d^2): a Gaussian in depth with sigma 40 (2 * 40^2 = 3200). The square is
// formed in 64 bits: a 16-bit difference squares past 32 bits above 46340.
double DepthWeightDirect(int64_t d) { return std::exp(-0.0003125 * static_cast<double>(d * d)); }

// The same weights tabulated for the differences that occur with any weight at all (beyond
// about 1545 the exponential is 0 in double); larger ones are computed directly, so every
// weight is exactly the exponential's value.
constexpr int kDepthWeightTable = 2048;

const double* DepthWeightTable() {
  static const std::vector<double> table = [] {
    std::vector<double> t(kDepthWeightTable);
    for (int d = 0; d < kDepthWeightTable; ++d) t[d] = DepthWeightDirect(d);
    return t;
  }();
  return table.data();
}

inline double DepthWeight(const double* table, int64_t d) {
  if (d < 0) d = -d;
  return d < kDepthWeightTable ? table[d] : DepthWeightDirect(d);
}

// Offset of the window's top-left pixel when a windowHeight x windowWidth window centred on
// (centreRow, centreColumn) lies wholly inside plane `plane` of stride x (planeSize / stride)
// pixels; -1 otherwise.
int64_t WindowOrigin(int centreRow, int centreColumn, int plane, int windowHeight,
                     int windowWidth, int stride, int64_t planeSize) {
  if (windowHeight < 1 || windowWidth < 1 || stride < 1 || plane < 0 || planeSize < stride)
    return -1;
  const int64_t rows = planeSize / stride;
  const int64_t top = int64_t{centreRow} - windowHeight / 2;
  const int64_t left = int64_t{centreColumn} - windowWidth / 2;
  if (top < 0 || left < 0 || top + windowHeight > rows || left + windowWidth > stride) return -1;
  return int64_t{plane} * planeSize + top * stride + left;
}

// Combined weights of the window at `origin` (stride `stride`) whose centre value is `centre`,
// in four passes: depth weights, normalised; times the spatial weights, normalised again.
void WindowWeights(const uint16_t* origin, int64_t stride, int windowWidth, int windowHeight,
                   uint16_t centre, const double* spatial, double* weights) {
  const double* table = DepthWeightTable();
  double sum = 0.0;
  int64_t i = 0;
  for (int r = 0; r < windowHeight; ++r) {
    const uint16_t* row = origin + r * stride;
    for (int k = 0; k < windowWidth; ++k, ++i) {
      weights[i] = DepthWeight(table, int64_t{centre} - row[k]);
      sum += weights[i];
    }
  }
  const int64_t count = int64_t{windowWidth} * windowHeight;
  const double inv = 1.0 / sum;
  for (i = 0; i < count; ++i) weights[i] *= inv;
  double total = 0.0;
  for (i = 0; i < count; ++i) {
    weights[i] = spatial[i] * weights[i];
    total += weights[i];
  }
  const double invTotal = 1.0 / total;
  for (i = 0; i < count; ++i) weights[i] *= invTotal;
}

// The 9x9 spatial kernel: a Gaussian with sigma 3 (1/18 = 0.0555...), normalised to sum 1.
void FixedSpatialKernel(double* spatial) {
  double sum = 0.0;
  int i = 0;
  for (int dy = -kFixedRadius; dy <= kFixedRadius; ++dy) {
    for (int dx = -kFixedRadius; dx <= kFixedRadius; ++dx, ++i) {
      spatial[i] = std::exp((dx * dx + dy * dy) * -0.05555555555555555);
      sum += spatial[i];
    }
  }
  const double inv = 1.0 / sum;
  for (i = 0; i < kFixedTaps; ++i) spatial[i] *= inv;
}

// ---- the filter of a given radius -------------------------------------------------------

constexpr int kRangeTableSize = 7500;

// exp(d2 * k) for a Gaussian factor k = -0.5 / sigma^2. A sigma of 0 gives k = -inf and a
// weight of 0 (only the centre and equal depths count); a NaN sigma gives no weight at all
// instead of poisoning every sum.
double GaussWeight(int64_t d2, double k) {
  const double weight = std::exp(static_cast<double>(d2) * k);
  return std::isnan(weight) ? 0.0 : weight;
}

struct DiscTap {
  int dy, dx;
  double weight;  // spatial weight
};

}  // namespace

// ---- building blocks ----------------------------------------------------------------------

void FilterModule::GetFinalKernal(unsigned short* image, int windowWidth, int windowHeight,
                                  double* spatial, double* weights, int centreRow,
                                  int centreColumn, int plane, int stride, long planeSize) {
  if (!AllBuffers({image, spatial, weights})) return;
  const int64_t origin = WindowOrigin(centreRow, centreColumn, plane, windowHeight, windowWidth,
                                      stride, planeSize);
  if (origin < 0) return;
  const uint16_t centre =
      image[origin + int64_t{windowHeight / 2} * stride + windowWidth / 2];
  WindowWeights(image + origin, stride, windowWidth, windowHeight, centre, spatial, weights);
}

void FilterModule::GetWindowArray(int centreRow, int centreColumn, int plane,
                                  unsigned short* image, unsigned short* window,
                                  int windowHeight, int windowWidth, int stride,
                                  int planeSize) {
  if (!AllBuffers({image, window})) return;
  const int64_t origin = WindowOrigin(centreRow, centreColumn, plane, windowHeight, windowWidth,
                                      stride, planeSize);
  if (origin < 0) return;
  for (int r = 0; r < windowHeight; ++r) {
    std::copy_n(image + origin + int64_t{r} * stride, windowWidth,
                window + int64_t{r} * windowWidth);
  }
}

unsigned short FilterModule::GetGuassNum(unsigned short* window, double* weights, int count) {
  if (!AllBuffers({window, weights})) return 0;
  double sum = 0.0;
  for (int i = 0; i < count; ++i) sum += window[i] * weights[i];
  return convert::TruncToUint16(sum);
}

// ---- the fixed 9x9 filter ---------------------------------------------------------------------

void FilterModule::BilateralFiter(unsigned short* depth, int w, int h) {
  if (!ValidImage(w, h, {depth})) return;
  if (w < kFixedSide || h < kFixedSide) return;
  const std::vector<uint16_t> src(depth, depth + ImageSize{w, h}.Pixels());
  double spatial[kFixedTaps];
  FixedSpatialKernel(spatial);
  DepthWeightTable();  // built once, before the team starts

  // Every window is read from the copy, so each pixel is independent of the others and rows
  // can go to different threads with the same result.
  ParallelRows(kFixedRadius, h - kFixedRadius, 0, [&](int first, int last) {
    double weights[kFixedTaps];
    for (int y = first; y < last; ++y) {
      for (int x = kFixedRadius; x < w - kFixedRadius; ++x) {
        const uint16_t* origin =
            src.data() + int64_t{y - kFixedRadius} * w + (x - kFixedRadius);
        const uint16_t centre = src[int64_t{y} * w + x];
        WindowWeights(origin, w, kFixedSide, kFixedSide, centre, spatial, weights);
        double sum = 0.0;
        int i = 0;
        for (int r = 0; r < kFixedSide; ++r) {
          const uint16_t* row = origin + int64_t{r} * w;
          for (int k = 0; k < kFixedSide; ++k, ++i) sum += row[k] * weights[i];
        }
        depth[int64_t{y} * w + x] = convert::TruncToUint16(sum);
      }
    }
  });
}

// ---- the filter of a given radius -------------------------------------------------------------

void FilterModule::Bilateral_Filter(unsigned short* depth, int radius, double sigmaSpace,
                                    double sigmaRange, int w, int h) {
  if (radius < 0) throw std::bad_array_new_length();
  const int64_t side = 2 * int64_t{radius} + 1;
  if (side * side > std::numeric_limits<int32_t>::max()) return;
  if (!ValidImage(w, h, {depth})) return;

  const double kSpace = -0.5 / (sigmaSpace * sigmaSpace);
  const double kRange = -0.5 / (sigmaRange * sigmaRange);

  // The taps of the disc dx^2 + dy^2 <= r^2 in scan order (dy outer, dx inner) with their
  // spatial weights; the centre weighs 1 whatever the sigma.
  std::vector<DiscTap> taps;
  const int64_t r2 = int64_t{radius} * radius;
  for (int dy = -radius; dy <= radius; ++dy) {
    for (int dx = -radius; dx <= radius; ++dx) {
      const int64_t d2 = int64_t{dx} * dx + int64_t{dy} * dy;
      if (d2 > r2) continue;
      taps.push_back({dy, dx, d2 == 0 ? 1.0 : GaussWeight(d2, kSpace)});
    }
  }

  std::vector<double> range(kRangeTableSize);
  range[0] = 1.0;
  for (int i = 1; i < kRangeTableSize; ++i) range[i] = GaussWeight(int64_t{i} * i, kRange);

  // A copy with `radius` replicated columns on each side: rows are clamped per tap, columns
  // come from the padding, and the scan never tests a border.
  const int64_t paddedWidth = int64_t{w} + 2 * int64_t{radius};
  std::vector<uint16_t> padded(static_cast<size_t>(paddedWidth * h));
  for (int y = 0; y < h; ++y) {
    const uint16_t* in = depth + int64_t{y} * w;
    uint16_t* out = padded.data() + int64_t{y} * paddedWidth;
    std::fill_n(out, radius, in[0]);
    std::copy_n(in, w, out + radius);
    std::fill_n(out + radius + w, radius, in[w - 1]);
  }

  const double* table = range.data();
  ParallelRows(0, h, 0, [&](int first, int last) {
    std::vector<double> sum(w), total(w);
    for (int y = first; y < last; ++y) {
      std::fill(sum.begin(), sum.end(), 0.0);
      std::fill(total.begin(), total.end(), 0.0);
      const uint16_t* centre = padded.data() + int64_t{y} * paddedWidth + radius;
      // Tap by tap over the whole row: each pixel still adds its taps in scan order.
      for (const DiscTap& tap : taps) {
        const int row = convert::ClampIndex(y + tap.dy, h);
        const uint16_t* src = padded.data() + int64_t{row} * paddedWidth + radius + tap.dx;
        const double spatial = tap.weight;
        for (int x = 0; x < w; ++x) {
          const double v = src[x];
          const int d = std::abs(int{src[x]} - int{centre[x]});
          const double rw =
              d < kRangeTableSize ? table[d] : GaussWeight(int64_t{d} * d, kRange);
          const double weight = spatial * rw;
          sum[x] += v * weight;
          total[x] += weight;
        }
      }
      uint16_t* out = depth + int64_t{y} * w;
      for (int x = 0; x < w; ++x) out[x] = convert::TruncToUint16(sum[x] / total[x]);
    }
  });
}

// ---- bilinear sampling ------------------------------------------------------------------------

float FilterModule::bilinearInterpolation(const unsigned short* image, float x, float y,
                                          unsigned short width) {
  if (image == nullptr || width == 0 || std::isnan(x) || std::isnan(y)) return 0.0f;
  // Positions convert to unsigned 16-bit (negative ones give 0); columns stay inside the width.
  const int last = width - 1;
  const int x0 = std::min<int>(convert::TruncToUint16(std::floor(x)), last);
  const int x1 = std::min<int>(convert::TruncToUint16(std::ceil(x)), last);
  const int y0 = convert::TruncToUint16(std::floor(y));
  const int y1 = convert::TruncToUint16(std::ceil(y));
  // Where both columns (rows) coincide the difference term is 0 and the fraction does not
  // matter for a finite position; taking 0 keeps an infinite one from giving inf * 0.
  const float fx = x0 == x1 ? 0.0f : x - static_cast<float>(x0);
  const float fy = y0 == y1 ? 0.0f : y - static_cast<float>(y0);
  auto p = [&](int yy, int xx) { return static_cast<float>(image[int64_t{yy} * width + xx]); };
  const float top = std::fma(fx, p(y0, x1) - p(y0, x0), p(y0, x0));
  const float bottom = std::fma(fx, p(y1, x1) - p(y1, x0), p(y1, x0));
  return std::fma(fy, bottom - top, top);
}

}  // namespace zqapi
