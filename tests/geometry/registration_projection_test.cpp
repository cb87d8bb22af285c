// The projection loop of the registration: bounds and non-finite points, the occlusion
// shadow, and writes into the registered depth that do not depend on the number of threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <opencv2/core.hpp>

#include "geometry/registration.h"
#include "registration_fixture.h"

namespace zqapi {
namespace {

using registration::Geometry;
using registration::Targets;
using regtest::kH;
using regtest::kW;

// Geometry over the given rays with an identity rotation and zero translation.
Geometry Plain(const std::vector<float>& rayX, const std::vector<float>& rayY) {
  Geometry g;
  g.rayX = rayX.data();
  g.rayY = rayY.data();
  g.depthFx = 580.0f;
  g.fx = 1000.0f;
  g.fy = 1000.0f;
  g.cx = 960.0f;
  g.cy = 540.0f;
  g.R[0] = g.R[4] = g.R[8] = 1.0f;
  g.colorWidth = 1920;
  g.colorHeight = 1080;
  return g;
}

struct Row {
  std::vector<uint8_t> mask = std::vector<uint8_t>(kW, 0);
  std::vector<uint8_t> colour = std::vector<uint8_t>(kW * 3, 0);
  std::vector<uint32_t> target = std::vector<uint32_t>(kW * kH, 0);
  Targets targets;
  // The accepted columns of row 0, in order.
  std::vector<int> Accepted() const {
    std::vector<int> columns;
    for (int x = 0; x < kW; ++x)
      if (target[x] != registration::kNoTarget) columns.push_back(x);
    return columns;
  }
  int U(int x) const { return static_cast<int>(target[x] & 0xffff); }
  int V(int x) const { return static_cast<int>(target[x] >> 16); }
};

// Projects row 0 of `depth` against a uniform (7, 8, 9) colour image.
void Project(const std::vector<uint16_t>& depth, const Geometry& g, Row& row) {
  const cv::Mat colour(g.colorHeight, g.colorWidth, CV_8UC3, cv::Scalar(7, 8, 9));
  row.targets.target = row.target.data();
  registration::ProjectRow(depth.data(), 0, g, row.mask.data(), colour, row.colour.data(),
                           &row.targets);
}

// ---- bounds, truncation and points the colour camera cannot image ---------------------------

struct BoundCase {
  const char* name;
  float cx;      // colour column of a point on the optical axis
  float T2;      // added to P'z
  float fx;
  bool accepted;
  int u;
};

TEST(RegistrationProjection, BoundsAndNonFinitePoints) {
  const float inf = std::numeric_limits<float>::infinity();
  const BoundCase cases[] = {
      {"centre", 960.0f, 0.0f, 1e-6f, true, 960},
      {"minus half truncates to 0", -0.5f, 0.0f, 1e-6f, true, 0},
      {"minus one is outside", -1.0f, 0.0f, 1e-6f, false, 0},
      {"just inside the right edge", 1919.99f, 0.0f, 1e-6f, true, 1919},
      {"right edge is outside", 1920.0f, 0.0f, 1e-6f, false, 0},
      {"P'z zero", 960.0f, -1000.0f, 1e-6f, false, 0},
      {"P'z infinite", 960.0f, inf, 1e-6f, false, 0},
      {"P'z NaN", 960.0f, std::nanf(""), 1e-6f, false, 0},
      // P'z of 6e-5: a coordinate of 8e9, beyond any int.
      {"coordinate beyond int", 960.0f, -999.99994f, 1e6f, false, 0},
      {"coordinate below int", 960.0f, -999.99994f, -1e6f, false, 0},
  };
  const std::vector<float> zero(kW * kH, 0.0f);
  std::vector<uint16_t> depth(kW * kH, 0);
  depth[100] = 1000;  // one point on the optical axis, 1 m away
  depth[101] = 9;     // never projected
  for (const BoundCase& c : cases) {
    Geometry g = Plain(zero, zero);
    g.cx = c.cx;
    g.T[0] = 0.5f;  // P'x = 0.5 for a point on the axis, so P'x / P'z is not 0 / 0
    g.fx = c.fx;
    g.T[2] = c.T2;
    Row row;
    Project(depth, g, row);
    ASSERT_EQ(row.Accepted(), c.accepted ? std::vector<int>{100} : std::vector<int>{})
        << c.name;
    if (c.accepted) {
      EXPECT_EQ(row.U(100), c.u) << c.name;
      EXPECT_EQ(row.V(100), 540) << c.name;
      EXPECT_EQ(row.colour[300], 7) << c.name;
    } else {
      EXPECT_EQ(row.colour[300], 0) << c.name;
    }
  }
}

// ---- occlusion shadow -----------------------------------------------------------------------

// A far pixel at 3000 mm in column x, a gap two columns right of it and a 1000 mm object
// after the gap; the columns left of x at 1500 mm cast no shadow of their own. With the
// default translation and a depth fx of 580 the shadow is 16 columns wide: x+2 down to x-13.
TEST(RegistrationProjection, OcclusionShadowWidthAndColumns) {
  for (int x : {14, 100, 500, 609}) {
    const std::vector<float> zero(kW * kH, 0.0f);
    std::vector<uint16_t> depth(kW * kH, 1500);
    depth[x] = depth[x + 1] = 3000;
    depth[x + 2] = 0;
    for (int c = x + 3; c < kW; ++c) depth[c] = 1000;
    Geometry g = Plain(zero, zero);
    registration::ChooseTransform(std::vector<float>(9, 0.0f).data(),
                                  std::vector<float>(3, 0.0f).data(), g);
    Row row;
    Project(depth, g, row);
    // The depth view's colour is black exactly over the shadow.
    for (int c = 0; c < kW; ++c) {
      const bool black = row.colour[3 * c] == 0;
      const bool shadow = c >= x - 13 && c <= x + 2;
      EXPECT_EQ(black, shadow) << "x " << x << " column " << c;
      EXPECT_EQ(row.mask[c] == 255, shadow) << "x " << x << " column " << c;
    }
    // Columns x-13 .. x-1 were projected before the shadow fell on them; x and x+1 never
    // (x+2 is the gap).
    std::vector<int> expected;
    for (int c = 0; c < kW; ++c)
      if (c < x || c > x + 2) expected.push_back(c);
    EXPECT_EQ(row.Accepted(), expected) << x;
  }
}

TEST(RegistrationProjection, NoShadowFromColumn610On) {
  const std::vector<float> zero(kW * kH, 0.0f);
  std::vector<uint16_t> depth(kW * kH, 1500);
  const int x = 610;
  depth[x] = depth[x + 1] = 3000;
  depth[x + 2] = 0;
  for (int c = x + 3; c < kW; ++c) depth[c] = 1000;
  Geometry g = Plain(zero, zero);
  g.T[0] = -42.98093f;
  Row row;
  Project(depth, g, row);
  for (int c = 0; c < kW; ++c) EXPECT_EQ(row.mask[c], 0) << c;
  EXPECT_EQ(row.Accepted().size(), size_t(kW - 1));  // all but the gap
}

// ---- threads --------------------------------------------------------------------------------

// The registered depth written one pixel after another in row order on one thread, as the
// loop is defined: the reference for every team size.
cv::Mat RowOrderReference(const std::vector<uint16_t>& depth, const Geometry& g,
                          bool holeFilling) {
  static const int offsets[11][2] = {{0, -1}, {-1, 0}, {-1, -1}, {0, 1},  {1, -1}, {-1, 1},
                                     {1, 0},  {1, 1},  {-2, -2}, {0, -2}, {-2, 0}};
  cv::Mat out(g.colorHeight, g.colorWidth, CV_16UC1, cv::Scalar(0));
  const cv::Mat colour(g.colorHeight, g.colorWidth, CV_8UC3, cv::Scalar(1, 2, 3));
  std::vector<uint32_t> target(kW * kH);
  Targets targets;
  targets.target = target.data();
  for (int y = 0; y < kH; ++y) {
    std::vector<uint8_t> mask(kW, 0);
    registration::ProjectRow(depth.data(), y, g, mask.data(), colour, nullptr, &targets);
    for (int x = 0; x < kW; ++x) {
      const uint32_t t = target[y * kW + x];
      if (t == registration::kNoTarget) continue;
      const int u = static_cast<int>(t & 0xffff), v = static_cast<int>(t >> 16);
      const uint16_t z = depth[y * kW + x];
      out.at<uint16_t>(v, u) = z;
      if (!holeFilling || u < 2 || u >= g.colorWidth - 2 || v < 2 || v >= g.colorHeight - 2)
        continue;
      for (const auto& o : offsets) {
        uint16_t& d = out.at<uint16_t>(v + o[0], u + o[1]);
        if (d <= 9) d = z;
      }
    }
  }
  return out;
}

// There is no depth test: of two depth pixels that land on one colour pixel the later one
// stays, later row before later column, however far it is; a hole that a neighbour filled
// keeps the first filler's depth. Where a hidden far pixel and a near one meet, the
// registered depth is a mixture of both in this order.
TEST(RegistrationProjection, NoDepthTestTheLaterWriteWins) {
  std::vector<float> rayX(kW * kH, 0.0f), rayY(kW * kH, 0.0f);
  std::vector<uint16_t> depth(kW * kH, 0);
  struct Pixel {
    int y, x;
    uint16_t z;
    float rx, ry;  // with the identity transform the colour pixel depends on the ray alone
  };
  const Pixel pixels[] = {
      // One row: the far pixel of the later column stays.
      {10, 100, 800, 0.125f, 0.0625f}, {10, 300, 3000, 0.125f, 0.0625f},
      // Two rows: the near pixel of the later row stays, although its column is earlier.
      {20, 50, 3000, -0.125f, 0.125f}, {21, 40, 800, -0.125f, 0.125f},
  };
  for (const Pixel& p : pixels) {
    depth[p.y * kW + p.x] = p.z;
    rayX[p.y * kW + p.x] = p.rx;
    rayY[p.y * kW + p.x] = p.ry;
  }
  const Geometry g = Plain(rayX, rayY);
  const cv::Mat colour(g.colorHeight, g.colorWidth, CV_8UC3, cv::Scalar(1, 2, 3));
  for (bool holeFilling : {false, true}) {
    cv::Mat registered(g.colorHeight, g.colorWidth, CV_16UC1, cv::Scalar(0)), scratch;
    registration::ProjectDepth(depth.data(), g, colour, true, holeFilling, &registered,
                               &scratch, nullptr, 4);
    // u = 1000 * rx + 960, v = 1000 * ry + 540, truncated.
    EXPECT_EQ(registered.at<uint16_t>(602, 1085), 3000) << holeFilling;
    EXPECT_EQ(registered.at<uint16_t>(665, 835), 800) << holeFilling;
    EXPECT_EQ(registered.at<uint16_t>(602, 1084), holeFilling ? 800 : 0);  // filled first
    EXPECT_EQ(registered.at<uint16_t>(665, 834), holeFilling ? 3000 : 0);
  }
}

// A scene whose rows overlap in the colour image: rays squeezed vertically so that about
// three depth rows reach each colour row, depths scattered so that nearby pixels of different
// rows land on the same colour pixels and holes.
TEST(RegistrationProjection, SameResultOnAnyNumberOfThreads) {
  std::vector<float> rayX(kW * kH), rayY(kW * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      rayX[y * kW + x] = (x - 320.0f) / 580.0f;
      rayY[y * kW + x] = (y - 240.0f) / 1600.0f;
    }
  std::mt19937 rng(12);
  std::uniform_int_distribution<int> z(0, 5000);
  std::vector<uint16_t> depth(kW * kH);
  for (auto& d : depth) d = static_cast<uint16_t>(z(rng) < 300 ? 0 : 800 + z(rng) % 400);
  Geometry g = Plain(rayX, rayY);
  registration::ChooseTransform(std::vector<float>(9, 0.0f).data(),
                                std::vector<float>(3, 0.0f).data(), g);
  const cv::Mat colour(g.colorHeight, g.colorWidth, CV_8UC3, cv::Scalar(1, 2, 3));
  for (bool holeFilling : {true, false}) {
    const cv::Mat reference = RowOrderReference(depth, g, holeFilling);
    ASSERT_GT(cv::countNonZero(reference), 100000);
    for (int threads : {1, 2, 4, 8}) {
      cv::Mat registered(g.colorHeight, g.colorWidth, CV_16UC1, cv::Scalar(0)), scratch;
      registration::ProjectDepth(depth.data(), g, colour, true, holeFilling, &registered,
                                 &scratch, nullptr, threads);
      EXPECT_EQ(cv::norm(registered, reference, cv::NORM_INF), 0.0)
          << threads << " threads, hole filling " << holeFilling;
    }
  }
  // The depth view's colour, written row by row, alike.
  cv::Mat one(kH, kW, CV_8UC3, cv::Scalar(0, 0, 0));
  registration::ProjectDepth(depth.data(), g, colour, false, false, nullptr, nullptr, &one, 1);
  for (int threads : {2, 4, 8}) {
    cv::Mat many(kH, kW, CV_8UC3, cv::Scalar(0, 0, 0));
    registration::ProjectDepth(depth.data(), g, colour, false, false, nullptr, nullptr, &many,
                               threads);
    EXPECT_EQ(cv::norm(one, many, cv::NORM_INF), 0.0) << threads << " threads";
  }
}

}  // namespace
}  // namespace zqapi
