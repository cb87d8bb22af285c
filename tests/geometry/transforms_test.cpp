// Image transforms: Undistort through the remap tables of the image's size, RotateDepth
// against cv::flip, and the false-colour ramp of Convert2RGB.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "support/calibration_record.h"
#include "support/enum_values.h"
#include "zqapi/reconstruction.h"
#include "zqapi/reconstruction_impl.h"

namespace {

using namespace zqapi;

constexpr uint16_t kUntouched = 0xBEEF;

std::vector<uint16_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint16_t> v(n);
  uint32_t s = seed;
  for (auto& x : v) {
    s = s * 1664525u + 1013904223u;
    x = static_cast<uint16_t>(1 + (s >> 16) % 60000);  // never 0
  }
  return v;
}

class UndistortTest : public ::testing::Test {
 protected:
  void Load(ParamentsCalib record) {
    ASSERT_EQ(zqtest::Load(*impl, record, ResolutionDepthVga), 0);
    ASSERT_EQ(zqtest::Load(*impl, record, ResolutionDepthQvga), 0);
    // Colour tables of a small size keep the colour cases quick.
    impl->currentCalibration.colorIntrinsics.width = 96;
    impl->currentCalibration.colorIntrinsics.height = 64;
    impl->GetRgbdRt(impl->currentCalibration);
  }
  std::unique_ptr<ReconstructionImpl> impl =
      std::make_unique<ReconstructionImpl>(Device1, StreamDualFrequency);
};

// Without distortion every table position is the pixel itself.
TEST_F(UndistortTest, WithoutDistortionIsTheIdentity) {
  ParamentsCalib record = zqtest::TypicalRecord();
  zqtest::SetColourIntrinsics(record, 80, 80, 48, 32);
  Load(record);
  for (const auto& [w, h, depth] :
       {std::tuple{640, 480, true}, std::tuple{320, 240, true}, std::tuple{96, 64, false}}) {
    const std::vector<uint16_t> src = Pattern(size_t(w) * h * (depth ? 1 : 3), w);
    std::vector<uint16_t> dst(src.size(), kUntouched);
    ASSERT_EQ(impl->Undistort(src.data(), w, h, depth, dst.data()), 0) << w;
    EXPECT_EQ(dst, src) << w;
  }
}

// With distortion: what cv::remap gives with the tables of the image's size (nearest
// neighbour, 0 outside), also in place; barrel distortion leaves the corners without source.
TEST_F(UndistortTest, WithDistortionRemapsThroughTheTablesOfItsSize) {
  ParamentsCalib record = zqtest::TypicalRecord();
  zqtest::SetDistortion(record, 0.3f, 0.05f, 0.001f, 0.002f, 0.0f);
  zqtest::SetColourIntrinsics(record, 80, 82, 47, 33, 0.2f, 0.0f, 0.001f, 0.0f, 0.0f);
  Load(record);
  struct Case {
    int w, h;
    bool depth;
    const cv::Mat *mapX, *mapY;
  };
  const Case cases[] = {
      {640, 480, true, &impl->undistortMapX, &impl->undistortMapY},
      {320, 240, true, &impl->undistortMapQvgaX, &impl->undistortMapQvgaY},
      {96, 64, false, &impl->colorUndistortMapX, &impl->colorUndistortMapY},
  };
  for (const Case& c : cases) {
    const int type = c.depth ? CV_16UC1 : CV_16UC3;
    std::vector<uint16_t> src = Pattern(size_t(c.w) * c.h * (c.depth ? 1 : 3), c.w + 1);
    cv::Mat expected;
    cv::remap(cv::Mat(c.h, c.w, type, src.data()), expected, *c.mapX, *c.mapY,
              cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar(0));
    std::vector<uint16_t> dst(src.size(), kUntouched);
    ASSERT_EQ(impl->Undistort(src.data(), c.w, c.h, c.depth, dst.data()), 0);
    EXPECT_EQ(cv::norm(cv::Mat(c.h, c.w, type, dst.data()), expected, cv::NORM_INF), 0) << c.w;
    EXPECT_EQ(dst[0], 0) << c.w;  // the corner's position lies outside the image
    EXPECT_NE(dst, src) << c.w;

    // An output laid over part of the image, a row or one value before or after it: the
    // result of separate buffers.
    const std::ptrdiff_t row = std::ptrdiff_t(c.w) * (c.depth ? 1 : 3);
    for (const std::ptrdiff_t offset : {row, -row, std::ptrdiff_t{1}, std::ptrdiff_t{-1}}) {
      std::vector<uint16_t> arena(src.size() + 2 * size_t(row));
      uint16_t* image = arena.data() + row;
      std::copy(src.begin(), src.end(), image);
      ASSERT_EQ(impl->Undistort(image, c.w, c.h, c.depth, image + offset), 0);
      EXPECT_TRUE(std::equal(dst.begin(), dst.end(), image + offset)) << c.w << " " << offset;
    }

    ASSERT_EQ(impl->Undistort(src.data(), c.w, c.h, c.depth, src.data()), 0);
    EXPECT_EQ(src, dst) << c.w;
  }
}

// Sizes whose tables do not exist or have another size, and missing buffers: -1 and
// nothing written.
TEST_F(UndistortTest, RefusesSizesWithoutTablesAndNullBuffers) {
  auto unloaded = std::make_unique<ReconstructionImpl>(Device1, StreamDualFrequency);
  Load(zqtest::TypicalRecord());
  const std::vector<uint16_t> src = Pattern(size_t(640) * 480 * 3, 5);
  std::vector<uint16_t> dst(src.size(), kUntouched);
  struct Case {
    const char* what;
    ReconstructionImpl* object;
    const uint16_t* src;
    int w, h;
    bool depth;
    uint16_t* dst;
  };
  const Case cases[] = {
      {"no calibration loaded", unloaded.get(), src.data(), 640, 480, true, dst.data()},
      {"640x240 depth", impl.get(), src.data(), 640, 240, true, dst.data()},
      {"320x480 depth", impl.get(), src.data(), 320, 480, true, dst.data()},
      {"colour of the depth size", impl.get(), src.data(), 640, 480, false, dst.data()},
      {"null source", impl.get(), nullptr, 640, 480, true, dst.data()},
      {"null output", impl.get(), src.data(), 640, 480, true, nullptr},
      {"zero size", impl.get(), src.data(), 0, 480, true, dst.data()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.object->Undistort(c.src, c.w, c.h, c.depth, c.dst), -1) << c.what;
    EXPECT_EQ(std::count(dst.begin(), dst.end(), kUntouched), std::ptrdiff_t(dst.size()))
        << c.what;
  }
}

// ---- RotateDepth ---------------------------------------------------------------------------

TEST(RotateDepth, TwoByTwo) {
  enum : uint16_t { a = 11, b = 22, c = 33, d = 44 };
  struct Case {
    int mode;
    std::array<uint16_t, 4> expected;
  };
  const Case cases[] = {
      {NOM, {a, b, c, d}}, {HM, {c, d, a, b}}, {VM, {b, a, d, c}}, {HVM, {d, c, b, a}},
      // Outside the enumeration no flip: the map stays as it is.
      {4, {a, b, c, d}},   {7, {a, b, c, d}},  {-1, {a, b, c, d}},
      {INT_MIN, {a, b, c, d}}, {INT_MAX, {a, b, c, d}},
  };
  ReconstructionImpl impl(Device1, StreamDualFrequency);
  Reconstruction camera(Device1, StreamDualFrequency);
  for (const Case& k : cases) {
    std::array<uint16_t, 4> m{a, b, c, d};
    impl.RotateDepth(m.data(), static_cast<FlipMode>(k.mode), 2, 2);
    EXPECT_EQ(m, k.expected) << k.mode;
    m = {a, b, c, d};
    camera.RotateDepth(m.data(), static_cast<FlipMode>(k.mode), 2, 2);
    EXPECT_EQ(m, k.expected) << k.mode << " through the facade";
  }
}

// HM, VM and HVM are cv::flip with codes 0, 1 and -1, for odd and even sizes and for single
// rows and columns.
TEST(RotateDepth, EqualsCvFlip) {
  Reconstruction camera(Device1, StreamDualFrequency);
  const std::pair<FlipMode, int> modes[] = {{HM, 0}, {VM, 1}, {HVM, -1}};
  const std::pair<int, int> sizes[] = {{640, 480}, {320, 240}, {7, 5}, {33, 1}, {1, 33}, {1, 1}};
  for (const auto& [w, h] : sizes) {
    const std::vector<uint16_t> original = Pattern(size_t(w) * h, w * 7 + h);
    for (const auto& [mode, code] : modes) {
      std::vector<uint16_t> m = original;
      camera.RotateDepth(m.data(), mode, w, h);
      cv::Mat expected;
      cv::flip(cv::Mat(h, w, CV_16UC1, const_cast<uint16_t*>(original.data())), expected, code);
      EXPECT_EQ(cv::norm(cv::Mat(h, w, CV_16UC1, m.data()), expected, cv::NORM_INF), 0)
          << w << "x" << h << " mode " << mode;
    }
  }
  // Nothing to flip: a null map or a size without pixels is left alone.
  camera.RotateDepth(nullptr, HVM, 640, 480);
  std::vector<uint16_t> m{1, 2, 3, 4};
  camera.RotateDepth(m.data(), HVM, 0, 4);
  camera.RotateDepth(m.data(), HVM, -2, -2);
  EXPECT_EQ(m, (std::vector<uint16_t>{1, 2, 3, 4}));
}

// 16384 x 8192 is one pixel more than a raw frame of 16 samples a pixel may have, a bound that
// has nothing to do with a depth map: such a map is flipped whole.
TEST(RotateDepth, MapsPastTheRawFrameBoundAreFlipped) {
  ReconstructionImpl impl(Device1, StreamDualFrequency);
  const int w = 16384, h = 8192;
  std::vector<uint16_t> depth(size_t(w) * h, 1);
  depth.back() = 7500;
  impl.RotateDepth(depth.data(), HVM, w, h);
  EXPECT_EQ(depth.front(), 7500);
  EXPECT_EQ(depth.back(), 1);
}

// ---- Convert2RGB ---------------------------------------------------------------------------

using Colour = std::array<uint8_t, 3>;

std::vector<Colour> Render(ReconstructionImpl& impl, const std::vector<uint16_t>& depth) {
  std::vector<Colour> rgb(depth.size(), Colour{1, 2, 3});
  impl.Convert2RGB(depth.data(), static_cast<int>(depth.size()), 1, rgb[0].data());
  return rgb;
}

// The codes and the ramp's worked values on the default range 0..7500 mm, and each piece's
// ends through the facade.
TEST(Convert2RGB, CodesAndRampOnTheDefaultRange) {
  const std::pair<uint16_t, Colour> cases[] = {
      {0, {0, 0, 0}},         {1, {127, 0, 170}},    {2, {127, 0, 0}},
      {8, {127, 0, 0}},       {9, {128, 0, 0}},      {1076, {255, 0, 0}},
      {3750, {192, 255, 63}}, {7499, {0, 1, 255}},   {7500, {0, 0, 255}},
      {65535, {0, 0, 255}},
  };
  ReconstructionImpl impl(Device1, StreamDualFrequency);
  std::vector<uint16_t> depth;
  for (const auto& c : cases) depth.push_back(c.first);
  const std::vector<Colour> rgb = Render(impl, depth);
  for (size_t i = 0; i < depth.size(); ++i) EXPECT_EQ(rgb[i], cases[i].second) << depth[i];

  // Piece boundaries t = 128/129, 383/384, 638/639: v = ceil(t * 7500 / 893).
  Reconstruction camera(Device1, StreamDualFrequency);
  const uint16_t ends[] = {1076, 1084, 3217, 3226, 5359, 5367};
  const Colour endColours[] = {{255, 0, 0},   {255, 1, 0},   {255, 255, 0},
                               {254, 255, 1}, {0, 255, 255}, {0, 254, 255}};
  std::vector<Colour> out(6);
  camera.Convert2RGB(ends, 6, 1, out[0].data());
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], endColours[i]) << ends[i];
}

// Ramp bounds set on the object: values outside widen the ramp to themselves, and bounds
// that are equal or crossed (or at the ends of the int range) never divide by zero or leave
// the ramp.
TEST(Convert2RGB, RampBoundsOfAnyValue) {
  ReconstructionImpl impl(Device1, StreamDualFrequency);
  const std::vector<uint16_t> depth{2, 99, 100, 1000, 4999, 5000, 5001, 8000, 65535};
  const Colour low{127, 0, 0}, high{0, 0, 255};
  struct Case {
    int32_t min, max;
    std::vector<Colour> expected;
  };
  const Case cases[] = {
      // 1000 mm to 5000 mm: values at or below 1000 take the low end, at or above 5000 the top.
      {1000, 5000, {low, low, low, low, {0, 1, 255}, high, high, high, high}},
      // Equal bounds: below is the low end, above the top, the bound itself the low end.
      {5000, 5000, {low, low, low, low, low, low, high, high, high}},
      // Crossed bounds: between them the ramp collapses onto the value (low end).
      {5000, 100, {low, low, low, low, low, low, high, high, high}},
  };
  for (const Case& c : cases) {
    impl.colorRampMin = c.min;
    impl.colorRampMax = c.max;
    const std::vector<Colour> rgb = Render(impl, depth);
    for (size_t i = 0; i < depth.size(); ++i)
      EXPECT_EQ(rgb[i], c.expected[i]) << c.min << ".." << c.max << " v " << depth[i];
  }
  impl.colorRampMin = INT_MIN;
  impl.colorRampMax = INT_MAX;
  // t = trunc((1000 + 2^31) / (2^32 - 1) * 893) = 446: 638 - 446 = 192, 446 - 383 = 63.
  EXPECT_EQ(Render(impl, {1000})[0], (Colour{192, 255, 63}));
}

}  // namespace
