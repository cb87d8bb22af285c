// Reading and writing the filter settings: the amplitude threshold and trail filter switches,
// the clamped per-filter setters and their getters, and the per-device presets.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/constants.h"
#include "common/convert.h"
#include "common/fp_mode.h"
#include "zqapi/filter_module.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {

namespace {

// ---- the settings table ------------------------------------------------------------------
// One row per FilterType: the fields its values go to, how many values it takes, their bounds
// and how each is stored and written back. SetFilterValue and GetFilterValue both read it,
// so a new setting is one row.

// One field of the block: 16-bit, or the 8-bit frame count of the temporal filter.
struct Field {
  uint16_t FilterModule::*wide = nullptr;
  uint8_t FilterModule::*narrow = nullptr;

  bool Present() const { return wide != nullptr || narrow != nullptr; }
  float Get(const FilterModule& m) const {
    return wide != nullptr ? static_cast<float>(m.*wide) : static_cast<float>(m.*narrow);
  }
  void Set(FilterModule& m, uint32_t v) const {
    if (wide != nullptr) {
      m.*wide = static_cast<uint16_t>(v);
    } else {
      m.*narrow = static_cast<uint8_t>(v);
    }
  }
};

// How one value is stored. A NaN value never changes anything.
enum class Store {
  // Truncated toward zero and compared with lo..hi (bounds included): outside, the bound is
  // stored and written back into the caller's array; inside, the value is stored and the
  // caller's value left as it was (10.9 against 1..10 stores 10 and leaves 10.9).
  kClamped,
  // Stored only when exactly 3 or 5 (the kernel sizes the smoothing passes accept); any other
  // value is ignored, nothing is written back.
  kKernelSize,
  // A kernel size given with its pass count: below lo, lo is written back and the field kept;
  // above hi, hi is stored and written back; otherwise as kKernelSize.
  kKernelSizeWithBounds,
  // A pass count without bounds: truncated toward zero to an unsigned 32-bit value (negative
  // values give 0, larger ones its maximum), its low 16 bits stored; nothing written back.
  kPassCount,
};

struct Value {
  Field field;
  Store store = Store::kClamped;
  int lo = 0, hi = 0;
};

struct Setting {
  FilterType type;
  Value first;       // values[0] when the call gives two values or more
  Store firstAlone;  // how values[0] is stored when the call gives exactly one value
  Value second;      // values[1]; no field for the one-value types
  // With more than two values a second value of 0 is not stored (FilterGauss).
  bool zeroSecondIgnoredAboveTwo = false;
};

constexpr Value Clamped(uint16_t FilterModule::*f, int lo, int hi) {
  return Value{Field{f, nullptr}, Store::kClamped, lo, hi};
}

using M = FilterModule;
const Setting kSettings[] = {
    {FilterMedian, {Field{&M::medianKernelSize, nullptr}, Store::kKernelSizeWithBounds, 0, 5},
     Store::kKernelSize, {Field{&M::medianRepeat, nullptr}, Store::kPassCount, 0, 0}},
    {FilterAmplitude, Clamped(&M::amplitudeThreshold, 0, 100), Store::kClamped, {}},
    {FilterEdge, Clamped(&M::edgeThreshold, 20, 200), Store::kClamped, {}},
    {FilterSpeckle, Clamped(&M::speckleMaxDiff, 24, 200), Store::kClamped,
     Clamped(&M::speckleMaxSize, 40, 200)},
    {FilterOkada, Clamped(&M::okadaValue, 10, 100), Store::kClamped, {}},
    {FilterEdgeMad, Clamped(&M::madThreshold, 5, 100), Store::kClamped, {}},
    {FilterGauss, {Field{&M::gaussKernelSize, nullptr}, Store::kKernelSize, 0, 0},
     Store::kKernelSize, Clamped(&M::gaussRepeat, 0, 5), true},
    {FilterExtra, {Field{nullptr, &M::temporalFrames}, Store::kClamped, 1, 10}, Store::kClamped,
     {}},
    {FilterExtra2, Clamped(&M::extra2Value, 0, 100), Store::kClamped, {}},
    {FilterSobel, Clamped(&M::sobelThreshold, 20, 300), Store::kClamped, {}},
    {FilterReserved, Clamped(&M::reservedValue, 40, 200), Store::kClamped, {}},
};

// The row of a type; null for a combination of bits or any other value.
const Setting* SettingOf(FilterType type) {
  for (const Setting& s : kSettings)
    if (s.type == type) return &s;
  return nullptr;
}

bool IsKernelSize(float v) { return v == 3.0f || v == 5.0f; }

// Stores `value` into the row's field by `store`; may rewrite the caller's value.
void StoreValue(FilterModule& m, const Value& row, Store store, float& value) {
  if (std::isnan(value)) return;
  switch (store) {
    case Store::kClamped: {
      const int v = convert::TruncToInt32(value);
      if (v < row.lo || v > row.hi) {
        const int bound = v < row.lo ? row.lo : row.hi;
        row.field.Set(m, static_cast<uint32_t>(bound));
        value = static_cast<float>(bound);
      } else {
        row.field.Set(m, static_cast<uint32_t>(v));
      }
      break;
    }
    case Store::kKernelSizeWithBounds:
      if (value < static_cast<float>(row.lo)) {
        value = static_cast<float>(row.lo);
      } else if (value > static_cast<float>(row.hi)) {
        value = static_cast<float>(row.hi);
        row.field.Set(m, static_cast<uint32_t>(row.hi));
      } else if (IsKernelSize(value)) {
        row.field.Set(m, static_cast<uint32_t>(value));
      }
      break;
    case Store::kKernelSize:
      if (IsKernelSize(value)) row.field.Set(m, static_cast<uint32_t>(value));
      break;
    case Store::kPassCount:
      row.field.Set(m, convert::TruncToUint32(value) & 0xFFFFu);
      break;
  }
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

// A count below one reads nothing and changes nothing; a two-value type given one value
// stores only its first.
void ReconstructionImpl::SetFilterValue(FilterType type, float* values, int count) {
  const ScopedLibraryFpMode fpMode;
  const Setting* s = SettingOf(type);
  if (s == nullptr || values == nullptr || count < 1) return;
  FilterModule& m = *filterModule;
  if (!s->second.field.Present() || count == 1) {
    StoreValue(m, s->first, s->firstAlone, values[0]);
    return;
  }
  StoreValue(m, s->first, s->first.store, values[0]);
  if (!(s->zeroSecondIgnoredAboveTwo && count > 2 && values[1] == 0.0f))
    StoreValue(m, s->second, s->second.store, values[1]);
}

void ReconstructionImpl::GetFilterValue(FilterType type, float* values, int& count) {
  count = 1;
  const Setting* s = SettingOf(type);
  if (s == nullptr) return;  // count 1, nothing written
  const bool two = s->second.field.Present();
  count = two ? 2 : 1;
  if (values == nullptr) return;
  values[0] = s->first.field.Get(*filterModule);
  if (two) values[1] = s->second.field.Get(*filterModule);
}

// ---- presets ----------------------------------------------------------------------------------

// A device and stream type that name no preset apply none.
void FilterModule::SetDefaultParam(DeviceType device, StreamType stream, int frequencyA,
                                   int frequencyB) {
  if (device == Device4 && stream == StreamDualFrequency) {
    if ((frequencyA == 80000000 || IsTwentyMegahertz(frequencyA)) && frequencyB == 100000000)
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
