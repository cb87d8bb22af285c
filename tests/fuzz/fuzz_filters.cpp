// libFuzzer harness of the depth filters. Each input drives a fresh object (no calibration: the
// filters need none) through a sequence of operations, each choosing its own image size, so
// that the temporal filter sees histories of changing sizes:
//   - the settings operations with any values, counts and type values (clamped ranges checked
//     afterwards), and direct writes of the public settings block;
//   - DepthFilter with every type value (and invalid ones, integers outside the enumeration
//     included), and IRFilter;
//   - the routines of the settings block: the scalar edge filter, the in-place median, the
//     pixel filter, both bilateral filters and their window building blocks, bilinear
//     sampling, the plane fit with its elimination, the Kalman filters, the presets;
//   - confidenceAwareFilter and weightedTemporalSmoothing on OpenCV images.
// Every buffer has exactly the size the interface documents. Results are not checked beyond
// what the interface promises cheaply: filters that only remove pixels leave every pixel as it
// was or 0, and calls that are refused leave the map as it was. A cv::Exception is accepted
// only where the interface documents one; any other exception ends the run.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#include <opencv2/core.hpp>

#include "fuzz_maps.h"
#include "fuzz_operations.h"
#include "zqapi/filter_module.h"
#include "zqapi/reconstruction_impl.h"

namespace {

using zqapi::FilterModule;
using zqapi::FilterType;
using zqfuzz::Exact;
using zqfuzz::Size;

// Runs f; an OpenCV exception passes only when the call may raise one.
template <typename F>
void Call(bool mayRaise, F&& f) {
  try {
    f();
  } catch (const cv::Exception&) {
    if (!mayRaise) throw;
  }
}

const FilterType kTypes[] = {zqapi::FilterMedian, zqapi::FilterAmplitude, zqapi::FilterEdge,
                             zqapi::FilterSpeckle, zqapi::FilterOkada,    zqapi::FilterEdgeMad,
                             zqapi::FilterGauss,   zqapi::FilterExtra,     zqapi::FilterExtra2,
                             zqapi::FilterSobel,   zqapi::FilterReserved};

// A type value: mostly one of the eleven, sometimes a combination of their bits or 0, or an
// integer beyond the eleven bits. It is passed as static_cast<FilterType>(type).
int DrawType(FuzzedDataProvider& in) {
  if (in.ConsumeIntegralInRange(0, 3) == 0) {
    const int v = in.ConsumeIntegralInRange(0, 0x7FF + 4);
    return v <= 0x7FF ? v : zqfuzz::OutsideEnumeration(v - 0x800, 0x800);
  }
  return in.PickValueInArray(kTypes);
}

// Values GetFilterValue writes for a type: 2, 1, or 0 for a value that names no setting.
int ValuesOf(int type) {
  if (type == zqapi::FilterMedian || type == zqapi::FilterSpeckle || type == zqapi::FilterGauss)
    return 2;
  for (FilterType t : kTypes)
    if (t == type) return 1;
  return 0;
}

struct State {
  zqapi::ReconstructionImpl impl{zqapi::Device1, zqapi::StreamDualFrequency};
  FilterModule& m = *impl.filterModule;
  bool direct = false;  // a field was written directly: the setter ranges no longer hold
  Size last{8, 8};
};

// The ranges the settings operations keep every field in (the defaults included).
void CheckRanges(const State& s) {
  if (s.direct) return;
  const FilterModule& m = s.m;
  FUZZ_CHECK(m.amplitudeThreshold <= 100);
  FUZZ_CHECK(m.madThreshold >= 5 && m.madThreshold <= 100);
  FUZZ_CHECK(m.edgeThreshold >= 20 && m.edgeThreshold <= 200);
  FUZZ_CHECK(m.speckleMaxSize >= 40 && m.speckleMaxSize <= 200);
  FUZZ_CHECK(m.speckleMaxDiff >= 24 && m.speckleMaxDiff <= 200);
  FUZZ_CHECK(m.okadaValue >= 10 && m.okadaValue <= 100);
  FUZZ_CHECK(m.extra2Value <= 100);
  FUZZ_CHECK(m.medianKernelSize == 3 || m.medianKernelSize == 5);
  FUZZ_CHECK(m.gaussKernelSize == 3 || m.gaussKernelSize == 5);
  FUZZ_CHECK(m.gaussRepeat <= 5);
  FUZZ_CHECK((m.sobelThreshold >= 20 && m.sobelThreshold <= 300) || m.sobelThreshold == 500);
  FUZZ_CHECK(m.reservedValue >= 40 && m.reservedValue <= 200);
  FUZZ_CHECK(m.temporalFrames >= 1 && m.temporalFrames <= 10);
  for (uint16_t v : m.trailValues) FUZZ_CHECK(v <= 200);
}

void Settings(State& s, FuzzedDataProvider& in) {
  zqapi::ReconstructionImpl& impl = s.impl;
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: {
      impl.OpenTrailFilter(in.ConsumeBool());
      impl.SetTrailFilterValue(in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>(),
                               in.ConsumeIntegral<int>());
      bool on = false;
      impl.GetTrailFilter(on);
      int a = -1, b = -1, c = -1;
      impl.GetTrailFilterValue(a, b, c);
      FUZZ_CHECK(a >= 0 && a <= 200 && b >= 0 && b <= 200 && c >= 0 && c <= 200);
      break;
    }
    case 1: {
      impl.OpenFilter(in.ConsumeBool());
      bool on = false;
      impl.GetFilterStatu(on);
      break;
    }
    case 2: {
      // Presets: any device, stream (values of the enumerations' bits, and integers outside
      // them) and frequencies, mostly the ones that select a preset.
      static const int kFrequencies[] = {20000000, 80000000, 100000000, 40000000, 0, -1};
      const int device = zqfuzz::DrawEnumValue(in, 16, 16);
      const int stream = zqfuzz::DrawEnumValue(in, 8, 8);
      s.m.SetDefaultParam(static_cast<zqapi::DeviceType>(device),
                          static_cast<zqapi::StreamType>(stream),
                          in.PickValueInArray(kFrequencies), in.PickValueInArray(kFrequencies));
      break;
    }
    default: {
      // The caller's array holds exactly `count` values (none for a count below 1), or is null.
      const int type = DrawType(in);
      const int count = in.ConsumeIntegralInRange(-2, 4);
      Exact<float> values(count);
      for (size_t i = 0; i < values.size; ++i) values.get()[i] = zqfuzz::DrawFloat(in);
      const bool null = in.ConsumeIntegralInRange(0, 15) == 0;
      impl.SetFilterValue(static_cast<FilterType>(type), null ? nullptr : values.get(), count);
      // The getter writes exactly the values of the type.
      const int asked = in.ConsumeBool() ? type : DrawType(in);
      Exact<float> out(ValuesOf(asked));
      int got = -1;
      impl.GetFilterValue(static_cast<FilterType>(asked), out.get(), got);
      FUZZ_CHECK(got == (ValuesOf(asked) == 2 ? 2 : 1));
      break;
    }
  }
  CheckRanges(s);
}

// Direct writes of the public settings block, as a caller holding the class may make them
// (values no setter would store, histories of other types and sizes).
void DirectWrite(State& s, FuzzedDataProvider& in) {
  s.direct = true;
  FilterModule& m = s.m;
  uint16_t FilterModule::*const fields[] = {
      &FilterModule::amplitudeThreshold, &FilterModule::madThreshold,
      &FilterModule::edgeThreshold,      &FilterModule::speckleMaxSize,
      &FilterModule::speckleMaxDiff,     &FilterModule::okadaValue,
      &FilterModule::sobelThreshold,     &FilterModule::reservedValue,
      &FilterModule::extra2Value,        &FilterModule::spareValue};
  switch (in.ConsumeIntegralInRange(0, 5)) {
    case 0: m.*in.PickValueInArray(fields) = in.ConsumeIntegral<uint16_t>(); break;
    case 5:
      // Kernel sizes OpenCV may refuse (0, even ones, 7 and 9 for the 16-bit median), kept
      // small so that a pass stays cheap.
      (in.ConsumeBool() ? m.medianKernelSize : m.gaussKernelSize) =
          in.ConsumeIntegralInRange<uint16_t>(0, 9);
      break;
    case 1: m.temporalFrames = in.ConsumeIntegral<uint8_t>(); break;
    case 2: m.medianRepeat = in.ConsumeIntegralInRange<uint16_t>(0, 3); break;
    case 3: m.gaussRepeat = in.ConsumeIntegralInRange<uint16_t>(0, 3); break;
    default: {
      // A frame of another type or size in one of the histories.
      static const int kMatTypes[] = {CV_32FC1, CV_16UC1, CV_8UC1, CV_32FC3};
      const int rows = in.ConsumeIntegralInRange(0, 8), cols = in.ConsumeIntegralInRange(0, 8);
      cv::Mat frame(rows, cols, in.PickValueInArray(kMatTypes), cv::Scalar::all(in.ConsumeIntegral<uint8_t>()));
      (in.ConsumeBool() ? m.temporalHistory : m.temporalHistoryQvga).push_back(frame);
      break;
    }
  }
}

// True when every pixel of `after` is the pixel of `before` or 0.
bool OnlyRemoved(const std::vector<uint16_t>& before, const uint16_t* after) {
  for (size_t i = 0; i < before.size(); ++i)
    if (after[i] != before[i] && after[i] != 0) return false;
  return true;
}

Size DrawMapSize(State& s, FuzzedDataProvider& in, int maxW, int maxH, bool large) {
  // The size of the operation before, often, so that the temporal filter builds a history.
  if (in.ConsumeIntegralInRange(0, 2) == 0) return s.last;
  s.last = zqfuzz::DrawSize(in, maxW, maxH, large);
  return s.last;
}

void DepthFilterOp(State& s, FuzzedDataProvider& in) {
  const int type = DrawType(in);
  const Size size = DrawMapSize(s, in, 80, 64, true);
  const int w = size.w, h = size.h;
  const int64_t n = zqfuzz::PixelsOf(w, h);
  Exact<uint16_t> map(n);
  zqfuzz::FillMap(in, map.get(), n, w);
  const bool null = in.ConsumeIntegralInRange(0, 31) == 0;
  // A median pass count set through the setter can reach 65535: keep the work bounded.
  if (s.m.medianRepeat > 3) s.m.medianRepeat = 3;
  const std::vector<uint16_t> before = map.Copy();
  const FilterModule& m = s.m;

  const bool sized = w > 0 && h > 0;
  const bool kernelOk = (type == zqapi::FilterMedian && (m.medianKernelSize == 3 || m.medianKernelSize == 5)) ||
                        (type == zqapi::FilterGauss && (m.gaussKernelSize == 3 || m.gaussKernelSize == 5));
  const bool passes = (type == zqapi::FilterMedian && m.medianRepeat > 0) ||
                      (type == zqapi::FilterGauss && m.gaussRepeat > 0);
  const bool opencv = type == zqapi::FilterMedian || type == zqapi::FilterGauss;
  // Documented raises: a null map of a positive size in the OpenCV passes and the temporal
  // filter; a kernel size written directly that OpenCV refuses.
  const bool mayRaise = sized && ((null && ((opencv && passes) || type == zqapi::FilterExtra)) ||
                                  (opencv && passes && !kernelOk));
  Call(mayRaise, [&] {
    s.impl.DepthFilter(null ? nullptr : map.get(), static_cast<FilterType>(type), w, h);
  });

  const bool noop = ValuesOf(type) == 0 || type == zqapi::FilterAmplitude ||
                    type == zqapi::FilterReserved || type == zqapi::FilterExtra2 ||
                    (opencv && !passes) || (type == zqapi::FilterEdge && (w < 16 || h <= 3));
  if (noop || null) FUZZ_CHECK(map.Equals(before));
  if (type == zqapi::FilterEdge || type == zqapi::FilterEdgeMad || type == zqapi::FilterSobel ||
      type == zqapi::FilterSpeckle)
    FUZZ_CHECK(OnlyRemoved(before, map.get()));
  if (type == zqapi::FilterEdge && n > 0) {
    // Rows 0, 1 and h-1 and the columns from min(16 * floor(w/16), w-2) on keep their values.
    const int tested = std::min(w / 16 * 16, w - 2);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const int64_t i = int64_t{y} * w + x;
        if (y < 2 || y == h - 1 || x >= tested) FUZZ_CHECK(map.get()[i] == before[i]);
      }
    }
  }
}

void IRFilterOp(State& s, FuzzedDataProvider& in) {
  const Size size = DrawMapSize(s, in, 80, 64, true);
  const int w = size.w, h = size.h;
  const int64_t n = zqfuzz::PixelsOf(w, h);
  Exact<uint16_t> depth(n), ir(n);
  zqfuzz::FillMap(in, depth.get(), n, w);
  zqfuzz::FillMap(in, ir.get(), n, w);
  const int nulls = in.ConsumeIntegralInRange(0, 31);
  const bool nullDepth = nulls == 0, nullIr = nulls == 1;
  static const int kThresholds[] = {0, -1, 1, 65535, 65536, INT32_MIN, INT32_MAX};
  const int threshold = in.ConsumeBool() ? in.PickValueInArray(kThresholds)
                                         : in.ConsumeIntegralInRange(0, 70000);
  const std::vector<uint16_t> before = depth.Copy();
  const std::vector<uint16_t> irBefore = ir.Copy();
  // Documented raises: an empty size (OpenCV's check on an empty source) or a null image.
  const bool mayRaise = n == 0 || nullDepth || nullIr;
  Call(mayRaise, [&] {
    s.impl.IRFilter(nullDepth ? nullptr : depth.get(), nullIr ? nullptr : ir.get(), w, h,
                    threshold);
  });
  FUZZ_CHECK(ir.Equals(irBefore));
  if (nullDepth || nullIr) FUZZ_CHECK(depth.Equals(before));
  FUZZ_CHECK(OnlyRemoved(before, depth.get()));
}

// The routines of the block that no type selects, on maps of up to 80 x 64.
void ModuleRoutineOp(State& s, FuzzedDataProvider& in) {
  FilterModule& m = s.m;
  const Size size = DrawMapSize(s, in, 80, 64, false);
  const int w = size.w, h = size.h;
  const int64_t n = zqfuzz::PixelsOf(w, h);
  Exact<uint16_t> map(n);
  zqfuzz::FillMap(in, map.get(), n, w);
  uint16_t* const depth = in.ConsumeIntegralInRange(0, 31) == 0 ? nullptr : map.get();
  const std::vector<uint16_t> before = map.Copy();
  switch (in.ConsumeIntegralInRange(0, 4)) {
    case 0:
      m.EdgeFilter(depth, w, h);
      FUZZ_CHECK(OnlyRemoved(before, map.get()));
      break;
    case 1: m.medianFilter(depth, w, h); break;
    case 2: {
      static const int kCounts[] = {0, 1, 3, 8, 16, 17, -1, INT32_MIN, INT32_MAX};
      const int inner = in.ConsumeBool() ? in.PickValueInArray(kCounts) : in.ConsumeIntegralInRange(0, 9);
      const int outer = in.ConsumeBool() ? in.PickValueInArray(kCounts) : in.ConsumeIntegralInRange(0, 17);
      m.PixelFilter(depth, w, h, inner, outer);
      // Only holes change.
      for (size_t i = 0; i < before.size(); ++i)
        if (before[i] != 0) FUZZ_CHECK(map.get()[i] == before[i]);
      break;
    }
    case 3: m.BilateralFiter(depth, w, h); break;
    default: {
      // Radius: mostly small; sometimes negative (throws before anything changes) or one whose
      // window does not fit 32 bits (changes nothing).
      static const int kRadii[] = {-1, INT32_MIN, 23170, INT32_MAX};
      const int radius = in.ConsumeIntegralInRange(0, 15) == 0 ? in.PickValueInArray(kRadii)
                                                                : in.ConsumeIntegralInRange(0, 6);
      const double sigmaSpace = zqfuzz::DrawFloat(in), sigmaRange = zqfuzz::DrawFloat(in);
      bool threw = false;
      try {
        m.Bilateral_Filter(depth, radius, sigmaSpace, sigmaRange, w, h);
      } catch (const std::bad_array_new_length&) {
        threw = true;
      }
      FUZZ_CHECK(threw == (radius < 0));
      if (radius < 0 || radius > 23169) FUZZ_CHECK(map.Equals(before));
      break;
    }
  }
  if (depth == nullptr) FUZZ_CHECK(map.Equals(before));
}

// The window building blocks of the 9x9 filter with any window, plane and stride, on an image
// that holds exactly planes 0..plane of planeSize values.
void WindowOp(FilterModule& m, FuzzedDataProvider& in) {
  const int stride = in.ConsumeIntegralInRange(-1, 40);
  const int planeSize = in.ConsumeIntegralInRange(-1, 600);
  const int plane = in.ConsumeIntegralInRange(-1, 2);
  const int windowWidth = in.ConsumeIntegralInRange(-1, 11);
  const int windowHeight = in.ConsumeIntegralInRange(-1, 11);
  const int centreRow = in.ConsumeIntegralInRange(-6, 40);
  const int centreColumn = in.ConsumeIntegralInRange(-6, 46);
  const int64_t imageSize = int64_t{std::max(plane, 0) + 1} * std::max(planeSize, 0);
  Exact<uint16_t> image(imageSize);
  zqfuzz::FillMap(in, image.get(), imageSize, std::max(stride, 1));
  const int64_t taps = zqfuzz::PixelsOf(windowWidth, windowHeight);
  Exact<double> spatial(taps), weights(taps);
  for (size_t i = 0; i < spatial.size; ++i) spatial.get()[i] = zqfuzz::DrawFloat(in);
  Exact<uint16_t> window(taps);
  m.GetFinalKernal(image.get(), windowWidth, windowHeight, spatial.get(), weights.get(),
                   centreRow, centreColumn, plane, stride, planeSize);
  m.GetWindowArray(centreRow, centreColumn, plane, image.get(), window.get(), windowHeight,
                   windowWidth, stride, planeSize);
  const int count = in.ConsumeIntegralInRange(-1, static_cast<int>(taps));
  m.GetGuassNum(window.get(), weights.get(), count);
}

// Bilinear sampling of a width x rows image at any column and at rows inside the image (the
// row bound is the caller's, since the height is not passed).
void BilinearOp(FilterModule& m, FuzzedDataProvider& in) {
  const int width = in.ConsumeIntegralInRange(0, 40);
  const int rows = in.ConsumeIntegralInRange(1, 20);
  Exact<uint16_t> image(int64_t{width} * rows);
  zqfuzz::FillMap(in, image.get(), int64_t{width} * rows, std::max(width, 1));
  const float x = zqfuzz::DrawFloat(in);
  float y = zqfuzz::DrawFloat(in);
  if (y > static_cast<float>(rows - 1)) y = static_cast<float>(rows - 1);
  m.bilinearInterpolation(image.get(), x, y, static_cast<unsigned short>(width));
}

void PlaneAndKalmanOp(FilterModule& m, FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0: {
      std::vector<zqapi::Point3D> points(in.ConsumeIntegralInRange(0, 12));
      for (auto& p : points) p = {zqfuzz::DrawFloat(in), zqfuzz::DrawFloat(in), zqfuzz::DrawFloat(in)};
      double coefficients[3];
      m.Least_squares(points, in.ConsumeIntegralInRange(0, 15) == 0 ? nullptr : coefficients);
      break;
    }
    case 1: {
      // n rows of exactly n + 1 values.
      const int n = in.ConsumeIntegralInRange(-1, 6);
      std::vector<Exact<double>> storage;
      std::vector<double*> rows;
      for (int i = 0; i < n; ++i) {
        storage.emplace_back(n + 1);
        for (size_t j = 0; j < storage.back().size; ++j) storage.back().get()[j] = zqfuzz::DrawFloat(in);
        rows.push_back(in.ConsumeIntegralInRange(0, 31) == 0 ? nullptr : storage.back().get());
      }
      m.column_principle_gauss(n, rows.empty() ? nullptr : rows.data());
      break;
    }
    default: {
      zqapi::kalman1_state one;
      zqapi::kalman2_state two;
      m.kalman1_init(&one, zqfuzz::DrawFloat(in), zqfuzz::DrawFloat(in));
      float x0[2] = {zqfuzz::DrawFloat(in), zqfuzz::DrawFloat(in)};
      float p0[2][2] = {{zqfuzz::DrawFloat(in), zqfuzz::DrawFloat(in)},
                        {zqfuzz::DrawFloat(in), zqfuzz::DrawFloat(in)}};
      m.kalman2_init(&two, x0, p0);
      const int steps = in.ConsumeIntegralInRange(0, 8);
      for (int i = 0; i < steps; ++i) {
        m.kalman1_filter(&one, zqfuzz::DrawFloat(in));
        m.kalman2_filter(&two, zqfuzz::DrawFloat(in));
      }
      m.kalman1_filter(nullptr, 0.0f);
      m.kalman2_filter(nullptr, 0.0f);
      break;
    }
  }
}

// An OpenCV image of rows x cols of `type` filled from the input.
cv::Mat DrawMat(FuzzedDataProvider& in, int rows, int cols, int type) {
  cv::Mat mat(std::max(rows, 0), std::max(cols, 0), type);
  if (!mat.empty()) {
    const size_t bytes = mat.total() * mat.elemSize();
    const std::vector<uint8_t> pattern = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(1, 64));
    for (size_t i = 0; i < bytes; ++i) mat.data[i] = pattern.empty() ? 0 : pattern[i % pattern.size()];
    if (mat.depth() == CV_32F) {
      // Float images from bytes hold NaNs and infinities too; keep some of them plain depths.
      if (in.ConsumeBool()) cv::patchNaNs(mat, 0.0);
    }
  }
  return mat;
}

void ConfidenceOp(FuzzedDataProvider& in) {
  static const int kDepthTypes[] = {CV_16UC1, CV_32FC1, CV_16UC1, CV_32FC1, CV_8UC1, CV_16SC1, CV_64FC1, CV_32FC3};
  static const int kConfidenceTypes[] = {CV_8UC1, CV_8UC1, CV_8UC1, CV_16UC1, CV_8UC3};
  const int rows = in.ConsumeIntegralInRange(0, 48), cols = in.ConsumeIntegralInRange(0, 48);
  const int depthType = in.PickValueInArray(kDepthTypes);
  const int confidenceType = in.PickValueInArray(kConfidenceTypes);
  const bool mismatch = in.ConsumeIntegralInRange(0, 7) == 0;
  const int cRows = mismatch ? in.ConsumeIntegralInRange(0, 48) : rows;
  const int cCols = mismatch ? in.ConsumeIntegralInRange(0, 48) : cols;
  const cv::Mat depth = DrawMat(in, rows, cols, depthType);
  const cv::Mat confidence = DrawMat(in, cRows, cCols, confidenceType);
  // Kernel sizes: small ones of every kind, and the extremes that are refused (a huge odd size
  // is a request for a huge amount of work, not fuzzed).
  static const int kKernels[] = {INT32_MIN, -1, 0, 2, 31, INT32_MAX - 1};
  const int kernel = in.ConsumeIntegralInRange(0, 15) == 0 ? in.PickValueInArray(kKernels)
                                                            : in.ConsumeIntegralInRange(-2, 15);
  const float sigma = zqfuzz::DrawFloat(in);
  const bool valid = depth.size() == confidence.size() &&
                     (depthType == CV_16UC1 || depthType == CV_32FC1) &&
                     confidenceType == CV_8UC1 && kernel > 0 && kernel % 2 == 1;
  cv::Mat out;
  Call(!valid, [&] { out = zqapi::confidenceAwareFilter(depth, confidence, kernel, sigma); });
  if (valid) FUZZ_CHECK(out.size() == depth.size() && out.type() == depthType);
}

void TemporalMeanOp(FuzzedDataProvider& in) {
  static const int kTypes16[] = {CV_32FC1, CV_16UC1, CV_8UC1, CV_32FC1, CV_16UC3};
  const int frames = in.ConsumeIntegralInRange(0, 5);
  const int rows = in.ConsumeIntegralInRange(0, 24), cols = in.ConsumeIntegralInRange(0, 24);
  std::vector<cv::Mat> list;
  bool valid = true;
  for (int i = 0; i < frames; ++i) {
    const bool other = in.ConsumeIntegralInRange(0, 7) == 0;
    const int r = other ? in.ConsumeIntegralInRange(0, 24) : rows;
    const int c = other ? in.ConsumeIntegralInRange(0, 24) : cols;
    const int type = in.PickValueInArray(kTypes16);
    list.push_back(DrawMat(in, r, c, type));
    valid = valid && CV_MAT_CN(type) == 1 && r == rows && c == cols && r > 0 && c > 0;
  }
  cv::Mat out(3, 3, CV_8UC1, cv::Scalar(7));
  const uchar* data = out.data;
  bool returned = false;
  Call(!valid, [&] {
    zqapi::weightedTemporalSmoothing(list, out);
    returned = true;
  });
  // An empty or refused list leaves out as it was.
  if (list.empty() || !returned)
    FUZZ_CHECK(out.data == data && out.rows == 3 && out.at<uchar>(1, 1) == 7);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool setUp = [] {
    zqfuzz::SetFuzzThreads();
    // The plane fit prints its normal equations; the fuzzer's own output goes to stderr.
    return std::freopen("/dev/null", "w", stdout) != nullptr;
  }();
  (void)setUp;
  FuzzedDataProvider in(data, size);
  State s;
  for (int op = 0; op < 10 && in.remaining_bytes() > 0; ++op) {
    switch (in.ConsumeIntegralInRange(0, 15)) {
      case 0: case 1: case 2: Settings(s, in); break;
      case 3: DirectWrite(s, in); break;
      case 4: case 5: case 6: case 7: DepthFilterOp(s, in); break;
      case 8: IRFilterOp(s, in); break;
      case 9: case 10: ModuleRoutineOp(s, in); break;
      case 11: WindowOp(s.m, in); break;
      case 12: BilinearOp(s.m, in); break;
      case 13: PlaneAndKalmanOp(s.m, in); break;
      case 14: ConfidenceOp(in); break;
      default: TemporalMeanOp(in); break;
    }
  }
  return 0;
}
