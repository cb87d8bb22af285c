// What each camera kind changes, one row per DeviceType. Every path that treats a device type
// on its own reads the row of its object's type, so a camera kind is described in one place.
#pragma once

#include <cstdint>

#include "zqapi/reconstruction.h"

namespace zqapi {

// How a camera measures. Continuous-wave cameras measure phase at two (or one) modulation
// frequencies; lookup-table cameras deliver distances that per-millimetre tables correct.
// A camera of neither family gets no per-device values at load and takes the
// continuous-wave depth paths.
enum class DeviceFamily : uint8_t { kNone, kContinuousWave, kLookupTable };

// Temperature compensation of the continuous-wave depth paths.
enum class TemperatureGroup : uint8_t {
  kNone,         // no correction
  kCodeFirst,    // code temperature first; phase polynomials in radians, unlimited
  kHeaderFirst,  // header temperature first; polynomials in mm, limited to -50..200
};

struct DeviceRow {
  DeviceFamily family;
  TemperatureGroup temperature;
  // Colour camera size: the colour intrinsics of every load take it; a load sets the
  // object's colour size to it only for a camera of a family.
  struct {
    int32_t width, height;
  } colour;
  // Lookup-table family, in mm: the upper bound of valid distances, and the near/far merge
  // bounds a load sets when the record carries none.
  struct {
    uint16_t maxDepth, mergeLow, mergeHigh;
  } lookup;
  // Continuous-wave family with StreamSingleFrequency: the modulation frequency of both
  // records (Hz; 0 leaves them without one) and their distance divisor. With ownQvga the
  // 320x240 stream is calibrated at its own size: its fixed pattern is evaluated at its own
  // pixel coordinates, and its lens is the one the 320x240 load stored.
  struct {
    int32_t frequency;
    float divisor;
    bool ownQvga;
  } single;
  // Passes of the iterative lens inversion of the ray tables.
  int32_t rectifyPasses;
  // The calibration dump writes the wiggling entries in hexadecimal.
  bool hexWiggling;
  // Factor of the colour intrinsics that GetIntric reports for ResolutionColorScaled.
  float colourScaledFactor;

  bool IsContinuousWave() const { return family == DeviceFamily::kContinuousWave; }
  bool IsLookupTable() const { return family == DeviceFamily::kLookupTable; }
};

namespace device_table {

constexpr DeviceFamily kNoFamily = DeviceFamily::kNone;
constexpr DeviceFamily kCw = DeviceFamily::kContinuousWave;
constexpr DeviceFamily kLut = DeviceFamily::kLookupTable;
constexpr TemperatureGroup kNoTemp = TemperatureGroup::kNone;
constexpr TemperatureGroup kCode = TemperatureGroup::kCodeFirst;
constexpr TemperatureGroup kHeader = TemperatureGroup::kHeaderFirst;

// A type with no handling of its own: Device3, and every value outside the enumeration.
inline constexpr DeviceRow kPlain = {
    kNoFamily, kNoTemp, {1920, 1080}, {6500, 2300, 2500}, {0, 1.0f, false}, 20, false, 1.0f};

// Indexed by the DeviceType value. Columns: family, temperature group, colour size, lookup
// bounds {maxDepth, mergeLow, mergeHigh}, single frequency {Hz, divisor, ownQvga}, rectify
// passes, hex wiggling, scaled colour factor.
inline constexpr DeviceRow kRows[] = {
    // Device0
    {kNoFamily, kNoTemp, {1920, 1080}, {6500, 2300, 2500}, {0, 1.0f, false}, 20, true, 1.0f},
    // Device1
    {kCw, kCode, {1920, 1080}, {6500, 2300, 2500}, {40000000, 1.0f, true}, 20, false, 1.0f},
    // Device2
    {kNoFamily, kCode, {1920, 1080}, {6500, 2300, 2500}, {0, 1.0f, false}, 20, false, 1.0f},
    // Device3
    kPlain,
    // Device4
    {kCw, kHeader, {1920, 1080}, {6500, 2300, 2500}, {28000000, 1.023288f, false}, 20, false,
     1.0f},
    // Device5
    {kLut, kNoTemp, {1600, 1200}, {6500, 2300, 2500}, {0, 1.0f, false}, 10, true, 1.0f},
    // Device6
    {kLut, kNoTemp, {1600, 1200}, {11000, 2000, 2300}, {0, 1.0f, false}, 10, true, 0.4f},
    // Device7
    {kCw, kCode, {1920, 1080}, {6500, 2300, 2500}, {0, 1.0f, false}, 20, false, 1.0f},
    // Device8
    {kCw, kHeader, {1920, 1080}, {6500, 2300, 2500}, {0, 1.0f, false}, 20, false, 1.0f},
};
static_assert(sizeof kRows / sizeof kRows[0] == Device8 + 1, "one row per DeviceType");

}  // namespace device_table

// The row of a device type. Any int is a DeviceType: a value without a row of its own is a
// plain type.
inline const DeviceRow& DeviceRowOf(DeviceType device) {
  const int value = static_cast<int>(device);
  constexpr int kCount = static_cast<int>(sizeof device_table::kRows / sizeof(DeviceRow));
  return value >= 0 && value < kCount ? device_table::kRows[value] : device_table::kPlain;
}

// Whether a stream type is StreamSingleFrequency; every other value is dual-frequency.
inline bool IsSingleFrequency(StreamType stream) { return stream == StreamSingleFrequency; }

}  // namespace zqapi
