// In-memory calibration records. Every array has a fixed capacity inside its record, so a
// record is one block of memory apart from its serial number. The record's fields:
// docs/calibration.md.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "zqapi/reconstruction.h"

namespace zqapi {

constexpr int kWigglingCapacity = 1024;
constexpr int kFittingCapacity = 256;
constexpr int kCorrectionTableSize = 20000;

// The whole calibration of one camera, converted from a ParamentsCalib record.
struct CameraCalibrationParam {
  int32_t frequency80 = 0;   // Hz
  int32_t frequency100 = 0;  // Hz
  std::string serialNumber;
  Intrinsics depthIntrinsics{};
  Intrinsics colorIntrinsics{};
  float globalOffset80 = 0.0f;
  float globalOffset100 = 0.0f;
  int32_t wigglingError80Count = 0;
  float wigglingError80[kWigglingCapacity] = {};
  int32_t wigglingError100Count = 0;
  float wigglingError100[kWigglingCapacity] = {};
  float fitting80[kFittingCapacity] = {};
  float fitting100[kFittingCapacity] = {};
  int32_t fitting80Count = 0;
  int32_t fitting100Count = 0;
  float tempOffset80[4] = {};
  float tempOffset100[4] = {};
  int32_t depthOffset = 0;
  int32_t fitting80OffsetCount = 0;
  int32_t fitting100OffsetCount = 0;
  float fitting80Offset[kFittingCapacity] = {};
  float fitting100Offset[kFittingCapacity] = {};
  float otherOffset2[9] = {};
  float otherOffset3[3] = {};
  int32_t otherOffset4Count = 0;
  float otherOffset4[kFittingCapacity] = {};
  int32_t otherOffset5Count = 0;
  float otherOffset5[kFittingCapacity] = {};
};

// Working record of one modulation frequency.
struct CalibrationParamTemp {
  int32_t frequency = 0;         // Hz
  int32_t unambiguousRange = 0;  // mm
  float tempOffset[4] = {};
  float globalOffset = 0.0f;  // mm
  float fitting[kFittingCapacity] = {};
  float wigglingIndexScale = 0.0f;  // table entries per mm
  int32_t wigglingCount = 0;
  // Continuous-wave cameras: the wiggling errors stored twice back to back, so that the
  // entry after the last one exists. Lookup-table cameras: correction per whole millimetre.
  float correctionTable[kCorrectionTableSize] = {};
  float phaseToDistance = 0.0f;  // mm per radian
  std::string serialNumber;
  float distanceDivisor = 1.0f;

  CalibrationParamTemp() = default;
  CalibrationParamTemp(const CalibrationParamTemp&) = default;
  CalibrationParamTemp& operator=(const CalibrationParamTemp&) = default;
  // Moving copies every member and moves the serial number, leaving the source's empty.
  CalibrationParamTemp(CalibrationParamTemp&& other) noexcept { *this = std::move(other); }
  CalibrationParamTemp& operator=(CalibrationParamTemp&& other) noexcept {
    if (this != &other) {
      std::string serial = std::move(other.serialNumber);
      other.serialNumber.clear();
      *this = static_cast<const CalibrationParamTemp&>(other);
      serialNumber = std::move(serial);
    }
    return *this;
  }
};

// Everything derived for one depth size W x H. Never copied: its tables change hands only
// by being built and released.
struct CalibrationSlot {
  CalibrationParamTemp param80;
  CalibrationParamTemp param100;
  std::unique_ptr<float[]> rayX;
  std::unique_ptr<float[]> rayY;
  std::unique_ptr<float[]> fppn80;
  std::unique_ptr<float[]> fppn100;
  std::unique_ptr<int16_t[]> fppnShort80;
  std::unique_ptr<int16_t[]> fppnShort100;
  std::unique_ptr<float[]> rayScale;
  bool valid = false;

  CalibrationSlot() = default;
  CalibrationSlot(const CalibrationSlot&) = delete;
  CalibrationSlot& operator=(const CalibrationSlot&) = delete;
};

}  // namespace zqapi
