// Golden digests of every vector depth path. A fixed set of frames goes through each path and
// the outputs are compared with digests recorded once; the same digests hold on x86-64 (our
// vector layer) and on AArch64 (the real NEON instructions), so any change of output on either
// processor fails here.
//
// Frames and calibrations are made with integer and plain IEEE arithmetic only (no library
// sine or cosine, whose last bit may differ between platforms), so the inputs themselves are
// identical everywhere.
#include <gtest/gtest.h>

#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "support/calibration_record.h"
#include "support/golden.h"
#include "zqapi/reconstruction_impl.h"

namespace {

using zqapi::ReconstructionImpl;
using Frame = std::vector<uint16_t>;

constexpr double kPi = 3.14159265358979323846;

using zqtest::Digest;
using zqtest::Lcg;

// Sine and cosine of an angle in [-pi, pi] by their Taylor series: additions and
// multiplications only, so every platform rounds them identically.
double Series(double x, bool cosine) {
  const double x2 = x * x;
  double term = cosine ? 1.0 : x;
  double sum = term;
  for (int k = cosine ? 1 : 2, n = 1; n < 14; ++n, k += 2) {
    term = -term * x2 / static_cast<double>(k * (k + 1));
    sum += term;
  }
  return sum;
}

int Round(double v) { return static_cast<int>(std::floor(v + 0.5)); }

// Sine at 4096 steps of a full turn: frames quantise their phases to these steps, which keeps
// the generation cheap where the tests run under emulation.
constexpr int kTurn = 4096;
const std::vector<double>& SineTable() {
  static const std::vector<double> table = [] {
    std::vector<double> t(kTurn);
    for (int k = 0; k < kTurn; ++k) {
      const int m = k <= kTurn / 2 ? k : k - kTurn;  // angle in [-pi, pi]
      t[k] = Series(2.0 * kPi * m / kTurn, false);
    }
    return t;
  }();
  return table;
}

// Distance along the ray of a pixel, in mm: stepped planes with fine jitter.
float SceneDistance(int r, int c, Lcg& rng) {
  return 450.0f + static_cast<float>(((r / 24) * 397 + (c / 32) * 211) % 5200) +
         static_cast<float>(rng.Below(23));
}

struct SceneParams {
  int w, h;
  uint32_t seed;
};

// Writes the taps of one pixel's block for one frequency pair: the minuend sub-frame holds
// B + a cos, B - a cos, B + a sin, B - a sin; the partner 2B minus those.
void WritePair(Frame& f, size_t minuend, size_t partner, size_t top, size_t stride,
               double phase, int background, int amplitude) {
  const double turns = phase / (2.0 * kPi);
  const int step = Round((turns - std::floor(turns)) * kTurn) % kTurn;
  const int ac = Round(amplitude * SineTable()[(step + kTurn / 4) % kTurn]);
  const int as = Round(amplitude * SineTable()[step]);
  const int s00 = background + ac, s11 = background - ac;
  const int s10 = background + as, s01 = background - as;
  const auto put = [&](size_t sub, size_t at, int v) {
    f[sub + at] = static_cast<uint16_t>(std::min(1022, std::max(0, v)));
  };
  put(minuend, top, s00);
  put(minuend, top + 1, s01);
  put(minuend, top + stride, s10);
  put(minuend, top + stride + 1, s11);
  put(partner, top, 2 * background - s00);
  put(partner, top + 1, 2 * background - s01);
  put(partner, top + stride, 2 * background - s10);
  put(partner, top + stride + 1, 2 * background - s11);
}

// Header words of sub-frame 0 (and the frame tag of sub-frame 2).
void WriteHeader(Frame& f, size_t sub0, size_t sub2, int tag0, int tag2) {
  f[sub0 + 16] = static_cast<uint16_t>(tag0 << 2);
  f[sub2 + 16] = static_cast<uint16_t>(tag2 << 2);
  f[sub0 + 26] = 35 << 2;   // 35 degrees
  f[sub0 + 28] = 128 << 2;  // + 0.5 degree
  f[sub0 + 188] = 1 << 2;   // code 256 + 60: about 28.7 degrees
  f[sub0 + 190] = 60 << 2;
}

// One-buffer dual-frequency frame. Around 1% of the blocks get a saturated tap, another 1%
// taps that disagree between the sub-frames (what the trail filter looks for), and the
// amplitude varies down to below any threshold.
Frame DualFrame(const SceneParams& p, double rangeA, double rangeB, int tag0, int tag2) {
  const size_t sub = size_t(4) * p.w * p.h, stride = size_t(2) * p.w;
  Frame f(4 * sub, 0);
  Lcg rng{p.seed};
  for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint16_t>(rng.Below(1024));
  for (int r = 2; r < p.h; ++r) {
    for (int c = 0; c < p.w; ++c) {
      const double d = SceneDistance(r, c, rng);
      const int background = 380 + rng.Below(240);
      const int amplitude = 2 + rng.Below(330);
      const size_t top = size_t(2 * r) * stride + size_t(2 * c);
      WritePair(f, 2 * sub, 3 * sub, top, stride, 2.0 * kPi * d / rangeA, background, amplitude);
      WritePair(f, 0, sub, top, stride, 2.0 * kPi * d / rangeB, background, amplitude);
      // One random call per statement: the order in which a compiler evaluates function
      // arguments or operands is unspecified, and the frames must be the same everywhere.
      const int event = rng.Below(200);
      if (event < 4) {
        const size_t s = size_t(rng.Below(4));
        const size_t i = size_t(rng.Below(2));
        const size_t j = size_t(rng.Below(2));
        const int value = event < 2 ? 1023 : rng.Below(1023);
        f[s * sub + top + i * stride + j] = static_cast<uint16_t>(value);
      }
    }
  }
  WriteHeader(f, 0, 2 * sub, tag0, tag2);
  return f;
}

// Single-frequency frame: phase 2*pi*d/range - pi, without halving.
Frame SingleFrame(const SceneParams& p, double range) {
  const size_t sub = size_t(4) * p.w * p.h, stride = size_t(2) * p.w;
  Frame f(2 * sub, 0);  // the second half is scratch for the unused partner
  Lcg rng{p.seed};
  for (size_t i = 0; i < sub; ++i) f[i] = static_cast<uint16_t>(rng.Below(1024));
  for (int r = 2; r < p.h; ++r) {
    for (int c = 0; c < p.w; ++c) {
      const double d = SceneDistance(r, c, rng);
      const size_t top = size_t(2 * r) * stride + size_t(2 * c);
      const int background = 380 + rng.Below(240);
      const int amplitude = 2 + rng.Below(330);
      WritePair(f, 0, sub, top, stride, 2.0 * kPi * d / range - kPi, background, amplitude);
      if (rng.Below(100) == 0) {
        const size_t i = size_t(rng.Below(2));
        const size_t j = size_t(rng.Below(2));
        f[top + i * stride + j] = 1023;
      }
    }
  }
  WriteHeader(f, 0, 0, 0, 0);
  f.resize(sub);
  return f;
}

// Distance frame of the lookup-table cameras, a few pixels outside any valid range.
Frame DistanceFrame(const SceneParams& p, float scale) {
  Frame f(size_t(p.w) * p.h);
  Lcg rng{p.seed};
  for (int r = 0; r < p.h; ++r) {
    for (int c = 0; c < p.w; ++c) {
      const int event = rng.Below(100);
      const float d = SceneDistance(r, c, rng) * scale;
      f[size_t(r) * p.w + c] = event == 0 ? 0 : event == 1 ? 60000 : static_cast<uint16_t>(d);
    }
  }
  return f;
}

// A continuous-wave calibration that exercises every table: lens distortion, wiggling
// errors, fixed-pattern polynomials with seams, temperature coefficients and offsets.
ParamentsCalib ContinuousWaveRecord() {
  ParamentsCalib record = zqtest::PinholeRecord(521.5f, 520.25f, 318.5f, 241.25f);
  zqtest::SetDistortion(record, -0.05f, 0.012f, 0.0011f, -0.0006f, 0.0f);
  for (int i = 0; i < 48; ++i) {
    record.add_wigglingerror80((i * 7) % 13 - 6);
    record.add_wigglingerror100((i * 5) % 11 - 5);
  }
  const float ends[4] = {160.0f, 320.0f, 480.0f, 640.0f};
  for (int s = 0; s < 4; ++s) {
    const float k[6] = {1.5f + s, 0.3f, -0.2f, 0.05f * s, 0.01f, -0.02f};
    for (float v : k) {
      record.add_fitting80(v);
      record.add_fitting100(v * 0.5f - 0.25f);
    }
    record.add_fitting80(ends[s]);
    record.add_fitting100(ends[s]);
  }
  for (float v : {1e-6f, 2e-5f, 1e-3f, 0.05f}) record.add_tempoffset80(v);
  for (float v : {2e-6f, 3.0f, 1e-3f, 0.02f}) record.add_tempoffset100(v);
  record.set_globaloffset80(150);
  record.set_globaloffset100(20);
  record.set_depthoffset(5);
  return record;
}

// A lookup-table calibration: both distance tables from eight knots each, with the
// correction flag set, and explicit merge bounds and divisors.
ParamentsCalib LookupTableRecord() {
  ParamentsCalib record = zqtest::PinholeRecord(521.5f, 520.25f, 318.5f, 241.25f);
  zqtest::SetDistortion(record, -0.03f, 0.004f, 0.0f, 0.0f, 0.0f);
  for (int i = 0; i < 8; ++i) {
    record.add_fitting80offset(300.0f + 520.0f * i);         // near table: x knots
    record.add_fitting100offset(-12.0f + 3.5f * i);          // its y knots
    record.add_fitting80(2000.0f + 700.0f * i);              // far table: x knots
    record.add_fitting100(8.0f - 2.25f * static_cast<float>(i));  // its y knots
  }
  for (int i = 0; i < 40; ++i) record.add_wigglingerror80((i * 3) % 7 - 3);
  for (int i = 0; i < 40; ++i) record.add_wigglingerror100((i * 5) % 9 - 4);
  for (float v : {2300.0f, 2600.0f, 1.002f, 4.0f, 0.998f, -3.0f}) record.add_otheroffset5(v);
  for (float v : {0.0001f, 0.98f, 1.5f}) record.add_otheroffset4(v);
  return record;
}

struct Camera {
  ReconstructionImpl impl;
  Camera(zqapi::DeviceType device, zqapi::StreamType stream, const ParamentsCalib& record,
         bool vga, bool qvga)
      : impl(device, stream) {
    if (vga) {
      EXPECT_EQ(zqtest::Load(impl, record, zqapi::ResolutionDepthVga), 0);
    }
    if (qvga) {
      EXPECT_EQ(zqtest::Load(impl, record, zqapi::ResolutionDepthQvga), 0);
    }
  }
};

std::array<Frame, 4> Split(const Frame& f, int w, int h) {
  const size_t sub = size_t(4) * w * h;
  std::array<Frame, 4> out;
  for (size_t s = 0; s < 4; ++s) out[s].assign(f.begin() + s * sub, f.begin() + (s + 1) * sub);
  return out;
}

using Case = zqtest::GoldenCase;

// Runs every vector path on the fixed frames and returns the digest of each output.
std::vector<Case> RunEveryPath() {
  std::vector<Case> out;
  const auto add = [&](const std::string& name, uint64_t d) { out.push_back({name, d}); };
  // Every depth output must be mostly real depth, or its digest would prove little.
  const auto addDepth = [&](const std::string& name, const std::vector<uint16_t>& depth) {
    size_t valid = 0;
    for (uint16_t v : depth) valid += v > 1 && v != 0xABCD;
    EXPECT_GT(valid, depth.size() / 3) << name;
    add(name, Digest(depth));
  };

  {
    // Dual frequency, 80/100 MHz, Device1 (calibrated temperature polynomials).
    Camera cam(zqapi::Device1, zqapi::StreamDualFrequency, ContinuousWaveRecord(), true, true);
    for (int size = 0; size < 2; ++size) {
      const int w = size == 0 ? 640 : 320, h = size == 0 ? 480 : 240;
      const Frame frame = DualFrame({w, h, 7u + size}, 1875.0, 1500.0, 9, 4);
      const std::array<Frame, 4> bufs = Split(frame, w, h);
      for (int flip = 0; flip < 4; ++flip) {
        for (int trail = 0; trail < 2; ++trail) {
          for (int amp = 0; amp < 2; ++amp) {
            // Every combination at 320x240; at 640x480 (four chunks a row, the threshold not
            // halved) the plain and the fully filtered one.
            if (size == 0 && (flip != 0 || trail != amp)) continue;
            cam.impl.SetFlipMode(static_cast<zqapi::FlipMode>(flip));
            cam.impl.OpenTrailFilter(trail == 1);
            cam.impl.SetTrailFilterValue(90, 60, 70);
            cam.impl.OpenFilter(amp == 1);
            float threshold = 25.0f;
            cam.impl.SetFilterValue(zqapi::FilterAmplitude, &threshold, 1);
            const std::string name = "dual" + std::to_string(w) + "/flip" +
                                     std::to_string(flip) + "/trail" + std::to_string(trail) +
                                     "/amp" + std::to_string(amp);
            std::vector<uint16_t> depth(size_t(w) * h, 0xABCD);
            EXPECT_EQ(cam.impl.GetDepth(frame.data(), w, h, depth.data()), 0);
            addDepth(name + "/one", depth);
            if (flip == 0 && trail == 0 && amp == 0) {
              // The depth path writes the IR values of rows 2 to h-1 only.
              add(name + "/ir", Digest(cam.impl.irBuffer.get() + 2 * w,
                                       size_t(w) * (h - 2) * sizeof(uint16_t)));
            }
            std::vector<uint16_t> depth4(size_t(w) * h, 0xABCD);
            EXPECT_EQ(cam.impl.GetDepth(bufs[0].data(), bufs[1].data(), bufs[2].data(),
                                        bufs[3].data(), w, h, depth4.data()),
                      0);
            addDepth(name + "/four", depth4);
          }
        }
      }
    }
    // Frame tags in the other order pick the other intensity-jump pair.
    const Frame frame = DualFrame({320, 240, 21u}, 1875.0, 1500.0, 3, 11);
    std::vector<uint16_t> depth(320 * 240, 0);
    cam.impl.SetFlipMode(zqapi::NOM);
    cam.impl.OpenTrailFilter(true);
    cam.impl.GetDepth(frame.data(), 320, 240, depth.data());
    addDepth("dual320/tags-swapped", depth);
  }
  {
    // First frequency 20 MHz: the dedicated combine. Device8 (header temperature formula).
    // Both frequencies get the same offsets here, so that their distances agree within the
    // combine's 200 mm.
    ParamentsCalib record = ContinuousWaveRecord();
    for (float v : {20.0f, 100.0f}) record.add_otheroffset5(v);
    record.clear_fitting80();
    for (float v : record.fitting100()) record.add_fitting80(v);
    record.set_globaloffset100(150);
    record.set_tempoffset80(3, record.tempoffset100(3));
    Camera cam(zqapi::Device8, zqapi::StreamDualFrequency, record, false, true);
    const Frame frame = DualFrame({320, 240, 33u}, 7500.0, 1500.0, 4, 9);
    cam.impl.OpenTrailFilter(true);
    cam.impl.OpenFilter(true);
    std::vector<uint16_t> depth(320 * 240, 0);
    cam.impl.GetDepth(frame.data(), 320, 240, depth.data());
    addDepth("dual320/20MHz", depth);
  }
  {
    // Single frequency: Device1 at 40 MHz in every flip mode, Device4 at 28 MHz with its
    // distance divisor.
    Camera cam(zqapi::Device1, zqapi::StreamSingleFrequency, ContinuousWaveRecord(), true,
               true);
    cam.impl.OpenFilter(true);
    for (int flip = 0; flip < 4; ++flip) {
      const int w = flip == 0 ? 640 : 320, h = flip == 0 ? 480 : 240;
      const Frame frame = SingleFrame({w, h, 45u}, 3750.0);
      cam.impl.SetFlipMode(static_cast<zqapi::FlipMode>(flip));
      std::vector<uint16_t> depth(size_t(w) * h, 0xABCD);
      cam.impl.GetDepth(frame.data(), w, h, depth.data());
      addDepth("single" + std::to_string(w) + "/40MHz/flip" + std::to_string(flip), depth);
    }
    Camera cam4(zqapi::Device4, zqapi::StreamSingleFrequency, ContinuousWaveRecord(), false,
                true);
    const Frame frame4 = SingleFrame({320, 240, 46u}, 5357.0);
    std::vector<uint16_t> depth(320 * 240, 0xABCD);
    cam4.impl.GetDepth(frame4.data(), 320, 240, depth.data());
    addDepth("single320/28MHz", depth);
  }
  {
    // Lookup-table cameras: one buffer, both tables merged from four buffers, one table from
    // four buffers, and the vector variant with its output polynomial.
    for (zqapi::DeviceType device : {zqapi::Device5, zqapi::Device6}) {
      Camera cam(device, zqapi::StreamDualFrequency, LookupTableRecord(), true, false);
      const std::string tag = device == zqapi::Device5 ? "lut5" : "lut6";
      const Frame nearFrame = DistanceFrame({640, 480, 51u}, 1.5f);
      const Frame farFrame = DistanceFrame({640, 480, 52u}, 1.5f);
      // The vector variant keeps distances below 3 m only.
      const Frame closeFrame = DistanceFrame({640, 480, 53u}, 0.5f);
      std::vector<uint16_t> depth(640 * 480, 0xABCD);
      cam.impl.GetDepth(nearFrame.data(), 640, 480, depth.data());
      addDepth(tag + "/one", depth);
      cam.impl.GetDepth(nearFrame.data(), nullptr, farFrame.data(), nullptr, 640, 480,
                        depth.data());
      addDepth(tag + "/four-merged", depth);
      cam.impl.GetDepth(nullptr, nullptr, farFrame.data(), nullptr, 640, 480, depth.data());
      addDepth(tag + "/four-far", depth);
      cam.impl.GetDepth_ZQ70_neon(closeFrame.data(), depth.data(), 640, 480);
      addDepth(tag + "/neon-variant", depth);
    }
  }
  return out;
}

// Recorded on x86-64 with the vector layer; CI checks the same values on AArch64 with the
// real NEON instructions.
const std::vector<Case>& Expected() {
  static const std::vector<Case> expected = {
      {"dual640/flip0/trail0/amp0/one", 0x3e916b9ec0d6efc6ull},
      {"dual640/flip0/trail0/amp0/ir", 0xff4a038434508b0eull},
      {"dual640/flip0/trail0/amp0/four", 0x3e916b9ec0d6efc6ull},
      {"dual640/flip0/trail1/amp1/one", 0xa9819d36ac08fcd5ull},
      {"dual640/flip0/trail1/amp1/four", 0xa9819d36ac08fcd5ull},
      {"dual320/flip0/trail0/amp0/one", 0x0de4201d114987b9ull},
      {"dual320/flip0/trail0/amp0/ir", 0xc5400c0f2d1d3e20ull},
      {"dual320/flip0/trail0/amp0/four", 0x0de4201d114987b9ull},
      {"dual320/flip0/trail0/amp1/one", 0x3c1c58919a32fecfull},
      {"dual320/flip0/trail0/amp1/four", 0x3c1c58919a32fecfull},
      {"dual320/flip0/trail1/amp0/one", 0x3c9f04e9aa378b77ull},
      {"dual320/flip0/trail1/amp0/four", 0x3c9f04e9aa378b77ull},
      {"dual320/flip0/trail1/amp1/one", 0x743ef51a091dc6ddull},
      {"dual320/flip0/trail1/amp1/four", 0x743ef51a091dc6ddull},
      {"dual320/flip1/trail0/amp0/one", 0xd1294730edb293daull},
      {"dual320/flip1/trail0/amp0/four", 0xd1294730edb293daull},
      {"dual320/flip1/trail0/amp1/one", 0x887dbfe439e495a3ull},
      {"dual320/flip1/trail0/amp1/four", 0x887dbfe439e495a3ull},
      {"dual320/flip1/trail1/amp0/one", 0xd1294730edb293daull},
      {"dual320/flip1/trail1/amp0/four", 0xd1294730edb293daull},
      {"dual320/flip1/trail1/amp1/one", 0x887dbfe439e495a3ull},
      {"dual320/flip1/trail1/amp1/four", 0x887dbfe439e495a3ull},
      {"dual320/flip2/trail0/amp0/one", 0xac235203f022f864ull},
      {"dual320/flip2/trail0/amp0/four", 0xac235203f022f864ull},
      {"dual320/flip2/trail0/amp1/one", 0x3b0ce2f218bd7ac2ull},
      {"dual320/flip2/trail0/amp1/four", 0x3b0ce2f218bd7ac2ull},
      {"dual320/flip2/trail1/amp0/one", 0xac235203f022f864ull},
      {"dual320/flip2/trail1/amp0/four", 0xac235203f022f864ull},
      {"dual320/flip2/trail1/amp1/one", 0x3b0ce2f218bd7ac2ull},
      {"dual320/flip2/trail1/amp1/four", 0x3b0ce2f218bd7ac2ull},
      {"dual320/flip3/trail0/amp0/one", 0x76f071b54b30cc25ull},
      {"dual320/flip3/trail0/amp0/four", 0x76f071b54b30cc25ull},
      {"dual320/flip3/trail0/amp1/one", 0xa6299fb521451550ull},
      {"dual320/flip3/trail0/amp1/four", 0xa6299fb521451550ull},
      {"dual320/flip3/trail1/amp0/one", 0x76f071b54b30cc25ull},
      {"dual320/flip3/trail1/amp0/four", 0x76f071b54b30cc25ull},
      {"dual320/flip3/trail1/amp1/one", 0xa6299fb521451550ull},
      {"dual320/flip3/trail1/amp1/four", 0xa6299fb521451550ull},
      {"dual320/tags-swapped", 0x6481f0fa71c5972eull},
      {"dual320/20MHz", 0xd212e78e72ba34eeull},
      {"single640/40MHz/flip0", 0xe91f07ea05ea4ee5ull},
      {"single320/40MHz/flip1", 0x602a01c3392b9975ull},
      {"single320/40MHz/flip2", 0xa1e6b6f42cefa526ull},
      {"single320/40MHz/flip3", 0xb4da4ae23afde934ull},
      {"single320/28MHz", 0x308670f97856e7c7ull},
      {"lut5/one", 0xb9b4be52596a80f0ull},
      {"lut5/four-merged", 0x672a4c34de0db284ull},
      {"lut5/four-far", 0x25db3821c95aeabdull},
      {"lut5/neon-variant", 0x4a265d98d7667bdbull},
      {"lut6/one", 0xb9b4be52596a80f0ull},
      {"lut6/four-merged", 0x77b3a690a60cef82ull},
      {"lut6/four-far", 0x25db3821c95aeabdull},
      {"lut6/neon-variant", 0x4a265d98d7667bdbull},
  };
  return expected;
}

TEST(Golden, EveryVectorPathMatchesItsRecordedDigest) {
  zqtest::ExpectDigests(RunEveryPath(), Expected());
}

}  // namespace
