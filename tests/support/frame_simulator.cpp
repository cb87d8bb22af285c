// Raw-frame simulator (see frame_simulator.h for the tap model).
//
// Taps are clamped to 0..1022 so that a strong simulated signal never reads as the
// saturation code by accident; only Scene::saturated produces 1023.
#include "support/frame_simulator.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace zqtest {

namespace {

// kSaturated is the tap value that marks saturation, and kLargestTap is the ceiling for every
// simulated tap.
constexpr double kPi = 3.14159265358979323846;
constexpr int kSaturated = 1023;
constexpr int kLargestTap = 1022;

// Each sub-frame is a 2w x 2h grid, with one 2x2 block of taps per pixel.
size_t SubFrameSize(const Scene& scene) { return size_t(4) * scene.w * scene.h; }

void CheckScene(const Scene& scene) {
  if (scene.w <= 0 || scene.h <= 0) throw std::invalid_argument("scene size must be positive");
  const size_t n = size_t(scene.w) * scene.h;
  if (scene.distance.size() != n)
    throw std::invalid_argument("scene.distance must hold w*h values, has " +
                                std::to_string(scene.distance.size()));
  if (!scene.amplitude.empty() && scene.amplitude.size() != n)
    throw std::invalid_argument("scene.amplitude must be empty or hold w*h values");
  if (!scene.saturated.empty() && scene.saturated.size() != n)
    throw std::invalid_argument("scene.saturated must be empty or hold w*h values");
}

uint16_t Tap(double value) {
  // The value is rounded, then clamped: 1030.4 gives 1022 and -3 gives 0.
  const long v = std::lround(value);
  return static_cast<uint16_t>(std::clamp<long>(v, 0, kLargestTap));
}

float AmplitudeAt(const Scene& scene, size_t i) {
  return scene.amplitude.empty() ? scene.defaultAmplitude : scene.amplitude[i];
}

bool SaturatedIn(const Scene& scene, size_t i, int subFrame) {
  // Bit s of saturated[i] marks sub-frame s, so a value of 5 marks sub-frames 0 and 2.
  return !scene.saturated.empty() && (scene.saturated[i] >> subFrame) & 1;
}

// Writes the block of pixel (r, c) of one frequency: the minuend sub-frame at `minuend`
// and, when `partner` is non-null, its partner holding 2B minus each tap.
void WriteBlock(const Scene& scene, int r, int c, double phase, double a, uint16_t* minuend,
                uint16_t* partner) {
  const size_t stride = size_t(2) * scene.w;
  // The block of pixel (r, c) starts at raw row 2r, column 2c of the 2w-wide grid.
  const size_t i00 = size_t(2 * r) * stride + size_t(2 * c);
  const size_t i01 = i00 + 1, i10 = i00 + stride, i11 = i10 + 1;
  const double b = scene.background;
  const double ac = a * std::cos(phase), as = a * std::sin(phase);
  // Opposite taps carry opposite signs, so t00 - t11 = 2a cos(phase) and t10 - t01 = 2a
  // sin(phase). With b = 500, a = 100 and phase 0, this gives t00 = 600, t11 = 400 and t10 = t01 =
  // 500.
  const uint16_t t00 = Tap(b + ac), t11 = Tap(b - ac), t10 = Tap(b + as), t01 = Tap(b - as);
  minuend[i00] = t00;
  minuend[i11] = t11;
  minuend[i10] = t10;
  minuend[i01] = t01;
  if (partner != nullptr) {
    // The partner is 2B minus each tap: with b = 500, t00 = 600 gives 1000 - 600 = 400.
    const long twoB = std::lround(2.0 * b);
    partner[i00] = Tap(double(twoB - t00));
    partner[i11] = Tap(double(twoB - t11));
    partner[i10] = Tap(double(twoB - t10));
    partner[i01] = Tap(double(twoB - t01));
  }
}

void MarkSaturated(const Scene& scene, uint16_t* subFrame, int r, int c) {
  const size_t stride = size_t(2) * scene.w;
  // Only the top-left tap of the block becomes 1023.
  subFrame[size_t(2 * r) * stride + size_t(2 * c)] = kSaturated;
}

void WriteHeader(const Scene& scene, uint16_t* subFrame0, uint16_t* subFrame2) {
  auto put = [](uint16_t* frame, size_t index, int value) {
    // Each header value is stored shifted left two bits, so 25 becomes 100; only the low 16 bits
    // of the shifted value are kept.
    frame[index] = static_cast<uint16_t>(static_cast<unsigned>(value) << 2);
  };
  // Raw row 0 holds 2w >= 192 samples for every size the tests use; smaller frames get
  // the samples that fit.
  const size_t rowLength = size_t(2) * scene.w;
  const size_t frameSize = SubFrameSize(scene);
  // An index is written only if it lies in raw row 0 and inside the sub-frame.
  auto fits = [&](size_t index) { return index < rowLength && index < frameSize; };
  if (fits(16)) put(subFrame0, 16, scene.frameTag0);
  if (subFrame2 != nullptr && fits(16)) put(subFrame2, 16, scene.frameTag2);
  if (fits(26)) put(subFrame0, 26, scene.temperatureWhole);
  if (fits(28)) put(subFrame0, 28, scene.temperatureFraction);
  if (fits(188)) put(subFrame0, 188, scene.temperatureCodeHigh);
  if (fits(190)) put(subFrame0, 190, scene.temperatureCodeLow);
}

}  // namespace

Scene::Scene(int width, int height, float uniformDistance)
    : w(width), h(height), distance(size_t(width) * height, uniformDistance) {}

float WallDistance(float z, int r, int c, float fx, float fy, float cx, float cy) {
  const double x = (double(c) - cx) / fx;
  const double y = (double(r) - cy) / fy;
  // This is the radial distance to a wall at depth z along the ray through pixel (c, r). At the
  // principal point it equals z, and at c = cx + fx, r = cy it is z * sqrt(2).
  return static_cast<float>(double(z) * std::sqrt(x * x + y * y + 1.0));
}

void FillWall(Scene& scene, float z, float fx, float fy, float cx, float cy) {
  scene.distance.assign(size_t(scene.w) * scene.h, 0.0f);
  for (int r = 0; r < scene.h; ++r)
    for (int c = 0; c < scene.w; ++c)
      scene.distance[size_t(r) * scene.w + c] = WallDistance(z, r, c, fx, fy, cx, cy);
}

Frame DualFrequencyFrame(const Scene& scene, float rangeA, float rangeB, float offsetA,
                         float offsetB) {
  CheckScene(scene);
  const size_t f = SubFrameSize(scene);
  Frame frame(4 * f, 0);
  // Frequency A goes into sub-frames 2 and 3, frequency B into 0 and 1.
  uint16_t* sub[4] = {frame.data(), frame.data() + f, frame.data() + 2 * f,
                      frame.data() + 3 * f};
  for (int r = 0; r < scene.h; ++r) {
    for (int c = 0; c < scene.w; ++c) {
      const size_t i = size_t(r) * scene.w + c;
      const double d = scene.distance[i];
      const double a = AmplitudeAt(scene, i);
      // The phase is 2π(d + offset)/range: d + offset = range/2 gives π.
      WriteBlock(scene, r, c, 2.0 * kPi * (d + offsetA) / rangeA, a, sub[2], sub[3]);
      WriteBlock(scene, r, c, 2.0 * kPi * (d + offsetB) / rangeB, a, sub[0], sub[1]);
      // Saturation is marked after both blocks are written, so the 1023 overwrites the simulated
      // tap.
      for (int s = 0; s < 4; ++s)
        if (SaturatedIn(scene, i, s)) MarkSaturated(scene, sub[s], r, c);
    }
  }
  // The header is written last and overwrites the taps at its positions in row 0.
  WriteHeader(scene, sub[0], sub[2]);
  return frame;
}

std::array<Frame, 4> SplitSubFrames(const Frame& oneBuffer, int w, int h) {
  const size_t f = size_t(4) * w * h;
  // Only a lower bound is checked; samples past 16*w*h are ignored.
  if (oneBuffer.size() < 4 * f)
    throw std::invalid_argument("one-buffer frame holds fewer than 16*w*h samples");
  std::array<Frame, 4> out;
  for (size_t s = 0; s < 4; ++s)
    out[s].assign(oneBuffer.begin() + s * f, oneBuffer.begin() + (s + 1) * f);
  return out;
}

Frame SingleFrequencyFrame(const Scene& scene, float range, float offset) {
  CheckScene(scene);
  Frame frame(SubFrameSize(scene), 0);
  for (int r = 0; r < scene.h; ++r) {
    for (int c = 0; c < scene.w; ++c) {
      const size_t i = size_t(r) * scene.w + c;
      // The extra -π shifts the phase, so d + offset = 0 gives -π and range/2 gives 0.
      const double phase = 2.0 * kPi * (double(scene.distance[i]) + offset) / range - kPi;
      WriteBlock(scene, r, c, phase, AmplitudeAt(scene, i), frame.data(), nullptr);
      if (SaturatedIn(scene, i, 0)) MarkSaturated(scene, frame.data(), r, c);
    }
  }
  WriteHeader(scene, frame.data(), nullptr);
  return frame;
}

Frame DistanceFrame(const Scene& scene) {
  CheckScene(scene);
  Frame frame(size_t(scene.w) * scene.h, 0);
  for (size_t i = 0; i < frame.size(); ++i) {
    // Distances are rounded and clamped to 0..65535: -2 becomes 0 and 70000 becomes 65535.
    const long v = std::lround(double(scene.distance[i]));
    frame[i] = static_cast<uint16_t>(std::clamp<long>(v, 0, 65535));
  }
  return frame;
}

}  // namespace zqtest
