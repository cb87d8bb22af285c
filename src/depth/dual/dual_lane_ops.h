// Small lane operations shared by the dual-frequency kernels (row kernels, correction and
// combines, trail filter): loading the 2x2 tap blocks of eight pixels, the phase distance of a
// tap-difference pair, and the mask-add steps of the wrap arithmetic. Internal to the library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/convert.h"
#include "depth/vector_math.h"
#include "simd/wide.h"

namespace zqapi {
namespace dual {

// The four taps of the blocks of consecutive pixels in one sub-frame: t[i][j] holds the tap
// at row i and column j of each block, lane l belonging to the group's pixel l. Groups of
// eight (int16x8_t) or sixteen (zqsimd::Vec16I16) pixels.
template <typename V>
struct BlockOf {
  V t[2][2];
};
using Block = BlockOf<int16x8_t>;

// Reads the two raw rows of a group's blocks; the de-interleaving load puts even raw columns
// (j = 0) and odd ones (j = 1) into separate vectors. U is the unsigned lane type of S.
template <typename S, typename U>
inline BlockOf<S> LoadBlockOf(const unsigned short* p, std::ptrdiff_t stride) {
  using namespace zqsimd;
  U even0, odd0, even1, odd1;
  LoadInterleaved2(p, even0, odd0);
  LoadInterleaved2(p + stride, even1, odd1);
  BlockOf<S> b;
  b.t[0][0] = AsSigned(even0);
  b.t[0][1] = AsSigned(odd0);
  b.t[1][0] = AsSigned(even1);
  b.t[1][1] = AsSigned(odd1);
  return b;
}
inline Block LoadBlock(const unsigned short* p, std::ptrdiff_t stride) {
  return LoadBlockOf<int16x8_t, uint16x8_t>(p, stride);
}

// How a step of eight pixels (int16x8_t) or of sixteen (zqsimd::Vec16I16) loads, broadcasts
// and stores its 16-bit lanes; the step bodies are written once over these. Join(f) forms a
// step's vector from groups of eight lanes, f(o) giving the group that starts at lane o (the
// float work is done eight lanes at a time), and Eight(v, o) is that group of v.
struct EightLanes {
  using S = int16x8_t;
  using U = uint16x8_t;
  static constexpr int kPixels = 8;
  static BlockOf<S> Load(const unsigned short* p, std::ptrdiff_t stride) {
    return LoadBlockOf<S, U>(p, stride);
  }
  static S LoadS(const short* p) { return vld1q_s16(p); }
  static U LoadU(const unsigned short* p) { return vld1q_u16(p); }
  static S DupS(int16_t x) { return vdupq_n_s16(x); }
  static U DupU(uint16_t x) { return vdupq_n_u16(x); }
  static S Widen(int16x8_t v) { return v; }
  // (s + 1) >> 1 without overflow.
  static S RoundingHalf(S v) { return vrshrq_n_s16(v, 1); }
  static void StorePairs(short* p, S a, S b) { zqsimd::StoreInterleaved2(p, a, b); }
  template <typename F>
  static S Join(F&& f) {
    return f(0);
  }
  static int16x8_t Eight(S v, int /*o*/) { return v; }
  static bool Any(U m) { return zqsimd::AnyLane(m); }
  // The saturating conversion of the float groups f(o) (kInRange: of lanes within the
  // 32-bit range, see TruncSatToI16InRange).
  template <bool kInRange, typename F>
  static S Convert(F&& f) {
    if constexpr (kInRange) {
      return zqsimd::TruncSatToI16InRange(f(0));
    } else {
      return zqsimd::TruncSatToI16(f(0));
    }
  }
};
struct SixteenLanes {
  using S = zqsimd::Vec16I16;
  using U = zqsimd::Vec16U16;
  static constexpr int kPixels = 16;
  static BlockOf<S> Load(const unsigned short* p, std::ptrdiff_t stride) {
    return LoadBlockOf<S, U>(p, stride);
  }
  static S LoadS(const short* p) { return zqsimd::Load16I16(p); }
  static U LoadU(const unsigned short* p) { return zqsimd::Load16U16(p); }
  static S DupS(int16_t x) { return zqsimd::Splat16I16(x); }
  static U DupU(uint16_t x) { return zqsimd::Splat16U16(x); }
  static S Widen(int16x8_t v) { return zqsimd::Combine(v, v); }
  static S RoundingHalf(S v) { return zqsimd::RoundingHalf(v); }
  static void StorePairs(short* p, S a, S b) { zqsimd::StoreInterleaved2(p, a, b); }
  template <typename F>
  static S Join(F&& f) {
    return zqsimd::Combine(f(0), f(8));
  }
  static int16x8_t Eight(S v, int o) { return o == 0 ? zqsimd::LowHalf(v) : zqsimd::HighHalf(v); }
  static bool Any(U m) { return zqsimd::AnyLane(m); }
  template <bool kInRange, typename F>
  static S Convert(F&& f) {
    if constexpr (kInRange) {
      return zqsimd::TruncSatToI16InRange(f(0), f(8));
    } else {
      return zqsimd::TruncSatToI16(f(0), f(8));
    }
  }
};

// Sum of a block's four taps, wrapping on 16 bits.
template <typename V>
inline V BlockSum(const BlockOf<V>& b) {
  using namespace zqsimd;
  return Add(Add(b.t[0][0], b.t[0][1]), Add(b.t[1][0], b.t[1][1]));
}

// sat16(trunc(atan2(y, x) * k)) for eight lanes of 16-bit tap differences.
//
// The pair distances of the row kernels and of the trail filter take the arctangent of the
// halved differences, atan2(0.5 y, 0.5 x). For 16-bit integers that gives the same bits as
// atan2(y, x): halving both arguments halves the estimate's input exactly (its top fraction
// bits stay, eps changes none of them) and so doubles the estimate exactly, leaving
// t = num * R(den + eps) and every later step unchanged; the signs are unchanged too. (Checked
// for every pair of 16-bit values.) So the multiplication by 0.5 is left out.
//
// kModestScale: k is a number of magnitude at most 1e8 (IsModestPhaseScale). The phase lies
// within [-4, 4], so every product is then a number below 2^31 in magnitude and
// the conversion needs none of its fix-ups for NaN or huge values.
inline zqsimd::Vec8F32 ScaledPhase(int16x8_t y, int16x8_t x, float k) {
  using namespace zqsimd;
  return Mul(detail::Atan2OfIntegers(ToF32(y), ToF32(x)), Splat8F32(k));
}
template <bool kModestScale = false>
inline int16x8_t PhaseDistance(int16x8_t y, int16x8_t x, float k) {
  return EightLanes::Convert<kModestScale>([&](int) { return ScaledPhase(y, x, k); });
}
inline bool IsModestPhaseScale(float k) { return k >= -1e8f && k <= 1e8f; }  // false for NaN

// The same for sixteen lanes, eight at a time.
template <bool kModestScale = false>
inline zqsimd::Vec16I16 PhaseDistance(zqsimd::Vec16I16 y, zqsimd::Vec16I16 x, float k) {
  using L = SixteenLanes;
  return L::Convert<kModestScale>(
      [&](int o) { return ScaledPhase(L::Eight(y, o), L::Eight(x, o), k); });
}

// Truncation toward zero to a 32-bit integer, saturating like the architecture's conversion
// (NaN gives 0).
using convert::TruncToInt32;

// Lane constants and the conditional add (vector_math.h).
using detail::AddWhereAbove;
using detail::AddWhereBelow;
using detail::AddWhereNegative;
using detail::Lanes;
using detail::NegatedLanes;

// The wrap constants of a frequency, for eight (int16x8_t) or sixteen (zqsimd::Vec16I16) lanes.
template <typename V>
struct WrapBounds {
  V range;      // r
  V negRange;   // -r
  V scaled;     // q = trunc(r / divisor)
  V negScaled;  // -q
};

// The lane constants of one frequency's correction.
struct CorrectionLanes {
  const float* table;
  WrapBounds<int16x8_t> bounds;
  zqsimd::Vec8F32 invDivisor;
  zqsimd::Vec8F32 indexScale;
};

// 1 where a lane mask is set, else 0.
inline uint16x8_t Flag(uint16x8_t mask) { return zqsimd::And(mask, vdupq_n_u16(1)); }

}  // namespace dual
}  // namespace zqapi
