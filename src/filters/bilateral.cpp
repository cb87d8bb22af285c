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
#include "common/fp_mode.h"
#include "common/image.h"
#include "common/parallel.h"
#include "zqapi/filter_module.h"

namespace zqapi {

namespace {

// ---- the fixed 9x9 filter ---------------------------------------------------------------

constexpr int kFixedRadius = 4;
constexpr int kFixedSide = 2 * kFixedRadius + 1;
constexpr int kFixedTaps = kFixedSide * kFixedSide;

// exp(-0.0003125 * d^2): a Gaussian in depth with sigma 40 (2 * 40^2 = 3200), tabulated. The
// square is formed in 64 bits (a 16-bit difference squares past 32 bits above 46340). From
// 2048 on the exponential is below e^-1310, far under the smallest double, so it is exactly
// 0: the table's last entry holds that 0 for every larger difference. Built when the library is
// loaded, in the library's floating-point mode, as every use reads it: a table built at its
// first use is built under a guard, and the child of a fork taken while another thread built it
// would wait on that guard for good.
constexpr int kDepthWeightLast = 2048;

struct DepthWeights {
  double table[kDepthWeightLast + 1];

  DepthWeights() {
    const ScopedLibraryFpMode fpMode;
    for (int64_t d = 0; d <= kDepthWeightLast; ++d)
      table[d] = std::exp(-0.0003125 * static_cast<double>(d * d));
  }
};
const DepthWeights g_depthWeights;

const double* DepthWeightTable() { return g_depthWeights.table; }

inline double DepthWeight(const double* table, int d) {
  return table[std::min(std::abs(d), kDepthWeightLast)];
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
      weights[i] = DepthWeight(table, int{centre} - int{row[k]});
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

// Up to kPixels neighbouring pixels of one row filtered side by side: each pixel's window
// goes through the same steps in the same order as GetFinalKernal, GetWindowArray and
// GetGuassNum take them, one array element per pixel, so that the compiler can run the
// pixels in vector lanes.
struct FixedBlock {
  static constexpr int kPixels = 32;
  double weights[kFixedTaps][kPixels];
  double rangeSum[kPixels], total[kPixels], sum[kPixels];

  void Filter(const uint16_t* src, int w, int y, int x, int n, const double* spatial,
              uint16_t* out) {
    const double* table = DepthWeightTable();
    const uint16_t* centre = src + int64_t{y} * w + x;
    const uint16_t* origin = src + int64_t{y - kFixedRadius} * w + (x - kFixedRadius);
    std::fill_n(rangeSum, n, 0.0);
    std::fill_n(total, n, 0.0);
    std::fill_n(sum, n, 0.0);
    int32_t index[kPixels];
    for (int i = 0; i < kFixedTaps; ++i) {
      const uint16_t* v = origin + int64_t{i / kFixedSide} * w + i % kFixedSide;
      double* wi = weights[i];
      for (int p = 0; p < n; ++p)
        index[p] = std::min(std::abs(int{centre[p]} - int{v[p]}), kDepthWeightLast);
      for (int p = 0; p < n; ++p) wi[p] = table[index[p]];
      for (int p = 0; p < n; ++p) rangeSum[p] += wi[p];
    }
    double inv[kPixels];
    for (int p = 0; p < n; ++p) inv[p] = 1.0 / rangeSum[p];
    for (int i = 0; i < kFixedTaps; ++i) {
      double* wi = weights[i];
      const double sp = spatial[i];
      for (int p = 0; p < n; ++p) {
        const double normalised = wi[p] * inv[p];
        wi[p] = sp * normalised;
      }
      for (int p = 0; p < n; ++p) total[p] += wi[p];
    }
    for (int p = 0; p < n; ++p) inv[p] = 1.0 / total[p];
    for (int i = 0; i < kFixedTaps; ++i) {
      const uint16_t* v = origin + int64_t{i / kFixedSide} * w + i % kFixedSide;
      const double* wi = weights[i];
      for (int p = 0; p < n; ++p) sum[p] += v[p] * (wi[p] * inv[p]);
    }
    for (int p = 0; p < n; ++p) out[p] = convert::TruncToUint16(sum[p]);
  }
};

// ---- the filter of a given radius -------------------------------------------------------

constexpr int kRangeTableSize = 7500;

// The largest window side whose (2r+1)^2 taps fit a signed 32-bit count.
constexpr int64_t kMaxWindowSide = 46340;
static_assert(kMaxWindowSide * kMaxWindowSide <= std::numeric_limits<int32_t>::max() &&
                  (kMaxWindowSide + 1) * (kMaxWindowSide + 1) > std::numeric_limits<int32_t>::max(),
              "the side bound is the square root of the 32-bit range");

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

// The spatial weight of a tap at squared distance d2; the centre weighs 1 whatever the sigma.
double TapWeight(int64_t d2, double kSpace) { return d2 == 0 ? 1.0 : GaussWeight(d2, kSpace); }

// The largest x >= 0 with x^2 <= n, for 0 <= n < 2^31: the root in double, then corrected by
// the exact squares.
int64_t FloorSqrt(int64_t n) {
  int64_t x = static_cast<int64_t>(std::sqrt(static_cast<double>(n)));
  while (x * x > n) --x;
  while ((x + 1) * (x + 1) <= n) ++x;
  return x;
}

// The taps of the disc dx^2 + dy^2 <= r^2 in scan order (dy outer, dx inner) with their
// spatial weights. A tap of spatial weight 0 adds exactly +0 to both sums of every pixel, so it
// is left out: the result is the same, and the work is bounded by how far the weights reach
// (about 38 sigmaSpace), not by the radius alone. `reach` is the largest |dx| kept.
//
// kSpace = -0.5 / sigmaSpace^2 is -0 (sigma infinite), negative, -inf (sigma 0) or NaN. Below
// e^-1024 the exponential is 0 in double (the smallest double is about e^-744.4), so a weight
// other than 0 needs d2 < -1024 / kSpace: every such tap lies within `bound` on both axes,
// with 1 to spare for the rounding of the division and the root. A NaN kSpace weighs every
// tap but the centre 0; -inf gives a bound of 1, -0 the radius.
//
// The list is reserved once, for exactly the taps it keeps (the disc's, about pi r^2, or fewer
// where the weights vanish first), not for the bound's square: a disc too large for memory
// fails at that one allocation, and none takes more than its taps. A weight never grows with
// d2, so a row keeps the run |dx| <= last up to its last tap of weight other than 0: one
// exponential finds it for a row that keeps its whole chord (an infinite sigma keeps every
// row's), a binary search for the others. The list is then built with each tap's own weight
// test, which keeps the taps counted.
std::vector<DiscTap> DiscTaps(int radius, double kSpace, int& reach) {
  int bound = 0;
  if (!std::isnan(kSpace)) {
    const double limit = std::floor(std::sqrt(-1024.0 / kSpace)) + 1.0;
    bound = limit < radius ? static_cast<int>(limit) : radius;
  }
  const int64_t r2 = int64_t{radius} * radius;
  // Half the width of row dy: the disc's, within the bound.
  auto halfWidth = [&](int dy) {
    return std::min<int64_t>(FloorSqrt(r2 - int64_t{dy} * dy), bound);
  };

  size_t count = 0;
  for (int dy = -bound; dy <= bound; ++dy) {
    const int64_t dy2 = int64_t{dy} * dy;
    // The row keeps the run |dx| <= last (nothing when last is -1).
    int64_t last = halfWidth(dy);
    if (TapWeight(dy2 + last * last, kSpace) == 0.0) {
      int64_t lo = -1, hi = last;  // the weight is 0 at hi, not 0 at lo (unless lo is -1)
      while (hi - lo > 1) {
        const int64_t mid = lo + (hi - lo) / 2;
        (TapWeight(dy2 + mid * mid, kSpace) == 0.0 ? hi : lo) = mid;
      }
      last = lo;
    }
    if (last >= 0) count += static_cast<size_t>(2 * last + 1);
  }

  std::vector<DiscTap> taps;
  taps.reserve(count);
  reach = 0;
  for (int dy = -bound; dy <= bound; ++dy) {
    const int half = static_cast<int>(halfWidth(dy));
    for (int dx = -half; dx <= half; ++dx) {
      const double weight = TapWeight(int64_t{dx} * dx + int64_t{dy} * dy, kSpace);
      if (weight == 0.0) continue;
      taps.push_back({dy, dx, weight});
      reach = std::max(reach, std::abs(dx));
    }
  }
  return taps;
}

// One tap of the disc over a row of w pixels: weight = spatial * range(|v - c|), added with
// v * weight to the pixel's sums. Differences past the table take their own exponential.
void AccumulateTap(const uint16_t* src, const uint16_t* centre, int w, double spatial,
                   const double* range, double kRange, double* sum, double* total) {
  for (int x = 0; x < w; ++x) {
    const int v = src[x];
    const int d = std::abs(v - int{centre[x]});
    const double rw = d < kRangeTableSize ? range[d] : GaussWeight(int64_t{d} * d, kRange);
    const double weight = spatial * rw;
    sum[x] += v * weight;
    total[x] += weight;
  }
}

// The same where every difference past the table weighs 0, held in the table's extra last
// entry: the index is clamped instead of tested, and the look-ups are split from the
// arithmetic in runs so that the compiler vectorises everything but the look-ups themselves.
void AccumulateTapClamped(const uint16_t* src, const uint16_t* centre, int w, double spatial,
                          const double* range, double* sum, double* total) {
  constexpr int kRun = 128;
  int32_t index[kRun];
  double rw[kRun];
  for (int start = 0; start < w; start += kRun) {
    const int n = std::min(kRun, w - start);
    const uint16_t* s = src + start;
    const uint16_t* c = centre + start;
    for (int k = 0; k < n; ++k) index[k] = std::min(std::abs(int{s[k]} - int{c[k]}), kRangeTableSize);
    for (int k = 0; k < n; ++k) rw[k] = range[index[k]];
    double* su = sum + start;
    double* to = total + start;
    for (int k = 0; k < n; ++k) {
      const double weight = spatial * rw[k];
      su[k] += s[k] * weight;
      to[k] += weight;
    }
  }
}

}  // namespace

// ---- building blocks ----------------------------------------------------------------------

void FilterModule::GetFinalKernal(unsigned short* image, int windowWidth, int windowHeight,
                                  double* spatial, double* weights, int centreRow,
                                  int centreColumn, int plane, int stride, long planeSize) {
  const ScopedLibraryFpMode fpMode;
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
  const ScopedLibraryFpMode fpMode;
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
  const ScopedLibraryFpMode fpMode;
  if (!AllBuffers({window, weights})) return 0;
  double sum = 0.0;
  for (int i = 0; i < count; ++i) sum += window[i] * weights[i];
  return convert::TruncToUint16(sum);
}

// ---- the fixed 9x9 filter ---------------------------------------------------------------------

void FilterModule::BilateralFiter(unsigned short* depth, int w, int h) {
  const ScopedLibraryFpMode fpMode;
  if (!ValidMap(w, h, depth)) return;
  if (w < kFixedSide || h < kFixedSide) return;
  const std::vector<uint16_t> src(depth, depth + int64_t{w} * h);
  double spatial[kFixedTaps];
  FixedSpatialKernel(spatial);

  // Every window is read from the copy, so each pixel is independent of the others and rows
  // can go to different threads with the same result.
  ParallelRows(kFixedRadius, h - kFixedRadius, 0, [&](int first, int last) {
    FixedBlock block;
    for (int y = first; y < last; ++y) {
      // x advances by the block it filtered, so it never passes w - kFixedRadius.
      for (int x = kFixedRadius, n = 0; x < w - kFixedRadius; x += n) {
        n = std::min(FixedBlock::kPixels, w - kFixedRadius - x);
        block.Filter(src.data(), w, y, x, n, spatial, depth + int64_t{y} * w + x);
      }
    }
  });
}

// ---- the filter of a given radius -------------------------------------------------------------

void FilterModule::Bilateral_Filter(unsigned short* depth, int radius, double sigmaSpace,
                                    double sigmaRange, int w, int h) {
  const ScopedLibraryFpMode fpMode;
  if (radius < 0) throw std::bad_array_new_length();
  // (2r + 1)^2 must fit 32 bits: a side of at most 46340. The side is compared, not its square,
  // which for radii near INT_MAX does not fit even 64 bits.
  const int64_t side = 2 * int64_t{radius} + 1;
  if (side > kMaxWindowSide) return;
  if (!ValidMap(w, h, depth)) return;

  const double kSpace = -0.5 / (sigmaSpace * sigmaSpace);
  const double kRange = -0.5 / (sigmaRange * sigmaRange);

  int reach = 0;
  const std::vector<DiscTap> taps = DiscTaps(radius, kSpace, reach);
  // The padded copy below holds (w + 2 reach) x h values.
  if (!ElementsFit(int64_t{w} + 2 * int64_t{reach}, h, sizeof(uint16_t))) return;

  // One entry past the table holds the weight of every larger difference when that weight
  // is 0, so the scan clamps its index instead of testing each difference. It is 0 once
  // 7500^2 / (2 sigmaRange^2) passes 745.13, where the double exponential underflows to 0:
  // for |sigmaRange| below about 194.28 (and for 0 or NaN); larger differences only fall
  // further. A wider sigmaRange keeps the exact weights and the tested scan.
  std::vector<double> range(kRangeTableSize + 1);
  range[0] = 1.0;
  for (int i = 1; i < kRangeTableSize; ++i) range[i] = GaussWeight(int64_t{i} * i, kRange);
  range[kRangeTableSize] = GaussWeight(int64_t{kRangeTableSize} * kRangeTableSize, kRange);
  const bool farWeighsNothing = range[kRangeTableSize] == 0.0;

  // A copy with `reach` replicated columns on each side: rows are clamped per tap, columns
  // come from the padding, and the scan never tests a border.
  const int64_t paddedWidth = int64_t{w} + 2 * int64_t{reach};
  std::vector<uint16_t> padded(static_cast<size_t>(paddedWidth * h));
  for (int y = 0; y < h; ++y) {
    const uint16_t* in = depth + int64_t{y} * w;
    uint16_t* out = padded.data() + int64_t{y} * paddedWidth;
    std::fill_n(out, reach, in[0]);
    std::copy_n(in, w, out + reach);
    std::fill_n(out + reach + w, reach, in[w - 1]);
  }

  const double* table = range.data();
  ParallelRows(0, h, 0, [&](int first, int last) {
    std::vector<double> sum(w), total(w);
    for (int y = first; y < last; ++y) {
      std::fill(sum.begin(), sum.end(), 0.0);
      std::fill(total.begin(), total.end(), 0.0);
      const uint16_t* centre = padded.data() + int64_t{y} * paddedWidth + reach;
      // Tap by tap over the whole row: each pixel still adds its taps in scan order.
      for (const DiscTap& tap : taps) {
        // In 64 bits: y + dy may pass INT_MAX on a map of nearly INT_MAX rows.
        const int64_t row = std::clamp<int64_t>(int64_t{y} + tap.dy, 0, h - 1);
        const uint16_t* src = padded.data() + row * paddedWidth + reach + tap.dx;
        if (farWeighsNothing) {
          AccumulateTapClamped(src, centre, w, tap.weight, table, sum.data(), total.data());
        } else {
          AccumulateTap(src, centre, w, tap.weight, table, kRange, sum.data(), total.data());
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
  const ScopedLibraryFpMode fpMode;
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
