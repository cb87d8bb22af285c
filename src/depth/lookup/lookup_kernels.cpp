// The kernels of the lookup-table path. Lookup-table cameras (Device5, Device6) deliver
// distances, not taps. Each distance is corrected through a per-millimetre table built at
// calibration time, kept only inside a valid range, and a near and a far measurement can be
// cross-faded into one map.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/convert.h"
#include "common/parallel.h"
#include "depth/lookup/lookup_kernels.h"
#include "depth/vector_math.h"
#include "zqapi/calibration_types.h"

namespace zqapi {

namespace {

// The correction runs on a team of exactly four threads, the other passes on the default team.
constexpr int kCorrectionThreads = 4;

inline uint16_t Low16(uint32_t v) { return static_cast<uint16_t>(v); }

// Reads entries idx[0..3] of a table into four float lanes (NEON has no gather).
inline float32x4_t TableLanes(const float* table, int32x4_t idx) {
  int32_t at[4];
  vst1q_s32(at, idx);
  const float v[4] = {table[at[0]], table[at[1]], table[at[2]], table[at[3]]};
  return vld1q_f32(v);
}

// Runs step(offset) for every group of eight items of [begin, end); a last group of fewer
// than eight goes through the padded copies that copyIn/copyOut manage.
template <typename Step, typename Tail>
void InGroupsOfEight(int64_t begin, int64_t end, Step&& step, Tail&& tail) {
  int64_t i = begin;
  for (; i + 8 <= end; i += 8) step(i);
  if (i < end) tail(i, static_cast<int>(end - i));
}

// The correction in vector lanes, eight pixels a step.
struct CorrectionLanes {
  const lookup::Correction& c;
  const bool unitScale;
  const int32x4_t lower, upper;
  const uint32x4_t thr, zero;
  const float32x4_t scale, offset, inv;
  const uint32x4_t mask16;

  explicit CorrectionLanes(const lookup::Correction& correction)
      : c(correction),
        unitScale(correction.scale == 1.0f),
        lower(vdupq_n_s32(correction.lower)),
        upper(vdupq_n_s32(correction.upper)),
        thr(vdupq_n_u32(correction.amplitudeThreshold)),
        zero(vdupq_n_u32(0)),
        scale(vdupq_n_f32(correction.scale)),
        offset(vdupq_n_f32(correction.offset)),
        inv(vdupq_n_f32(correction.invDivisor)),
        mask16(vdupq_n_u32(0xFFFF)) {}

  // Eight pixels; fppn and ray point at the first of them (ray may be null).
  uint16x8_t operator()(const uint16_t* raw, const uint16_t* amplitude, const float* fppn,
                        const float* ray) const {
    const uint16x8_t r = vld1q_u16(raw);
    uint32x4_t d[2] = {vmovl_u16(vget_low_u16(r)), vmovl_u16(vget_high_u16(r))};
    uint32x4_t ok[2];
    for (int k = 0; k < 2; ++k) {
      // A scale of 1 leaves every raw distance as it is (the product is exact).
      if (!unitScale)
        d[k] = vandq_u32(vcvtq_u32_f32(vmulq_f32(vcvtq_f32_u32(d[k]), scale)), mask16);
      const int32x4_t ds = vreinterpretq_s32_u32(d[k]);
      ok[k] = vandq_u32(vcgtq_s32(ds, lower), vcltq_s32(ds, upper));
    }
    if (amplitude != nullptr) {
      // An amplitude of 0 never rejects a pixel; others must reach the threshold. Compared
      // in 32-bit lanes, beside the range test, rather than narrowing the range mask and
      // widening it back (clang's x86 back end fails on that narrow and sign-extend pair).
      const uint16x8_t a = vld1q_u16(amplitude);
      const uint32x4_t a32[2] = {vmovl_u16(vget_low_u16(a)), vmovl_u16(vget_high_u16(a))};
      for (int k = 0; k < 2; ++k)
        ok[k] = vandq_u32(ok[k], vorrq_u32(vceqq_u32(a32[k], zero), vcgeq_u32(a32[k], thr)));
    }
    uint32x4_t out[2];
    for (int k = 0; k < 2; ++k) {
      // Invalid pixels look up entry 0 and are cleared afterwards.
      const float32x4_t table = TableLanes(c.table, vreinterpretq_s32_u32(vandq_u32(d[k], ok[k])));
      const float32x4_t v = vfmaq_f32(vsubq_f32(vld1q_f32(fppn + 4 * k), table),
                                      vsubq_f32(vcvtq_f32_u32(d[k]), offset), inv);
      out[k] = vandq_u32(vandq_u32(vcvtq_u32_f32(v), ok[k]), mask16);
      if (ray != nullptr)
        out[k] = vcvtq_u32_f32(vmulq_f32(vcvtq_f32_u32(out[k]), vld1q_f32(ray + 4 * k)));
    }
    return vcombine_u16(vmovn_u32(out[0]), vmovn_u32(out[1]));
  }
};

// Z depth of eight stored distances: the low 16 bits of depth * ray truncated (unsigned).
inline uint16x8_t ScaleEight(uint16x8_t depth, const float* ray) {
  const uint32x4_t lo = vcvtq_u32_f32(
      vmulq_f32(vcvtq_f32_u32(vmovl_u16(vget_low_u16(depth))), vld1q_f32(ray)));
  const uint32x4_t hi = vcvtq_u32_f32(
      vmulq_f32(vcvtq_f32_u32(vmovl_u16(vget_high_u16(depth))), vld1q_f32(ray + 4)));
  return vcombine_u16(vmovn_u32(lo), vmovn_u32(hi));
}

}  // namespace

namespace lookup {

void Correct(const Correction& c, const uint16_t* raw, const uint16_t* amplitude, int64_t n,
             const float* ray, uint16_t* out) {
  const CorrectionLanes lanes(c);
  ParallelBlocks(n, kCorrectionThreads, [&](int64_t begin, int64_t end) {
    InGroupsOfEight(
        begin, end,
        [&](int64_t i) {
          vst1q_u16(out + i, lanes(raw + i, amplitude ? amplitude + i : nullptr, c.fppn + i,
                                   ray ? ray + i : nullptr));
        },
        [&](int64_t i, int count) {
          uint16_t r[8] = {}, a[8] = {}, o[8];
          float f[8] = {}, y[8] = {};
          for (int k = 0; k < count; ++k) {
            r[k] = raw[i + k];
            if (amplitude) a[k] = amplitude[i + k];
            f[k] = c.fppn[i + k];
            if (ray) y[k] = ray[i + k];
          }
          vst1q_u16(o, lanes(r, amplitude ? a : nullptr, f, ray ? y : nullptr));
          for (int k = 0; k < count; ++k) out[i + k] = o[k];
        });
  });
}

void Merge(int lo, int hi, int maxDepth, const uint16_t* nearMap, const uint16_t* farMap,
           int64_t n, const float* ray, uint16_t* out) {
  if (n <= 0) return;
  const int span = lo <= hi ? hi - lo : 0;
  // With span 0 the blend band is empty and the factor is never used.
  const double f = span != 0 ? 4096.0 / span : 0.0;
  ParallelBlocks(n, 0, [&](int64_t begin, int64_t end) {
    for (int64_t i = begin; i < end; ++i) {
      const int a = nearMap[i], b = farMap[i];
      const bool farValid = lo < b && b < maxDepth;
      uint16_t v;
      if (a == 0 || a >= hi) {
        v = farValid ? static_cast<uint16_t>(b) : 0;
      } else if (a <= lo || !farValid) {
        v = static_cast<uint16_t>(a);
      } else {
        // The weight runs continuously from 0 at a = lo to 4096 at a = hi.
        const float t = static_cast<float>(static_cast<double>(a - lo) * f);
        const float s = std::fma(4096.0f - t, static_cast<float>(a), t * static_cast<float>(b));
        v = Low16(convert::TruncToUint32(s * 0.000244140625f));
      }
      if (ray != nullptr) v = Low16(convert::TruncToUint32(static_cast<float>(v) * ray[i]));
      out[i] = v;
    }
  });
}

void ScaleByRay(uint16_t* depth, const float* ray, int64_t n) {
  InGroupsOfEight(
      0, n, [&](int64_t i) { vst1q_u16(depth + i, ScaleEight(vld1q_u16(depth + i), ray + i)); },
      [&](int64_t i, int count) {
        uint16_t d[8] = {};
        float y[8] = {};
        for (int k = 0; k < count; ++k) {
          d[k] = depth[i + k];
          y[k] = ray[i + k];
        }
        vst1q_u16(d, ScaleEight(vld1q_u16(d), y));
        for (int k = 0; k < count; ++k) depth[i + k] = d[k];
      });
}

void CorrectPolynomial(const Polynomial& p, const uint16_t* raw, int w, int h, uint16_t* depth) {
  const float* table = p.table;
  const float* fppn = p.fppn;
  const float* rayScale = p.ray;
  const float32x4_t scale = vdupq_n_f32(p.indexScale);
  const float32x4_t o0 = vdupq_n_f32(p.coefficients[0]);
  const float32x4_t o1 = vdupq_n_f32(p.coefficients[1]);
  const float32x4_t o2 = vdupq_n_f32(p.coefficients[2]);
  const float32x4_t one = vdupq_n_f32(1.0f);
  const int16x8_t nearLimit = vdupq_n_s16(50), farLimit = vdupq_n_s16(3000);
  // Positions k and k + 1 both stay inside the table.
  const int32x4_t lastPair = vdupq_n_s32(kCorrectionTableSize - 2);
  const int32x4_t zeroS32 = vdupq_n_s32(0);

  // Eight pixels: both table entries of each pixel's position, read lane by lane (the
  // architecture has no gather).
  auto correct = [&](size_t i) {
    const int16x8_t v = vreinterpretq_s16_u16(vld1q_u16(raw + i));
    const uint16x8_t inside = vandq_u16(vcgtq_s16(v, nearLimit), vcltq_s16(v, farLimit));
    const int16x8_t d16 = vandq_s16(v, vreinterpretq_s16_u16(inside));
    const int16x4x2_t halves = detail::SplitHalves(d16);
    float32x4_t d[2], x[2];
    for (int k = 0; k < 2; ++k) {
      d[k] = detail::WidenToF32(halves.val[k]);
      x[k] = vmulq_f32(d[k], scale);
    }
    const int16x4x2_t pos = detail::SplitHalves(detail::TruncSatHighLowToI16(x[1], x[0]));
    float32x4_t out[2];
    for (int k = 0; k < 2; ++k) {
      const float32x4_t fr = vsubq_f32(x[k], detail::WidenToF32(pos.val[k]));
      const int32x4_t at = vminq_s32(vmaxq_s32(vmovl_s16(pos.val[k]), zeroS32), lastPair);
      int32_t idx[4];
      vst1q_s32(idx, at);
      const float lo[4] = {table[idx[0]], table[idx[1]], table[idx[2]], table[idx[3]]};
      const float hi[4] = {table[idx[0] + 1], table[idx[1] + 1], table[idx[2] + 1],
                           table[idx[3] + 1]};
      float32x4_t z = vsubq_f32(d[k], vmulq_f32(vsubq_f32(one, fr), vld1q_f32(lo)));
      z = vsubq_f32(z, vmulq_f32(fr, vld1q_f32(hi)));
      z = vsubq_f32(z, vld1q_f32(fppn + i + 4 * k));
      z = vmulq_f32(z, vld1q_f32(rayScale + i + 4 * k));
      out[k] = vfmaq_f32(o2, z, vfmaq_f32(o1, o0, z));
    }
    const int16x8_t value = detail::TruncSatHighLowToI16(out[1], out[0]);
    vst1q_u16(depth + i, vreinterpretq_u16_s16(vmaxq_s16(value, vdupq_n_s16(0))));
  };

  ParallelRows(0, h, 0, [&](int first, int last) {
    for (int r = first; r < last; ++r) {
      const size_t rowStart = static_cast<size_t>(r) * w;
      for (int step = 0; step < w / 8; ++step) correct(rowStart + 8 * static_cast<size_t>(step));
    }
  });
}

}  // namespace lookup
}  // namespace zqapi
