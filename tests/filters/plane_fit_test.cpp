// Least-squares plane fit and its elimination.
#include <cfenv>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "zqapi/filter_module.h"

namespace {

using zqapi::FilterModule;
using zqapi::Point3D;

// The exported member as a program declared from the published interface names it: the
// points by (non-const) reference. Binding this pointer does not compile against any other
// signature, and calling through it needs exactly that symbol from the library.
using PlaneFit = void (FilterModule::*)(std::vector<Point3D>&, double*);
constexpr PlaneFit kLeastSquares = &FilterModule::Least_squares;

std::vector<double> Fit(std::vector<Point3D> points, std::string* printed = nullptr) {
  FilterModule m;
  std::vector<double> c(3, -1.0);
  testing::internal::CaptureStdout();
  (m.*kLeastSquares)(points, c.data());
  const std::string out = testing::internal::GetCapturedStdout();
  if (printed) *printed = out;
  return c;
}

TEST(Least_squares, FitsAPlaneAndPrintsTheNormalEquations) {
  std::string printed;
  const std::vector<double> c = Fit({{0, 0, 1}, {1, 0, 3}, {0, 1, 4}, {1, 1, 6}}, &printed);
  EXPECT_NEAR(c[0], 1.0, 1e-12);
  EXPECT_NEAR(c[1], 2.0, 1e-12);
  EXPECT_NEAR(c[2], 3.0, 1e-12);
  EXPECT_EQ(printed,
            "4.000000   2.000000   2.000000   14.000000   \n"
            "2.000000   2.000000   1.000000   9.000000   \n"
            "2.000000   1.000000   2.000000   10.000000   \n");
}

// The printed sums are rounded to nearest whatever rounding mode the calling thread has (the C
// library rounds the last digit in the thread's mode), and the caller has its mode back.
TEST(Least_squares, PrintsTheSameTextInEveryRoundingModeOfTheCaller) {
  const std::vector<Point3D> points = {{-0.11, 0.11, 1}, {1, 0, 3}, {0, 1, 4}, {1, 1, 6}};
  std::string nearest;
  Fit(points, &nearest);
  ASSERT_EQ(nearest.substr(0, nearest.find('\n')), "4.000000   1.890000   2.110000   14.000000   ");
  for (const int mode : {FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD}) {
    ASSERT_EQ(std::fesetround(mode), 0);
    std::string printed;
    Fit(points, &printed);
    const int after = std::fegetround();
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(printed, nearest) << "mode " << mode;
    EXPECT_EQ(after, mode);
  }
}

// Well-conditioned point sets: the same plane as OpenCV's solver of the normal equations.
TEST(Least_squares, AgreesWithOpenCvSolve) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> coord(-500.0, 800.0), noise(-2.0, 2.0);
  for (int trial = 0; trial < 5; ++trial) {
    std::vector<Point3D> points;
    cv::Mat a(0, 3, CV_64F), b(0, 1, CV_64F);
    for (int i = 0; i < 200; ++i) {
      const double x = coord(rng), y = coord(rng);
      const double z = 2500.0 + 0.3 * x - 0.7 * y + noise(rng);
      points.push_back({x, y, z});
      a.push_back(cv::Mat((cv::Mat_<double>(1, 3) << 1.0, x, y)));
      b.push_back(z);
    }
    cv::Mat reference;
    ASSERT_TRUE(cv::solve(a, b, reference, cv::DECOMP_NORMAL | cv::DECOMP_LU));
    const std::vector<double> c = Fit(points);
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(c[i], reference.at<double>(i), 1e-9 * (1 + std::abs(reference.at<double>(i))));
  }
}

// With the y values summing to 0 the first pivot (Sy) is 0: the elimination stops at once and
// the back substitution runs on the unreduced normal equations. For z = 1 + 2x + 3y sampled
// at (0,-1), (1,-1), (0,1), (1,1) that gives c2 = Syz / Syy = 3, c1 = Sxz / Sxx = 3 and
// c0 = (Sz - Sx c1) / N = 0.5, not the plane itself.
TEST(Least_squares, ZeroPivotStopsTheElimination) {
  const std::vector<double> c = Fit({{0, -1, -2}, {1, -1, 0}, {0, 1, 4}, {1, 1, 6}});
  EXPECT_EQ(c[0], 0.5);
  EXPECT_EQ(c[1], 3.0);
  EXPECT_EQ(c[2], 3.0);
}

// A singular system (no points, or all points on one spot) gives non-finite coefficients,
// never a crash.
TEST(Least_squares, SingularSystemsGiveNonFiniteValues) {
  for (const std::vector<Point3D>& points :
       {std::vector<Point3D>{}, std::vector<Point3D>{{1, 1, 5}, {1, 1, 5}, {1, 1, 5}}}) {
    const std::vector<double> c = Fit(points);
    EXPECT_FALSE(std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]));
  }
  FilterModule m;
  std::vector<Point3D> one{{0, 0, 1}};
  m.Least_squares(one, nullptr);
}

TEST(column_principle_gauss, SolvesAndRefusesMalformedSystems) {
  FilterModule m;
  double r0[] = {2, 1, -1, 8}, r1[] = {-3, -1, 2, -11}, r2[] = {-2, 1, 2, -3};
  double* rows[] = {r0, r1, r2};
  m.column_principle_gauss(3, rows);
  EXPECT_NEAR(r0[3], 2.0, 1e-12);
  EXPECT_NEAR(r1[3], 3.0, 1e-12);
  EXPECT_NEAR(r2[3], -1.0, 1e-12);

  double single[] = {4, 10};
  double* one[] = {single};
  m.column_principle_gauss(1, one);
  EXPECT_EQ(single[1], 2.5);

  double untouched[] = {1, 2, 3};
  double* partial[] = {untouched, nullptr};
  m.column_principle_gauss(2, partial);
  m.column_principle_gauss(0, partial);
  m.column_principle_gauss(-4, partial);
  m.column_principle_gauss(3, nullptr);
  EXPECT_EQ(untouched[2], 3.0);
}

}  // namespace
