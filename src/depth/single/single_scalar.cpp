// The single-frequency computation one pixel at a time, with the maths library's arctangent
// and square root: the scalar form of the vector path, and a per-pixel distance routine.
#include <cmath>
#include <cstdint>
#include <memory>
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

// The interpolated wiggling error at distance d, truncated toward zero. The entry after the
// position is used only when the position has a fraction; both positions are clamped into
// the table so that no distance reads outside it.
int WigglingError(const float* table, float d, float indexScale) {
  // Interpolation example: with indexScale 3 and d 2.5, x is 7.5, j is 7 and fr is 0.5, so wig is
  // 0.5 * table[8] + 0.5 * table[7]; with d 2.0 and scale 4, x is 8.0, fr is 0 and both terms read
  // entry 8.
  const float x = d * indexScale;
  const int j = convert::TruncToInt32(x);
  const float fr = x - static_cast<float>(j);
  // The j < INT32_MAX test keeps j + 1 from overflowing when a huge distance truncates to the
  // largest int.
  const int j1 = (fr > 0.0f && j < INT32_MAX) ? j + 1 : j;
  const float wig = fr * table[convert::ClampIndex(j1, kCorrectionTableSize)] +
                    (1.0f - fr) * table[convert::ClampIndex(j, kCorrectionTableSize)];
  return convert::TruncToInt32(wig);
}

}  // namespace

int ReconstructionImpl::GetDepthSingleFreq(const unsigned short* raw, unsigned short* depth,
                                           int w, int h) {
  const ScopedLibraryFpMode fpMode;
  if (!AllBuffers({raw, depth})) return -1;

  // The lock covers frame preparation, the amplitude limit, the parameter copy and the temperature
  // offset; the pixel loop then reads the private copy in param.
  std::unique_lock<std::mutex> lock(param_mutex);
  if (!PrepareFrame(w, h)) return -1;
  const int threshold = FrameAmplitudeLimit();
  const std::unique_ptr<CalibrationParamTemp> param(new CalibrationParamTemp(currentParam80));
  float temperature = 0.0f, tempCorrectionA = 0.0f, tempCorrectionB = 0.0f;
  GetTemperatureOffset(raw, temperature, tempCorrectionA, tempCorrectionB);
  const float rangeF = static_cast<float>(param->unambiguousRange);
  // Phase in (-pi, pi] times k plus half the range lands near (0, A]; the offsets are folded into
  // this one constant, summed in double and rounded to float once.
  const float shift = static_cast<float>(
      static_cast<double>(param->unambiguousRange) * 0.5 +
      static_cast<double>(param->globalOffset - tempCorrectionA));
  lock.unlock();

  const float k = param->phaseToDistance;
  const float invDivisor = 1.0f / param->distanceDivisor;
  const float* table = param->correctionTable;
  const float* fppn = currentFppn80.get();
  const float* rayScale = currentRayScale.get();

  ForEachScalarPixel(w, h, ServedFlipMode(flipMode), depth, [&](const ScalarPixel& px) {
    // out indexes the depth image, while table indexes the per-pixel fixed-pattern and ray-scale
    // arrays.
    const size_t o = px.out, p = px.table;
    auto tap = [&](int i, int j) { return raw[px.Tap(i, j)]; };

    const int s00 = tap(0, 0), s01 = tap(0, 1), s10 = tap(1, 0), s11 = tap(1, 1);
    // Saturation is tested before amplitude, so a saturated pixel gets code 1 even when its
    // amplitude is low.
    if (s00 == kSaturatedSample || s01 == kSaturatedSample || s10 == kSaturatedSample ||
        s11 == kSaturatedSample) {
      depth[o] = 1;
      return;
    }
    const int y = s10 - s01;
    const int x = s00 - s11;
    const float phase = std::atan2(static_cast<float>(y), static_cast<float>(x));
    const float root = std::sqrt(static_cast<float>(scalar::SumOfSquares(y, x)));
    // Amplitude is sqrt(Y^2 + X^2) * pi/2; a pixel below the frame limit gets 0.
    const float amplitude = static_cast<float>(static_cast<double>(root) * 1.5707963265);
    if (amplitude < static_cast<float>(threshold)) {
      depth[o] = 0;
      return;
    }

    float d = phase * k + shift;
    // One wrap each way: with range 1000, d of -20 becomes 980 and d of 1030 becomes 30; a value
    // off by more than one range stays outside.
    if (d < 0.0f) d += rangeF;
    if (d > rangeF) d -= rangeF;
    d = d * invDivisor;

    const int wig = WigglingError(table, d, param->wigglingIndexScale);
    // The fixed-pattern value is added as a float, and the wrap below uses the unscaled range.
    float rest = (d + fppn[p]) - static_cast<float>(wig);
    if (rest < 0.0f) rest += rangeF;
    if (rest > rangeF) rest -= rangeF;
    depth[o] = static_cast<unsigned short>(convert::TruncToUint32(rest * rayScale[p]));
  });
  return 0;
}

int ReconstructionImpl::CalcDistance(unsigned short t0, unsigned short t1, unsigned short t2,
                                     unsigned short t3, int pixel, float offset, float range,
                                     float correction, bool negate, float& distance) {
  const ScopedLibraryFpMode fpMode;
  // The pixel indexes the working buffers: refuse one outside them.
  if (pixel < 0 || pixel >= WorkingPixels()) return -1;
  int y = static_cast<int>(t1) - static_cast<int>(t3);
  int x = static_cast<int>(t0) - static_cast<int>(t2);
  // Negating both differences shifts the phase by pi.
  if (negate) {
    y = -y;
    x = -x;
  }
  const float phase = std::atan2(static_cast<float>(y), static_cast<float>(x));
  float d = phase * currentParam80.phaseToDistance + (offset - correction);
  if (d < 0.0f) d += range;
  if (d > range) d -= range;
  const float divisor = currentParam80.distanceDivisor;
  d = d / divisor;
  // Here the fixed-pattern value is truncated to an integer before it is added.
  const int f = convert::TruncToInt32(currentFppn80[pixel]);
  const int wig = WigglingError(currentParam80.correctionTable, d,
                                currentParam80.wigglingIndexScale);
  float r = (static_cast<float>(f) + d) - static_cast<float>(wig);
  // The tests compare against 0 and range, but the amount added or removed is range / divisor, and
  // at most one branch runs.
  if (r < 0.0f) {
    r += range / divisor;
  } else if (r > range) {
    r -= range / divisor;
  }
  distance = r;
  return 0;
}

}  // namespace zqapi
