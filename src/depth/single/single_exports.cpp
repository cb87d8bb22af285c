// The exported single-frequency kernels under the names and parameter lists of the published
// interface, over the kernels the driver runs.
#include "depth/single/single_kernels.h"
#include "zqapi/depth_kernels.h"

namespace zqapi {

// Each call looks up the row kernel for its flip mode. The kernel reads two raw rows rawWidth
// apart and writes rawWidth / 8 * 4 pixels: IR, phase, Y and X interleaved in iq, and 0/1
// saturation and validity flags.
void neon_single_row_data_nom(const unsigned short* rawRow, unsigned short* irRow, float* phase,
                              int* iq, unsigned short* sat, unsigned short* valid,
                              int rawWidth) {
  single::RowDataFor(NOM)(rawRow, irRow, phase, iq, sat, valid, rawWidth);
}

// Mirrors the block rows, so Y and X take each tap from the other raw row.
void neon_single_row_data_hm(const unsigned short* rawRow, unsigned short* irRow, float* phase,
                             int* iq, unsigned short* sat, unsigned short* valid, int rawWidth) {
  single::RowDataFor(HM)(rawRow, irRow, phase, iq, sat, valid, rawWidth);
}

// Mirrors the block columns: the even and odd raw columns trade places in Y and X.
void neon_single_row_data_vm(const unsigned short* rawRow, unsigned short* irRow, float* phase,
                             int* iq, unsigned short* sat, unsigned short* valid, int rawWidth) {
  single::RowDataFor(VM)(rawRow, irRow, phase, iq, sat, valid, rawWidth);
}

// Mirrors both the block rows and the block columns.
void neon_single_row_data_hvm(const unsigned short* rawRow, unsigned short* irRow,
                              float* phase, int* iq, unsigned short* sat, unsigned short* valid,
                              int rawWidth) {
  single::RowDataFor(HVM)(rawRow, irRow, phase, iq, sat, valid, rawWidth);
}

// Eight-lane steps run first, then one four-lane step if at least four pixels remain; a remainder
// below four is not written.
void neon_single_dist_80(float* dist, float* phase, int n, float phaseToDistance,
                         float globalOffset, int unambiguousRange, float tempCorrection,
                         float invDivisor) {
  single::Distances(
      single::DistanceStep<zqsimd::Vec8F32>(phaseToDistance, globalOffset, unambiguousRange,
                                            tempCorrection, invDivisor),
      single::DistanceStep<float32x4_t>(phaseToDistance, globalOffset, unambiguousRange,
                                        tempCorrection, invDivisor),
      phase, n, dist);
}

// A saturated pixel gives 1 and one that fails the amplitude test gives 0. Example: an
// amplitudeLimit of 100 gives a threshold of (100 * 2/pi)^2, about 4053, so Y = 60 and X = 20
// (power 4000) gives 0.
void neon_single_dist2depth(unsigned short* depth, float* dist, float* rayScale,
                            float* correctionTable, short* fppnShort, int* iq,
                            unsigned short* sat, unsigned short* valid,
                            float wigglingIndexScale, int wigglingCount, int n,
                            int unambiguousRange, int amplitudeLimit, float invDivisor) {
  single::Depths(single::DepthStep(correctionTable, wigglingIndexScale, wigglingCount,
                                   unambiguousRange, amplitudeLimit, invDivisor),
                 dist, rayScale, fppnShort, iq, sat, valid, n, depth);
}

}  // namespace zqapi
