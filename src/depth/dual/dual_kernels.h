// The dual-frequency kernels as the driver calls them: a frame's constants in one struct per
// modulation frequency, a chunk's work arrays as one view, and each stage a function of those.
// The exported neon_* kernels are one-line shims over these (dual_exports.cpp). Internal to
// the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "depth/dual/dual_lane_ops.h"
#include "zqapi/reconstruction.h"

namespace zqapi {
namespace dual {

// Pixels per chunk: the work arrays hold one chunk of one depth row.
constexpr int kChunkWidth = 160;
constexpr int kChunkRawColumns = 2 * kChunkWidth;

// One modulation frequency's constants for a frame. A stage reads only the fields it names.
struct Frequency {
  float k = 0.0f;               // millimetres per radian of phase
  float globalOffset = 0.0f;    // g, millimetres
  float tempCorrection = 0.0f;  // t: the frame's temperature correction, millimetres
  int range = 0;                // unambiguous range r, millimetres
  float invRange = 0.0f;        // 1 / r, divided in double and rounded to float
  float invDivisor = 1.0f;      // 1 / the record's distance divisor
  float unwrapFactor = 0.0f;    // this frequency / (first - second), an integer quotient
  const float* table = nullptr;  // wiggling errors, stored twice back to back
  float indexScale = 0.0f;       // wiggling entries per millimetre
  const int16_t* fppn = nullptr;  // short fixed pattern, one value per pixel of the frame
};

// A frame's constants: the first frequency (sub-frames 2 and 3) and the second (0 and 1).
struct FrameConstants {
  Frequency a, b;
  int combinedRange = 0;    // unambiguous range of the pair, millimetres
  int amplitudeLimit = 0;   // 0: no amplitude test
  int depthOffset = 0;      // millimetres added to every depth
  const float* rayScale = nullptr;  // distance along the ray to Z depth, per pixel of the frame
};

// One frequency's work arrays of a chunk, one element per pixel (iq: a (Y, X) pair per pixel).
struct FrequencyRows {
  short* dist;
  unsigned short* valid;
  unsigned short* sat;
  short* iq;
  short* trailFlag;  // phase-consistency flags of the trail filter
};

// A chunk's work arrays: the row kernel writes them, the later stages read them.
struct ChunkRows {
  FrequencyRows a, b;
  unsigned short* trailFlagJump;  // intensity-jump flags of the trail filter
};

// Where a chunk's taps are read: a1 - a2 is the first frequency's pair, b1 - b2 the second's.
// Saturation comes from a1 and b1, the amplitude pairs from a2 and b2, the IR value from b1.
struct SubFrames {
  const unsigned short* a1;
  const unsigned short* a2;
  const unsigned short* b1;
  const unsigned short* b2;
};

// ---- row kernels ---------------------------------------------------------------------------
// Taps to raw distances, validity and saturation flags, amplitude pairs and (ir not null) IR
// values, for rawCols / 2 pixels; stride is the raw row stride. Only k, globalOffset and
// tempCorrection of the frequencies are read.
using RowKernel = void (*)(const SubFrames& src, std::ptrdiff_t stride, int rawCols,
                           const Frequency& a, const Frequency& b, const ChunkRows& out,
                           unsigned short* ir);
// The kernel of a flip mode's tap order, for the phase scales of a and b.
RowKernel RowKernelFor(FlipMode mode, const Frequency& a, const Frequency& b);
// The same order without the global offsets and temperature corrections.
void RowWithoutOffsets(const SubFrames& src, std::ptrdiff_t stride, int rawCols,
                       const Frequency& a, const Frequency& b, const ChunkRows& out,
                       unsigned short* ir);

// ---- trail filter --------------------------------------------------------------------------
// Intensity jump between the blocks of sub-frames p and q into flags.
void IntensityJump(const unsigned short* p, const unsigned short* q, std::ptrdiff_t stride,
                   int rawCols, int threshold, unsigned short* flags);
// Phase consistency of each frequency's pair into out.a.trailFlag and out.b.trailFlag; only k
// and range of the frequencies are read.
void PhaseConsistency(const SubFrames& src, std::ptrdiff_t stride, int rawCols,
                      const Frequency& a, const Frequency& b, int thresholdA, int thresholdB,
                      const ChunkRows& out);

// ---- per-frequency correction ---------------------------------------------------------------
// Corrects the whole groups of eight of count distances of each frequency in place; the fixed
// pattern is read from pixel on. Reads table, indexScale, range, invDivisor and fppn.
void CorrectDirectly(const Frequency& a, const Frequency& b, const ChunkRows& rows,
                     std::ptrdiff_t pixel, int count);

// The same correction for a whole frame: everything before the fixed pattern (a function of
// the wrapped distance and the calibration only) is tabulated once over the frequency's range
// [0, r]. Built on the calling thread, then shared read-only by the threads of the frame.
class FrameCorrection {
 public:
  FrameCorrection(const Frequency& a, const Frequency& b);
  void Apply(const ChunkRows& rows, std::ptrdiff_t pixel, int count) const;

 private:
  struct PerFrequency {
    CorrectionLanes fr;
    WrapBounds<zqsimd::Vec16I16> wideBounds;  // fr.bounds in sixteen lanes
    std::vector<int16_t> lessWiggling;        // empty: every group is computed directly
    const int16_t* fppn;                      // per pixel of the frame
  };
  static PerFrequency MakePerFrequency(const Frequency& f);
  static void ApplyTo(const PerFrequency& part, short* dist, const int16_t* fppn,
                      std::ptrdiff_t pixels);
  PerFrequency a_, b_;
};

// ---- unwrap and combine ---------------------------------------------------------------------
// kGeneral clears the pixels the trail filter flagged; kNoTrail reads no flags; kTwenty is the
// combine of a 20 MHz first frequency (no trail flags, its own 1 / rB).
enum class CombineMode { kGeneral, kNoTrail, kTwenty };

// The combine's constants, broadcast once for the frame.
struct CombineConstants {
  zqsimd::Vec16I16 scaledA, scaledB, range, negRange, factorA, factorB, agreement;
  zqsimd::Vec16U16 one;
  zqsimd::Vec8F32 invRangeA, invRangeB, offset, halfScale;
  uint32x4_t threshold;
};

// The unwrap and combine of a frame, its constants and variant chosen once.
class FrameCombine {
 public:
  FrameCombine(const FrameConstants& c, CombineMode mode);
  // The whole groups of sixteen of count pixels from pixel on into depth + pixel.
  void Apply(const ChunkRows& rows, std::ptrdiff_t pixel, int count,
             unsigned short* depth) const {
    body_(rows, k_, rayScale_ + pixel, depth + pixel, count);
  }

  using Body = void (*)(const ChunkRows& rows, const CombineConstants& k, const float* ray,
                        unsigned short* depth, int count);

 private:
  CombineConstants k_;
  Body body_;
  const float* rayScale_;
};

}  // namespace dual
}  // namespace zqapi
