// The single-frequency driver: the frame's constants on the calling thread, then one parallel
// region whose threads each take a contiguous block of depth rows through the depth row of the
// flip mode.
#include "common/constants.h"
#include "common/fp_mode.h"
#include "common/image.h"
#include "common/parallel.h"
#include "depth/flip_mode.h"
#include "depth/single/single_kernels.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {

int ReconstructionImpl::GetDepthSingleFreq_neon(const unsigned short* raw, unsigned short* depth,
                                                int w, int h) {
  const ScopedLibraryFpMode fpMode;
  if (!AllBuffers({raw, depth}) || !PrepareFrame(w, h)) return -1;
  // The divisor is taken from the records of the frame's own size, like every other
  // per-frequency value of the call.
  const float invDivisor = 1.0f / currentParam80.distanceDivisor;
  const int amplitudeLimit = FrameAmplitudeLimit();

  // The path has one frequency, the first record's: only the first correction applies.
  float temperature = 0.0f, tempCorrection = 0.0f, secondCorrection = 0.0f;
  GetTemperatureOffset(raw, temperature, tempCorrection, secondCorrection);

  const CalibrationParamTemp& param = currentParam80;

  const single::DistanceStep<zqsimd::Vec8F32> distance(param.phaseToDistance,
                                                        param.globalOffset, param.unambiguousRange,
                                                        tempCorrection, invDivisor);
  const single::DepthStep depthStep(param.correctionTable, param.wigglingIndexScale,
                                    param.wigglingCount, param.unambiguousRange, amplitudeLimit,
                                    invDivisor);
  const single::DepthRow depthRow = single::DepthRowFor(ServedFlipMode(flipMode));
  const float* rayScale = currentRayScale.get();
  const short* fppnShort = currentFppnShort80.get();
  unsigned short* ir = irBuffer.get();

  ParallelRows(kHeaderRows, h, 0, [&](int first, int last) {
    for (int r = first; r < last; ++r) {
      const size_t pixel = static_cast<size_t>(r) * w;
      depthRow(raw + 4 * pixel, ir + pixel, depth + pixel, rayScale + pixel, fppnShort + pixel,
               w, distance, depthStep);
    }
  });
  return 0;
}

}  // namespace zqapi
