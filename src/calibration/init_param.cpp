// Calibration loading: decodes a record, converts it, derives every per-device value and
// per-pixel table, and stores the result in the slot of its depth size.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "calibration/calibration_internal.h"
#include "common/constants.h"
#include "common/convert.h"
#include "common/device_table.h"
#include "common/fp_mode.h"
#include "paraments_calib.pb.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {

namespace {

// Distance of a full phase turn is 1.5e11 / f mm (half the light path, c in mm/s); one
// radian of phase is that divided by 2 pi.
constexpr double kRangeConstant = 1.5e11;
constexpr double kPhaseConstant = 23873241468.266193;

// Where a ResolutionType loads: its depth size and the intrinsics fitting, the slot and the
// slot's calibration. A type that builds no slot has neither, and the size 0x0.
struct LoadTarget {
  int width = 0, height = 0;
  bool fullSize = false;
  CalibrationSlot* slot = nullptr;
  CameraCalibrationParam* calibration = nullptr;
};

// What one load builds. It stays local until the final store, so that a failure on the way
// leaves the slot empty and frees what the call allocated.
struct NewCalibration {
  std::unique_ptr<CameraCalibrationParam> calibration{new CameraCalibrationParam()};
  std::unique_ptr<CalibrationParamTemp> param80{new CalibrationParamTemp()};
  std::unique_ptr<CalibrationParamTemp> param100{new CalibrationParamTemp()};
};

// The seven per-pixel tables of a slot.
struct SlotTables {
  std::unique_ptr<float[]> rayX, rayY, fppn80, fppn100, rayScale;
  std::unique_ptr<int16_t[]> fppnShort80, fppnShort100;
};

// Doubles a value below `low`, otherwise halves one above `high`.
float FitToSize(float v, float low, float high) {
  if (v < low) return v * 2.0f;
  if (v > high) return v * 0.5f;
  return v;
}

// Fits the depth intrinsics of a new calibration to the target's size, and gives them that
// size.
void FitIntrinsics(Intrinsics& in, const LoadTarget& target) {
  if (target.slot != nullptr) {
    if (target.fullSize) {
      in.fx = FitToSize(in.fx, 300.0f, 640.0f);
      in.fy = FitToSize(in.fy, 300.0f, 640.0f);
      in.cx = FitToSize(in.cx, 220.0f, 420.0f);
      in.cy = FitToSize(in.cy, 160.0f, 320.0f);
    } else {
      in.fx = FitToSize(in.fx, 150.0f, 320.0f);
      in.fy = FitToSize(in.fy, 150.0f, 320.0f);
      in.cx = FitToSize(in.cx, 110.0f, 210.0f);
      in.cy = FitToSize(in.cy, 80.0f, 160.0f);
    }
  }
  in.width = target.width;
  in.height = target.height;
}

// A negative length, or a positive length without bytes, is no record.
bool Decode(const void* record, int length, ParamentsCalib& message) {
  if (length < 0 || (record == nullptr && length > 0)) return false;
  static const char kNoBytes = 0;
  return message.ParseFromArray(record != nullptr ? record : &kNoBytes, length);
}

// ---- continuous-wave records -------------------------------------------------------------

// The modulation frequencies of the two records: the dual-frequency pair, or the device's
// single frequency; then those the record overrides (elements 0 and 1 of otherOffset5, in
// MHz) and the distance divisors it overrides (elements 2 and 3).
void ModulationFrequencies(const DeviceRow& device, bool singleFrequency, const float* overrides,
                           int overrideCount, CalibrationParamTemp& p80,
                           CalibrationParamTemp& p100) {
  if (!singleFrequency) {
    p80.frequency = 80000000;
    p100.frequency = 100000000;
  } else {
    p80.frequency = p100.frequency = device.single.frequency;
    p80.distanceDivisor = p100.distanceDivisor = device.single.divisor;
  }
  if (overrideCount >= 2 && overrides[0] != 0.0f && overrides[1] != 0.0f) {
    p80.frequency = convert::TruncToInt32(static_cast<double>(overrides[0]) * 1000000.0);
    p100.frequency = convert::TruncToInt32(static_cast<double>(overrides[1]) * 1000000.0);
  }
  if (overrideCount >= 4) {
    p80.distanceDivisor = overrides[2];
    p100.distanceDivisor = overrides[3];
  }
}

// Range and phase scale of one modulation frequency. A frequency of 0 has neither; its
// record keeps the zeros it was created with.
void SetPhaseScale(CalibrationParamTemp& p) {
  if (p.frequency == 0) return;
  const double q = 1.0 / static_cast<double>(p.frequency);
  p.unambiguousRange = convert::TruncToInt32(q * kRangeConstant);
  p.phaseToDistance = static_cast<float>(q * kPhaseConstant);
}

// Greatest common divisor of two positive frequencies (the result of subtracting the
// smaller from the larger until they meet).
int32_t Gcd(int32_t a, int32_t b) {
  while (b != 0) {
    const int32_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

// Unambiguous range of the frequency pair: the first frequency's range times its ratio to
// the greatest common divisor. Without a pair (a frequency of 0, or none in common) the
// range is left as it was.
void CombinedRange(const CalibrationParamTemp& p80, const CalibrationParamTemp& p100,
                   int32_t& combinedRange) {
  const int32_t f80 = p80.frequency;
  const int32_t f100 = p100.frequency;
  if (f80 == 0 || f100 == 0) return;
  // Only equal frequencies have a common divisor when one of them is negative.
  int32_t g = 0;
  if (f80 == f100) {
    g = f80;
  } else if (f80 > 0 && f100 > 0) {
    g = Gcd(f80, f100);
  }
  if (g == 0) return;
  // The product wraps modulo 2^32 as a 32-bit multiply does.
  combinedRange = static_cast<int32_t>(static_cast<uint32_t>(f80 / g) *
                                       static_cast<uint32_t>(p80.unambiguousRange));
}

// The wiggling errors stored twice back to back, so that the entry after the last exists.
void WigglingTable(const float* errors, int count, float* table) {
  for (int i = 0; i < count; ++i) {
    table[i] = errors[i];
    table[i + count] = errors[i];
  }
}

// The two records of a continuous-wave camera, and the object-wide colour size and combined
// range that go with them.
void ContinuousWaveRecords(ReconstructionImpl& impl, const DeviceRow& device,
                           CameraCalibrationParam& c, CalibrationParamTemp& p80,
                           CalibrationParamTemp& p100) {
  impl.colorWidth = device.colour.width;
  impl.colorHeight = device.colour.height;
  ModulationFrequencies(device, IsSingleFrequency(impl.streamType), c.otherOffset5,
                        calib::ValidCount(c.otherOffset5Count, kFittingCapacity), p80, p100);
  p80.wigglingCount = c.wigglingError80Count;
  p100.wigglingCount = c.wigglingError100Count;
  c.frequency80 = p80.frequency;
  c.frequency100 = p100.frequency;
  SetPhaseScale(p80);
  SetPhaseScale(p100);
  CombinedRange(p80, p100, impl.combinedRange);

  p80.globalOffset = std::fabs(c.globalOffset80) < 100.0f ? c.globalOffset80 * 1000.0f
                                                          : c.globalOffset80;
  p100.globalOffset = c.globalOffset100;
  WigglingTable(c.wigglingError80, c.wigglingError80Count, p80.correctionTable);
  WigglingTable(c.wigglingError100, c.wigglingError100Count, p100.correctionTable);
  std::copy_n(c.fitting80, c.fitting80Count, p80.fitting);
  std::copy_n(c.fitting100, c.fitting100Count, p100.fitting);
  p80.wigglingIndexScale = 0.02f;
  p100.wigglingIndexScale = 0.02f;
  p80.serialNumber = c.serialNumber;
}

// ---- lookup-table records ----------------------------------------------------------------

// The two distance tables of a lookup-table camera with the offsets and divisors the record
// overrides (otherOffset5), and the object-wide colour size and near/far merge bounds: the
// record's (elements 0 and 1), or the device's when the record carries none.
void LookupTableRecords(ReconstructionImpl& impl, const DeviceRow& device,
                        const CameraCalibrationParam& c, CalibrationParamTemp& p80,
                        CalibrationParamTemp& p100) {
  impl.colorWidth = device.colour.width;
  impl.colorHeight = device.colour.height;
  const int overrideCount = calib::ValidCount(c.otherOffset5Count, kFittingCapacity);
  const float* overrides = c.otherOffset5;
  bool mergeFromRecord = false;
  if (overrideCount >= 6) {
    p100.distanceDivisor = overrides[4];
    p100.globalOffset = overrides[5];
    if (c.fitting100OffsetCount >= 4) {
      p80.distanceDivisor = overrides[2];
      p80.globalOffset = overrides[3];
    }
    if (overrides[0] != 0.0f && overrides[1] != 0.0f) {
      impl.mergeLow = static_cast<uint16_t>(convert::TruncToUint32(overrides[0]) & 0xFFFFu);
      impl.mergeHigh = static_cast<uint16_t>(convert::TruncToUint32(overrides[1]) & 0xFFFFu);
      mergeFromRecord = true;
    }
  }
  if (!mergeFromRecord) {
    impl.mergeLow = device.lookup.mergeLow;
    impl.mergeHigh = device.lookup.mergeHigh;
  }

  const bool corrected = c.wigglingError80Count > 1 && c.wigglingError80[0] < 200.0f;
  calib::BuildDistanceTable(c.fitting80Offset, c.fitting100Offset, c.fitting80OffsetCount,
                            p80.globalOffset, p80.distanceDivisor, c.wigglingError80, corrected,
                            p80.correctionTable);
  calib::BuildDistanceTable(c.fitting80, c.fitting100, c.fitting80Count, p100.globalOffset,
                            p100.distanceDivisor, c.wigglingError100, corrected,
                            p100.correctionTable);
}

// ---- every device type ------------------------------------------------------------------

// What the records of every device type take: the temperature coefficients, and the second
// record's serial number.
void CommonRecordValues(const CameraCalibrationParam& c, CalibrationParamTemp& p80,
                        CalibrationParamTemp& p100) {
  std::copy_n(c.tempOffset80, 4, p80.tempOffset);
  std::copy_n(c.tempOffset100, 4, p100.tempOffset);
  p100.serialNumber = c.serialNumber;
}

// ---- the slot's tables -------------------------------------------------------------------

// The ray, fixed-pattern and ray-factor tables of the target's size; none for a type that
// builds no slot. The fixed-pattern tables stay zero for a lookup-table camera.
SlotTables BuildSlotTables(ReconstructionImpl& impl, const DeviceRow& device,
                           const LoadTarget& target, CameraCalibrationParam& c) {
  SlotTables t;
  if (target.slot == nullptr) return t;
  const int w = target.width, h = target.height;
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  t.rayX.reset(new float[n]());
  t.rayY.reset(new float[n]());
  t.fppn80.reset(new float[n]());
  t.fppn100.reset(new float[n]());
  t.fppnShort80.reset(new int16_t[n]());
  t.fppnShort100.reset(new int16_t[n]());
  t.rayScale.reset(new float[n]());
  calib::RectifyMap(t.rayX.get(), t.rayY.get(), c.depthIntrinsics, device.rectifyPasses);
  if (!device.IsLookupTable()) {
    const ResolutionType fppnResolution =
        (w == 320 && h == 240) ? ResolutionDepthQvga : ResolutionDepthVga;
    impl.AssertFPPN(c.fitting80, t.fppn80.get(), t.fppnShort80.get(), w, h, fppnResolution);
    impl.AssertFPPN(c.fitting100, t.fppn100.get(), t.fppnShort100.get(), w, h, fppnResolution);
  }
  calib::ComputeRayScale(t.rayX.get(), t.rayY.get(), t.rayScale.get(), n);
  return t;
}

// ---- storing the slot --------------------------------------------------------------------

// Hands the load to the target's slot and calibration, and its records to the current
// records; a type that builds no slot stores nothing here. The copies are made first so
// that nothing below them can fail half-way.
void StoreSlot(ReconstructionImpl& impl, const LoadTarget& target, NewCalibration& load,
               SlotTables& tables) {
  if (target.slot == nullptr) return;
  auto current80 = std::make_unique<CalibrationParamTemp>(*load.param80);
  auto current100 = std::make_unique<CalibrationParamTemp>(*load.param100);
  CalibrationSlot& slot = *target.slot;
  *target.calibration = std::move(*load.calibration);
  slot.param80 = std::move(*load.param80);
  slot.param100 = std::move(*load.param100);
  impl.currentParam80 = std::move(*current80);
  impl.currentParam100 = std::move(*current100);
  slot.rayX = std::move(tables.rayX);
  slot.rayY = std::move(tables.rayY);
  slot.fppn80 = std::move(tables.fppn80);
  slot.fppn100 = std::move(tables.fppn100);
  slot.fppnShort80 = std::move(tables.fppnShort80);
  slot.fppnShort100 = std::move(tables.fppnShort100);
  slot.rayScale = std::move(tables.rayScale);
  slot.valid = true;
}

LoadTarget TargetOf(ReconstructionImpl& impl, ResolutionType resolution) {
  if (resolution == ResolutionDepthVga)
    return LoadTarget{kVgaWidth, kVgaHeight, true, &impl.slotA, &impl.calibrationA};
  if (resolution == ResolutionDepthQvga)
    return LoadTarget{kQvgaWidth, kQvgaHeight, false, &impl.slotB, &impl.calibrationB};
  return LoadTarget{};
}

}  // namespace

int ReconstructionImpl::InitParam(void* record, int length, ResolutionType resolution) {
  const ScopedLibraryFpMode fpMode;
  std::lock_guard<std::mutex> lock(param_mutex);
  amplitudeFilterOn = false;

  // The slot this load builds is emptied first.
  const LoadTarget target = TargetOf(*this, resolution);
  if (target.slot != nullptr && target.slot->valid) Release(resolution);

  // Decode, convert, and fit the depth intrinsics to the size.
  ParamentsCalib message;
  if (!Decode(record, length, message)) return -1;
  NewCalibration load;
  CameraCalibrationParam& c = *load.calibration;
  ProtoBuf2Struct(c, message);
  FitIntrinsics(c.depthIntrinsics, target);

  // The two per-frequency records and the object-wide values of the device's family.
  const DeviceRow& device = DeviceRowOf(deviceType);
  if (device.IsContinuousWave()) {
    ContinuousWaveRecords(*this, device, c, *load.param80, *load.param100);
  } else if (device.IsLookupTable()) {
    LookupTableRecords(*this, device, c, *load.param80, *load.param100);
  }
  CommonRecordValues(c, *load.param80, *load.param100);

  // The per-pixel tables of the slot's size.
  SlotTables tables = BuildSlotTables(*this, device, target, c);
  width = target.width;
  height = target.height;

  // The undistortion maps and colour ray tables, at the camera's colour size.
  c.colorIntrinsics.width = device.colour.width;
  c.colorIntrinsics.height = device.colour.height;
  GetRgbdRt(c);

  // Store: the slot, then the current calibration.
  auto current = std::make_unique<CameraCalibrationParam>(c);
  StoreSlot(*this, target, load, tables);
  currentCalibration = std::move(*current);
  calibrationChanged = true;
  // Most of a camera's first frame's extra cost moves here, where a caller expects to wait:
  // working buffers for the new size are laid out and filled aside, and the next frame takes
  // them over. Should memory run short for them, the load stands and the next frame
  // lays them out.
  try {
    StageWorkingBuffers(width, height);
  } catch (const std::bad_alloc&) {
  }
  return 0;
}

}  // namespace zqapi
