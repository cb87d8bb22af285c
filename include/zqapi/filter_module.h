// Settings block of the depth filters, owned by each ReconstructionImpl, and the filter
// routines. The filters and their settings: docs/filters.md; settings written directly into
// the members: docs/object.md; behaviour at the limits: docs/edges.md.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "zqapi/reconstruction.h"

namespace zqapi {

// ---- Records of the further filter routines (plane fit, Kalman filters) ----
struct Point3D {
  double x;
  double y;
  double z;
};

// One-state Kalman filter of a scalar measurement.
struct kalman1_state {
  float x;     // estimate
  float A;     // state transition
  float H;     // measurement factor
  float q;     // process noise
  float r;     // measurement noise
  float p;     // estimate variance
  float gain;
};

// Two-state Kalman filter (value and rate) of a scalar measurement.
struct kalman2_state {
  float x[2];     // state
  float A[2][2];  // transition
  float H[2];     // measurement row
  float q[2];     // process noise of each state
  float r;        // measurement noise
  float p[2][2];  // covariance
  float gain[2];
};
// ---- end of records of the further filter routines ----

class FilterModule {
 public:
  // The first thirteen fields form the block that SetDefaultParam overwrites in one piece.
  uint16_t amplitudeThreshold = 6;
  uint16_t madThreshold = 15;
  uint16_t edgeThreshold = 80;
  uint16_t speckleMaxSize = 100;
  uint16_t speckleMaxDiff = 40;
  uint16_t spareValue = 3;
  uint16_t extra2Value = 1;
  uint16_t okadaValue = 30;
  uint16_t medianKernelSize = 3;
  uint16_t medianRepeat = 1;
  uint16_t gaussKernelSize = 3;
  uint16_t gaussRepeat = 1;
  uint16_t sobelThreshold = 500;
  uint16_t reservedValue = 64;
  uint8_t temporalFrames = 5;
  std::vector<cv::Mat> temporalHistory;      // frames of every size but 320x240
  std::vector<cv::Mat> temporalHistoryQvga;  // 320x240 frames
  bool trailFilterOn = false;
  uint16_t trailValues[3] = {100, 100, 100};

  // Per-device presets; nothing in the library applies them on its own.
  void SetDefaultParam(DeviceType device, StreamType stream, int frequencyA, int frequencyB);

  // ---- Further filter routines: bilateral, pixel and median filters, plane fit, Kalman ----
  // Callers use these directly; they read no setting of this block. Depth maps are w x h
  // unsigned 16-bit values, row-major, changed in place. A null buffer or a size below 1
  // writes nothing.

  // 9x9 bilateral filter of the interior (sigma 3 px in space, 40 mm in depth); the outer four
  // rows and columns keep their values.
  void BilateralFiter(unsigned short* depth, int w, int h);
  // Combined spatial and depth weights (summing to 1) of the window centred on
  // (centreRow, centreColumn) of plane `plane`, written to `weights` (windowHeight rows of
  // windowWidth). Nothing is written unless the window lies inside a stride x
  // (planeSize / stride) plane.
  void GetFinalKernal(unsigned short* image, int windowWidth, int windowHeight, double* spatial,
                      double* weights, int centreRow, int centreColumn, int plane, int stride,
                      long planeSize);
  // Copies the window centred on (centreRow, centreColumn) into `window`, row-major; nothing
  // is copied unless the window lies inside the plane, as for GetFinalKernal.
  void GetWindowArray(int centreRow, int centreColumn, int plane, unsigned short* image,
                      unsigned short* window, int windowHeight, int windowWidth, int stride,
                      int planeSize);
  // Sum of window[i] * weights[i] in double, truncated toward zero (saturated) to 16 bits.
  unsigned short GetGuassNum(unsigned short* window, double* weights, int count);
  // Bilateral filter over the disc of `radius`, border replicated. A negative radius throws
  // std::bad_array_new_length; one whose (2r+1)^2 window exceeds 32 bits changes nothing.
  void Bilateral_Filter(unsigned short* depth, int radius, double sigmaSpace, double sigmaRange,
                        int w, int h);
  // Bilinear sample of a 16-bit image of `width` columns at (x, y); y must lie inside the
  // image's rows. Columns are clamped to the width; a NaN position gives 0.
  float bilinearInterpolation(const unsigned short* image, float x, float y, unsigned short width);

  // Fills each 0 pixel with the most frequent non-zero value of its 5x5 neighbourhood, when
  // at least minInner of its 8 inner or minOuter of its 16 outer neighbours are non-zero.
  void PixelFilter(unsigned short* depth, int w, int h, int minInner, int minOuter);
  // 3x3 median of the interior, in place in one raster pass: each window's upper row holds
  // the values already written for the row above.
  void medianFilter(unsigned short* depth, int w, int h);
  // Fits z = c0 + c1 x + c2 y to the points by least squares (coefficients[0..2]) and prints
  // the normal equations to standard output.
  void Least_squares(std::vector<Point3D>& points, double* coefficients);
  // Solves the n x (n + 1) augmented system held in n row pointers in place; the solution
  // replaces the last column.
  void column_principle_gauss(int n, double** rows);
  // A null state changes nothing; the filters then return 0.
  void kalman1_init(kalman1_state* state, float x0, float p0);
  float kalman1_filter(kalman1_state* state, float z);  // returns the new estimate
  void kalman2_init(kalman2_state* state, float* x0, float p0[2][2]);
  float kalman2_filter(kalman2_state* state, float z);  // returns the new x[0]
  // ---- end of further filter routines ----

  // ---- depth filters on the frame path (filters/) ---------------------------------------
  // Each works in place on a w x h depth map (row-major, 0 = invalid) with the settings
  // above; a removed pixel becomes 0. A null map or a size that is not positive leaves the map
  // as it is.
  //
  // 2x2-block spread against edgeThreshold, sixteen columns a step on the vector layer, rows
  // split over the default thread team. Tests rows 2..h-2 and the columns below both
  // 16*floor(w/16) and w-2; every other pixel keeps its value.
  void EdgeFilter_neon(unsigned short* depth, int w, int h);
  // Scalar 2x2-block test (truncated mean, exact squared spread against edgeThreshold^2) on
  // rows 2..h-2, columns 0..w-2.
  void EdgeFilter(unsigned short* depth, int w, int h);
  // Mean absolute difference to the valid 3x3 neighbours against madThreshold/500 of the
  // pixel's depth.
  void EdgeFilterMad(unsigned short* depth, int w, int h);
  // Signed sum of two 3x3 gradient responses (constant 0 border) against sobelThreshold.
  void SobelFilter(unsigned short* depth, int w, int h);
  // A valid strict local extremum between two valid neighbours takes their mean: rows first,
  // then columns.
  void OkadaFilter(unsigned short* depth, int w, int h);
  // Removes 4-connected regions of at most speckleMaxSize pixels whose neighbours differ by at
  // most speckleMaxDiff.
  void SpeckleFilter(unsigned short* depth, int w, int h);
  // Temporal mean over the last temporalFrames maps of the stream (this one included), except
  // where the current value differs from it by more than 50. A null map with a positive size
  // raises cv::Exception.
  void ExtraFilter(unsigned short* depth, int w, int h);
  // Does nothing.
  void Extra2Filter(unsigned short* depth, int w, int h);
  // ---- end of depth filters on the frame path ----
};

// ---- Confidence-aware filter ----
// Smooths a one-channel CV_16U or CV_32F depth image with a kernel_size x kernel_size Gaussian
// window (sigma in pixels) whose taps are weighted by a CV_8U confidence of the same size (0
// none, 255 full); borders are reflected. A pixel with no confident neighbour keeps its depth.
// Returns a new image of the depth's type; throws cv::Exception (-215, assertion failed) for
// mismatched sizes, other types, or a kernel size that is not odd and positive.
cv::Mat confidenceAwareFilter(const cv::Mat& depth_map, const cv::Mat& confidence_map,
                              int kernel_size, float sigma);
// ---- end of confidence-aware filter ----

// ---- temporal mean of the depth filters ----
// Equal-weight mean of single-channel frames of one size, oldest first, as a 32-bit float
// image; an empty list leaves out as it was. Frames of different sizes or several channels
// raise cv::Exception (-209), a frame without pixels -5; out is then left as it was.
void weightedTemporalSmoothing(const std::vector<cv::Mat>& frames, cv::Mat& out);
// ---- end of temporal mean ----

}  // namespace zqapi
