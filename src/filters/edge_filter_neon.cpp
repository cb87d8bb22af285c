// The edge filter of the frame path: a pixel goes when the spread of its 2x2 block (itself, its
// right, lower and lower-right neighbours) exceeds edgeThreshold. Sixteen columns a step on the
// vector layer; the square root of the spread is the pair of hardware estimates (reciprocal of
// the reciprocal square root), so the result is the same on every processor bit for bit.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "common/convert.h"
#include "common/fp_mode.h"
#include "common/image.h"
#include "common/parallel.h"
#include "depth/vector_math.h"
#include "simd/neon.h"
#include "zqapi/filter_module.h"

namespace zqapi {

namespace {

// The estimate of sqrt(s) that the filter compares: the reciprocal estimate of the reciprocal
// square-root estimate (about 8 bits; 0 for s = 0).
float RootEstimate(float s) {
  return vgetq_lane_f32(vrecpeq_f32(vrsqrteq_f32(vdupq_n_f32(s))), 0);
}

uint32_t FloatBits(float f) { return convert::BitCast<uint32_t>(f); }
float FloatFromBits(uint32_t b) { return convert::BitCast<float>(b); }

// A pixel goes when its estimate, truncated and saturated to 16 bits, is above the threshold
// in a signed 16-bit compare. The estimates read only the exponent and the top eight fraction
// bits of s, so they are constant on each run of 2^15 consecutive float encodings, and from
// run to run they never decrease as s grows (the tests check every run). The spreads that
// remove a pixel are therefore exactly those from some least value on: this function finds it
// once per call, by bisection over the runs, and the kernel compares each spread with it. The
// result is bit for bit that of evaluating the estimates per pixel. A spread is 0 or at least 1
// (a sum of squares of integers).
float RemovalSpread(uint16_t threshold) {
  const int16_t t = static_cast<int16_t>(threshold);
  if (t < 0) return 0.0f;  // every estimate, 0 included, is above a negative threshold
  if (t == 32767) return std::numeric_limits<float>::infinity();  // none is above 32767
  const float need = static_cast<float>(t) + 1.0f;  // truncation above t: estimate >= t + 1
  // Runs from that of 1 to that of 2^36, beyond any spread of 16-bit values (4 * 65535^2).
  uint32_t lo = FloatBits(1.0f) >> 15, hi = FloatBits(68719476736.0f) >> 15;
  if (RootEstimate(FloatFromBits(lo << 15)) >= need) return 1.0f;
  while (hi - lo > 1) {  // estimate(lo) < need <= estimate(hi)
    const uint32_t mid = lo + (hi - lo) / 2;
    (RootEstimate(FloatFromBits(mid << 15)) >= need ? hi : lo) = mid;
  }
  return FloatFromBits(hi << 15);
}

// Spread of four pixels' blocks (one float quad of lanes): the squared deviations from the
// rounded mean m, summed as (b-m)^2, then + (a-m)^2, + (c-m)^2, + (d-m)^2 with each addition
// fused to its product; a lane of all ones where it reaches the removal spread.
inline uint32x4_t SpreadReaches(uint16x4_t a, uint16x4_t b, uint16x4_t c, uint16x4_t d,
                                uint16x4_t m, float32x4_t removal) {
  const float32x4_t fm = detail::WidenToF32(m);
  const float32x4_t da = vsubq_f32(detail::WidenToF32(a), fm);
  const float32x4_t db = vsubq_f32(detail::WidenToF32(b), fm);
  const float32x4_t dc = vsubq_f32(detail::WidenToF32(c), fm);
  const float32x4_t dd = vsubq_f32(detail::WidenToF32(d), fm);
  float32x4_t s = vmulq_f32(db, db);
  s = vfmaq_f32(s, da, da);
  s = vfmaq_f32(s, dc, dc);
  s = vfmaq_f32(s, dd, dd);
  return vcgeq_f32(s, removal);
}

// Eight pixels: a, b in the upper row, c, d below. The mean is the 16-bit lane sum (wrapping)
// shifted right by 2 with rounding.
inline uint16x8_t TestBlocks(uint16x8_t a, uint16x8_t b, uint16x8_t c, uint16x8_t d,
                             float32x4_t removal) {
  const uint16x8_t m = vrshrq_n_u16(vaddq_u16(vaddq_u16(a, b), vaddq_u16(c, d)), 2);
  const uint16x4x2_t ah = detail::SplitHalves(a), bh = detail::SplitHalves(b);
  const uint16x4x2_t ch = detail::SplitHalves(c), dh = detail::SplitHalves(d);
  const uint16x4x2_t mh = detail::SplitHalves(m);
  const uint32x4_t lo =
      SpreadReaches(ah.val[0], bh.val[0], ch.val[0], dh.val[0], mh.val[0], removal);
  const uint32x4_t hi =
      SpreadReaches(ah.val[1], bh.val[1], ch.val[1], dh.val[1], mh.val[1], removal);
  const uint16x8_t remove = vcombine_u16(vmovn_u32(lo), vmovn_u32(hi));
  return vandq_u16(a, vmvnq_u16(remove));
}

// Sixteen pixels of one row from the 17 columns starting at up (and down, the row below):
// the even columns in one test, the odd ones in the other, stored interleaved to out.
inline void TestSixteen(const uint16_t* up, const uint16_t* down, uint16_t* out,
                        float32x4_t removal) {
  const uint16x8x2_t u = vld2q_u16(up), d = vld2q_u16(down);
  const uint16x8x2_t u1 = vld2q_u16(up + 1), d1 = vld2q_u16(down + 1);
  const uint16x8_t even = TestBlocks(u.val[0], u.val[1], d.val[0], d.val[1], removal);
  const uint16x8_t odd = TestBlocks(u1.val[0], u1.val[1], d1.val[0], d1.val[1], removal);
  vst2q_u16(out, uint16x8x2_t{{even, odd}});
}

}  // namespace

// The tests of row y read rows y and y+1 only, so a thread that walks its block of rows top
// down can write each result row in place once it is computed: no later test of the block
// reads it. Only the first row of each block is also read by another thread (the last test
// of the block above); its results wait in a side buffer until every thread is done. Within a
// row, a step writes columns x..x+15 after reading x..x+16, and later steps read from x+16 on.
void FilterModule::EdgeFilter_neon(unsigned short* depth, int w, int h) {
  const ScopedLibraryFpMode fpMode;
  if (!ValidMap(w, h, depth) || w < 16 || h <= 3) return;
  // Columns tested: below both the last full sixteen-column step and w - 2 (the last two
  // columns keep their values).
  const int vectorWidth = w / 16 * 16;
  const int tested = std::min(vectorWidth, w - 2);
  const int firstRow = 2, lastRow = h - 1;  // rows 2 .. h-2
  const float32x4_t removal = vdupq_n_f32(RemovalSpread(edgeThreshold));

  // One side row per block of rows; there are at most as many blocks as rows, and only the
  // side rows of the blocks the split makes are touched.
  const int rows = lastRow - firstRow;
  std::unique_ptr<uint16_t[]> sideRows(new uint16_t[static_cast<size_t>(rows) * vectorWidth]);
  std::unique_ptr<int[]> sideRowOf(new int[rows]);
  std::atomic<int> used{0};

  ParallelRows(firstRow, lastRow, 0, [&](int begin, int end) {
    const int slot = used.fetch_add(1);
    sideRowOf[slot] = begin;
    for (int y = begin; y < end; ++y) {
      const uint16_t* up = depth + static_cast<size_t>(y) * w;
      const uint16_t* down = up + w;
      uint16_t* out = y == begin ? sideRows.get() + static_cast<size_t>(slot) * vectorWidth
                                 : depth + static_cast<size_t>(y) * w;
      // Whole steps that end before column w - 2 read and write the row directly.
      int x = 0;
      for (; x <= tested - 16; x += 16) TestSixteen(up + x, down + x, out + x, removal);
      if (x < tested) {
        // The last step reaches the restored columns: it reads a padded copy (column w may
        // lie beyond the map) and writes only the tested columns.
        uint16_t padUp[17], padDown[17], result[16];
        std::memcpy(padUp, up + x, 16 * sizeof(uint16_t));
        std::memcpy(padDown, down + x, 16 * sizeof(uint16_t));
        padUp[16] = x < w - 16 ? up[x + 16] : padUp[15];
        padDown[16] = x < w - 16 ? down[x + 16] : padDown[15];
        TestSixteen(padUp, padDown, result, removal);
        std::memcpy(out + x, result, static_cast<size_t>(tested - x) * sizeof(uint16_t));
      }
    }
  });
  for (int slot = 0; slot < used.load(); ++slot) {
    std::memcpy(depth + static_cast<size_t>(sideRowOf[slot]) * w,
                sideRows.get() + static_cast<size_t>(slot) * vectorWidth,
                static_cast<size_t>(tested) * sizeof(uint16_t));
  }
}

}  // namespace zqapi
