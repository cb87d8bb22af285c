// Raw-frame simulator: turns a scene (distance along each pixel's ray, amplitude,
// saturated taps, header values) into the raw samples of every frame form, so that tests
// check depth against a known truth.
//
// Tap model of one modulation frequency with phase phi and half-amplitude a, background B:
// the minuend sub-frame of the pair holds s(0,0) = B + a cos phi, s(1,1) = B - a cos phi,
// s(1,0) = B + a sin phi, s(0,1) = B - a sin phi (rounded to the nearest integer), and its
// partner sub-frame holds 2B minus those. Sub-frames 2/3 carry the first frequency, 0/1 the
// second.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zqtest {

using Frame = std::vector<uint16_t>;

struct Scene {
  int w = 640;
  int h = 480;
  std::vector<float> distance;   // mm along each pixel's ray, w*h, row-major
  std::vector<float> amplitude;  // half-amplitude a per pixel; empty: defaultAmplitude
  float defaultAmplitude = 200.0f;
  float background = 500.0f;     // B
  // Pixels whose taps read 1023 in the given sub-frame (mask per pixel, bit s = sub-frame s).
  std::vector<uint8_t> saturated;
  // Header values, each written as value << 2 into raw row 0 of sub-frame 0 (sample 26:
  // whole degrees, 28: 1/256 degree, 188/190: temperature code high/low) and the frame tags
  // (sample 16 of sub-frames 0 and 2).
  int temperatureWhole = 30;
  int temperatureFraction = 0;
  int temperatureCodeHigh = 0;
  int temperatureCodeLow = 0;
  int frameTag0 = 0;
  int frameTag2 = 0;

  Scene() = default;
  Scene(int width, int height, float uniformDistance);
  float DistanceAt(int r, int c) const { return distance[size_t(r) * w + c]; }
};

// Distance along the pinhole ray of pixel (r, c) to a flat wall at depth z (mm), for a lens
// with no distortion: z * sqrt(x^2 + y^2 + 1), x = (c - cx) / fx, y = (r - cy) / fy.
float WallDistance(float z, int r, int c, float fx, float fy, float cx, float cy);

// Fills scene.distance for a flat wall at depth z.
void FillWall(Scene& scene, float z, float fx, float fy, float cx, float cy);

// One-buffer dual-frequency frame (16*w*h samples): the phase of each frequency is
// 2*pi*d/range, with rangeA and rangeB the unambiguous ranges of the first and second
// frequency (1875 and 1500 mm at 80 and 100 MHz). offsetA/offsetB (mm) are added to d before
// the phase is formed, to cancel offsets the depth path will apply.
Frame DualFrequencyFrame(const Scene& scene, float rangeA, float rangeB, float offsetA = 0,
                         float offsetB = 0);

// The four sub-frames of a one-buffer frame as separate buffers of 4*w*h samples.
std::array<Frame, 4> SplitSubFrames(const Frame& oneBuffer, int w, int h);

// Single-frequency frame (4*w*h samples), phase without halving: the single-frequency path
// maps phase phi to range/2 + phi*range/(2*pi), so the frame carries phi = 2*pi*d/range - pi.
Frame SingleFrequencyFrame(const Scene& scene, float range, float offset = 0);

// Distance frame of the lookup-table cameras: w*h distances in whole millimetres (rounded).
Frame DistanceFrame(const Scene& scene);

}  // namespace zqtest
