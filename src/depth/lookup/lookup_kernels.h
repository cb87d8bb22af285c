// The kernels of the lookup-table path, shared by its members and by the lookup-table
// branches of GetDepth. Each pass may also turn its output into Z depth with the ray factor
// (a null ray table leaves the distances as they are): that is the same per-pixel product
// the separate scaling would form, done while the value is at hand.
#pragma once

#include <cstdint>

namespace zqapi {
namespace lookup {

// The table correction of distance frames.
struct Correction {
  const float* table;  // 20000 entries, indexed by whole millimetres
  const float* fppn;   // per-pixel fixed-pattern values
  float offset;        // the record's global offset
  float invDivisor;    // 1 / the record's distance divisor
  float scale;         // applied to each raw distance first
  int lower, upper;    // valid distances lie strictly between; upper <= 20000
  uint16_t amplitudeThreshold;
};

// Corrects n pixels with a team of exactly four threads. amplitude may be null.
void Correct(const Correction& c, const uint16_t* raw, const uint16_t* amplitude, int64_t n,
             const float* ray, uint16_t* out);

// The near/far cross-fade with the default team.
void Merge(int lo, int hi, int maxDepth, const uint16_t* nearMap, const uint16_t* farMap,
           int64_t n, const float* ray, uint16_t* out);

// depth[i] = the low 16 bits of depth[i] * ray[i] truncated toward zero (unsigned).
void ScaleByRay(uint16_t* depth, const float* ray, int64_t n);

// The wiggling and fixed-pattern correction along the ray followed by a quadratic in the
// corrected value, of the first record.
struct Polynomial {
  const float* table;  // 20000 entries, indexed by wiggling position
  const float* fppn;   // per-pixel fixed-pattern values
  const float* ray;    // per-pixel ray factors
  float indexScale;    // wiggling positions per millimetre
  float coefficients[3];
};
// Whole groups of eight of every row of a w x h frame, with the default team.
void CorrectPolynomial(const Polynomial& p, const uint16_t* raw, int w, int h, uint16_t* depth);

}  // namespace lookup
}  // namespace zqapi
