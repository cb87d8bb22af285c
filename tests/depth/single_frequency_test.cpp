// Single-frequency depth path: walls at known depth through GetDepth, the row kernels' tap
// roles, the wiggling table's index fold, saturation and amplitude rules, the scalar form,
// thread independence and refusals.
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "paths_fixture.h"
#include "zqapi/depth_kernels.h"

namespace {

using namespace zqapi;
using namespace pathstest;

struct SingleFrequencyCamera {
  const char* name;
  DeviceType device;
  float range;    // unambiguous range of the frequency, mm
  float divisor;  // distance divisor the calibration gives the device
};

// Device4 runs at 28 MHz with the divisor 1.023288, Device1 at 40 MHz with none.
const SingleFrequencyCamera kCameras[] = {
    {"Device4_28MHz", Device4, 5357.0f, 1.023288f},
    {"Device1_40MHz", Device1, 3750.0f, 1.0f},
};

class SingleFrequencyWalls : public ::testing::TestWithParam<SingleFrequencyCamera> {};

// A wall at depth z comes out at z within a few millimetres at both sizes. The frame
// carries the distances times the divisor (the path divides by it) and cancels the
// temperature correction the object will subtract.
TEST_P(SingleFrequencyWalls, ComeOutAtTheirDepth) {
  const SingleFrequencyCamera& cam = GetParam();
  auto impl = Camera(cam.device, StreamSingleFrequency, zqtest::TypicalRecord());
  ASSERT_EQ(impl->currentParam80.distanceDivisor, cam.divisor);
  for (int w : {640, 320}) {
    const int h = w * 3 / 4;
    for (float z : {400.0f, 1200.0f, 2000.0f, 2800.0f}) {
      Scene scene = Wall(w, h, z, cam.divisor);
      scene.defaultAmplitude = 400.0f;
      const Corrections t = TemperatureCorrections(*impl, zqtest::SingleFrequencyFrame(scene, cam.range));
      const Frame frame = zqtest::SingleFrequencyFrame(scene, cam.range, t.a);
      std::vector<uint16_t> depth(size_t(w) * h, 0);
      ASSERT_EQ(impl->GetDepth(frame.data(), w, h, depth.data()), 0);
      EXPECT_LE(MaxError(depth, w, h, z), 4) << "w " << w << " z " << z;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cameras, SingleFrequencyWalls, ::testing::ValuesIn(kCameras),
                         [](const auto& info) { return std::string(info.param.name); });

class SingleFrequencyPath : public ::testing::Test {
 protected:
  void SetUp() override {
    impl = Camera(Device4, StreamSingleFrequency, zqtest::TypicalRecord());
    Scene scene = Wall(640, 480, 1500.0f, 1.023288f);
    scene.defaultAmplitude = 300.0f;
    frame = zqtest::SingleFrequencyFrame(scene, 5357.0f);
  }
  std::vector<uint16_t> Depth(const Frame& f, uint16_t fill = 0xBEEF) {
    std::vector<uint16_t> depth(640 * 480, fill);
    EXPECT_EQ(impl->GetDepthSingleFreq_neon(f.data(), depth.data(), 640, 480), 0);
    return depth;
  }
  std::vector<uint16_t> Ir() const {
    return std::vector<uint16_t>(impl->irBuffer.get(), impl->irBuffer.get() + 640 * 480);
  }
  std::unique_ptr<ReconstructionImpl> impl;
  Frame frame;
};

// The header rows of the caller's buffer are left as they were.
TEST_F(SingleFrequencyPath, LeavesHeaderRowsAlone) {
  const std::vector<uint16_t> depth = Depth(frame);
  for (int i = 0; i < 2 * 640; ++i) ASSERT_EQ(depth[i], 0xBEEF) << i;
  EXPECT_NE(depth[300 * 640 + 300], 0xBEEF);
}

// Exchanging raw rows 2r and 2r+1 (r >= 2) and running HM gives NOM's depth and IR;
// exchanging raw columns 2c and 2c+1 and running VM does the same.
TEST_F(SingleFrequencyPath, MirroredTapRolesMatchMirroredFrames) {
  const std::vector<uint16_t> nomDepth = Depth(frame);
  const std::vector<uint16_t> nomIr = Ir();
  const size_t stride = 1280;

  Frame rowsSwapped = frame;
  for (size_t r = 2; r < 480; ++r)
    std::swap_ranges(rowsSwapped.begin() + 2 * r * stride,
                     rowsSwapped.begin() + (2 * r + 1) * stride,
                     rowsSwapped.begin() + (2 * r + 1) * stride);
  Frame columnsSwapped = frame;
  for (size_t i = 4 * stride; i < columnsSwapped.size(); i += 2)
    std::swap(columnsSwapped[i], columnsSwapped[i + 1]);

  for (auto [mode, mirrored] : {std::pair<FlipMode, const Frame*>{HM, &rowsSwapped},
                                {VM, &columnsSwapped}}) {
    impl->SetFlipMode(mode);
    EXPECT_EQ(Depth(*mirrored), nomDepth) << "mode " << mode;
    EXPECT_EQ(Ir(), nomIr) << "mode " << mode;
  }
  // HVM with both exchanges.
  Frame both = rowsSwapped;
  for (size_t i = 4 * stride; i < both.size(); i += 2) std::swap(both[i], both[i + 1]);
  impl->SetFlipMode(HVM);
  EXPECT_EQ(Depth(both), nomDepth);
}

// A stored mode outside the four (flipMode is a public member) is served as NOM.
TEST_F(SingleFrequencyPath, TreatsUnknownFlipModeAsNom) {
  const std::vector<uint16_t> nom = Depth(frame);
  std::vector<uint16_t> scalarNom(640 * 480), scalarOdd(640 * 480);
  ASSERT_EQ(impl->GetDepthSingleFreq(frame.data(), scalarNom.data(), 640, 480), 0);
  StoreRawFlipMode(*impl, 7);
  EXPECT_EQ(Depth(frame), nom);
  ASSERT_EQ(impl->GetDepthSingleFreq(frame.data(), scalarOdd.data(), 640, 480), 0);
  EXPECT_EQ(scalarOdd, scalarNom);
}

// Saturation: 1023 to 32767 read as signed 16-bit count in the vector path, only 1023 in
// the scalar one; 32768 and above count in neither.
TEST_F(SingleFrequencyPath, SaturationRules) {
  struct Case {
    uint16_t tap;
    bool vectorSaturated, scalarSaturated;
  };
  const Case cases[] = {{1022, false, false}, {1023, true, true}, {1024, true, false},
                        {32767, true, false}, {32768, false, false}, {65535, false, false}};
  for (const Case& c : cases) {
    Frame f = frame;
    f[size_t(2 * 100) * 1280 + 2 * 50 + 1] = c.tap;  // s(0,1) of pixel (100, 50)
    const std::vector<uint16_t> vec = Depth(f);
    std::vector<uint16_t> sca(640 * 480);
    ASSERT_EQ(impl->GetDepthSingleFreq(f.data(), sca.data(), 640, 480), 0);
    EXPECT_EQ(vec[100 * 640 + 50] == 1, c.vectorSaturated) << c.tap;
    EXPECT_EQ(sca[100 * 640 + 50] == 1, c.scalarSaturated) << c.tap;
  }
}

// With the filter on, a block of four equal taps (no amplitude) is 0; with it off, such a
// pixel gets a depth. At 320 the threshold is halved.
TEST_F(SingleFrequencyPath, AmplitudeThreshold) {
  Frame f = frame;
  SetBlock(f.data(), 640, 200, 200, 500, 500, 500, 500);
  EXPECT_NE(Depth(f)[200 * 640 + 200], 0);
  impl->OpenFilter(true);
  EXPECT_EQ(Depth(f)[200 * 640 + 200], 0);
  EXPECT_NE(Depth(f)[200 * 640 + 201], 0);

  // Y = 0, X = 4: Y^2 + X^2 = 16 against (threshold * 2/pi)^2. A threshold of 7 (19.9)
  // rejects the pixel at 640; at 320 it is halved to 3 (3.6) and the pixel passes.
  float values[1] = {7.0f};
  impl->SetFilterValue(FilterAmplitude, values, 1);
  SetBlock(f.data(), 640, 200, 200, 502, 500, 500, 498);
  EXPECT_EQ(Depth(f)[200 * 640 + 200], 0);
  Frame small = zqtest::SingleFrequencyFrame(Wall(320, 240, 1500.0f, 1.023288f), 5357.0f);
  SetBlock(small.data(), 320, 100, 100, 502, 500, 500, 498);
  std::vector<uint16_t> depth(320 * 240);
  ASSERT_EQ(impl->GetDepth(small.data(), 320, 240, depth.data()), 0);
  EXPECT_NE(depth[100 * 320 + 100], 0);
}

// One thread and many give the same map.
TEST_F(SingleFrequencyPath, ResultDoesNotDependOnThreadCount) {
  std::vector<uint16_t> one, many;
  WithThreads(1, [&] { one = Depth(frame); });
  WithThreads(7, [&] { many = Depth(frame); });
  EXPECT_EQ(one, many);
}

// The scalar form agrees with the vector path on a clean wall (library arctangent against
// the approximation, float table against the short one: both tables are 0 here) and sets
// the header rows to 0.
TEST_F(SingleFrequencyPath, ScalarFormAgreesWithVectorPath) {
  const std::vector<uint16_t> vec = Depth(frame);
  std::vector<uint16_t> sca(640 * 480, 0xBEEF);
  ASSERT_EQ(impl->GetDepthSingleFreq(frame.data(), sca.data(), 640, 480), 0);
  for (int i = 0; i < 2 * 640; ++i) ASSERT_EQ(sca[i], 0) << i;
  EXPECT_LE(MaxDifference(vec, sca, 640, 480), 2);
}

// The exported stage kernels, run row by row with the constants the path derives, give the
// path's depth and IR in every flip mode (an unknown one served as NOM), with and without the
// amplitude test, at both sizes. The frame has random taps (every phase, saturated and
// negative-reading taps) and the calibration wiggling errors and fixed-pattern polynomials.
TEST(SingleFrequencyKernels, RowByRowEqualTheDepthPath) {
  ParamentsCalib record = zqtest::TypicalRecord();
  for (int i = 0; i < 40; ++i) record.add_wigglingerror80(static_cast<float>((i * 7) % 13 - 6));
  for (float v : {2.5f, 0.3f, -0.2f, 0.05f, 0.01f, -0.02f, 640.0f}) record.add_fitting80(v);
  std::unique_ptr<ReconstructionImpl> impl(new ReconstructionImpl(Device4, StreamSingleFrequency));
  ASSERT_EQ(zqtest::Load(*impl, record, ResolutionDepthVga), 0);
  ASSERT_EQ(zqtest::Load(*impl, record, ResolutionDepthQvga), 0);

  std::mt19937 rng(17);
  for (int w : {640, 320}) {
    const int h = w * 3 / 4;
    Frame frame(size_t(4) * w * h);
    for (auto& v : frame) {
      const unsigned k = rng() % 100;
      v = static_cast<uint16_t>(k == 0 ? 1023 : k == 1 ? 40000 : rng() % 1024);
    }
    for (bool filter : {false, true}) {
      impl->OpenFilter(filter);
      for (int mode : {0, 1, 2, 3, 9}) {
        StoreRawFlipMode(*impl, mode);
        std::vector<uint16_t> path(size_t(w) * h, 0);
        ASSERT_EQ(impl->GetDepth(frame.data(), w, h, path.data()), 0);
        const std::vector<uint16_t> pathIr(impl->irBuffer.get(),
                                           impl->irBuffer.get() + size_t(w) * h);

        CalibrationParamTemp& p = impl->currentParam80;
        const float invDivisor = 1.0f / p.distanceDivisor;
        int limit = impl->filterModule->amplitudeThreshold;
        if (w == 320) limit >>= 1;
        if (!filter) limit = 0;
        float temperature = 0, correctionA = 0, correctionB = 0;
        impl->GetTemperatureOffset(frame.data(), temperature, correctionA, correctionB);
        const auto rowKernel = mode == 1   ? neon_single_row_data_hm
                               : mode == 2 ? neon_single_row_data_vm
                               : mode == 3 ? neon_single_row_data_hvm
                                           : neon_single_row_data_nom;
        std::vector<uint16_t> rows(size_t(w) * h, 0), ir(pathIr.begin(), pathIr.begin() + 2 * w);
        ir.resize(size_t(w) * h);
        std::vector<float> phase(w), dist(w);
        std::vector<int> iq(2 * w);
        std::vector<uint16_t> sat(w), valid(w);
        for (int r = 2; r < h; ++r) {
          const size_t px = size_t(r) * w;
          rowKernel(frame.data() + 4 * px, ir.data() + px, phase.data(), iq.data(), sat.data(),
                    valid.data(), 2 * w);
          neon_single_dist_80(dist.data(), phase.data(), w, p.phaseToDistance, p.globalOffset,
                              p.unambiguousRange, correctionA, invDivisor);
          neon_single_dist2depth(rows.data() + px, dist.data(), impl->currentRayScale.get() + px,
                                 p.correctionTable, impl->currentFppnShort80.get() + px,
                                 iq.data(), sat.data(), valid.data(), p.wigglingIndexScale,
                                 p.wigglingCount, w, p.unambiguousRange, limit, invDivisor);
        }
        EXPECT_EQ(rows, path) << "width " << w << ", mode " << mode << ", filter " << filter;
        EXPECT_EQ(ir, pathIr) << "width " << w << ", mode " << mode << ", filter " << filter;
      }
    }
  }
}

// Sizes without a built slot and null buffers are refused without writing.
TEST_F(SingleFrequencyPath, RefusesWhatItCannotServe) {
  std::vector<uint16_t> depth(640 * 480, 0xBEEF);
  EXPECT_EQ(impl->GetDepthSingleFreq_neon(frame.data(), depth.data(), 640, 240), -1);
  EXPECT_EQ(impl->GetDepthSingleFreq_neon(nullptr, depth.data(), 640, 480), -1);
  EXPECT_EQ(impl->GetDepthSingleFreq(frame.data(), depth.data(), 800, 600), -1);
  EXPECT_EQ(impl->GetDepthSingleFreq(frame.data(), nullptr, 640, 480), -1);
  EXPECT_EQ(depth, std::vector<uint16_t>(640 * 480, 0xBEEF));

  ReconstructionImpl fresh(Device4, StreamSingleFrequency);
  EXPECT_EQ(fresh.GetDepth(frame.data(), 640, 480, depth.data()), -1);
  EXPECT_EQ(depth, std::vector<uint16_t>(640 * 480, 0xBEEF));
}

// The per-pixel distance routine: phase of (t1 - t3, t0 - t2), optionally negated, times
// phaseToDistance plus offset - correction, one wrap each way, divided by the divisor.
// Device1 at 40 MHz: 596.83105 mm per radian, divisor 1, empty tables.
TEST(SingleFrequencyDistance, CalcDistance) {
  auto impl = Camera(Device1, StreamSingleFrequency, zqtest::TypicalRecord());
  impl->ResetParam(640, 480);
  struct Case {
    unsigned short t0, t1, t2, t3;
    float offset, correction;
    bool negate;
    float expected;
  };
  const float halfTurn = 3.1415927f * 596.83105f;
  const Case cases[] = {
      {600, 500, 400, 500, 100.0f, 30.0f, false, 70.0f},           // phase 0
      {600, 500, 400, 500, 100.0f, 30.0f, true, halfTurn + 70.0f},  // phase pi
      {600, 500, 400, 500, -500.0f, 0.0f, false, 3250.0f},          // wraps up by the range
      {500, 600, 500, 400, 0.0f, 0.0f, false, halfTurn / 2},        // phase pi/2
  };
  for (const Case& c : cases) {
    float distance = -1.0f;
    ASSERT_EQ(impl->CalcDistance(c.t0, c.t1, c.t2, c.t3, 1000, c.offset, 3750.0f, c.correction,
                                 c.negate, distance),
              0);
    EXPECT_NEAR(distance, c.expected, 0.01f) << c.t0 << " " << c.t1 << " " << c.negate;
  }
  // A pixel outside the working buffers is refused.
  float untouched = 42.0f;
  EXPECT_EQ(impl->CalcDistance(1, 2, 3, 4, 640 * 480, 0, 3750, 0, false, untouched), -1);
  EXPECT_EQ(impl->CalcDistance(1, 2, 3, 4, -1, 0, 3750, 0, false, untouched), -1);
  EXPECT_EQ(untouched, 42.0f);
}

// The wiggling table holds N entries twice; a position j above N folds back by N - 1:
// with N = 30, j = 30 reads entry 30 and j = 31 reads entry 2. Entries are 10*i + 0.25, so
// a wrong entry moves the result by 10 mm or more.
TEST(SingleFrequencyKernels, WigglingPositionFoldsBackByCountMinusOne) {
  std::vector<float> table(kCorrectionTableSize, 0.0f);
  for (int i = 0; i < 60; ++i) table[i] = 10.0f * i + 0.25f;
  struct Case {
    float dist;      // position dist * 0.02
    float expected;  // dist - fr * L[i1] - (1 - fr) * L[i0]
  };
  const Case cases[] = {
      {1500.0f, 1500.0f - 300.25f},                        // j = 30, fr = 0: entry 30
      {1510.0f, 1510.0f - 0.2f * 20.25f - 0.8f * 300.25f},  // j = 30, j + 1 = 31 -> entry 2
      {1565.0f, 1565.0f - 0.3f * 30.25f - 0.7f * 20.25f},   // j = 31 -> entry 2, 32 -> 3
      {100.0f, 100.0f - 20.25f},                           // j = 2
  };
  float dist[4], ray[4] = {1, 1, 1, 1};
  short fppn[4] = {0, 0, 0, 0};
  int iq[8] = {100, 0, 100, 0, 100, 0, 100, 0};
  unsigned short sat[4] = {0, 0, 0, 0}, valid[4] = {1, 1, 1, 1}, depth[4];
  for (int i = 0; i < 4; ++i) dist[i] = cases[i].dist;
  neon_single_dist2depth(depth, dist, ray, table.data(), fppn, iq, sat, valid, 0.02f, 30, 4,
                         5000, 0, 1.0f);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(depth[i], cases[i].expected, 1.0f) << cases[i].dist;
}

// Saturated pixels give 1 and failing amplitudes 0, in that order of precedence; the
// position of a distance far outside the calibrated range is clamped into the table.
TEST(SingleFrequencyKernels, OutputCodesAndClampedPositions) {
  std::vector<float> table(kCorrectionTableSize, 0.0f);
  float dist[4] = {1000.0f, 1000.0f, 1000.0f, 3.0e9f}, ray[4] = {1, 1, 1, 1};
  short fppn[4] = {0, 0, 0, 0};
  int iq[8] = {0, 0, 0, 0, 100, 0, 100, 0};
  unsigned short sat[4] = {1, 0, 0, 0}, valid[4] = {0, 1, 1, 1}, depth[4];
  neon_single_dist2depth(depth, dist, ray, table.data(), fppn, iq, sat, valid, 0.02f, 30, 4,
                         5000, 10, 1.0f);
  EXPECT_EQ(depth[0], 1);     // saturated, amplitude 0
  EXPECT_EQ(depth[1], 0);     // amplitude 0 below the threshold
  EXPECT_EQ(depth[2], 1000);  // passes
  EXPECT_EQ(depth[3], 65535);  // saturated conversion, no read outside the table
}

}  // namespace
