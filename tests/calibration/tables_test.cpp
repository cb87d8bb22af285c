// Per-pixel tables of a load: ray tables (lens inversion), ray factor and fixed-pattern
// tables.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/calib3d.hpp>

#include "support/calibration_record.h"
#include "support/enum_values.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {
namespace {

using zqtest::Lens;

struct Rays {
  std::vector<float> x, y;
  int stopPass = -1;   // pass (from 0) whose update diverged, -1 when none did
  int stopPixel = -1;
};

// The inversion as the camera maker describes it: whole passes in raster order, each pixel
// updated in place, the first diverging update ending everything.
Rays ReferenceInversion(const Intrinsics& in, int passes) {
  const int n = in.width * in.height;
  Rays r;
  r.x.resize(n);
  r.y.resize(n);
  std::vector<float> x0(n), y0(n);
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < in.width; ++x) {
      const int i = y * in.width + x;
      r.x[i] = x0[i] = (x - in.cx) * (1.0f / in.fx);
      r.y[i] = y0[i] = (y - in.cy) * (1.0f / in.fy);
    }
  }
  for (int pass = 0; pass < passes; ++pass) {
    for (int i = 0; i < n; ++i) {
      const float x = r.x[i], y = r.y[i];
      const float r2 = x * x + y * y;
      const float radial = 1 + r2 * (in.k1 + r2 * (in.k2 + r2 * in.k3));
      const float dx = 2 * in.p1 * x * y + in.p2 * (r2 + 2 * x * x);
      const float dy = in.p1 * (r2 + 2 * y * y) + 2 * in.p2 * x * y;
      const float nx = x + x0[i] - dx - x * radial;
      const float ny = y + y0[i] - dy - y * radial;
      if (nx < -3.0f || ny < -2.0f) {
        r.stopPass = pass;
        r.stopPixel = i;
        return r;
      }
      r.x[i] = nx;
      r.y[i] = ny;
    }
  }
  return r;
}

class RayTableTest : public ::testing::Test {
 protected:
  Rays Run(const Intrinsics& in, DeviceType device) {
    Rays r;
    r.x.assign(in.width * in.height, -99.0f);
    r.y.assign(in.width * in.height, -99.0f);
    impl.CalculateRectifyMap(r.x.data(), r.y.data(), in, device);
    return r;
  }
  ReconstructionImpl impl{Device1, StreamDualFrequency};
};

TEST_F(RayTableTest, PinholeRaysAreTheStartValues) {
  const Intrinsics in = Lens(640, 480, 520, 510, 319.5f, 241.25f);
  const Rays r = Run(in, Device1);
  for (int y = 0; y < 480; y += 7) {
    for (int x = 0; x < 640; x += 5) {
      ASSERT_EQ(r.x[y * 640 + x], (x - 319.5f) * (1.0f / 520.0f));
      ASSERT_EQ(r.y[y * 640 + x], (y - 241.25f) * (1.0f / 510.0f));
    }
  }
  EXPECT_NEAR(r.x[0], -319.5 / 520.0, 1e-7);
}

TEST_F(RayTableTest, MatchesThePassByPassInversion) {
  struct Case {
    const char* name;
    Intrinsics lens;
    DeviceType device;
    int expectedStopPass;  // -1: converges
  };
  const Case cases[] = {
      {"mild barrel lens", Lens(64, 48, 40, 41, 31.5f, 24.5f, -0.12f, 0.03f, 0.002f, -0.001f,
                                0.004f), Device1, -1},
      {"ten passes", Lens(64, 48, 40, 41, 31.5f, 24.5f, -0.12f, 0.03f, 0.002f, -0.001f, 0.004f),
       Device5, -1},
      {"diverges in pass 8 at the end of row 0", Lens(64, 48, 40, 40, 32, 24, 1.25f, 0, 0, 0.05f),
       Device1, 7},
      {"diverges after ten passes only", Lens(64, 48, 40, 40, 32, 24, 1.22f, 0, 0, 0.05f),
       Device6, -1},
      {"diverges in the first pass", Lens(64, 48, 40, 40, 32, 24, -3.0f), Device7, 0},
      {"odd size", Lens(37, 11, 20, 20, 18, 5, 1.3f, 0, 0, 0.05f), Device1, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int passes = (c.device == Device5 || c.device == Device6) ? 10 : 20;
    const Rays expected = ReferenceInversion(c.lens, passes);
    if (c.expectedStopPass != -2) {
      EXPECT_EQ(expected.stopPass, c.expectedStopPass);
    }
    const Rays got = Run(c.lens, c.device);
    for (size_t i = 0; i < got.x.size(); ++i) {
      ASSERT_EQ(got.x[i], expected.x[i]) << "pixel " << i;
      ASSERT_EQ(got.y[i], expected.y[i]) << "pixel " << i;
    }
  }
}

TEST_F(RayTableTest, DivergenceKeepsThePreviousPassFromThatPixelOn) {
  const Intrinsics lens = Lens(64, 48, 40, 40, 32, 24, 1.25f, 0, 0, 0.05f);
  const Rays seven = ReferenceInversion(lens, 7);
  const Rays eight = ReferenceInversion(lens, 8);
  ASSERT_EQ(eight.stopPass, 7);
  ASSERT_EQ(eight.stopPixel, 63);
  const Rays got = Run(lens, Device1);
  const Rays eightFull = [&] {  // pass 8 applied to every pixel, for the pixels before 63
    Rays r = seven;
    const Rays rowOnly = ReferenceInversion(Lens(63, 1, 40, 40, 32, 24, 1.25f, 0, 0, 0.05f), 8);
    for (int i = 0; i < 63; ++i) r.x[i] = rowOnly.x[i];
    return r;
  }();
  for (int i = 0; i < 63; ++i) EXPECT_EQ(got.x[i], eightFull.x[i]);
  EXPECT_NE(got.x[62], seven.x[62]);
  for (int i = 63; i < 64 * 48; i += 13) EXPECT_EQ(got.x[i], seven.x[i]) << i;
}

// An independent check of the inversion: OpenCV's undistortPoints inverts the same
// five-coefficient model in double precision. Iterated to convergence, both find the same
// fixed point; what separates them is our float arithmetic. The estimates are of order 1 and
// the iteration contracts (|d(distortion)/dx| < 0.3 for this lens), so float rounding keeps
// the error within a few units of 1e-7; 2e-6 in normalised units is 0.001 pixel at f = 520.
TEST_F(RayTableTest, AgreesWithOpenCvUndistortPoints) {
  const Intrinsics in = Lens(640, 480, 520, 518, 318.2f, 243.7f, -0.11f, 0.045f, 0.0012f,
                             -0.0008f, -0.01f);
  const Rays r = Run(in, Device1);
  std::vector<cv::Point2f> pixels;
  for (int y = 0; y < 480; y += 16) {
    for (int x = 0; x < 640; x += 16) pixels.emplace_back(static_cast<float>(x), static_cast<float>(y));
  }
  pixels.emplace_back(639.0f, 479.0f);
  const cv::Matx33d K(in.fx, 0, in.cx, 0, in.fy, in.cy, 0, 0, 1);
  const std::vector<double> D = {in.k1, in.k2, in.p1, in.p2, in.k3};
  std::vector<cv::Point2f> rays;
  cv::undistortPoints(pixels, rays, K, D, cv::noArray(), cv::noArray(),
                      cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 200, 1e-12));
  double worst = 0.0;
  for (size_t k = 0; k < pixels.size(); ++k) {
    const int i = static_cast<int>(pixels[k].y) * 640 + static_cast<int>(pixels[k].x);
    worst = std::max({worst, std::fabs(double(r.x[i]) - rays[k].x),
                      std::fabs(double(r.y[i]) - rays[k].y)});
  }
  EXPECT_LT(worst, 2e-6);
  // The lens does bend the rays: the corner moves by far more than the tolerance.
  EXPECT_GT(std::fabs(r.x[0] - (0 - in.cx) / in.fx), 1e-2);
}

TEST(RayScale, TurnsRayDistanceIntoDepth) {
  ReconstructionImpl impl(Device1, StreamDualFrequency);
  ASSERT_EQ(zqtest::Load(impl, zqtest::TypicalRecord(), ResolutionDepthVga), 0);
  // Pixel (0, 0) of a 520-pixel lens centred at (320, 240): ray (-320, -240, 520) / 520.
  EXPECT_NEAR(impl.slotA.rayScale[0], 520.0 / std::sqrt(520.0 * 520 + 400.0 * 400), 1e-7);
  EXPECT_EQ(impl.slotA.rayScale[240 * 640 + 320], 1.0f);
}

// Fixed-pattern coefficients: four segments of k0..k5 and a last column.
struct Segment {
  float k[6];
  float end;
};
std::vector<float> Coefficients(const std::vector<Segment>& segments) {
  std::vector<float> c(28, 0.0f);
  for (size_t s = 0; s < segments.size(); ++s) {
    for (int i = 0; i < 6; ++i) c[s * 7 + i] = segments[s].k[i];
    c[s * 7 + 6] = segments[s].end;
  }
  return c;
}

class FixedPatternTest : public ::testing::Test {
 protected:
  void Run(std::vector<float> c, int w, int h, ResolutionType resolution,
           ReconstructionImpl& object) {
    outFloat.assign(w * h, -1.0f);
    outShort.assign(w * h, -1);
    width = w;
    object.AssertFPPN(c.data(), outFloat.data(), outShort.data(), w, h, resolution);
  }
  void Run(std::vector<float> c, int w = 640, int h = 480,
           ResolutionType resolution = ResolutionDepthVga) {
    Run(std::move(c), w, h, resolution, impl);
  }
  float F(int x, int y) const { return outFloat[y * width + x]; }
  int S(int x, int y) const { return outShort[y * width + x]; }

  ReconstructionImpl impl{Device1, StreamDualFrequency};
  std::vector<float> outFloat;
  std::vector<short> outShort;
  int width = 0;
};

TEST_F(FixedPatternTest, ConstantSurfaceSurvivesTheSmoothing) {
  Run(Coefficients({{{1, 0, 0, 0, 0, 0}, 200}, {{1, 0, 0, 0, 0, 0}, 400},
                    {{1, 0, 0, 0, 0, 0}, 500}, {{1, 0, 0, 0, 0, 0}, 640}}));
  for (int y = 0; y < 480; y += 3) {
    for (int x = 0; x < 640; ++x) {
      ASSERT_EQ(F(x, y), 100.0f);
      ASSERT_EQ(S(x, y), 100);
    }
  }
}

TEST_F(FixedPatternTest, SegmentChoiceAndBaseColumn) {
  // v = 100 k0 + 100 X: the .5 keeps truncation away from rounding noise.
  Run(Coefficients({{{1.005f, 1, 0, 0, 0, 0}, 10.7f}, {{2.005f, 1, 0, 0, 0, 0}, 20.2f},
                    {{3.005f, 1, 0, 0, 0, 0}, 30.0f}, {{4.005f, 1, 0, 0, 0, 0}, 40.0f}}));
  struct Expect {
    int x;
    int value;
  };
  for (const Expect& e : {Expect{0, 100}, Expect{10, 110}, Expect{11, 201}, Expect{20, 210},
                          Expect{21, 301}, Expect{30, 310}, Expect{31, 401}, Expect{40, 410},
                          Expect{41, 141}, Expect{639, 739}}) {
    EXPECT_EQ(S(e.x, 0), e.value) << "column " << e.x;
    EXPECT_EQ(S(e.x, 479), e.value) << "column " << e.x;
  }
}

TEST_F(FixedPatternTest, RowsAndQuarterSizeCoordinates) {
  // v = 0.5 + x0 + 0.1 y0 + 0.01 x0 y0 / 100.
  const std::vector<float> c =
      Coefficients({{{0.005f, 1, 0.1f, 0, 0.01f, 0}, 2000}, {{0}, 2000}, {{0}, 2000}, {{0}, 2000}});
  Run(c, 320, 240, ResolutionDepthQvga);
  EXPECT_EQ(S(100, 50), 212);  // evaluated at (200, 100): 0.5 + 200 + 10 + 2
  EXPECT_NEAR(F(100, 50), 212.5f, 1e-3);
  ReconstructionImpl single(Device1, StreamSingleFrequency);
  Run(c, 320, 240, ResolutionDepthQvga, single);
  EXPECT_EQ(S(100, 50), 105);  // (100, 50): 0.5 + 100 + 5 + 0.5
  Run(c, 640, 480, ResolutionDepthVga);
  EXPECT_EQ(S(100, 50), 105);
  // A resolution outside the enumeration evaluates at the table's own coordinates, as
  // ResolutionDepthVga does.
  width = 320;
  for (int r : zqtest::OutsideOf(8)) {
    outFloat.assign(320 * 240, -1.0f);
    outShort.assign(320 * 240, -1);
    impl.AssertFPPN(const_cast<float*>(c.data()), outFloat.data(), outShort.data(), 320, 240,
                    static_cast<ResolutionType>(r));
    EXPECT_EQ(S(100, 50), 105) << r;
  }
}

TEST_F(FixedPatternTest, ShortTableTruncatesAndKeepsLow16Bits) {
  struct Case {
    float k0;
    int expected;
  };
  for (const Case& c : {Case{-0.037f, -3}, Case{0.037f, 3}, Case{400.0f, 40000 - 65536},
                        Case{1e30f, -1}}) {
    Run(Coefficients({{{c.k0, 0, 0, 0, 0, 0}, 640}}));
    EXPECT_EQ(S(5, 5), c.expected) << c.k0;
  }
}

TEST_F(FixedPatternTest, SeamsAreSmoothedOverNonZeroNeighbours) {
  // 10 up to column 100, 20 up to column 200, 0 beyond.
  Run(Coefficients({{{0.1f, 0, 0, 0, 0, 0}, 100}, {{0.2f, 0, 0, 0, 0, 0}, 200},
                    {{0, 0, 0, 0, 0, 0}, 640}, {{0, 0, 0, 0, 0, 0}, 640}}));
  for (int y : {0, 3, 240, 479}) {
    SCOPED_TRACE(y);
    EXPECT_EQ(F(94, y), 10.0f);              // outside the band
    EXPECT_EQ(F(95, y), 10.0f);              // window 90..100: all 10
    EXPECT_EQ(F(100, y), 160.0f / 11.0f);    // six columns of 10, five of 20
    EXPECT_EQ(F(104, y), 200.0f / 11.0f);    // two of 10, nine of 20
    EXPECT_EQ(F(105, y), 20.0f);             // outside the band
    // The zero region counts for nothing: the mean of the non-zero cells.
    EXPECT_EQ(F(203, y), 20.0f);
    EXPECT_EQ(F(205, y), 0.0f);
    EXPECT_EQ(S(203, y), 0);                 // the short table is not smoothed
    EXPECT_EQ(S(100, y), 10);
  }
}

TEST_F(FixedPatternTest, NoSmoothingWithoutBothSeams) {
  Run(Coefficients({{{0.1f, 0, 0, 0, 0, 0}, 100}, {{0.2f, 0, 0, 0, 0, 0}, 0.9f},
                    {{0.2f, 0, 0, 0, 0, 0}, 640}}));
  EXPECT_EQ(F(100, 10), 10.0f);
  EXPECT_EQ(F(101, 10), 20.0f);
  Run(std::vector<float>(28, 0.0f));
  EXPECT_EQ(F(0, 0), 0.0f);
  EXPECT_EQ(S(639, 479), 0);
}

TEST_F(FixedPatternTest, SeamBandsNearTheEdgesStayInsideTheRow) {
  // Seams at columns 2 and 638: their bands reach past both ends of every row.
  Run(Coefficients({{{0.1f, 0, 0, 0, 0, 0}, 2}, {{0.2f, 0, 0, 0, 0, 0}, 638},
                    {{0.3f, 0, 0, 0, 0, 0}, 640}}));
  EXPECT_EQ(F(0, 10), (3 * 10.0f + 3 * 20.0f) / 6.0f);  // window columns 0..5
  EXPECT_EQ(F(639, 10), (5 * 20.0f + 30.0f) / 6.0f);  // window columns 634..639
  // Seams outside the table smooth nothing.
  Run(Coefficients({{{0.1f, 0, 0, 0, 0, 0}, 5000}, {{0.2f, 0, 0, 0, 0, 0}, -5000}}));
  EXPECT_EQ(F(639, 10), 10.0f);
  Run(Coefficients({{{0.1f, 0, 0, 0, 0, 0}, -3}, {{0.2f, 0, 0, 0, 0, 0}, 1e30f}}));
  EXPECT_EQ(F(0, 0), 20.0f);
}

TEST_F(FixedPatternTest, EmptySizeWritesNothing) {
  outFloat.assign(4, -1.0f);
  outShort.assign(4, -1);
  std::vector<float> c(28, 1.0f);
  impl.AssertFPPN(c.data(), outFloat.data(), outShort.data(), 0, 4, ResolutionDepthVga);
  EXPECT_EQ(outFloat[0], -1.0f);
}

}  // namespace
}  // namespace zqapi
