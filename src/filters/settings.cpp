// Reading and writing the filter settings: the amplitude threshold and trail filter switches,
// the clamped per-filter setters and their getters, and the per-device presets.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "zqapi/filter_module.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {

namespace {

// Truncation toward zero that saturates at the 32-bit limits instead of overflowing.
int TruncateToInt(float value) {
  if (value >= 2147483648.0f) return std::numeric_limits<int>::max();
  if (value <= -2147483648.0f) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

// Stores one setting with its range lo..hi (bounds included). The value is first truncated
// toward zero; a result outside the range stores the bound and writes it back into the
// caller's array, a result inside is stored and the caller's value is left as it was (so
// 10.9 against an upper bound of 10 stores 10 and leaves 10.9). NaN lies in no range and
// changes nothing.
template <typename Field>
void StoreClamped(Field& field, float& value, int lo, int hi) {
  if (std::isnan(value)) return;
  const int v = TruncateToInt(value);
  if (v < lo) {
    field = static_cast<Field>(lo);
    value = static_cast<float>(lo);
  } else if (v > hi) {
    field = static_cast<Field>(hi);
    value = static_cast<float>(hi);
  } else {
    field = static_cast<Field>(v);
  }
}

// The two kernel sizes OpenCV's smoothing passes accept here; any other value is ignored.
void StoreKernelSize(uint16_t& field, float value) {
  if (value == 3.0f || value == 5.0f) field = static_cast<uint16_t>(value);
}

// Truncation toward zero to an unsigned 32-bit integer that saturates (negative and NaN
// give 0, values beyond the range its maximum); the field keeps the low 16 bits.
uint16_t LowBitsOfSaturatedU32(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 4294967296.0f) return static_cast<uint16_t>(std::numeric_limits<uint32_t>::max());
  return static_cast<uint16_t>(static_cast<uint32_t>(value));
}

// The thirteen leading settings of one preset, in declared order.
struct Preset {
  uint16_t amplitudeThreshold, madThreshold, edgeThreshold, speckleMaxSize, speckleMaxDiff,
      spareValue, extra2Value, okadaValue, medianKernelSize, medianRepeat, gaussKernelSize,
      gaussRepeat, sobelThreshold;
};

constexpr Preset kPreset1 = {20, 15, 150, 100, 40, 0, 0, 30, 3, 1, 3, 1, 100};
constexpr Preset kPreset2 = {8, 15, 40, 150, 40, 0, 0, 30, 3, 1, 3, 1, 100};
constexpr Preset kPreset3 = {12, 15, 100, 100, 40, 0, 0, 30, 3, 1, 3, 1, 100};

void ApplyPreset(FilterModule& m, const Preset& p) {
  m.amplitudeThreshold = p.amplitudeThreshold;
  m.madThreshold = p.madThreshold;
  m.edgeThreshold = p.edgeThreshold;
  m.speckleMaxSize = p.speckleMaxSize;
  m.speckleMaxDiff = p.speckleMaxDiff;
  m.spareValue = p.spareValue;
  m.extra2Value = p.extra2Value;
  m.okadaValue = p.okadaValue;
  m.medianKernelSize = p.medianKernelSize;
  m.medianRepeat = p.medianRepeat;
  m.gaussKernelSize = p.gaussKernelSize;
  m.gaussRepeat = p.gaussRepeat;
  m.sobelThreshold = p.sobelThreshold;
}

}  // namespace

// ---- switches ---------------------------------------------------------------------------

void ReconstructionImpl::OpenTrailFilter(bool on) { filterModule->trailFilterOn = on; }

void ReconstructionImpl::GetTrailFilter(bool& on) { on = filterModule->trailFilterOn; }

void ReconstructionImpl::SetTrailFilterValue(int jump, int phaseA, int phaseB) {
  const int given[3] = {jump, phaseA, phaseB};
  for (int i = 0; i < 3; ++i)
    filterModule->trailValues[i] = static_cast<uint16_t>(std::clamp(given[i], 0, 200));
}

void ReconstructionImpl::GetTrailFilterValue(int& jump, int& phaseA, int& phaseB) {
  jump = filterModule->trailValues[0];
  phaseA = filterModule->trailValues[1];
  phaseB = filterModule->trailValues[2];
}

// The reported status and the flag the depth paths test are set together; loading a
// calibration clears only the latter.
void ReconstructionImpl::OpenFilter(bool on) {
  filterStatus = on;
  amplitudeFilterOn = on;
}

void ReconstructionImpl::GetFilterStatu(bool& on) { on = filterStatus; }

// ---- per-filter values ----------------------------------------------------------------------

void ReconstructionImpl::SetFilterValue(FilterType type, float* values, int count) {
  if (values == nullptr) return;
  FilterModule& m = *filterModule;
  switch (type) {
    case FilterAmplitude:
      StoreClamped(m.amplitudeThreshold, values[0], 0, 100);
      break;
    case FilterEdge:
      StoreClamped(m.edgeThreshold, values[0], 20, 200);
      break;
    case FilterEdgeMad:
      StoreClamped(m.madThreshold, values[0], 5, 100);
      break;
    case FilterOkada:
      StoreClamped(m.okadaValue, values[0], 10, 100);
      break;
    case FilterExtra:
      StoreClamped(m.temporalFrames, values[0], 1, 10);
      break;
    case FilterExtra2:
      StoreClamped(m.extra2Value, values[0], 0, 100);
      break;
    case FilterSobel:
      StoreClamped(m.sobelThreshold, values[0], 20, 300);
      break;
    case FilterReserved:
      StoreClamped(m.reservedValue, values[0], 40, 200);
      break;
    case FilterSpeckle:
      if (count <= 0) break;
      StoreClamped(m.speckleMaxDiff, values[0], 24, 200);
      if (count == 1) break;
      StoreClamped(m.speckleMaxSize, values[1], 40, 200);
      break;
    case FilterMedian:
      if (count >= 2) {
        // Out-of-range kernel sizes are written back as the bound, but only the upper
        // bound is itself a usable size.
        if (values[0] < 0.0f) {
          values[0] = 0.0f;
        } else if (values[0] > 5.0f) {
          values[0] = 5.0f;
          m.medianKernelSize = 5;
        } else {
          StoreKernelSize(m.medianKernelSize, values[0]);
        }
        m.medianRepeat = LowBitsOfSaturatedU32(values[1]);
      } else {
        StoreKernelSize(m.medianKernelSize, values[0]);
      }
      break;
    case FilterGauss:
      // Without a second value (count below 2) the pass count stays as it was.
      if (count == 2 || (count > 2 && values[1] != 0.0f))
        StoreClamped(m.gaussRepeat, values[1], 0, 5);
      StoreKernelSize(m.gaussKernelSize, values[0]);
      break;
    default:
      break;  // a combination of bits, or no filter at all
  }
}

void ReconstructionImpl::GetFilterValue(FilterType type, float* values, int& count) {
  count = 1;
  const FilterModule& m = *filterModule;
  float first = 0.0f, second = 0.0f;
  switch (type) {
    case FilterMedian:
      count = 2;
      first = m.medianKernelSize;
      second = m.medianRepeat;
      break;
    case FilterSpeckle:
      count = 2;
      first = m.speckleMaxDiff;
      second = m.speckleMaxSize;
      break;
    case FilterGauss:
      count = 2;
      first = m.gaussKernelSize;
      second = m.gaussRepeat;
      break;
    case FilterAmplitude: first = m.amplitudeThreshold; break;
    case FilterEdge: first = m.edgeThreshold; break;
    case FilterEdgeMad: first = m.madThreshold; break;
    case FilterOkada: first = m.okadaValue; break;
    case FilterExtra: first = m.temporalFrames; break;
    case FilterExtra2: first = m.extra2Value; break;
    case FilterSobel: first = m.sobelThreshold; break;
    case FilterReserved: first = m.reservedValue; break;
    default:
      return;  // count 1, nothing written
  }
  if (values == nullptr) return;
  values[0] = first;
  if (count == 2) values[1] = second;
}

// ---- presets ----------------------------------------------------------------------------------

void FilterModule::SetDefaultParam(DeviceType device, StreamType stream, int frequencyA,
                                   int frequencyB) {
  if (device == Device4 && stream == StreamDualFrequency) {
    if ((frequencyA == 80000000 || frequencyA == 20000000) && frequencyB == 100000000)
      ApplyPreset(*this, kPreset1);
  } else if (device == Device4 && stream == StreamSingleFrequency) {
    ApplyPreset(*this, kPreset1);
  } else if (device == Device1 && stream == StreamDualFrequency) {
    if (frequencyA == 80000000 && frequencyB == 100000000) ApplyPreset(*this, kPreset2);
  } else if (device == Device1 && stream == StreamSingleFrequency) {
    ApplyPreset(*this, kPreset3);
  }
}

}  // namespace zqapi
