// Single-frequency kernels: one sub-frame, one modulation frequency (the first record), eight
// pixels per vector step in float and 32-bit integer lanes. Per depth row three stages run: a
// row kernel that picks the taps by the flip mode and takes the phase, the phase-to-distance
// step, and the correction that ends in Z depth. The stage kernels run one stage over a whole
// row each; the depth row runs the stages chunk by chunk of a row, with the intermediate
// values in small buffers on the stack.
#include <algorithm>

#include "common/constants.h"
#include "depth/single/single_kernels.h"

namespace zqapi {
namespace single {
namespace {

// Eight pixels of one pair of raw rows: the four taps s(i, j) of each block, j = 0 from the
// even raw columns and j = 1 from the odd ones.
struct Blocks {
  uint16x8_t s[2][2];
};

inline Blocks LoadBlocks8(const unsigned short* row0, const unsigned short* row1) {
  Blocks b;
  LoadInterleaved2(row0, b.s[0][0], b.s[0][1]);
  LoadInterleaved2(row1, b.s[1][0], b.s[1][1]);
  return b;
}

// Four pixels, placed in the low half of each vector (the high half repeats them).
inline Blocks LoadBlocks4(const unsigned short* row0, const unsigned short* row1) {
  const uint16x4x2_t top = vld2_u16(row0);
  const uint16x4x2_t bottom = vld2_u16(row1);
  return Blocks{{{vcombine_u16(top.val[0], top.val[0]), vcombine_u16(top.val[1], top.val[1])},
                 {vcombine_u16(bottom.val[0], bottom.val[0]),
                  vcombine_u16(bottom.val[1], bottom.val[1])}}};
}

// Per-pixel results of one step of eight pixels.
struct RowStep {
  uint16x8_t ir, sat, valid;
  Vec8F32 phase;
  Vec8I32 y, x;
};

// The tap-order logic, once for all four flip modes: H mirrors the block rows, V the block
// columns. Y = s(1^H, 0^V) - s(0^H, 1^V) and X = s(0^H, 0^V) - s(1^H, 1^V).
template <int H, int V>
inline RowStep ComputeStep(const Blocks& b) {
  RowStep out;
  // Every tap below the saturation code (as signed 16-bit values) is the largest one below it.
  const int16x8_t largest =
      vmaxq_s16(vmaxq_s16(vreinterpretq_s16_u16(b.s[0][0]), vreinterpretq_s16_u16(b.s[0][1])),
                vmaxq_s16(vreinterpretq_s16_u16(b.s[1][0]), vreinterpretq_s16_u16(b.s[1][1])));
  out.valid = vshrq_n_u16(vcltq_s16(largest, vdupq_n_s16(kSaturatedSample)), 15);
  out.sat = veorq_u16(out.valid, vdupq_n_u16(1));

  // Sum on 16 bits, then a rounding shift: halves round up, without overflow.
  const uint16x8_t sum =
      vaddq_u16(vaddq_u16(b.s[0][0], b.s[0][1]), vaddq_u16(b.s[1][0], b.s[1][1]));
  out.ir = vrshrq_n_u16(sum, 1);

  out.y = Sub(ZeroExtendToI32(b.s[1 ^ H][0 ^ V]), ZeroExtendToI32(b.s[0 ^ H][1 ^ V]));
  out.x = Sub(ZeroExtendToI32(b.s[0 ^ H][0 ^ V]), ZeroExtendToI32(b.s[1 ^ H][1 ^ V]));
  out.phase = detail::Atan2OfIntegers(ToF32(out.y), ToF32(out.x));
  return out;
}

template <int H, int V>
void SingleRowData(const unsigned short* rawRow, unsigned short* irRow, float* phase, int* iq,
                   unsigned short* sat, unsigned short* valid, int rawWidth) {
  const unsigned short* row0 = rawRow;
  const unsigned short* row1 = rawRow + rawWidth;
  const int pixels = rawWidth / 8 * 4;  // whole steps of four pixels
  int p = 0;
  for (; p + 8 <= pixels; p += 8) {
    const RowStep s = ComputeStep<H, V>(LoadBlocks8(row0 + 2 * p, row1 + 2 * p));
    vst1q_u16(irRow + p, s.ir);
    vst1q_u16(sat + p, s.sat);
    vst1q_u16(valid + p, s.valid);
    zqsimd::Store(phase + p, s.phase);
    zqsimd::StoreInterleaved2(iq + 2 * p, s.y, s.x);
  }
  if (p < pixels) {  // one last step of four pixels
    const RowStep s = ComputeStep<H, V>(LoadBlocks4(row0 + 2 * p, row1 + 2 * p));
    vst1_u16(irRow + p, vget_low_u16(s.ir));
    vst1_u16(sat + p, vget_low_u16(s.sat));
    vst1_u16(valid + p, vget_low_u16(s.valid));
    float phase8[8];
    int yx[16];
    zqsimd::Store(phase8, s.phase);
    zqsimd::StoreInterleaved2(yx, s.y, s.x);
    std::copy(phase8, phase8 + 4, phase + p);
    std::copy(yx, yx + 8, iq + 2 * p);
  }
}

// One depth row through all three stages, eight pixels at a time: the IR row and the depth
// row are written, nothing else. The row goes in chunks; per chunk the first loop takes the
// phase and the distance, the second the depth, so that each loop's steps are independent
// of each other and overlap in the processor. A last group of four pixels reads its ray and
// fixed-pattern values through padded copies, so that nothing past the row is read.
constexpr int kChunk = 64;

template <int H, int V>
void SingleDepthRow(const unsigned short* rawRow, unsigned short* irRow, unsigned short* depthRow,
                    const float* rayRow, const short* fppnRow, int w,
                    const DistanceStep<Vec8F32>& distance, const DepthStep& depth) {
  const unsigned short* row0 = rawRow;
  const unsigned short* row1 = rawRow + 2 * w;
  float dist[kChunk];
  unsigned short sat[kChunk], keep[kChunk];
  const int whole = w / 8 * 8;
  for (int c = 0; c < whole; c += kChunk) {
    const int n = std::min(kChunk, whole - c);
    for (int k = 0; k < n; k += 8) {
      const int p = c + k;
      const RowStep s = ComputeStep<H, V>(LoadBlocks8(row0 + 2 * p, row1 + 2 * p));
      vst1q_u16(irRow + p, s.ir);
      zqsimd::Store(dist + k, distance(s.phase));
      vst1q_u16(sat + k, s.sat);
      vst1q_u16(keep + k, depth.Keeps(s.y, s.x, s.valid));
    }
    for (int k = 0; k < n; k += 8) {
      const int p = c + k;
      vst1q_u16(depthRow + p, depth(zqsimd::Load8F32(dist + k), rayRow + p, fppnRow + p,
                                    vld1q_u16(sat + k), vld1q_u16(keep + k)));
    }
  }
  const int p = whole;
  if (p + 4 <= w) {
    const RowStep s = ComputeStep<H, V>(LoadBlocks4(row0 + 2 * p, row1 + 2 * p));
    vst1_u16(irRow + p, vget_low_u16(s.ir));
    float ray[8] = {};
    short fppn[8] = {};
    std::copy(rayRow + p, rayRow + p + 4, ray);
    std::copy(fppnRow + p, fppnRow + p + 4, fppn);
    const uint16x8_t z =
        depth(distance(s.phase), ray, fppn, s.sat, depth.Keeps(s.y, s.x, s.valid));
    vst1_u16(depthRow + p, vget_low_u16(z));
  }
}

}  // namespace

RowData RowDataFor(FlipMode mode) {
  switch (mode) {
    case HM: return SingleRowData<1, 0>;
    case VM: return SingleRowData<0, 1>;
    case HVM: return SingleRowData<1, 1>;
    default: return SingleRowData<0, 0>;
  }
}

DepthRow DepthRowFor(FlipMode mode) {
  switch (mode) {
    case HM: return SingleDepthRow<1, 0>;
    case VM: return SingleDepthRow<0, 1>;
    case HVM: return SingleDepthRow<1, 1>;
    default: return SingleDepthRow<0, 0>;
  }
}

void Distances(const DistanceStep<Vec8F32>& eight, const DistanceStep<float32x4_t>& four,
               const float* phase, int n, float* dist) {
  int i = 0;
  for (; i + 8 <= n; i += 8) Store(dist + i, eight(Load8F32(phase + i)));
  if (i + 4 <= n) vst1q_f32(dist + i, four(vld1q_f32(phase + i)));
}

void Depths(const DepthStep& step, const float* dist, const float* rayScale,
            const short* fppnShort, const int* iq, const unsigned short* sat,
            const unsigned short* valid, int n, unsigned short* depth) {
  auto eight = [&](unsigned short* out, const float* d8, const float* ray, const short* fppn,
                   const int* yx, const unsigned short* s, const unsigned short* v) {
    Vec8I32 y, x;
    zqsimd::LoadInterleaved2(yx, y, x);
    vst1q_u16(out,
              step(zqsimd::Load8F32(d8), ray, fppn, vld1q_u16(s), step.Keeps(y, x, vld1q_u16(v))));
  };
  int i = 0;
  for (; i + 8 <= n; i += 8)
    eight(depth + i, dist + i, rayScale + i, fppnShort + i, iq + 2 * i, sat + i, valid + i);
  if (i + 4 <= n) {  // a last step of four pixels, run through padded copies
    float d[8] = {}, ray[8] = {};
    short fppn[8] = {};
    int yx[16] = {};
    unsigned short s[8] = {}, v[8] = {}, out[8];
    for (int k = 0; k < 4; ++k) {
      d[k] = dist[i + k];
      ray[k] = rayScale[i + k];
      fppn[k] = fppnShort[i + k];
      yx[2 * k] = iq[2 * (i + k)];
      yx[2 * k + 1] = iq[2 * (i + k) + 1];
      s[k] = sat[i + k];
      v[k] = valid[i + k];
    }
    eight(out, d, ray, fppn, yx, s, v);
    for (int k = 0; k < 4; ++k) depth[i + k] = out[k];
  }
}

}  // namespace single
}  // namespace zqapi
