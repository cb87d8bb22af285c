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
#include "common/convert.h"
#include "common/device_table.h"
#include "paraments_calib.pb.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {

namespace {

// Distance of a full phase turn is 1.5e11 / f mm (half the light path, c in mm/s); one
// radian of phase is that divided by 2 pi.
constexpr double kRangeConstant = 1.5e11;
constexpr double kPhaseConstant = 23873241468.266193;

// Doubles a value below `low`, otherwise halves one above `high`.
float FitToSize(float v, float low, float high) {
  if (v < low) return v * 2.0f;
  if (v > high) return v * 0.5f;
  return v;
}

void FitIntrinsics(Intrinsics& in, bool fullSize) {
  if (fullSize) {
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

}  // namespace

int ReconstructionImpl::InitParam(void* record, int length, ResolutionType resolution) {
  std::lock_guard<std::mutex> lock(param_mutex);
  amplitudeFilterOn = false;

  int w = 0;
  int h = 0;
  CalibrationSlot* slot = nullptr;
  CameraCalibrationParam* slotCalibration = nullptr;
  if (resolution == ResolutionDepthVga) {
    w = 640;
    h = 480;
    slot = &slotA;
    slotCalibration = &calibrationA;
  } else if (resolution == ResolutionDepthQvga) {
    w = 320;
    h = 240;
    slot = &slotB;
    slotCalibration = &calibrationB;
  }
  if (slot != nullptr && slot->valid) Release(resolution);

  // A negative length, or a positive length without bytes, is no record.
  if (length < 0 || (record == nullptr && length > 0)) return -1;
  static const char kNoBytes = 0;
  ParamentsCalib message;
  if (!message.ParseFromArray(record != nullptr ? record : &kNoBytes, length)) return -1;

  // Everything built here stays local until the final store, so a failure on the way
  // leaves the slot empty and frees what the call allocated.
  auto calibration = std::make_unique<CameraCalibrationParam>();
  auto param80 = std::make_unique<CalibrationParamTemp>();
  auto param100 = std::make_unique<CalibrationParamTemp>();
  ProtoBuf2Struct(*calibration, message);
  CameraCalibrationParam& c = *calibration;

  if (slot != nullptr) FitIntrinsics(c.depthIntrinsics, resolution == ResolutionDepthVga);
  c.depthIntrinsics.width = w;
  c.depthIntrinsics.height = h;

  const DeviceRow& device = DeviceRowOf(deviceType);
  const int overrideCount = calib::ValidCount(c.otherOffset5Count, kFittingCapacity);
  const float* overrides = c.otherOffset5;
  if (device.IsContinuousWave()) {
    colorWidth = device.colour.width;
    colorHeight = device.colour.height;
    if (streamType != StreamSingleFrequency) {
      param80->frequency = 80000000;
      param100->frequency = 100000000;
    } else {
      param80->frequency = param100->frequency = device.single.frequency;
      param80->distanceDivisor = param100->distanceDivisor = device.single.divisor;
    }
    if (overrideCount >= 2 && overrides[0] != 0.0f && overrides[1] != 0.0f) {
      param80->frequency = convert::TruncToInt32(static_cast<double>(overrides[0]) * 1000000.0);
      param100->frequency = convert::TruncToInt32(static_cast<double>(overrides[1]) * 1000000.0);
    }
    if (overrideCount >= 4) {
      param80->distanceDivisor = overrides[2];
      param100->distanceDivisor = overrides[3];
    }
    param80->wigglingCount = c.wigglingError80Count;
    param100->wigglingCount = c.wigglingError100Count;
    c.frequency80 = param80->frequency;
    c.frequency100 = param100->frequency;
    SetPhaseScale(*param80);
    SetPhaseScale(*param100);

    const int32_t f80 = param80->frequency;
    const int32_t f100 = param100->frequency;
    if (f80 != 0 && f100 != 0) {
      // Only equal frequencies have a common divisor when one of them is negative.
      int32_t g = 0;
      if (f80 == f100) {
        g = f80;
      } else if (f80 > 0 && f100 > 0) {
        g = Gcd(f80, f100);
      }
      if (g != 0) {
        // The product wraps modulo 2^32 as a 32-bit multiply does.
        combinedRange = static_cast<int32_t>(static_cast<uint32_t>(f80 / g) *
                                             static_cast<uint32_t>(param80->unambiguousRange));
      }
    }

    param80->globalOffset = std::fabs(c.globalOffset80) < 100.0f ? c.globalOffset80 * 1000.0f
                                                                 : c.globalOffset80;
    param100->globalOffset = c.globalOffset100;

    for (int i = 0; i < c.wigglingError80Count; ++i) {
      param80->correctionTable[i] = c.wigglingError80[i];
      param80->correctionTable[i + c.wigglingError80Count] = c.wigglingError80[i];
    }
    for (int i = 0; i < c.wigglingError100Count; ++i) {
      param100->correctionTable[i] = c.wigglingError100[i];
      param100->correctionTable[i + c.wigglingError100Count] = c.wigglingError100[i];
    }
    std::copy_n(c.fitting80, c.fitting80Count, param80->fitting);
    std::copy_n(c.fitting100, c.fitting100Count, param100->fitting);
    param80->wigglingIndexScale = 0.02f;
    param100->wigglingIndexScale = 0.02f;
    param80->serialNumber = c.serialNumber;
  } else if (device.IsLookupTable()) {
    colorWidth = device.colour.width;
    colorHeight = device.colour.height;
    bool mergeFromRecord = false;
    if (overrideCount >= 6) {
      param100->distanceDivisor = overrides[4];
      param100->globalOffset = overrides[5];
      if (c.fitting100OffsetCount >= 4) {
        param80->distanceDivisor = overrides[2];
        param80->globalOffset = overrides[3];
      }
      if (overrides[0] != 0.0f && overrides[1] != 0.0f) {
        mergeLow = static_cast<uint16_t>(convert::TruncToUint32(overrides[0]) & 0xFFFFu);
        mergeHigh = static_cast<uint16_t>(convert::TruncToUint32(overrides[1]) & 0xFFFFu);
        mergeFromRecord = true;
      }
    }
    if (!mergeFromRecord) {
      mergeLow = device.lookup.mergeLow;
      mergeHigh = device.lookup.mergeHigh;
    }
    const bool corrected = c.wigglingError80Count > 1 && c.wigglingError80[0] < 200.0f;
    calib::BuildDistanceTable(c.fitting80Offset, c.fitting100Offset, c.fitting80OffsetCount,
                              param80->globalOffset, param80->distanceDivisor, c.wigglingError80,
                              corrected, param80->correctionTable);
    calib::BuildDistanceTable(c.fitting80, c.fitting100, c.fitting80Count, param100->globalOffset,
                              param100->distanceDivisor, c.wigglingError100, corrected,
                              param100->correctionTable);
  }

  std::copy_n(c.tempOffset80, 4, param80->tempOffset);
  std::copy_n(c.tempOffset100, 4, param100->tempOffset);
  param100->serialNumber = c.serialNumber;

  // Per-pixel tables of the slot's size.
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  std::unique_ptr<float[]> rayX, rayY, fppn80, fppn100, rayScale;
  std::unique_ptr<int16_t[]> fppnShort80, fppnShort100;
  if (slot != nullptr) {
    rayX.reset(new float[n]());
    rayY.reset(new float[n]());
    fppn80.reset(new float[n]());
    fppn100.reset(new float[n]());
    fppnShort80.reset(new int16_t[n]());
    fppnShort100.reset(new int16_t[n]());
    rayScale.reset(new float[n]());
    CalculateRectifyMap(rayX.get(), rayY.get(), c.depthIntrinsics, deviceType);
    if (!device.IsLookupTable()) {
      const ResolutionType fppnResolution =
          (w == 320 && h == 240) ? ResolutionDepthQvga : ResolutionDepthVga;
      AssertFPPN(c.fitting80, fppn80.get(), fppnShort80.get(), w, h, fppnResolution);
      AssertFPPN(c.fitting100, fppn100.get(), fppnShort100.get(), w, h, fppnResolution);
    }
    calib::ComputeRayScale(rayX.get(), rayY.get(), rayScale.get(), n);
  }

  width = w;
  height = h;

  c.colorIntrinsics.width = device.colour.width;
  c.colorIntrinsics.height = device.colour.height;
  GetRgbdRt(c);

  // Store. The copies are made first so that nothing below can fail half-way.
  auto current = std::make_unique<CameraCalibrationParam>(c);
  if (slot != nullptr) {
    auto current80 = std::make_unique<CalibrationParamTemp>(*param80);
    auto current100 = std::make_unique<CalibrationParamTemp>(*param100);
    *slotCalibration = std::move(c);
    slot->param80 = std::move(*param80);
    slot->param100 = std::move(*param100);
    currentParam80 = std::move(*current80);
    currentParam100 = std::move(*current100);
    slot->rayX = std::move(rayX);
    slot->rayY = std::move(rayY);
    slot->fppn80 = std::move(fppn80);
    slot->fppn100 = std::move(fppn100);
    slot->fppnShort80 = std::move(fppnShort80);
    slot->fppnShort100 = std::move(fppnShort100);
    slot->rayScale = std::move(rayScale);
    slot->valid = true;
  }
  currentCalibration = std::move(*current);
  calibrationChanged = true;
  // A camera's first frame should cost what every frame costs: the working buffers are laid
  // out and filled for the new size here, where a caller expects to wait. Should memory run
  // short for them, the load stands and the next frame lays them out.
  try {
    PrepareFrame(width, height);
  } catch (const std::bad_alloc&) {
  }
  return 0;
}

}  // namespace zqapi
