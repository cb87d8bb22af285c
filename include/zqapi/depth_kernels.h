// Vector kernels and lane helpers of the depth paths, exported by the library. They work on
// 128-bit Advanced SIMD vectors (the vector layer stands in for them off AArch64).
//
// Each function is declared with exactly the parameter types of the library's published
// interface, which are part of its linker name: pointers the interface gives as plain stay
// plain here even where the kernel only reads through them (the definitions keep const
// inside).
#pragma once

#include "simd/neon.h"

namespace zqapi {

// ---- lane helpers and the arctangent ----------------------------------------------------
int16x4x2_t neon_vs16x4x2_s16x8q(int16x8_t v);
uint16x4x2_t neon_vu16x4x2_u16x8q(uint16x8_t v);
float32x4_t neon_vf32x4_s16x4(int16x4_t v);
float32x4_t neon_vf32x4_u16x4(uint16x4_t v);
// Lanes 0-3 from b, 4-7 from a, truncated toward zero and saturated to 16 bits.
int16x8_t neon_vs16x8_f32q2(float32x4_t a, float32x4_t b);
uint16x8_t neon_vu16x8_f32q2(float32x4_t a, float32x4_t b);
// The same six conversions under the names the depth filters give them (the edge filter's
// vector path); each gives exactly what its neon_ namesake above gives.
int16x4x2_t neon2_vs16x4x2_s16x8q(int16x8_t v);
uint16x4x2_t neon2_vu16x4x2_u16x8q(uint16x8_t v);
float32x4_t neon2_vf32x4_s16x4(int16x4_t v);
float32x4_t neon2_vf32x4_u16x4(uint16x4_t v);
int16x8_t neon2_vs16x8_f32q2(float32x4_t a, float32x4_t b);
uint16x8_t neon2_vu16x8_f32q2(float32x4_t a, float32x4_t b);
// v + k where v < thr (resp. v > thr), else v; the sum wraps.
int16x8_t neon_cltq_s16x8(int16x8_t v, int thr, int k);
int16x8_t neon_cgtq_s16x8(int16x8_t v, int thr, int k);
int16x8_t neon_half_gr(int16x8_t v, short thr);
// Branch-free four-lane arctangent of y/x in [-pi, pi] with the unrefined reciprocal
// estimate.
float32x4_t neon_atan2f(float32x4_t y, float32x4_t x);

// ---- dual-frequency row kernels -----------------------------------------------------------
// One chunk of a depth row from a one-buffer frame (sub-frame s at s * frameSize) ...
using DualRowKernel = void(const unsigned short* frame, short* distA, short* distB,
                           unsigned short* validA, unsigned short* validB, unsigned short* satA,
                           unsigned short* satB, short* iqA, short* iqB, int rawCols,
                           int stride, int frameSize, int a1, int a2, int b1, int b2, float kA,
                           float kB, float gA, float gB, float tA, float tB,
                           unsigned short* ir);
// ... and from four buffers, one sub-frame each (no IR output).
using DualRowKernel4 = void(const unsigned short* b0, const unsigned short* b1,
                            const unsigned short* b2, const unsigned short* b3, short* distA,
                            short* distB, unsigned short* validA, unsigned short* validB,
                            unsigned short* satA, unsigned short* satB, short* iqA, short* iqB,
                            int rawCols, int stride, float kA, float kB, float gA, float gB,
                            float tA, float tB);
DualRowKernel neon_double_half_row_data_NOM_old;
DualRowKernel neon_double_half_row_data_HM;
DualRowKernel neon_double_half_row_data_VM;
DualRowKernel neon_double_half_row_data_HVM;
DualRowKernel neon_double_half_row_data_NOM;  // no offsets; nothing calls it
DualRowKernel4 neon_double_half_row_data_NOM_old4;
DualRowKernel4 neon_double_half_row_data_HM4;
DualRowKernel4 neon_double_half_row_data_VM4;
DualRowKernel4 neon_double_half_row_data_HVM4;
int16x8_t neon_dist(int16x8_t a, int16x8_t b, int16x8_t c, int16x8_t d, float k);

// ---- per-frequency correction and the combines ---------------------------------------------
void neon_half_double_dist(short* distA, short* distB, float* tableA, float* tableB,
                           short* fppnA, short* fppnB, int count, float indexScaleA,
                           float indexScaleB, int rangeA, int rangeB, float invDivisorA,
                           float invDivisorB);
void neon_half_double_dist2depth_80(
    unsigned short* depthOut, short* distA, short* distB, unsigned short* trailFlagJump,
    short* trailFlagA, short* trailFlagB, unsigned short* validA, unsigned short* validB,
    unsigned short* satA, unsigned short* satB, short* iqA, short* iqB, float* rayFactors,
    float unwrapFactorA, float unwrapFactorB, float invRangeA, float invRangeB, int rangeA,
    int rangeB, int combinedRange, int amplitudeLimit, int depthOffset, int count,
    float invDivisorA, float invDivisorB);
// The combines that take no trail flags.
using DualCombineNoTrail = void(unsigned short* depthOut, short* distA, short* distB,
                                unsigned short* validA, unsigned short* validB,
                                unsigned short* satA, unsigned short* satB, short* iqA,
                                short* iqB, float* rayFactors, float unwrapFactorA,
                                float unwrapFactorB, float invRangeA, float invRangeB,
                                int rangeA, int rangeB, int combinedRange, int amplitudeLimit,
                                int depthOffset, int count, float invDivisorA,
                                float invDivisorB);
DualCombineNoTrail neon_half_double_dist2depth_20;
DualCombineNoTrail neon_half_double_dist2depth_80_old;

// ---- trail filter ---------------------------------------------------------------------------
void neon_tuoyingFilter_80shuffle_sub_100noshuffle(const unsigned short* raw, int count,
                                                   int stride, int frameSize, int first,
                                                   int second, int threshold,
                                                   unsigned short* flags);
void neon_tuoyingFilter_100shuffle_sub_80noshuffle(const unsigned short* raw, int count,
                                                   int stride, int frameSize, int first,
                                                   int second, int threshold,
                                                   unsigned short* flags);
void neon_tuoyingFilter_shuffle_sub_noshuffle(const unsigned short* raw, short* flagsA,
                                              short* flagsB, int count, int stride,
                                              int frameSize, int a, int b, int c, int d,
                                              float phaseToDistanceA, float phaseToDistanceB,
                                              int rangeA, int rangeB, int thresholdA,
                                              int thresholdB);
void neon_tuoyingFilter_80shuffle_sub_100noshuffle4(const unsigned short* buffer0,
                                                    const unsigned short* buffer1,
                                                    const unsigned short* buffer2,
                                                    const unsigned short* buffer3, int count,
                                                    int stride, int threshold,
                                                    unsigned short* flags);
void neon_tuoyingFilter_100shuffle_sub_80noshuffle4(const unsigned short* buffer0,
                                                    const unsigned short* buffer1,
                                                    const unsigned short* buffer2,
                                                    const unsigned short* buffer3, int count,
                                                    int stride, int threshold,
                                                    unsigned short* flags);
void neon_tuoyingFilter_shuffle_sub_noshuffle4(const unsigned short* buffer0,
                                               const unsigned short* buffer1,
                                               const unsigned short* buffer2,
                                               const unsigned short* buffer3, short* flagsA,
                                               short* flagsB, int count, int stride,
                                               float phaseToDistanceA, float phaseToDistanceB,
                                               int rangeA, int rangeB, int thresholdA,
                                               int thresholdB);

// ---- single-frequency kernels ---------------------------------------------------------------
using SingleRowKernel = void(const unsigned short* rawRow, unsigned short* irRow, float* phase,
                             int* iq, unsigned short* sat, unsigned short* valid, int rawWidth);
SingleRowKernel neon_single_row_data_nom;
SingleRowKernel neon_single_row_data_hm;
SingleRowKernel neon_single_row_data_vm;
SingleRowKernel neon_single_row_data_hvm;
void neon_single_dist_80(float* dist, float* phase, int n, float phaseToDistance,
                         float globalOffset, int unambiguousRange, float tempCorrection,
                         float invDivisor);
void neon_single_dist2depth(unsigned short* depth, float* dist, float* rayScale,
                            float* correctionTable, short* fppnShort, int* iq,
                            unsigned short* sat, unsigned short* valid,
                            float wigglingIndexScale, int wigglingCount, int n,
                            int unambiguousRange, int amplitudeLimit, float invDivisor);

}  // namespace zqapi
