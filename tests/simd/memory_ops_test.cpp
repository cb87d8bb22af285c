// Loads, stores, lane order and the moves between vectors of the vector layer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <type_traits>

#include "simd/neon.h"

namespace {

// First lane of a 64-bit vector.
template <class V>
auto first_lane(V v) {
  // The array takes the vector's element type from its own subscript and one element per lane, so
  // a 64-bit vector of four 16-bit lanes gives four elements; memcpy puts lane 0 at index 0.
  std::decay_t<decltype(v[0])> lanes[sizeof(V) / sizeof(v[0])];
  std::memcpy(lanes, &v, sizeof v);
  return lanes[0];
}

TEST(Memory, LaneZeroIsTheLowestAddressUnalignedAccessesWork) {
  // One element past a 16-byte boundary, so the accesses are unaligned.
  alignas(16) uint16_t buf[40];
  // Fills 100, 101, ..., 139, so p[k] == 101 + k for every k the loads read.
  std::iota(buf, buf + 40, 100);
  const uint16_t* p = buf + 1;
  // The load starts one element past the 16-byte boundary, so lane k holds 101 + k: lane 0 is 101
  // and lane 7 is 108.
  const uint16x8_t v = vld1q_u16(p);
  EXPECT_EQ(vgetq_lane_u16(v, 0), 101);
  EXPECT_EQ(vgetq_lane_u16(v, 7), 108);
  // The same memory read as signed lanes; lane 3 is p[3] == 104.
  EXPECT_EQ(vgetq_lane_s16(vld1q_s16(reinterpret_cast<const int16_t*>(p)), 3), 104);
  EXPECT_EQ(first_lane(vld1_u16(p)), 101);

  // Zeroed guards on both sides: out[0] and out[9] staying 0 shows the store wrote exactly eight
  // elements starting at out + 1.
  uint16_t out[10] = {};
  vst1q_u16(out + 1, v);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 101);
  EXPECT_EQ(out[8], 108);
  EXPECT_EQ(out[9], 0);

  // Zeros at both ends with four values between; loading from f + 1 and storing to fo + 1 makes
  // the whole-array memcmp check the copied values and that nothing outside the middle four was
  // written.
  alignas(16) float f[6] = {0, 1.5f, 2.5f, 3.5f, 4.5f, 0};
  float fo[6] = {};
  vst1q_f32(fo + 1, vld1q_f32(f + 1));
  EXPECT_EQ(std::memcmp(f, fo, sizeof f), 0);
  alignas(16) int32_t s[6] = {0, -1, 2, -3, 4, 0};
  int32_t so[6] = {};
  vst1q_s32(so + 1, vld1q_s32(s + 1));
  EXPECT_EQ(std::memcmp(s, so, sizeof s), 0);
  uint32_t uo[6] = {};
  // The signed values are loaded through an unsigned pointer; the bytes must come back unchanged,
  // so -1 stays 0xffffffff.
  vst1q_u32(uo + 1, vld1q_u32(reinterpret_cast<const uint32_t*>(s + 1)));
  EXPECT_EQ(std::memcmp(s, uo, sizeof s), 0);
  int16_t h[5] = {0, -7, 8, -9, 10}, ho[5] = {};
  // The 64-bit forms move four elements; both ends must stay 0.
  vst1_s16(ho + 1, vld1_s16(h + 1));
  EXPECT_EQ(std::memcmp(h, ho, sizeof h), 0);
}

TEST(Memory, DeinterleavingLoadsAndInterleavingStores) {
  int16_t src[16];
  // Even indices keep their value and odd ones are negated (0, -1, 2, -3, ...), so the sign shows
  // which half an element came from.
  for (int i = 0; i < 16; ++i) src[i] = static_cast<int16_t>(i * (i & 1 ? -1 : 1));
  // val[0] takes elements 0, 2, 4, ...; val[1] takes 1, 3, 5, ...
  const int16x8x2_t q = vld2q_s16(src);
  // The same memory read as unsigned; the expected values below are cast, so -1 is expected as
  // 65535.
  const uint16x8x2_t uq = vld2q_u16(reinterpret_cast<const uint16_t*>(src));
  int16_t even[8], odd[8];
  vst1q_s16(even, q.val[0]);
  vst1q_s16(odd, q.val[1]);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(even[k], src[2 * k]);
    EXPECT_EQ(odd[k], src[2 * k + 1]);
  }
  uint16_t ueven[8], uodd[8];
  vst1q_u16(ueven, uq.val[0]);
  vst1q_u16(uodd, uq.val[1]);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(ueven[k], static_cast<uint16_t>(src[2 * k]));
    EXPECT_EQ(uodd[k], static_cast<uint16_t>(src[2 * k + 1]));
  }

  // The 64-bit deinterleave reads only the first eight elements: four even and four odd.
  const int16x4x2_t d = vld2_s16(src);
  const uint16x4x2_t ud = vld2_u16(reinterpret_cast<const uint16_t*>(src));
  int16_t de[4], dodd[4];
  uint16_t ude[4], udodd[4];
  vst1_s16(de, d.val[0]);
  vst1_s16(dodd, d.val[1]);
  vst1_u16(ude, ud.val[0]);
  vst1_u16(udodd, ud.val[1]);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(de[k], src[2 * k]);
    EXPECT_EQ(dodd[k], src[2 * k + 1]);
    EXPECT_EQ(ude[k], static_cast<uint16_t>(src[2 * k]));
    EXPECT_EQ(udodd[k], static_cast<uint16_t>(src[2 * k + 1]));
  }

  // Interleaving stores put them back.
  int16_t back[16];
  // Interleaving the two halves again must restore src in its original order.
  vst2q_s16(back, q);
  EXPECT_EQ(std::memcmp(back, src, sizeof src), 0);
  uint16_t uback[16];
  vst2q_u16(uback, uq);
  EXPECT_EQ(std::memcmp(uback, src, sizeof src), 0);

  int32_t w[8] = {1, -2, 3, -4, 5, -6, 7, -8}, wback[8];
  // val[0] takes 1, 3, 5, 7 and val[1] takes -2, -4, -6, -8, so lane 3 of the first is 7 and lane
  // 0 of the second is -2.
  const int32x4x2_t wq = vld2q_s32(w);
  EXPECT_EQ(vgetq_lane_s32(wq.val[0], 3), 7);
  EXPECT_EQ(vgetq_lane_s32(wq.val[1], 0), -2);
  vst2q_s32(wback, wq);
  EXPECT_EQ(std::memcmp(wback, w, sizeof w), 0);
}

TEST(Memory, HalvesCombineLanesAndDuplicates) {
  int16_t src[8] = {0, -1, 2, -3, 4, -5, 6, -7};
  const int16x8_t v = vld1q_s16(src);
  int16_t lo[4], hi[4], both[8];
  vst1_s16(lo, vget_low_s16(v));
  vst1_s16(hi, vget_high_s16(v));
  // Combining the high half before the low half swaps the halves: both[k] == src[k + 4] and both[k
  // + 4] == src[k].
  vst1q_s16(both, vcombine_s16(vget_high_s16(v), vget_low_s16(v)));
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(lo[k], src[k]);
    EXPECT_EQ(hi[k], src[k + 4]);
    EXPECT_EQ(both[k], src[k + 4]);
    EXPECT_EQ(both[k + 4], src[k]);
  }
  // The swapped unsigned view starts at src[4]; its lane 1 is src[5] == -5, which reads as 65536 -
  // 5 == 65531.
  const uint16x8_t u = vcombine_u16(vget_high_u16(vreinterpretq_u16_s16(v)),
                                    vget_low_u16(vreinterpretq_u16_s16(v)));
  EXPECT_EQ(vgetq_lane_u16(u, 0), 4);
  EXPECT_EQ(vgetq_lane_u16(u, 1), 65531);

  const int32_t w[4] = {10, 20, 30, 40};
  const int32x4_t wv = vld1q_s32(w);
  // Swapping the halves of 10, 20, 30, 40 gives 30, 40, 10, 20.
  const int32x4_t wswap = vcombine_s32(vget_high_s32(wv), vget_low_s32(wv));
  EXPECT_EQ(vgetq_lane_s32(wswap, 0), 30);
  EXPECT_EQ(vgetq_lane_s32(wswap, 3), 20);
  const uint32x4_t uw = vreinterpretq_u32_s32(wv);
  EXPECT_EQ(first_lane(vget_high_u32(uw)), 30u);
  EXPECT_EQ(first_lane(vget_low_u32(uw)), 10u);
  // Converting to float and swapping gives 30, 40, 10, 20, so lane 1 is 40 and lane 2 is 10.
  const float32x4_t fv = vcvtq_f32_s32(wv);
  const float32x4_t fswap = vcombine_f32(vget_high_f32(fv), vget_low_f32(fv));
  EXPECT_EQ(vgetq_lane_f32(fswap, 1), 40.0f);
  EXPECT_EQ(vgetq_lane_f32(fswap, 2), 10.0f);

  // vsetq_lane returns a new vector with only the chosen lane replaced; the next line checks that
  // lane 4 keeps src[4] == 4.
  EXPECT_EQ(vgetq_lane_s16(vsetq_lane_s16(-9, v, 5), 5), -9);
  EXPECT_EQ(vgetq_lane_s16(vsetq_lane_s16(-9, v, 5), 4), 4);
  EXPECT_EQ(vgetq_lane_u16(vsetq_lane_u16(65535, vdupq_n_u16(1), 7), 7), 65535);
  EXPECT_EQ(vgetq_lane_s32(vsetq_lane_s32(-5, vdupq_n_s32(1), 2), 2), -5);
  EXPECT_EQ(vgetq_lane_u32(vsetq_lane_u32(7u, vdupq_n_u32(1), 0), 0), 7u);
  EXPECT_EQ(vgetq_lane_f32(vsetq_lane_f32(2.5f, vdupq_n_f32(1), 3), 3), 2.5f);
  EXPECT_EQ(vgetq_lane_f32(vsetq_lane_f32(2.5f, vdupq_n_f32(1), 3), 2), 1.0f);

  int16_t d16[4];
  vst1_s16(d16, vdup_n_s16(-3));
  uint16_t du16[4];
  vst1_u16(du16, vdup_n_u16(65535));
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(d16[k], -3);
    EXPECT_EQ(du16[k], 65535);
  }
  EXPECT_EQ(vgetq_lane_s16(vdupq_n_s16(-32768), 7), -32768);
}

TEST(Memory, ReinterpretKeepsBits) {
  const float32x4_t f = vdupq_n_f32(-1.0f);  // 0xbf800000
  EXPECT_EQ(vgetq_lane_u32(vreinterpretq_u32_f32(f), 0), 0xbf800000u);
  EXPECT_EQ(vgetq_lane_s32(vreinterpretq_s32_f32(f), 1), static_cast<int32_t>(0xbf800000u));
  // Little-endian lanes: the low 16 bits of a 32-bit lane are the even 16-bit lane.
  EXPECT_EQ(vgetq_lane_u16(vreinterpretq_u16_f32(f), 0), 0x0000);
  EXPECT_EQ(vgetq_lane_u16(vreinterpretq_u16_f32(f), 1), 0xbf80);
  EXPECT_EQ(vgetq_lane_s16(vreinterpretq_s16_f32(f), 1), static_cast<int16_t>(0xbf80));
  EXPECT_EQ(vgetq_lane_f32(vreinterpretq_f32_u32(vdupq_n_u32(0x40490fdbu)), 2), 3.14159274f);
  EXPECT_EQ(vgetq_lane_f32(vreinterpretq_f32_s32(vdupq_n_s32(0x3f800000)), 0), 1.0f);
  EXPECT_EQ(vgetq_lane_f32(vreinterpretq_f32_u16(vreinterpretq_u16_f32(f)), 0), -1.0f);
  EXPECT_EQ(vgetq_lane_f32(vreinterpretq_f32_s16(vreinterpretq_s16_f32(f)), 0), -1.0f);
  const int16x8_t s = vdupq_n_s16(-2);
  EXPECT_EQ(vgetq_lane_u16(vreinterpretq_u16_s16(s), 0), 65534);
  EXPECT_EQ(vgetq_lane_s16(vreinterpretq_s16_u16(vdupq_n_u16(65534)), 0), -2);
  // Each 16-bit lane holds 0xfffe, so a 32-bit lane holds 0xfffefffe, which read as signed is
  // -65538.
  EXPECT_EQ(vgetq_lane_s32(vreinterpretq_s32_s16(s), 0), -65538);
  EXPECT_EQ(vgetq_lane_u32(vreinterpretq_u32_s16(s), 0), 0xfffefffeu);
  EXPECT_EQ(vgetq_lane_s32(vreinterpretq_s32_u16(vdupq_n_u16(1)), 0), 0x00010001);
  EXPECT_EQ(vgetq_lane_u32(vreinterpretq_u32_u16(vdupq_n_u16(1)), 0), 0x00010001u);
  EXPECT_EQ(vgetq_lane_s16(vreinterpretq_s16_s32(vdupq_n_s32(-1)), 6), -1);
  // The low 16 bits, 0x8000, become lane 0 and read as signed give -32768; the high bits, 0x0001,
  // become lane 1.
  EXPECT_EQ(vgetq_lane_s16(vreinterpretq_s16_u32(vdupq_n_u32(0x00018000u)), 0), -32768);
  EXPECT_EQ(vgetq_lane_u16(vreinterpretq_u16_s32(vdupq_n_s32(0x00018000)), 1), 1);
  EXPECT_EQ(vgetq_lane_u16(vreinterpretq_u16_u32(vdupq_n_u32(0x00018000u)), 0), 0x8000);
  EXPECT_EQ(vgetq_lane_s32(vreinterpretq_s32_u32(vdupq_n_u32(0xffffffffu)), 0), -1);
  EXPECT_EQ(vgetq_lane_u32(vreinterpretq_u32_s32(vdupq_n_s32(-1)), 0), 0xffffffffu);
  int16_t d[4];
  // All bits set in each lane read as a signed value give -1, and the next test checks the
  // reverse.
  vst1_s16(d, vreinterpret_s16_u16(vdup_n_u16(65535)));
  EXPECT_EQ(d[0], -1);
  uint16_t du[4];
  vst1_u16(du, vreinterpret_u16_s16(vdup_n_s16(-1)));
  EXPECT_EQ(du[3], 65535);
}

}  // namespace
