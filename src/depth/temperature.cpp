// Temperature compensation: the sensor temperature from the frame header and one distance
// correction per modulation frequency.
//
// The polynomials are evaluated in double precision with fused multiply-adds, in the nesting
// written next to each, and each result is rounded to float: changing the order changes the
// last bits of the corrections and with them the depth.
#include <cmath>
#include <cstdint>
#include <iostream>

#include "common/device_table.h"
#include "common/fp_mode.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {

namespace {

// Header samples of raw row 0 of sub-frame 0; each value sits in bits 2 to 15.
constexpr int kWholeDegrees = 26;
constexpr int kFraction = 28;     // 1/256 degree
constexpr int kCodeHigh = 188;    // weight 256
constexpr int kCodeLow = 190;

constexpr float kFallbackTemperature = 30.0f;

struct Header {
  int whole, fraction, codeHigh, codeLow;
};

Header ReadHeader(const unsigned short* raw) {
  return {raw[kWholeDegrees] >> 2, raw[kFraction] >> 2, raw[kCodeHigh] >> 2, raw[kCodeLow] >> 2};
}

float HeaderTemperature(const Header& h) {
  return static_cast<float>(h.whole + h.fraction * 0.00390625);
}

// Code 296 is 25 degrees; every 27 codes are 5 degrees.
float CodeTemperature(const Header& h) {
  const unsigned code = (256u * static_cast<unsigned>(h.codeHigh) +
                         static_cast<unsigned>(h.codeLow)) & 0xFFFFu;
  return static_cast<float>(
      std::fma(static_cast<double>(static_cast<int>(code) - 296), 0.18518518518518517, 25.0));
}

void ReportFallback(float temperature) {
  std::cout << "temperature error, set: " << temperature << std::endl;
}

// ((c3*t + c2)*t + c1)*t + c0
float Cubic(double c3, double c2, double c1, double c0, float t) {
  const double td = t;
  return static_cast<float>(std::fma(std::fma(std::fma(c3, td, c2), td, c1), td, c0));
}

// (k0*t + k1)*t^2 + linear, with linear already formed by the caller.
double CalibratedHead(float k0, float k1, float t, double linear) {
  const double td = t;
  return std::fma(std::fma(static_cast<double>(k0), td, static_cast<double>(k1)), td * td,
                  linear);
}

// The code-first group: phase polynomials in radians.
void PhaseGroupCorrections(const CameraCalibrationParam& cal, const Header& h,
                           float& temperature, float& correctionA, float& correctionB) {
  float t = CodeTemperature(h);
  if (!(t >= -10.0f && t <= 80.0f)) {
    t = HeaderTemperature(h);
    if (!(t > -10.0f && t < 80.0f)) {
      t = kFallbackTemperature;
      ReportFallback(t);
    }
  }
  temperature = t;

  const float* a = cal.tempOffset80;
  const float* b = cal.tempOffset100;
  float phaseA, phaseB;
  if (a[0] != 0.0f && b[0] != 0.0f) {
    // A second coefficient above 1 in magnitude is taken in units of 1e-5 (this call only).
    const float b1 = std::fabs(b[1]) > 1.0f
                         ? static_cast<float>(static_cast<double>(b[1]) * 1e-5)
                         : b[1];
    phaseA = static_cast<float>(
        CalibratedHead(a[0], a[1], t, static_cast<double>(a[2] * t) - a[3]));
    phaseB = static_cast<float>(
        CalibratedHead(b[0], b1, t, static_cast<double>(b[2] * t) + b[3]));
  } else {
    phaseA = Cubic(3.58724e-8, 1.46942e-5, 0.00270372, -0.0950557, t);
    phaseB = Cubic(-8.06871e-8, 1.67766e-5, 0.00550856, -0.178587, t);
  }
  correctionA = phaseA;
  correctionB = phaseB;
}

}  // namespace

void ReconstructionImpl::GetTemperatureOffset(const unsigned short* raw, float& temperature,
                                              float& tempCorrectionA, float& tempCorrectionB) {
  const ScopedLibraryFpMode fpMode;
  if (raw == nullptr) return;
  const TemperatureGroup group = DeviceRowOf(deviceType).temperature;
  if (group == TemperatureGroup::kNone) return;

  const Header h = ReadHeader(raw);
  const CameraCalibrationParam& cal = currentCalibration;

  if (group == TemperatureGroup::kCodeFirst) {
    float phaseA = 0.0f, phaseB = 0.0f;
    PhaseGroupCorrections(cal, h, temperature, phaseA, phaseB);
    tempCorrectionA = phaseA * currentParam80.phaseToDistance;
    tempCorrectionB = phaseB * currentParam100.phaseToDistance;
    return;
  }

  // The header-first group: the code temperature serves only for the one code pair that
  // such sensors report below their range.
  float t = HeaderTemperature(h);
  if (!(t >= -10.0f && t <= 80.0f)) {
    if (h.codeHigh == 0 && h.codeLow == 85) {
      t = CodeTemperature(h);
    } else {
      t = kFallbackTemperature;
      ReportFallback(t);
    }
  }
  temperature = t;

  const float* a = cal.tempOffset80;
  const float* b = cal.tempOffset100;
  float correctionA, correctionB;
  if (std::fabs(static_cast<double>(a[0])) < 1e-6) {
    correctionA = Cubic(-0.0001, 0.0219, 0.7757, -40.215, t);
    correctionB = Cubic(-0.0002, 0.0241, 1.4359, -59.1098, t);
  } else {
    const float constantA = a[3] == 0.0f ? -46.18f : a[3];
    const float constantB = b[3] == 0.0f ? -88.49f : b[3];
    correctionA = static_cast<float>(
        CalibratedHead(a[0], a[1], t, static_cast<double>(a[2] * t)) + constantA);
    correctionB = static_cast<float>(
        CalibratedHead(b[0], b[1], t, static_cast<double>(b[2] * t)) + constantB);
  }
  // A correction outside -50..200 mm is not trusted: each is replaced by 0 on its own.
  auto limit = [](float c) { return (c > 200.0f || c < -50.0f) ? 0.0f : c; };
  tempCorrectionA = limit(correctionA);
  tempCorrectionB = limit(correctionB);
}

}  // namespace zqapi
