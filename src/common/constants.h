// Values of the camera's data formats and of the depth sizes, defined once for every path.
#pragma once

#include <cstdint>

namespace zqapi {

// A raw 10-bit sample of this value (or more) is saturated.
constexpr uint16_t kSaturatedSample = 1023;
// Depth value of a pixel with a saturated sample, and of an invalid pixel.
constexpr uint16_t kSaturatedDepth = 1;
constexpr uint16_t kInvalidDepth = 0;
// Depth rows 0 and 1 carry the frame header (tag and temperature words).
constexpr int kHeaderRows = 2;
// Raw row 0 of sub-frame 0 carries the header samples 16 (frame tag), 26, 28, 188 and 190
// (temperature); a frame of fewer samples holds no complete header.
constexpr int kHeaderSamples = 191;

// The two depth sizes a calibration slot serves.
constexpr int kVgaWidth = 640, kVgaHeight = 480;    // slot A
constexpr int kQvgaWidth = 320, kQvgaHeight = 240;  // slot B

// A first modulation frequency of 20 MHz (Hz): its distance is the coarse one of the pair,
// combined on its own without trail flags, and it shares the 80 MHz filter presets.
constexpr bool IsTwentyMegahertz(int32_t firstFrequency) { return firstFrequency == 20000000; }

}  // namespace zqapi
