// The bilateral filters, their building blocks and bilinear sampling.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "filter_fixtures.h"
#include "zqapi/filter_module.h"

namespace {

using zqapi::FilterModule;

// ---- the fixed 9x9 filter ----------------------------------------------------------------

TEST(BilateralFiter, MapsSmallerThanTheWindowAndUniformMaps) {
  FilterModule m;
  std::vector<uint16_t> small(8 * 20, 1234);
  small[5] = 7;
  const std::vector<uint16_t> before = small;
  m.BilateralFiter(small.data(), 8, 20);
  EXPECT_EQ(small, before);
  m.BilateralFiter(small.data(), 20, 8);
  EXPECT_EQ(small, before);

  // The weights sum to 1 only up to rounding and the sum is truncated.
  const int w = 15, h = 12;
  for (uint16_t v : {uint16_t{0}, uint16_t{1}, uint16_t{1500}, uint16_t{65535}}) {
    std::vector<uint16_t> map(w * h, v);
    m.BilateralFiter(map.data(), w, h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint16_t got = map[y * w + x];
        if (y < 4 || y >= h - 4 || x < 4 || x >= w - 4) {
          EXPECT_EQ(got, v);
        } else {
          EXPECT_TRUE(got == v || got + 1 == v) << v << " -> " << got;
        }
      }
    }
  }
}

TEST(BilateralFiter, KeepsStepsAndSmoothsNoise) {
  FilterModule m;
  const int w = 40, h = 30;
  std::vector<uint16_t> map(w * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) map[y * w + x] = (x < 20 ? 1000 : 2000) + ((x * 7 + y * 13) % 9) - 4;
  m.BilateralFiter(map.data(), w, h);
  for (int y = 4; y < h - 4; ++y) {
    for (int x = 4; x < w - 4; ++x) {
      const int expected = x < 20 ? 1000 : 2000;
      EXPECT_NEAR(map[y * w + x], expected, 2) << y << "," << x;
    }
  }
}

// The filter is the composition of its three public building blocks at every interior
// pixel, with any number of threads.
TEST(BilateralFiter, EqualsItsBuildingBlocks) {
  FilterModule m;
  const int w = 37, h = 23;
  const std::vector<uint16_t> input = zqfilters::StepScene(w, h, 60);

  double spatial[81];
  double sum = 0;
  for (int dy = -4, i = 0; dy <= 4; ++dy)
    for (int dx = -4; dx <= 4; ++dx, ++i) sum += spatial[i] = std::exp((dx * dx + dy * dy) * -0.05555555555555555);
  for (double& s : spatial) s *= 1.0 / sum;

  std::vector<uint16_t> expected = input, src = input;
  for (int y = 4; y <= h - 5; ++y) {
    for (int x = 4; x <= w - 5; ++x) {
      double weights[81];
      uint16_t window[81];
      m.GetFinalKernal(src.data(), 9, 9, spatial, weights, y, x, 0, w, long{w} * h);
      m.GetWindowArray(y, x, 0, src.data(), window, 9, 9, w, w * h);
      expected[y * w + x] = m.GetGuassNum(window, weights, 81);
    }
  }
  zqfilters::OneThreadThenAll([&] {
    std::vector<uint16_t> map = input;
    m.BilateralFiter(map.data(), w, h);
    EXPECT_EQ(map, expected);
  });
}

// ---- building blocks -----------------------------------------------------------------------

TEST(BilateralBlocks, WindowCopyAndItsBounds) {
  FilterModule m;
  // Two 4x5 planes (stride 5, 20 pixels each); values give their own plane, row and column.
  std::vector<uint16_t> image(40);
  for (int i = 0; i < 40; ++i) image[i] = static_cast<uint16_t>(100 * (i / 20) + 10 * ((i % 20) / 5) + i % 5);
  uint16_t window[9];
  m.GetWindowArray(2, 3, 1, image.data(), window, 3, 3, 5, 20);
  const uint16_t expected[9] = {112, 113, 114, 122, 123, 124, 132, 133, 134};
  EXPECT_TRUE(std::equal(window, window + 9, expected));

  struct Outside {
    int row, column, height, width;
  } outside[] = {{0, 2, 3, 3}, {3, 2, 3, 3}, {2, 0, 3, 3}, {2, 4, 3, 3}, {1, 2, 5, 1}, {2, 2, 0, 3}, {2, 2, 3, -1}};
  for (const Outside& o : outside) {
    uint16_t untouched[25];
    std::fill(untouched, untouched + 25, uint16_t{7});
    double weights[25];
    std::fill(weights, weights + 25, -1.0);
    double spatial[25];
    std::fill(spatial, spatial + 25, 1.0);
    m.GetWindowArray(o.row, o.column, 0, image.data(), untouched, o.height, o.width, 5, 20);
    m.GetFinalKernal(image.data(), o.width, o.height, spatial, weights, o.row, o.column, 0, 5, 20);
    for (int i = 0; i < 25; ++i) {
      EXPECT_EQ(untouched[i], 7) << o.row << "," << o.column;
      EXPECT_EQ(weights[i], -1.0) << o.row << "," << o.column;
    }
  }
  m.GetWindowArray(1, 1, 0, nullptr, window, 3, 3, 5, 20);
  m.GetWindowArray(1, 1, 0, image.data(), nullptr, 3, 3, 5, 20);
}

// A 3x3 window with flat spatial weights: neighbours 40 and 30 mm away weigh exp(-0.5) and
// exp(-0.28125) of the centre; one 50000 mm away (its square past 32 bits) weighs nothing.
TEST(BilateralBlocks, WeightsOfAThreeByThreeWindow) {
  FilterModule m;
  std::vector<uint16_t> image = {1000, 1040, 1000,  //
                                 970,  1000, 1000,  //
                                 1000, 1000, 51000};
  double spatial[9];
  std::fill(spatial, spatial + 9, 1.0 / 9);
  double weights[9];
  m.GetFinalKernal(image.data(), 3, 3, spatial, weights, 1, 1, 0, 3, 9);
  const double e40 = std::exp(-0.5), e30 = std::exp(-0.28125);
  const double total = 6 + e40 + e30;
  const double expected[9] = {1 / total, e40 / total, 1 / total, e30 / total, 1 / total,
                              1 / total, 1 / total,   1 / total, 0.0};
  double sum = 0;
  for (int i = 0; i < 9; ++i) {
    EXPECT_NEAR(weights[i], expected[i], 1e-15) << i;
    sum += weights[i];
  }
  EXPECT_NEAR(sum, 1.0, 1e-15);

  uint16_t window[9];
  m.GetWindowArray(1, 1, 0, image.data(), window, 3, 3, 3, 9);
  const double mean = (6 * 1000 + e40 * 1040 + e30 * 970) / total;  // 1000.2
  EXPECT_EQ(m.GetGuassNum(window, weights, 9), static_cast<uint16_t>(mean));
}

TEST(BilateralBlocks, WeightedSumTruncatesAndSaturates) {
  FilterModule m;
  uint16_t window[2] = {3, 4};
  double half[2] = {0.5, 0.5};
  EXPECT_EQ(m.GetGuassNum(window, half, 2), 3);
  EXPECT_EQ(m.GetGuassNum(window, half, 0), 0);
  EXPECT_EQ(m.GetGuassNum(window, half, -3), 0);
  double big[2] = {1e6, 1e6};
  EXPECT_EQ(m.GetGuassNum(window, big, 2), 65535);
  double negative[2] = {-1.0, 0.0};
  EXPECT_EQ(m.GetGuassNum(window, negative, 2), 0);
  EXPECT_EQ(m.GetGuassNum(nullptr, half, 2), 0);
}

// ---- the filter of a given radius --------------------------------------------------------------

// Radius 1 takes the cross of five taps; at the corner the taps above and to the left fall
// on the corner itself.
TEST(Bilateral_Filter, CrossTapsAndReplicatedCorner) {
  FilterModule m;
  const std::vector<uint16_t> input = {1000, 1010, 1500,  //
                                       1020, 1030, 1040,  //
                                       2000, 1050, 1060};
  std::vector<uint16_t> map = input;
  const double sigmaSpace = 1.5, sigmaRange = 30;
  m.Bilateral_Filter(map.data(), 1, sigmaSpace, sigmaRange, 3, 3);
  const double ws = std::exp(1 * (-0.5 / (sigmaSpace * sigmaSpace)));
  auto wr = [&](int d) { return d == 0 ? 1.0 : std::exp(double(d) * d * (-0.5 / (sigmaRange * sigmaRange))); };
  // Taps in scan order: (-1,0) (0,-1) (0,0) (0,1) (1,0).
  auto filtered = [&](int centre, const std::vector<int>& taps) {
    double sum = 0, total = 0;
    for (size_t i = 0; i < taps.size(); ++i) {
      const double weight = (i == 2 ? 1.0 : ws) * wr(std::abs(taps[i] - centre));
      sum += taps[i] * weight;
      total += weight;
    }
    return static_cast<uint16_t>(sum / total);
  };
  EXPECT_EQ(map[0], filtered(1000, {1000, 1000, 1000, 1010, 1020}));
  EXPECT_EQ(map[4], filtered(1030, {1010, 1020, 1030, 1040, 1050}));
  EXPECT_EQ(map[8], filtered(1060, {1040, 1050, 1060, 1060, 1060}));
  EXPECT_EQ(map[6], filtered(2000, {1020, 2000, 2000, 1050, 2000}));

  map = input;
  m.Bilateral_Filter(map.data(), 0, sigmaSpace, sigmaRange, 3, 3);
  EXPECT_EQ(map, input);
}

// Against OpenCV's bilateral filter of the same map as float (diameter 2r + 1, the same disc,
// sigmas and replicated border): within 1 mm, the truncation of ours included.
TEST(Bilateral_Filter, AgreesWithOpenCv) {
  FilterModule m;
  const int w = 160, h = 120;
  const std::vector<uint16_t> input = zqfilters::StepScene(w, h, 15);
  struct Case {
    int radius;
    double sigmaSpace, sigmaRange;
  } cases[] = {{4, 3.0, 30.0}, {2, 1.0, 50.0}, {6, 4.0, 20.0}};
  for (const Case& c : cases) {
    cv::Mat asFloat;
    cv::Mat(h, w, CV_16U, const_cast<uint16_t*>(input.data())).convertTo(asFloat, CV_32F);
    cv::Mat reference;
    cv::bilateralFilter(asFloat, reference, 2 * c.radius + 1, c.sigmaRange, c.sigmaSpace,
                        cv::BORDER_REPLICATE);
    std::vector<uint16_t> map = input;
    m.Bilateral_Filter(map.data(), c.radius, c.sigmaSpace, c.sigmaRange, w, h);
    // Ours is truncated: it lies up to 1 below OpenCV's float result (which interpolates its
    // range weights, hence the small margin).
    double below = 0, above = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const double d = double(reference.at<float>(y, x)) - map[y * w + x];
        below = std::max(below, d);
        above = std::max(above, -d);
      }
    }
    EXPECT_LE(below, 1.01) << "radius " << c.radius;
    EXPECT_LE(above, 0.01) << "radius " << c.radius;
  }
}

// The filter as defined, tap by tap: every tap of the disc in scan order, the border
// replicated by clamping, weight = spatial * range, both sums in double.
std::vector<uint16_t> DefinedBilateral(const std::vector<uint16_t>& in, int w, int h, int r,
                                       double sigmaSpace, double sigmaRange) {
  const double kSpace = -0.5 / (sigmaSpace * sigmaSpace);
  const double kRange = -0.5 / (sigmaRange * sigmaRange);
  const auto gauss = [](int64_t d2, double k) {
    const double e = std::exp(static_cast<double>(d2) * k);
    return std::isnan(e) ? 0.0 : e;
  };
  std::vector<uint16_t> out(in.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int c = in[size_t(y) * w + x];
      double sum = 0, total = 0;
      for (int dy = -r; dy <= r; ++dy) {
        for (int dx = -r; dx <= r; ++dx) {
          const int64_t d2 = int64_t{dx} * dx + int64_t{dy} * dy;
          if (d2 > int64_t{r} * r) continue;
          const int yy = std::clamp(y + dy, 0, h - 1), xx = std::clamp(x + dx, 0, w - 1);
          const int v = in[size_t(yy) * w + xx];
          const int64_t d = std::abs(v - c);
          const double weight =
              (d2 == 0 ? 1.0 : gauss(d2, kSpace)) * (d == 0 ? 1.0 : gauss(d * d, kRange));
          sum += v * weight;
          total += weight;
        }
      }
      out[size_t(y) * w + x] = static_cast<uint16_t>(sum / total);
    }
  }
  return out;
}

// Exactly the defined result, for discs far wider than the map (taps far outside it read the
// replicated border, each with its own weight), for space weights that vanish inside the
// radius and for ones that never do (a huge or infinite sigma: every tap of the disc weighs
// about or exactly 1, out to the radius).
TEST(Bilateral_Filter, EqualsTheDefinitionForDiscsWiderThanTheMap) {
  FilterModule m;
  const int w = 9, h = 7;
  const std::vector<uint16_t> input = zqfilters::StepScene(w, h, 30);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    int radius;
    double sigmaSpace, sigmaRange;
  } cases[] = {{80, 1.5, 30.0}, {40, 1e9, 30.0}, {30, 4.0, 0.0},   {25, 0.0, 30.0},
               {25, nan, 30.0}, {12, 3.0, 1e9},  {60, 2.5, 400.0}, {3, 1.0, 50.0},
               {35, inf, 30.0}, {35, -inf, 30.0}};
  for (const Case& c : cases) {
    std::vector<uint16_t> map = input;
    m.Bilateral_Filter(map.data(), c.radius, c.sigmaSpace, c.sigmaRange, w, h);
    EXPECT_EQ(map, DefinedBilateral(input, w, h, c.radius, c.sigmaSpace, c.sigmaRange))
        << c.radius << " " << c.sigmaSpace << " " << c.sigmaRange;
  }
}

// A radius far beyond where the space weights vanish costs what those weights reach, not the
// disc: the largest radius gives what a radius of 150 gives (exp(-150^2 / 18) is 0), without
// the 20 and 27 GB their whole discs of taps would take.
TEST(Bilateral_Filter, RadiusBeyondTheSpaceWeights) {
  FilterModule m;
  const int w = 5, h = 4;
  const std::vector<uint16_t> input = zqfilters::StepScene(w, h, 30);
  const std::vector<uint16_t> expected = DefinedBilateral(input, w, h, 150, 3.0, 30.0);
  for (const int radius : {20000, 23169}) {
    std::vector<uint16_t> map = input;
    m.Bilateral_Filter(map.data(), radius, 3.0, 30.0, w, h);
    EXPECT_EQ(map, expected) << radius;
  }
}

// AddressSanitizer and ThreadSanitizer map their shadow memory as they go: under a cap on the
// address space they fail, not the filter.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZQ_SHADOW_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZQ_SHADOW_MEMORY 1
#endif
#endif

// The bytes of address space the process has mapped.
size_t MappedBytes() {
  FILE* statm = std::fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1) std::abort();
  std::fclose(statm);
  return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// A case of the address-space test below: radius 1500 at a space sigma, with a cap on the
// growth of the address space above what the disc's taps take.
struct CappedCase {
  double sigmaSpace;
  size_t cap;
  size_t squareBytes;  // the taps (16 bytes each) of the square around the disc: above the cap
};

// Runs in a fresh process: caps the growth of its address space, checks that the square's list
// would not fit, then filters a 1x1 map (every tap reads the one pixel, so they average to it).
// Ends the process with 0 when the filter ran.
[[noreturn]] void FilterUnderAddressCap(const CappedCase& c) {
  FilterModule m;
  uint16_t depth = 1234;
  m.Bilateral_Filter(&depth, 1, c.sigmaSpace, 30.0, 1, 1);  // any first-use setup, uncapped
  rlimit limit{};
  getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = MappedBytes() + c.cap;
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
  try {
    ::operator delete(::operator new(c.squareBytes));
    std::fputs("the cap admits the square's taps\n", stderr);
    std::_Exit(3);
  } catch (const std::bad_alloc&) {
  }
  try {
    m.Bilateral_Filter(&depth, 1500, c.sigmaSpace, 30.0, 1, 1);
  } catch (const std::bad_alloc&) {
    std::fputs("the disc's taps did not fit\n", stderr);
    std::_Exit(4);
  }
  std::_Exit(depth == 1234 ? 0 : 5);
}

// The list of taps takes what the disc keeps, not the square around it: a whole disc (an
// infinite sigma) and one cut short by its weights (sigma 30: they vanish past about 1158,
// the square scanned reaches 1358).
TEST(Bilateral_Filter, TapsTakeTheDiscsMemoryNotTheSquares) {
#ifdef ZQ_SHADOW_MEMORY
  GTEST_SKIP() << "the sanitizer's shadow memory cannot grow under an address-space cap";
#endif
  const CappedCase cases[] = {
      {std::numeric_limits<double>::infinity(), 128u << 20, 3001u * 3001u * 16u},  // 113 MB
      {30.0, 96u << 20, 2717u * 2717u * 16u},                                       // 67 MB
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const CappedCase& c : cases) {
    EXPECT_EXIT(FilterUnderAddressCap(c), testing::ExitedWithCode(0), "") << c.sigmaSpace;
  }
}

TEST(Bilateral_Filter, SameResultOnAnyNumberOfThreads) {
  FilterModule m;
  const int w = 97, h = 61;
  const std::vector<uint16_t> input = zqfilters::StepScene(w, h, 25);
  std::vector<uint16_t> first;
  zqfilters::OneThreadThenAll([&] {
    std::vector<uint16_t> map = input;
    m.Bilateral_Filter(map.data(), 3, 2.0, 40.0, w, h);
    if (first.empty()) first = map;
    EXPECT_EQ(map, first);
  });
}

TEST(Bilateral_Filter, EdgesOfItsArguments) {
  FilterModule m;
  const int w = 12, h = 9;
  const std::vector<uint16_t> input = zqfilters::StepScene(w, h, 40);
  std::vector<uint16_t> map = input;

  EXPECT_THROW(m.Bilateral_Filter(map.data(), -1, 2.0, 30.0, w, h), std::bad_array_new_length);
  // (2r + 1)^2 past 32 bits: refused before any table is allocated, up to the largest radius
  // (whose window side squared does not fit even 64 bits).
  for (const int radius : {23170, 1 << 30, std::numeric_limits<int>::max()}) {
    EXPECT_NO_THROW(m.Bilateral_Filter(map.data(), radius, 2.0, 30.0, w, h)) << radius;
    EXPECT_EQ(map, input) << radius;
  }

  // A zero or NaN sigma leaves each pixel with the weight of itself alone (for the range,
  // also of equal depths, such as the replicated border): every pixel keeps its value, or
  // loses 1 where equal depths average to it up to the final truncation, never becoming 0.
  // A space sigma of either kind keeps every value exactly; a NaN range sigma acts as 0.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::pair<double, double> sigmas[] = {{0.0, 30.0}, {nan, 30.0}, {2.0, 0.0}, {2.0, nan}};
  std::vector<uint16_t> rangeZero;
  for (const auto& sigma : sigmas) {
    std::vector<uint16_t> out = input;
    m.Bilateral_Filter(out.data(), 2, sigma.first, sigma.second, w, h);
    for (int i = 0; i < w * h; ++i) {
      EXPECT_TRUE(out[i] == input[i] || out[i] + 1 == input[i])
          << sigma.first << " " << sigma.second << ": " << input[i] << " -> " << out[i];
    }
    if (sigma.first != 2.0) EXPECT_EQ(out, input) << sigma.first;
    if (sigma.second == 0.0) rangeZero = out;
    if (std::isnan(sigma.second)) EXPECT_EQ(out, rangeZero);
  }
  m.Bilateral_Filter(nullptr, 2, 2.0, 30.0, w, h);
  m.Bilateral_Filter(map.data(), 2, 2.0, 30.0, 0, h);
  m.Bilateral_Filter(map.data(), 2, 2.0, 30.0, w, -3);
  EXPECT_EQ(map, input);
}

// Differences beyond the 7500-entry range table weigh their own exponential: with very wide
// sigmas 0 and 10001 average almost evenly (corner pixel: three taps of itself, two of the
// other value).
TEST(Bilateral_Filter, DifferencesBeyondTheRangeTable) {
  FilterModule m;
  std::vector<uint16_t> map = {0, 10001};
  m.Bilateral_Filter(map.data(), 1, 1e9, 1e9, 2, 1);
  EXPECT_EQ(map[0], 2000);  // (10001 * ~1) / (4 + ~1)
  EXPECT_EQ(map[1], 8000);  // (4 * 10001 * ~1) / (4 + ~1)
}

// ---- bilinear sampling ---------------------------------------------------------------------

TEST(BilinearInterpolation, SamplesClampsAndRefuses) {
  FilterModule m;
  const uint16_t image[4] = {0, 100, 100, 200};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float x, y, expected;
  } cases[] = {
      {0.5f, 0.5f, 100.0f}, {0.0f, 0.0f, 0.0f},    {1.0f, 0.0f, 100.0f}, {1.0f, 1.0f, 200.0f},
      {0.25f, 0.0f, 25.0f}, {0.0f, 0.75f, 75.0f},  // fractions along each axis
      {1.5f, 0.0f, 100.0f}, {7.0f, 1.0f, 200.0f},  {inf, 0.0f, 100.0f},  // clamped columns
      {-0.5f, 0.0f, 0.0f},  {-9.0f, 1.0f, 100.0f}, {-inf, 0.0f, 0.0f},   // negative: column 0
      {nan, 0.0f, 0.0f},    {0.5f, nan, 0.0f},
  };
  for (const Case& c : cases)
    EXPECT_EQ(m.bilinearInterpolation(image, c.x, c.y, 2), c.expected) << c.x << "," << c.y;
  EXPECT_EQ(m.bilinearInterpolation(nullptr, 0.5f, 0.5f, 2), 0.0f);
  EXPECT_EQ(m.bilinearInterpolation(image, 0.5f, 0.5f, 0), 0.0f);
}

}  // namespace
