// The vector layer. On AArch64 it is the architecture's own Advanced SIMD intrinsics; on
// every other processor it is a reproduction of the subset the kernels use, with the same
// type and function names, written from the architecture's documented semantics on top of
// the compiler's vector extensions. Kernels are written once, against these names.
#pragma once

#if defined(__aarch64__)

#include <arm_neon.h>

#else

#include <cstdint>

// ---- types --------------------------------------------------------------------------------
typedef int16_t int16x4_t __attribute__((vector_size(8)));
typedef uint16_t uint16x4_t __attribute__((vector_size(8)));
typedef int32_t int32x2_t __attribute__((vector_size(8)));
typedef uint32_t uint32x2_t __attribute__((vector_size(8)));
typedef float float32x2_t __attribute__((vector_size(8)));
typedef int8_t int8x16_t __attribute__((vector_size(16)));
typedef uint8_t uint8x16_t __attribute__((vector_size(16)));
typedef int16_t int16x8_t __attribute__((vector_size(16)));
typedef uint16_t uint16x8_t __attribute__((vector_size(16)));
typedef int32_t int32x4_t __attribute__((vector_size(16)));
typedef uint32_t uint32x4_t __attribute__((vector_size(16)));
typedef int64_t int64x2_t __attribute__((vector_size(16)));
typedef uint64_t uint64x2_t __attribute__((vector_size(16)));
typedef float float32x4_t __attribute__((vector_size(16)));

struct int16x4x2_t { int16x4_t val[2]; };
struct uint16x4x2_t { uint16x4_t val[2]; };
struct int16x8x2_t { int16x8_t val[2]; };
struct uint16x8x2_t { uint16x8_t val[2]; };
struct int32x4x2_t { int32x4_t val[2]; };
struct float32x4x2_t { float32x4_t val[2]; };

#endif
