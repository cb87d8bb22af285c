// MapDepthToRGB through the object: refusals that leave everything as it was, the colour
// size handling (resize, rebuild of the colour tables), the filters by view and output size,
// an independent check of where depth pixels land, and the registration state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "geometry/registration.h"
#include "registration_fixture.h"

namespace zqapi {
namespace {

using regtest::kH;
using regtest::kW;

constexpr uint8_t kColourSentinel = 0xab;
constexpr uint16_t kDepthSentinel = 0xbeef;

// A wall at 1500 mm, a box at 900 mm and scattered holes.
std::vector<uint16_t> BoxDepth(uint32_t seed = 3) {
  std::mt19937 rng(seed);
  std::vector<uint16_t> d(kW * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint16_t z = (x >= 200 && x < 420 && y >= 120 && y < 360) ? 900 : 1500;
      if (rng() % 53 == 0) z = 0;
      d[y * kW + x] = static_cast<uint16_t>(z + rng() % 7);
    }
  return d;
}

struct Outputs {
  std::vector<uint8_t> colour;
  std::vector<uint16_t> depth;
  Outputs(int w, int h) : colour(size_t(w) * h * 3, kColourSentinel), depth(size_t(w) * h, kDepthSentinel) {}
  bool Untouched() const {
    for (uint8_t c : colour)
      if (c != kColourSentinel) return false;
    for (uint16_t d : depth)
      if (d != kDepthSentinel) return false;
    return true;
  }
};

// The observable state a refused call must leave as it was.
struct State {
  int width, height, tableWidth, tableHeight;
  bool toColour, pending;
  float colourFx;
  const float* rays;
  explicit State(const ReconstructionImpl& impl)
      : width(impl.width), height(impl.height), tableWidth(impl.colorTableWidth),
        tableHeight(impl.colorTableHeight), toColour(impl.registeredToColorView),
        pending(impl.registrationPending), colourFx(impl.currentCalibration.colorIntrinsics.fx),
        rays(impl.colorRayX.get()) {}
  bool operator==(const State& o) const {
    return width == o.width && height == o.height && tableWidth == o.tableWidth &&
           tableHeight == o.tableHeight && toColour == o.toColour && pending == o.pending &&
           colourFx == o.colourFx && rays == o.rays;
  }
};

// ---- refusals ---------------------------------------------------------------------------------

struct Refusal {
  const char* name;
  bool nullDepth, nullYuyv, nullColour, nullDepthOut;
  int yuyvW, yuyvH, outW, outH;
  bool toColourView;
};

TEST(Registration, RefusedCallsWriteAndChangeNothing) {
  const Refusal cases[] = {
      {"null depth", true, false, false, false, 640, 480, 0, 0, true},
      {"null colour frame", false, true, false, false, 640, 480, 0, 0, true},
      {"null colour output", false, false, true, false, 640, 480, 0, 0, false},
      {"null depth output", false, false, false, true, 640, 480, 0, 0, false},
      {"zero frame width", false, false, false, false, 0, 480, 0, 0, true},
      {"negative frame height", false, false, false, false, 640, -480, 0, 0, true},
      {"odd frame width", false, false, false, false, 641, 480, 0, 0, true},
      {"frame size overflows", false, false, false, false, 1 << 20, 1 << 20, 0, 0, true},
      {"frame side too long for remap", false, false, false, false, 32768, 2, 0, 0, true},
      {"output width 0 only", false, false, false, false, 640, 480, 0, 480, true},
      {"output height 0 only", false, false, false, false, 640, 480, 640, 0, true},
      {"negative output", false, false, false, false, 640, 480, -640, -480, true},
      {"output size overflows", false, false, false, false, 640, 480, 1 << 20, 1 << 20, true},
  };
  auto impl = regtest::Camera(regtest::RegistrationRecord());
  std::vector<uint16_t> depth = BoxDepth();
  std::vector<uint8_t> yuyv = regtest::GreyYuyv(640, 480);
  // A first call puts the object into a registered state that refusals must keep.
  Outputs first(640, 480);
  ASSERT_EQ(impl->MapDepthToRGB(depth.data(), yuyv.data(), 640, 480, 0, 0, first.colour.data(),
                                first.depth.data(), false), 0);
  const State before(*impl);
  for (const Refusal& c : cases) {
    Outputs out(640, 480);
    EXPECT_EQ(impl->MapDepthToRGB(c.nullDepth ? nullptr : depth.data(),
                                  c.nullYuyv ? nullptr : yuyv.data(), c.yuyvW, c.yuyvH, c.outW,
                                  c.outH, c.nullColour ? nullptr : out.colour.data(),
                                  c.nullDepthOut ? nullptr : out.depth.data(), c.toColourView),
              -1) << c.name;
    EXPECT_TRUE(out.Untouched()) << c.name;
    EXPECT_TRUE(State(*impl) == before) << c.name;
    EXPECT_TRUE(param_mutex.try_lock()) << c.name;
    param_mutex.unlock();
  }
}

TEST(Registration, RefusedWithoutTheVgaCalibrationOrDepthTables) {
  std::vector<uint16_t> depth = BoxDepth();
  std::vector<uint8_t> yuyv = regtest::GreyYuyv(640, 480);
  {
    ReconstructionImpl fresh(Device1, StreamDualFrequency);
    const State before(fresh);
    Outputs out(640, 480);
    for (bool view : {true, false})
      EXPECT_EQ(fresh.MapDepthToRGB(depth.data(), yuyv.data(), 640, 480, 0, 0,
                                    out.colour.data(), out.depth.data(), view), -1);
    EXPECT_TRUE(out.Untouched());
    EXPECT_TRUE(State(fresh) == before);
  }
  {
    // Only the 320x240 calibration: slot A is empty.
    ReconstructionImpl qvga(Device1, StreamDualFrequency);
    zqtest::Load(qvga, regtest::RegistrationRecord(), ResolutionDepthQvga);
    Outputs out(640, 480);
    EXPECT_EQ(qvga.MapDepthToRGB(depth.data(), yuyv.data(), 640, 480, 0, 0, out.colour.data(),
                                 out.depth.data(), true), -1);
    EXPECT_TRUE(out.Untouched());
    EXPECT_EQ(qvga.width, 320);
  }
  {
    // A load that builds no slot empties the depth remap tables: the depth view, which
    // undistorts the depth through them, is refused; the colour view is served.
    auto impl = regtest::Camera(regtest::RegistrationRecord());
    zqtest::Load(*impl, regtest::RegistrationRecord(), ResolutionWorking);
    ASSERT_TRUE(impl->undistortMapX.empty());
    Outputs out(640, 480);
    EXPECT_EQ(impl->MapDepthToRGB(depth.data(), yuyv.data(), 640, 480, 0, 0, out.colour.data(),
                                  out.depth.data(), false), -1);
    EXPECT_TRUE(out.Untouched());
    EXPECT_EQ(impl->MapDepthToRGB(depth.data(), yuyv.data(), 640, 480, 0, 0, out.colour.data(),
                                  out.depth.data(), true), 0);
  }
}

// ---- colour size, resize and the colour tables ---------------------------------------------

TEST(Registration, ResizedFrameRebuildsTheColourTablesOnce) {
  auto impl = regtest::Camera(regtest::RegistrationRecord());
  ASSERT_EQ(impl->colorTableWidth, 1920);
  std::vector<uint16_t> depth = BoxDepth();
  const std::vector<uint8_t> yuyv = regtest::GreyYuyv(1920, 1080);
  Outputs out(640, 480);
  ASSERT_EQ(impl->MapDepthToRGB(depth.data(), const_cast<uint8_t*>(yuyv.data()), 1920, 1080,
                                640, 480, out.colour.data(), out.depth.data(), true), 0);
  // Factors 1/3 and 4/9, each rounded to float; the intrinsics scaled by them.
  const Intrinsics& c = impl->currentCalibration.colorIntrinsics;
  EXPECT_EQ(c.width, 640);
  EXPECT_EQ(c.height, 480);
  EXPECT_EQ(c.fx, 1000.0f * static_cast<float>(640.0 / 1920.0));
  EXPECT_EQ(c.fy, 1000.0f * static_cast<float>(480.0 / 1080.0));
  EXPECT_EQ(c.cx, 960.0f * static_cast<float>(640.0 / 1920.0));
  EXPECT_EQ(c.cy, 540.0f * static_cast<float>(480.0 / 1080.0));
  EXPECT_EQ(impl->calibrationA.colorIntrinsics.fx, 1000.0f);  // the load's values stay
  EXPECT_EQ(impl->colorTableWidth, 640);
  EXPECT_EQ(impl->colorTableHeight, 480);
  EXPECT_EQ(impl->colorUndistortMapX.size(), cv::Size(640, 480));
  EXPECT_FLOAT_EQ(impl->colorRayX[0], -c.cx / c.fx);
  // A second identical call rebuilds nothing and gives the same outputs.
  const float* rays = impl->colorRayX.get();
  const uchar* map = impl->colorUndistortMapX.data;
  Outputs again(640, 480);
  ASSERT_EQ(impl->MapDepthToRGB(depth.data(), const_cast<uint8_t*>(yuyv.data()), 1920, 1080,
                                640, 480, again.colour.data(), again.depth.data(), true), 0);
  EXPECT_EQ(impl->colorRayX.get(), rays);
  EXPECT_EQ(impl->colorUndistortMapX.data, map);
  EXPECT_EQ(again.depth, out.depth);
  EXPECT_EQ(again.colour, out.colour);
  // The grey frame stays grey through conversion, resizing and undistortion (centre pixel).
  const uint8_t* centre = &out.colour[(240 * 640 + 320) * 3];
  EXPECT_EQ(centre[0], centre[1]);
  EXPECT_GT(centre[0], 100);
}

TEST(Registration, OutputSizeRules) {
  struct Case {
    const char* name;
    int yuyvW, yuyvH, outW, outH;
    int cw, ch;  // colour size of the tables and of the outputs
  };
  const Case cases[] = {
      {"0x0 keeps the frame size", 1280, 720, 0, 0, 1280, 720},
      {"the frame size itself", 1920, 1080, 1920, 1080, 1920, 1080},
      // One dimension differs: resized and rebuilt all the same.
      {"width matches, height differs", 1920, 1080, 1920, 720, 1920, 720},
      {"height matches, width differs", 1920, 1080, 960, 1080, 960, 1080},
      // Only the frame's width must be even (YUYV pairs pixels along a row).
      {"odd frame height", 1280, 721, 0, 0, 1280, 721},
      {"odd output size", 1920, 1080, 641, 481, 641, 481},
  };
  std::vector<uint16_t> depth = BoxDepth();
  for (const Case& c : cases) {
    auto impl = regtest::Camera(regtest::RegistrationRecord());
    const std::vector<uint8_t> yuyv = regtest::GreyYuyv(c.yuyvW, c.yuyvH);
    Outputs out(c.cw, c.ch);
    Outputs spare(c.cw + 8, c.ch);  // room beyond the output size stays untouched
    ASSERT_EQ(impl->MapDepthToRGB(depth.data(), const_cast<uint8_t*>(yuyv.data()), c.yuyvW,
                                  c.yuyvH, c.outW, c.outH, spare.colour.data(),
                                  spare.depth.data(), true), 0) << c.name;
    EXPECT_EQ(impl->colorTableWidth, c.cw) << c.name;
    EXPECT_EQ(impl->colorTableHeight, c.ch) << c.name;
    const size_t n = size_t(c.cw) * c.ch;
    EXPECT_EQ(spare.depth[n], kDepthSentinel) << c.name;
    EXPECT_EQ(spare.colour[3 * n], kColourSentinel) << c.name;
    EXPECT_NE(spare.depth[n - 1 - c.cw * c.ch / 2], kDepthSentinel) << c.name;
  }
}

// A w x h YUYV frame of random bytes.
std::vector<uint8_t> RandomYuyv(int w, int h, std::mt19937& rng) {
  std::vector<uint8_t> yuyv(size_t(w) * h * 2);
  for (auto& b : yuyv) b = static_cast<uint8_t>(rng());
  return yuyv;
}

// The colour frame as the registration sees it: converted to RGB and undistorted through the
// object's colour tables.
cv::Mat UndistortedFrame(const ReconstructionImpl& impl, std::vector<uint8_t>& yuyv, int w,
                         int h) {
  cv::Mat rgb, undistorted;
  cv::cvtColor(cv::Mat(h, w, CV_8UC2, yuyv.data()), rgb, cv::COLOR_YUV2RGB_YUY2);
  cv::remap(rgb, undistorted, impl.colorUndistortMapX, impl.colorUndistortMapY,
            cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar(0));
  return undistorted;
}

// The colour output of the colour view is the frame converted to RGB and undistorted through
// the colour tables, also after the tables are rebuilt for another size.
TEST(Registration, ColourOutputIsTheUndistortedFrame) {
  ParamentsCalib record = regtest::RegistrationRecord();
  zqtest::SetColourIntrinsics(record, 1000, 1001, 955, 545, 0.08f, -0.02f, 0.001f, -0.0007f, 0);
  auto impl = regtest::Camera(record);
  std::vector<uint16_t> depth = BoxDepth();
  std::mt19937 rng(5);
  for (auto [w, h] : {std::pair{1920, 1080}, std::pair{1280, 720}, std::pair{1920, 1080}}) {
    std::vector<uint8_t> yuyv = RandomYuyv(w, h, rng);
    Outputs out(w, h);
    ASSERT_EQ(impl->MapDepthToRGB(depth.data(), yuyv.data(), w, h, 0, 0, out.colour.data(),
                                  out.depth.data(), true), 0);
    const cv::Mat expected = UndistortedFrame(*impl, yuyv, w, h);
    EXPECT_EQ(cv::norm(cv::Mat(h, w, CV_8UC3, out.colour.data()), expected, cv::NORM_INF), 0)
        << w << "x" << h;
  }
}

// ---- filters by view and output size -------------------------------------------------------

// The registered depth computed from the object's tables after a call, with the given hole
// filling, and the given median aperture (0: none).
cv::Mat ExpectedRegistered(const ReconstructionImpl& impl, const std::vector<uint16_t>& depth,
                           bool holeFilling, int aperture) {
  registration::Geometry g;
  g.rayX = impl.slotA.rayX.get();
  g.rayY = impl.slotA.rayY.get();
  const CameraCalibrationParam& c = impl.currentCalibration;
  g.depthFx = c.depthIntrinsics.fx;
  g.fx = c.colorIntrinsics.fx;
  g.fy = c.colorIntrinsics.fy;
  g.cx = c.colorIntrinsics.cx;
  g.cy = c.colorIntrinsics.cy;
  g.colorWidth = impl.colorTableWidth;
  g.colorHeight = impl.colorTableHeight;
  registration::ChooseTransform(c.otherOffset2, c.otherOffset3, g);
  cv::Mat registered(g.colorHeight, g.colorWidth, CV_16UC1, cv::Scalar(0)), scratch;
  const cv::Mat colour(g.colorHeight, g.colorWidth, CV_8UC3, cv::Scalar(0, 0, 0));
  registration::ProjectDepth(depth.data(), g, colour, true, holeFilling, &registered, &scratch,
                             nullptr, 1);
  if (aperture == 0) return registered;
  cv::Mat filtered;
  cv::medianBlur(registered, filtered, aperture);
  return filtered;
}

TEST(Registration, HoleFillingAndMedianByOutputSize) {
  struct Case {
    int w, h;
    bool holeFilling;
    int aperture;
  };
  const Case cases[] = {{640, 480, false, 5},  {1920, 1080, true, 3}, {1280, 720, true, 0},
                        {640, 720, false, 0},  {1280, 480, false, 0}};
  std::vector<uint16_t> depth = BoxDepth();
  for (const Case& c : cases) {
    auto impl = regtest::Camera(regtest::RegistrationRecord());
    const std::vector<uint8_t> yuyv = regtest::GreyYuyv(c.w, c.h);
    Outputs out(c.w, c.h);
    ASSERT_EQ(impl->MapDepthToRGB(depth.data(), const_cast<uint8_t*>(yuyv.data()), c.w, c.h, 0,
                                  0, out.colour.data(), out.depth.data(), true), 0);
    const cv::Mat got(c.h, c.w, CV_16UC1, out.depth.data());
    const cv::Mat expected = ExpectedRegistered(*impl, depth, c.holeFilling, c.aperture);
    EXPECT_EQ(cv::norm(got, expected, cv::NORM_INF), 0.0) << c.w << "x" << c.h;
    // The other choice differs, so the comparison above tells them apart.
    const cv::Mat other = ExpectedRegistered(*impl, depth, !c.holeFilling, c.aperture);
    EXPECT_GT(cv::norm(got, other, cv::NORM_INF), 0.0) << c.w << "x" << c.h;
  }
}

// ---- where depth pixels land: an independent check ------------------------------------------

// With an identity rotation and a known translation, every accepted depth pixel lands where
// cv::projectPoints puts its 3-D point with the colour intrinsics (scaled to the 1280x720
// frame): equal after truncation, except within 1e-3 px of an integer.
TEST(Registration, DepthPixelsLandWhereProjectPointsSays) {
  ParamentsCalib record = regtest::RegistrationRecord();
  zqtest::SetDistortion(record, -0.12f, 0.03f, 0.001f, -0.002f, 0.0f);
  const float R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float T[3] = {-40.0f, 3.0f, 5.0f};
  regtest::SetTransform(record, R, T);
  auto impl = regtest::Camera(record);
  const int cw = 1280, ch = 720;
  // Sparse depth: one pixel in 16 x 16 is valid, so no two land near each other.
  std::vector<uint16_t> depth(kW * kH, 0);
  for (int y = 3; y < kH; y += 16)
    for (int x = 5; x < kW; x += 16) depth[y * kW + x] = static_cast<uint16_t>(600 + 7 * x + y);
  const std::vector<uint8_t> yuyv = regtest::GreyYuyv(cw, ch);
  Outputs out(cw, ch);
  ASSERT_EQ(impl->MapDepthToRGB(depth.data(), const_cast<uint8_t*>(yuyv.data()), cw, ch, 0, 0,
                                out.colour.data(), out.depth.data(), true), 0);

  const float s = static_cast<float>(1280.0 / 1920.0);
  const cv::Matx33d K(1000.0f * s, 0, 960.0f * s, 0, 1000.0f * s, 540.0f * s, 0, 0, 1);
  std::vector<cv::Point3d> points;
  std::vector<uint16_t> zs;
  for (int i = 0; i < kW * kH; ++i) {
    if (depth[i] == 0) continue;
    const double z = depth[i];
    points.emplace_back(z * impl->slotA.rayX[i], z * impl->slotA.rayY[i], z);
    zs.push_back(depth[i]);
  }
  std::vector<cv::Point2d> projected;
  cv::projectPoints(points, cv::Vec3d(0, 0, 0), cv::Vec3d(T[0], T[1], T[2]), K, cv::noArray(),
                    projected);
  int checked = 0;
  for (size_t k = 0; k < points.size(); ++k) {
    const double u = projected[k].x, v = projected[k].y;
    auto nearBoundary = [](double c) { return std::fabs(c - std::round(c)) < 1e-3; };
    if (nearBoundary(u) || nearBoundary(v)) continue;
    if (!(u > -1 && u < cw && v > -1 && v < ch)) continue;
    ++checked;
    EXPECT_EQ(out.depth[static_cast<int>(v) * cw + static_cast<int>(u)], zs[k])
        << "point " << k << " at " << u << ", " << v;
  }
  EXPECT_GT(checked, 1000);
}

// ---- the depth view ---------------------------------------------------------------------------

TEST(Registration, DepthViewOutputsTheUndistortedDepthWhateverTheColour) {
  ParamentsCalib record = regtest::RegistrationRecord();
  zqtest::SetDistortion(record, -0.12f, 0.03f, 0.001f, -0.002f, 0.0f);
  auto impl = regtest::Camera(record);
  std::vector<uint16_t> depth = BoxDepth();
  cv::Mat expected;
  cv::remap(cv::Mat(kH, kW, CV_16UC1, depth.data()), expected, impl->undistortMapX,
            impl->undistortMapY, cv::INTER_NEAREST, cv::BORDER_CONSTANT, cv::Scalar(0));
  for (uint8_t grey : {40, 200}) {
    const std::vector<uint8_t> yuyv = regtest::GreyYuyv(1920, 1080, grey);
    Outputs out(kW, kH);
    ASSERT_EQ(impl->MapDepthToRGB(depth.data(), const_cast<uint8_t*>(yuyv.data()), 1920, 1080,
                                  0, 0, out.colour.data(), out.depth.data(), false), 0);
    EXPECT_EQ(cv::norm(cv::Mat(kH, kW, CV_16UC1, out.depth.data()), expected, cv::NORM_INF), 0);
  }
  // The caller may hand the depth map itself as the output.
  std::vector<uint16_t> inPlace = depth;
  const std::vector<uint8_t> yuyv = regtest::GreyYuyv(1920, 1080);
  std::vector<uint8_t> colour(kW * kH * 3);
  ASSERT_EQ(impl->MapDepthToRGB(inPlace.data(), const_cast<uint8_t*>(yuyv.data()), 1920, 1080, 0,
                                0, colour.data(), inPlace.data(), false), 0);
  EXPECT_EQ(cv::norm(cv::Mat(kH, kW, CV_16UC1, inPlace.data()), expected, cv::NORM_INF), 0);
}

// ---- outputs that share memory with the inputs ------------------------------------------------

// Either output may lie over the depth map or the colour frame the call reads, starting at the
// same byte, before it or after it: both outputs equal those of separate buffers, in either
// view. The colour frame here is 640x480 (614,400 bytes, as the depth map), so the outputs of
// both views are 640x480 too.
TEST(Registration, OutputsOverlappingTheInputs) {
  enum Input { kDepthMap, kFrame };
  enum Output { kOutDepth, kOutColour };
  struct Case {
    bool toColourView;
    Output output;
    Input input;
    ptrdiff_t offset;  // bytes from the input's first byte to the output's
  };
  const ptrdiff_t row = kW * 2;  // one depth row
  const Case cases[] = {
      {false, kOutDepth, kDepthMap, row},    {false, kOutDepth, kDepthMap, 2},
      {false, kOutDepth, kDepthMap, -row},   {false, kOutDepth, kDepthMap, 40960 * 2},
      {false, kOutDepth, kDepthMap, -2},     {true, kOutDepth, kDepthMap, row},
      {true, kOutDepth, kDepthMap, -row},    {false, kOutColour, kDepthMap, 0},
      {true, kOutColour, kDepthMap, 0},      {false, kOutColour, kDepthMap, 3},
      {true, kOutColour, kDepthMap, -row},   {false, kOutColour, kFrame, 1},
      {true, kOutColour, kFrame, -row},      {false, kOutDepth, kFrame, row},
      {true, kOutDepth, kFrame, -2},
  };
  ParamentsCalib record = regtest::RegistrationRecord();
  zqtest::SetDistortion(record, -0.12f, 0.03f, 0.001f, -0.002f, 0.0f);
  auto impl = regtest::Camera(record);
  const std::vector<uint16_t> depth = BoxDepth();
  const std::vector<uint8_t> yuyv =
      regtest::Yuyv(kW, kH, [](int x, int y) { return regtest::Yuv{uint8_t(x + y), 90, 170}; });
  const size_t depthBytes = depth.size() * 2, frameBytes = yuyv.size();
  const size_t colourBytes = size_t(kW) * kH * 3;
  for (const Case& c : cases) {
    const std::string name = std::string(c.toColourView ? "colour" : "depth") + " view, " +
                             (c.output == kOutDepth ? "outDepth" : "outColor") + " over the " +
                             (c.input == kDepthMap ? "depth map" : "frame") + " at " +
                             std::to_string(c.offset);
    std::vector<uint16_t> input = depth;
    std::vector<uint8_t> frame = yuyv;
    Outputs separate(kW, kH);
    ASSERT_EQ(impl->MapDepthToRGB(input.data(), frame.data(), kW, kH, 0, 0,
                                  separate.colour.data(), separate.depth.data(), c.toColourView),
              0)
        << name;

    // One arena holds the shared input and the output laid over it; the input starts past
    // the room an output placed before it needs (its offsets stay even, as 16-bit values).
    std::vector<uint16_t> arena(2 << 20);
    uint8_t* base = reinterpret_cast<uint8_t*>(arena.data()) + (1 << 20);
    uint8_t* shared = base + c.offset;
    uint16_t* depthIn = input.data();
    uint8_t* frameIn = frame.data();
    if (c.input == kDepthMap) {
      std::memcpy(base, depth.data(), depthBytes);
      depthIn = reinterpret_cast<uint16_t*>(base);
    } else {
      std::memcpy(base, yuyv.data(), frameBytes);
      frameIn = base;
    }
    Outputs out(kW, kH);
    uint8_t* outColour = c.output == kOutColour ? shared : out.colour.data();
    uint16_t* outDepth =
        c.output == kOutDepth ? reinterpret_cast<uint16_t*>(shared) : out.depth.data();
    ASSERT_EQ(impl->MapDepthToRGB(depthIn, frameIn, kW, kH, 0, 0, outColour, outDepth,
                                  c.toColourView),
              0)
        << name;
    EXPECT_EQ(std::memcmp(outDepth, separate.depth.data(), depthBytes), 0) << name;
    EXPECT_EQ(std::memcmp(outColour, separate.colour.data(), colourBytes), 0) << name;
  }
}

// ---- state left for the point cloud ----------------------------------------------------------

TEST(Registration, FlagsAndDepthSize) {
  auto impl = regtest::Camera(regtest::RegistrationRecord());
  zqtest::Load(*impl, regtest::RegistrationRecord(), ResolutionDepthQvga);
  ASSERT_EQ(impl->width, 320);
  std::vector<uint16_t> depth = BoxDepth();
  const std::vector<uint8_t> yuyv = regtest::GreyYuyv(640, 480);
  Outputs out(640, 480);
  ASSERT_EQ(impl->MapDepthToRGB(depth.data(), const_cast<uint8_t*>(yuyv.data()), 640, 480, 0, 0,
                                out.colour.data(), out.depth.data(), true), 0);
  EXPECT_EQ(impl->width, 640);
  EXPECT_EQ(impl->height, 480);
  EXPECT_TRUE(impl->registeredToColorView);
  EXPECT_TRUE(impl->registrationPending);
  ASSERT_EQ(impl->MapDepthToRGB(depth.data(), const_cast<uint8_t*>(yuyv.data()), 640, 480, 0, 0,
                                out.colour.data(), out.depth.data(), false), 0);
  EXPECT_FALSE(impl->registeredToColorView);
  EXPECT_TRUE(impl->registrationPending);
}

// The point cloud after a registration: the first one takes the view's rays (colour rays for
// the colour view, pinhole rays for the undistorted depth of the depth view), the next one
// the slot's again.
TEST(Registration, RegistrationThenPointClouds) {
  ParamentsCalib record = regtest::RegistrationRecord();
  zqtest::SetDistortion(record, -0.12f, 0.03f, 0.001f, -0.002f, 0.0f);
  auto impl = regtest::Camera(record);
  std::vector<uint16_t> depth = BoxDepth();
  const int cw = 1280, ch = 720;
  const std::vector<uint8_t> yuyv = regtest::GreyYuyv(cw, ch);
  Outputs out(cw, ch);
  ASSERT_EQ(impl->MapDepthToRGB(depth.data(), const_cast<uint8_t*>(yuyv.data()), cw, ch, 0, 0,
                                out.colour.data(), out.depth.data(), true), 0);
  const Intrinsics& c = impl->currentCalibration.colorIntrinsics;
  std::vector<float> xyz(size_t(cw) * ch * 3);
  ASSERT_EQ(impl->GetCloudPoint(out.depth.data(), cw, ch, xyz.data(), false), 0);
  const int u = 700, v = 400, i = v * cw + u;
  ASSERT_GT(out.depth[i], 9);
  EXPECT_FLOAT_EQ(xyz[3 * i], (u - c.cx) / c.fx * out.depth[i]);
  EXPECT_FLOAT_EQ(xyz[3 * i + 1], (v - c.cy) / c.fy * out.depth[i]);
  EXPECT_EQ(xyz[3 * i + 2], out.depth[i]);
  // The flags are spent: no rays exist for a 1280x720 depth map of its own.
  EXPECT_EQ(impl->GetCloudPoint(out.depth.data(), cw, ch, xyz.data(), false), -1);

  // Depth view: the undistorted depth takes pinhole rays once, then slot A's rays again.
  Outputs view(kW, kH);
  ASSERT_EQ(impl->MapDepthToRGB(depth.data(), const_cast<uint8_t*>(yuyv.data()), cw, ch, 0, 0,
                                view.colour.data(), view.depth.data(), false), 0);
  const Intrinsics& d = impl->calibrationA.depthIntrinsics;
  const int x = 30, y = 200, j = y * kW + x;
  ASSERT_GT(view.depth[j], 9);
  std::vector<float> cloud(kW * kH * 3);
  ASSERT_EQ(impl->GetCloudPoint(view.depth.data(), kW, kH, cloud.data(), false), 0);
  EXPECT_FLOAT_EQ(cloud[3 * j], (x - d.cx) / d.fx * view.depth[j]);
  ASSERT_EQ(impl->GetCloudPoint(view.depth.data(), kW, kH, cloud.data(), false), 0);
  EXPECT_FLOAT_EQ(cloud[3 * j], impl->slotA.rayX[j] * view.depth[j]);
  EXPECT_NE(impl->slotA.rayX[j], (x - d.cx) / d.fx);  // the lens distorts there
}

// The usual cloud of a 640x480 map right after a registration into the colour view at
// another size: refused once (no colour rays of that size), the usual one on the next call.
TEST(Registration, UsualCloudAfterAColourViewRegistrationOnTheSecondCall) {
  auto impl = regtest::Camera(regtest::RegistrationRecord());
  std::vector<uint16_t> depth = BoxDepth();
  const std::vector<uint8_t> yuyv = regtest::GreyYuyv(1920, 1080);
  Outputs out(1920, 1080);
  ASSERT_EQ(impl->MapDepthToRGB(depth.data(), const_cast<uint8_t*>(yuyv.data()), 1920, 1080, 0,
                                0, out.colour.data(), out.depth.data(), true), 0);
  std::vector<float> cloud(kW * kH * 3, -5.0f);
  EXPECT_EQ(impl->GetCloudPoint(depth.data(), kW, kH, cloud.data(), false), -1);
  EXPECT_EQ(cloud, std::vector<float>(kW * kH * 3, -5.0f));
  ASSERT_EQ(impl->GetCloudPoint(depth.data(), kW, kH, cloud.data(), false), 0);
  const int j = 200 * kW + 300;
  EXPECT_EQ(cloud[3 * j], impl->slotA.rayX[j] * depth[j]);
  EXPECT_EQ(cloud[3 * j + 2], depth[j]);
}

// ---- without a colour lens -----------------------------------------------------------------

// Zero colour intrinsics project every depth pixel onto colour pixel (0, 0), where the last
// one in row order stays; the medians of the 640x480 and 1920x1080 outputs clear it. The depth
// view gives every depth pixel the colour of the undistorted frame's pixel (0, 0).
TEST(Registration, WithoutAColourLensEveryPixelLandsOnTheCorner) {
  auto impl = regtest::Camera(zqtest::PinholeRecord(580.0f, 580.0f, 320.0f, 240.0f));
  std::vector<uint16_t> depth(kW * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) depth[y * kW + x] = static_cast<uint16_t>(1000 + (x + y) % 7);
  std::mt19937 rng(9);
  for (auto [w, h] : {std::pair{640, 480}, std::pair{1920, 1080}, std::pair{1280, 720}}) {
    std::vector<uint8_t> yuyv = RandomYuyv(w, h, rng);
    Outputs out(w, h);
    ASSERT_EQ(impl->MapDepthToRGB(depth.data(), yuyv.data(), w, h, 0, 0, out.colour.data(),
                                  out.depth.data(), true), 0);
    std::vector<uint16_t> expected(size_t(w) * h, 0);
    if (w == 1280) expected[0] = depth.back();
    EXPECT_EQ(out.depth, expected) << w << "x" << h;
    std::vector<float> xyz(size_t(w) * h * 3);
    EXPECT_EQ(impl->GetCloudPoint(out.depth.data(), w, h, xyz.data(), false), -1);

    Outputs view(kW, kH);
    ASSERT_EQ(impl->MapDepthToRGB(depth.data(), yuyv.data(), w, h, 0, 0, view.colour.data(),
                                  view.depth.data(), false), 0);
    const cv::Vec3b corner = UndistortedFrame(*impl, yuyv, w, h).at<cv::Vec3b>(0, 0);
    for (int i = 0; i < kW * kH; ++i)
      ASSERT_EQ(cv::Vec3b(view.colour[3 * i], view.colour[3 * i + 1], view.colour[3 * i + 2]),
                corner) << w << "x" << h << ", pixel " << i;
  }
}

// The colour lens the registration projects with is the last load's: a 320x240 load without
// one leaves the 1920x1080 tables of that load, and every depth pixel lands on the corner,
// while GetIntric still answers the 640x480 load's lens. A colour size that rebuilds the
// tables scales the 640x480 load's lens.
TEST(Registration, ColourLensOfTheLastLoadUntilTheTablesAreRebuilt) {
  auto impl = regtest::Camera(regtest::RegistrationRecord());
  ASSERT_EQ(zqtest::Load(*impl, zqtest::PinholeRecord(290.0f, 290.0f, 160.0f, 120.0f),
                         ResolutionDepthQvga), 0);
  Intrinsics lens{};
  ASSERT_EQ(impl->GetIntric(ResolutionColorFull, lens), 0);
  EXPECT_EQ(lens.fx, 1000.0f);
  const std::vector<uint16_t> depth(kW * kH, 1000);
  for (auto [w, h] : {std::pair{1920, 1080}, std::pair{1280, 720}}) {
    std::vector<uint8_t> yuyv = regtest::GreyYuyv(w, h);
    Outputs out(w, h);
    ASSERT_EQ(impl->MapDepthToRGB(const_cast<uint16_t*>(depth.data()), yuyv.data(), w, h, 0, 0,
                                  out.colour.data(), out.depth.data(), true), 0);
    const bool rebuilt = w == 1280;
    const bool allZero = std::all_of(out.depth.begin(), out.depth.end(),
                                     [](uint16_t d) { return d == 0; });
    EXPECT_EQ(allZero, !rebuilt) << w << "x" << h;
    std::vector<float> xyz(size_t(w) * h * 3);
    EXPECT_EQ(impl->GetCloudPoint(out.depth.data(), w, h, xyz.data(), false), rebuilt ? 0 : -1);
  }
}

TEST(Registration, FacadeForwards) {
  Reconstruction camera(Device1, StreamDualFrequency);
  std::vector<uint16_t> depth = BoxDepth();
  std::vector<uint8_t> yuyv = regtest::GreyYuyv(640, 480);
  Outputs out(640, 480);
  EXPECT_EQ(camera.MapDepthToRGB(depth.data(), yuyv.data(), 640, 480, 0, 0, out.colour.data(),
                                 out.depth.data(), true), -1);
  ASSERT_EQ(zqtest::Load(camera, regtest::RegistrationRecord(), ResolutionDepthVga), 0);
  EXPECT_EQ(camera.MapDepthToRGB(depth.data(), yuyv.data(), 640, 480, 0, 0, out.colour.data(),
                                 out.depth.data(), true), 0);
  EXPECT_FALSE(out.Untouched());
}

}  // namespace
}  // namespace zqapi
