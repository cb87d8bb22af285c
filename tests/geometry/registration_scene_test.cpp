// A synthetic scene seen by both cameras: a near box in front of a far wall, each covered by
// a checkerboard of its own colours. The colour frame is rendered by casting the colour
// camera's rays into the scene, the depth map by casting the depth camera's; the registration
// must bring the two together.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "registration_fixture.h"

namespace zqapi {
namespace {

using regtest::kH;
using regtest::kW;

constexpr int kCw = 1920, kCh = 1080;
constexpr float kBaseline = 43.0f;  // colour camera this far along +X: T = (-43, 0, 0)
constexpr float kBoxZ = 1000.0f, kWallZ = 3000.0f;
constexpr float kBoxHalfW = 200.0f, kBoxHalfH = 150.0f;
constexpr float kBoxSquare = 50.0f, kWallSquare = 200.0f;  // checker squares, mm
constexpr int kGapColumns = 3;  // missing depth along the box's left edge

enum Class { kRed, kGreen, kBlue, kWhite, kCount };
const regtest::Yuv kPalette[kCount] = {{82, 90, 240}, {145, 54, 34}, {41, 240, 110},
                                       {235, 128, 128}};

bool InBox(float X, float Y) {
  return std::fabs(X) <= kBoxHalfW && std::fabs(Y) <= kBoxHalfH;
}

// The checker class of a scene point and its distance (mm) to the nearest square edge.
Class CheckerAt(float X, float Y, bool box, float* edge) {
  const float sq = box ? kBoxSquare : kWallSquare;
  const float fx = X / sq - std::floor(X / sq), fy = Y / sq - std::floor(Y / sq);
  *edge = sq * std::min(std::min(fx, 1 - fx), std::min(fy, 1 - fy));
  const bool odd = (static_cast<int>(std::floor(X / sq)) + static_cast<int>(std::floor(Y / sq))) & 1;
  return box ? (odd ? kRed : kGreen) : (odd ? kBlue : kWhite);
}

// RGB of each palette entry, as the library's conversion produces it.
std::vector<cv::Vec3b> PaletteRgb() {
  std::vector<cv::Vec3b> rgb;
  for (const regtest::Yuv& p : kPalette) {
    const std::vector<uint8_t> f = regtest::Yuyv(2, 1, [&](int, int) { return p; });
    cv::Mat out;
    cv::cvtColor(cv::Mat(1, 2, CV_8UC2, const_cast<uint8_t*>(f.data())), out,
                 cv::COLOR_YUV2RGB_YUY2);
    rgb.push_back(out.at<cv::Vec3b>(0, 0));
  }
  return rgb;
}

int Classify(const uint8_t* px, const std::vector<cv::Vec3b>& palette) {
  int best = -1, bestD = 1 << 30;
  for (int k = 0; k < kCount; ++k) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d += (px[c] - palette[k][c]) * (px[c] - palette[k][c]);
    if (d < bestD) bestD = d, best = k;
  }
  return bestD < 300 ? best : -1;
}

class RegistrationScene : public ::testing::Test {
 protected:
  void SetUp() override {
    ParamentsCalib record = regtest::RegistrationRecord();
    const float R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float T[3] = {-kBaseline, 0, 0};
    regtest::SetTransform(record, R, T);
    impl = regtest::Camera(record);
    // Depth: the depth camera's rays hit the box plane or the wall.
    depth.assign(kW * kH, 0);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const float rx = (x - 320.0f) / 580.0f, ry = (y - 240.0f) / 580.0f;
        depth[y * kW + x] = InBox(kBoxZ * rx, kBoxZ * ry) ? 1000 : 3000;
      }
    // The box's left edge, and a few missing pixels left of it, as a time-of-flight camera
    // drops mixed pixels at an edge.
    boxLeft = static_cast<int>(std::ceil(320.0f - kBoxHalfW / kBoxZ * 580.0f));
    for (int y = 0; y < kH; ++y)
      for (int x = boxLeft - kGapColumns; x < boxLeft; ++x)
        if (depth[y * kW + boxLeft] == 1000) depth[y * kW + x] = 0;
    // Colour: the colour camera's rays, from (43, 0, 0), hit the box or the wall.
    yuyv = regtest::Yuyv(kCw, kCh, [](int u, int v) {
      const float dx = (u - 960.0f) / 1000.0f, dy = (v - 540.0f) / 1000.0f;
      float X = kBoxZ * dx + kBaseline, Y = kBoxZ * dy, edge;
      const bool box = InBox(X, Y);
      if (!box) X = kWallZ * dx + kBaseline, Y = kWallZ * dy;
      return kPalette[CheckerAt(X, Y, box, &edge)];
    });
  }

  std::unique_ptr<ReconstructionImpl> impl;
  std::vector<uint16_t> depth;
  std::vector<uint8_t> yuyv;
  int boxLeft = 0;
  const std::vector<cv::Vec3b> palette = PaletteRgb();
};

// Depth view: every depth pixel takes the colour of the checker square its 3-D point lies on,
// and the wall left of the box, which the colour camera sees only behind the box, is black.
TEST_F(RegistrationScene, DepthViewColoursMatchTheSceneAndTheShadowIsLeftOfTheBox) {
  std::vector<uint8_t> colour(kW * kH * 3);
  std::vector<uint16_t> out(kW * kH);
  ASSERT_EQ(impl->MapDepthToRGB(depth.data(), yuyv.data(), kCw, kCh, 0, 0, colour.data(),
                                out.data(), false), 0);
  int checked = 0, wrong = 0;
  for (int y = 10; y < kH - 10; ++y)
    for (int x = 10; x < kW - 10; ++x) {
      const float z = depth[y * kW + x];
      if (z == 0) continue;
      const float X = z * (x - 320.0f) / 580.0f, Y = z * (y - 240.0f) / 580.0f;
      float edge;
      const bool box = z == kBoxZ;
      const Class expected = CheckerAt(X, Y, box, &edge);
      if (edge < (box ? 6.0f : 16.0f)) continue;
      // Stay clear of the box's outline and of the shadow band.
      if (!box && x > boxLeft - 40 && x < kW - 140 && y > 120 && y < 360) continue;
      if (box && (std::fabs(X) > kBoxHalfW - 8 || std::fabs(Y) > kBoxHalfH - 8)) continue;
      ++checked;
      wrong += Classify(&colour[(y * kW + x) * 3], palette) != expected;
    }
  EXPECT_GT(checked, 100000);
  EXPECT_EQ(wrong, 0);

  // The shadow: 16 columns ending at the gap's right end (the parallax 43 mm x 2000 / 1000 x
  // 580 / 3000 = 16.6 px), on the left side of the box only.
  const int y = 240;
  const int gapEnd = boxLeft - 1;
  auto black = [&](int x) {
    const uint8_t* p = &colour[(y * kW + x) * 3];
    return p[0] == 0 && p[1] == 0 && p[2] == 0;
  };
  for (int x = gapEnd - 15; x <= gapEnd; ++x) EXPECT_TRUE(black(x)) << "column " << x;
  EXPECT_FALSE(black(gapEnd - 17));
  const int boxRight = static_cast<int>(std::floor(320.0f + kBoxHalfW / kBoxZ * 580.0f));
  for (int x = boxRight - 3; x < boxRight + 30; ++x) EXPECT_FALSE(black(x)) << "column " << x;
}

// Colour view: the box's depth lands on the box's squares of the colour frame, the wall's on
// the wall's.
TEST_F(RegistrationScene, ColourViewDepthLandsOnTheRightSquares) {
  std::vector<uint8_t> colour(kCw * kCh * 3);
  std::vector<uint16_t> out(kCw * kCh);
  ASSERT_EQ(impl->MapDepthToRGB(depth.data(), yuyv.data(), kCw, kCh, 0, 0, colour.data(),
                                out.data(), true), 0);
  const int boxLeftColour = static_cast<int>(std::ceil(960.0f - (kBoxHalfW + kBaseline)));
  int box = 0, boxRight = 0, wall = 0, wallRight = 0;
  for (int v = 200; v < 880; ++v)
    for (int u = 400; u < 1500; ++u) {
      const int k = Classify(&colour[(v * kCw + u) * 3], palette);
      // Away from every class boundary in the colour frame.
      bool uniform = true;
      for (int dv = -4; dv <= 4 && uniform; dv += 2)
        for (int du = -4; du <= 4 && uniform; du += 2)
          uniform = Classify(&colour[((v + dv) * kCw + u + du) * 3], palette) == k;
      if (!uniform || k < 0) continue;
      // Wall pixels left of the gap whose window saw the box only from a few columns on are
      // projected before the shadow reaches them, and cover a band along the box's left edge.
      if (u >= boxLeftColour && u < boxLeftColour + 16) continue;
      const uint16_t z = out[v * kCw + u];
      if (k == kRed || k == kGreen) {
        ++box;
        boxRight += z == 1000;
      } else {
        ++wall;
        wallRight += z == 3000 || z == 0;  // 0: hidden from the depth camera, or the shadow

      }
    }
  EXPECT_GT(box, 50000);
  EXPECT_GT(wall, 50000);
  EXPECT_EQ(boxRight, box);
  EXPECT_EQ(wallRight, wall);
}

}  // namespace
}  // namespace zqapi
