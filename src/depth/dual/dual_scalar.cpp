// The dual-frequency computation one pixel at a time on the calling thread, with the maths
// library's arctangent and square root and float arithmetic throughout: per-frequency phase
// distances, wiggling and fixed-pattern correction, the optional trail tests, the unwrap of
// the pair and Z depth. It is the plain reference form; GetDepth uses the vector driver.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "common/constants.h"
#include "common/fp_mode.h"
#include "common/image.h"
#include "depth/flip_mode.h"
#include "common/convert.h"
#include "depth/scalar_arithmetic.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {

namespace {

// The values of one modulation frequency that the pixel loop reads.
struct ScalarFrequency {
  int range;          // unambiguous range, mm
  float rangeF;       // the same as a float
  float k;            // mm per radian
  float offset;       // global offset minus the frame's temperature correction, mm
  float divisor;
  float indexScale;   // wiggling entries per mm
  const float* table;
  const float* fppn;  // float fixed-pattern table
};

// If v is below 0 add n; then, if it is above n, subtract n.
inline float Wrap(float v, float n) {
  if (v < 0.0f) v += n;
  if (v > n) v -= n;
  return v;
}

// The taps of one pixel's 2x2 block in one sub-frame, in the roles the flip mode gives them.
struct Taps {
  int t[2][2];
  bool Saturated() const {
    return t[0][0] == kSaturatedSample || t[0][1] == kSaturatedSample ||
           t[1][0] == kSaturatedSample || t[1][1] == kSaturatedSample;
  }
  int HalfSum() const { return ((t[0][0] + t[0][1] + t[1][0] + t[1][1]) >> 1) & 0xFFFF; }
};

// Corrected distance of one frequency from its phase distance P (before wrapping): wrap,
// divide by the divisor, subtract the interpolated wiggling error, add the truncated
// fixed-pattern value, and fold once by the scaled range.
float CorrectedDistance(const ScalarFrequency& f, float P, size_t p) {
  const float x = Wrap(P + f.offset, f.rangeF) / f.divisor;
  const int fppn = convert::TruncToInt32(f.fppn[p]);
  const float y = x * f.indexScale;
  const int n = convert::TruncToInt32(y);
  const float fr = y - static_cast<float>(n);
  const int n1 = (fr > 0.0f && n < INT32_MAX) ? n + 1 : n;
  // Table positions are clamped into the table whatever the distance.
  const float wigF = fr * f.table[convert::ClampIndex(n1, kCorrectionTableSize)] +
                     (1.0f - fr) * f.table[convert::ClampIndex(n, kCorrectionTableSize)];
  const int wig = convert::TruncToInt32(wigF);
  float d = (static_cast<float>(fppn) + x) - static_cast<float>(wig);
  if (d < 0.0f) {
    d = d + f.rangeF / f.divisor;
  } else if (d > f.rangeF) {
    d = d - f.rangeF / f.divisor;
  }
  return d;
}

// The trail filter's phase-consistency test of one frequency: the combined phase distance
// against the mean of the two single-sub-frame ones, after one reflection step.
bool PhaseConsistent(float PAll, float PFirst, float PSecond, float range, int threshold) {
  const float half = range * 0.5f;
  const float second = PAll > PSecond + half ? range - PSecond : PSecond;
  const float first = PAll > PFirst + half ? range - PFirst : PFirst;
  const float s = (first + second) * 0.5f;
  const float t = static_cast<float>(threshold);
  return (s - t < PAll && PAll < s + t) || ((range - s) - t < PAll && PAll < (range - s) + t);
}

}  // namespace

int ReconstructionImpl::GetDepthFromDualFreq(const unsigned short* raw, unsigned short* depth,
                                             int w, int h) {
  const ScopedLibraryFpMode fpMode;
  // The size is checked before the header is read; the working state is made to fit after
  // the temperature, whose corrections take the records as they stand.
  if (!AllBuffers({raw, depth}) || !IsServableSize(w, h)) return -1;

  std::unique_lock<std::mutex> lock(param_mutex);
  float temperature = 0.0f, tempCorrectionA = 0.0f, tempCorrectionB = 0.0f;
  GetTemperatureOffset(raw, temperature, tempCorrectionA, tempCorrectionB);
  if (!PrepareFrame(w, h)) return -1;
  const int m = FrameAmplitudeLimit();

  // Frequency A is the first record's (the ...80 members), B the second's (...100).
  const CalibrationParamTemp& pA = currentParam80;
  const CalibrationParamTemp& pB = currentParam100;
  const int64_t fA = pA.frequency, fB = pB.frequency;
  const ScalarFrequency A{pA.unambiguousRange, static_cast<float>(pA.unambiguousRange),
                          pA.phaseToDistance,  pA.globalOffset - tempCorrectionA,
                          pA.distanceDivisor,  pA.wigglingIndexScale,
                          pA.correctionTable,  currentFppn80.get()};
  const ScalarFrequency B{pB.unambiguousRange, static_cast<float>(pB.unambiguousRange),
                          pB.phaseToDistance,  pB.globalOffset - tempCorrectionB,
                          pB.distanceDivisor,  pB.wigglingIndexScale,
                          pB.correctionTable,  currentFppn100.get()};
  // Integer quotients; the pair's range R is computed here, not read from combinedRange.
  const int64_t diff = fA - fB;
  const float uA = diff != 0 ? static_cast<float>(fA / diff) : 0.0f;
  const float uB = diff != 0 ? static_cast<float>(fB / diff) : 0.0f;
  const float vA = static_cast<float>(1.0 / A.range);
  const float vB = static_cast<float>(1.0 / B.range);
  const int32_t R =
      diff != 0 ? static_cast<int32_t>((fA / std::llabs(diff)) * A.range) : 0;
  const float RF = static_cast<float>(R);
  const bool first20MHz = IsTwentyMegahertz(fA);
  lock.unlock();

  const float depthOffset = static_cast<float>(currentCalibration.depthOffset);
  const size_t subFrame = static_cast<size_t>(4) * w * h;
  const int tag0 = raw[16] >> 2;
  const int tag2 = raw[2 * subFrame + 16] >> 2;
  const bool trailOn = filterModule->trailFilterOn;
  const int t0 = filterModule->trailValues[0];
  const int t1 = filterModule->trailValues[1];
  const int t2 = filterModule->trailValues[2];

  const float* rayScale = currentRayScale.get();
  const float amplitudeLimit = static_cast<float>(m);

  ForEachScalarPixel(w, h, ServedFlipMode(flipMode), depth, [&](const ScalarPixel& px) {
    const size_t o = px.out, p = px.table;
    auto block = [&](int s) {
      const unsigned short* f = raw + static_cast<size_t>(s) * subFrame;
      Taps taps;
      for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) taps.t[i][j] = f[px.Tap(i, j)];
      return taps;
    };

    // First frequency: sub-frames 2 and 3.
    const Taps a = block(2), b = block(3);
    if (a.Saturated()) {
      depth[o] = 1;
      return;
    }
    const float PA = std::atan2(
                         0.5f * static_cast<float>((a.t[1][0] - b.t[1][0]) - (a.t[0][1] - b.t[0][1])),
                         0.5f * static_cast<float>((a.t[0][0] - b.t[0][0]) - (a.t[1][1] - b.t[1][1]))) *
                     A.k;
    const float Pa = std::atan2(static_cast<float>(a.t[1][0] - a.t[0][1]),
                                static_cast<float>(a.t[0][0] - a.t[1][1])) * A.k;
    const float Pb = std::atan2(static_cast<float>(b.t[0][1] - b.t[1][0]),
                                static_cast<float>(b.t[1][1] - b.t[0][0])) * A.k;
    float dA = CorrectedDistance(A, PA, p);
    const float aA = std::sqrt(static_cast<float>(
        scalar::SumOfSquares(b.t[1][0] - b.t[0][1], b.t[0][0] - b.t[1][1])));

    // Second frequency: sub-frames 0 and 1.
    const Taps cc = block(0), d = block(1);
    if (cc.Saturated()) {
      depth[o] = 1;
      return;
    }
    const float PB = std::atan2(
                         0.5f * static_cast<float>((cc.t[1][0] - d.t[1][0]) - (cc.t[0][1] - d.t[0][1])),
                         0.5f * static_cast<float>((cc.t[0][0] - d.t[0][0]) - (cc.t[1][1] - d.t[1][1]))) *
                     B.k;
    const float Pc = std::atan2(static_cast<float>(cc.t[1][0] - cc.t[0][1]),
                                static_cast<float>(cc.t[0][0] - cc.t[1][1])) * B.k;
    const float Pd = std::atan2(static_cast<float>(d.t[0][1] - d.t[1][0]),
                                static_cast<float>(d.t[1][1] - d.t[0][0])) * B.k;
    const float aB = std::sqrt(static_cast<float>(
        scalar::SumOfSquares(cc.t[1][0] - cc.t[0][1], cc.t[0][0] - cc.t[1][1])));

    if (static_cast<float>(static_cast<double>(aB) * 1.5707963265) < amplitudeLimit ||
        static_cast<float>(static_cast<double>(aA) * 1.5707963265) < amplitudeLimit) {
      depth[o] = 0;
      return;
    }
    float dB = CorrectedDistance(B, PB, p);

    if (trailOn) {
      if (!PhaseConsistent(Wrap(PA, A.rangeF), Wrap(Pa, A.rangeF), Wrap(Pb, A.rangeF),
                           A.rangeF, t1))
        dA = 0.0f;
      if (!PhaseConsistent(Wrap(PB, B.rangeF), Wrap(Pc, B.rangeF), Wrap(Pd, B.rangeF),
                           B.rangeF, t2))
        dB = 0.0f;
      // Intensity jump between the frame's halves.
      const int h1 = tag0 > tag2 ? d.HalfSum() : b.HalfSum();
      const int h2 = tag0 > tag2 ? a.HalfSum() : cc.HalfSum();
      if ((std::abs(h1 - h2) & 0xFFFF) > t0) {
        depth[o] = 0;
        return;
      }
    }
    if (dA == 0.0f || dB == 0.0f) {
      depth[o] = 0;
      return;
    }

    // Unwrap onto the pair's range.
    const float e = Wrap(dA * uA - dB * uB, RF);
    const int kA = convert::TruncToInt32(static_cast<double>((e - dA) * vA) + 0.5);
    const int kB =
        first20MHz ? convert::TruncToInt32(static_cast<double>(dA) / static_cast<double>(B.range))
                   : convert::TruncToInt32(static_cast<double>((e - dB) * vB) + 0.5);
    float DB = static_cast<float>(static_cast<int64_t>(kB) * B.range) / B.divisor + dB;
    float DA = static_cast<float>(static_cast<int64_t>(kA) * A.range) / A.divisor + dA;
    const int half = B.range / 2;
    if (DA - DB > static_cast<float>(half)) DB = DB + B.rangeF / B.divisor;
    if (DA - DB < static_cast<float>(-half)) DB = DB - B.rangeF / B.divisor;
    for (float* D : {&DA, &DB}) {
      if (*D < 0.0f) {
        *D += RF;
      } else if (*D >= RF) {
        *D -= RF;
      }
    }

    const float z = static_cast<float>(static_cast<double>(rayScale[p]) * 0.5 *
                                       static_cast<double>(DA + DB));
    if (z < 0.0f) DA = DA + RF;
    if (z > RF) DA = DA - RF;
    if (std::fabs(DA - DB) > 200.0f) {
      depth[o] = 0;
      return;
    }
    depth[o] = static_cast<unsigned short>(convert::TruncToUint32(z + depthOffset));
  });
  return 0;
}

}  // namespace zqapi
