// The exported kernels as a program written against the library's documented interface sees
// them: this file does not include <zqapi/depth_kernels.h> but declares every function itself,
// with exactly the documented parameter types, and takes each one's address as a pointer of
// that type. A declaration in the library that differs (a const added to a pointer parameter
// changes the linker name) makes this program fail to link.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "simd/neon.h"

namespace zqapi {

// ---- lane helpers and the arctangent ----
int16x4x2_t neon_vs16x4x2_s16x8q(int16x8_t v);
// Each declaration repeats the documented parameter types exactly. C++ puts parameter types into
// the linker name, so taking the address below needs a library definition with this same list, or
// the program does not link.
uint16x4x2_t neon_vu16x4x2_u16x8q(uint16x8_t v);
float32x4_t neon_vf32x4_s16x4(int16x4_t v);
float32x4_t neon_vf32x4_u16x4(uint16x4_t v);
int16x8_t neon_vs16x8_f32q2(float32x4_t a, float32x4_t b);
uint16x8_t neon_vu16x8_f32q2(float32x4_t a, float32x4_t b);
int16x4x2_t neon2_vs16x4x2_s16x8q(int16x8_t v);
uint16x4x2_t neon2_vu16x4x2_u16x8q(uint16x8_t v);
float32x4_t neon2_vf32x4_s16x4(int16x4_t v);
float32x4_t neon2_vf32x4_u16x4(uint16x4_t v);
int16x8_t neon2_vs16x8_f32q2(float32x4_t a, float32x4_t b);
uint16x8_t neon2_vu16x8_f32q2(float32x4_t a, float32x4_t b);
int16x8_t neon_cltq_s16x8(int16x8_t v, int thr, int k);
int16x8_t neon_cgtq_s16x8(int16x8_t v, int thr, int k);
int16x8_t neon_half_gr(int16x8_t v, short thr);
float32x4_t neon_atan2f(float32x4_t y, float32x4_t x);

// ---- dual-frequency row kernels ----
using OneBufferRowKernel = void (*)(const unsigned short*, short*, short*, unsigned short*,
                                    unsigned short*, unsigned short*, unsigned short*, short*,
                                    short*, int, int, int, int, int, int, int, float, float,
                                    float, float, float, float, unsigned short*);
using FourBufferRowKernel = void (*)(const unsigned short*, const unsigned short*,
                                     const unsigned short*, const unsigned short*, short*,
                                     short*, unsigned short*, unsigned short*, unsigned short*,
                                     unsigned short*, short*, short*, int, int, float, float,
                                     float, float, float, float);
// Expands to a declaration with the same 23 parameters as OneBufferRowKernel. The oneBuffer array
// below holds these functions as that pointer type without a cast, so if the macro and the alias
// drifted apart the test would not compile.
#define ONE_BUFFER(name)                                                                      \
  void name(const unsigned short*, short*, short*, unsigned short*, unsigned short*,         \
            unsigned short*, unsigned short*, short*, short*, int, int, int, int, int, int,  \
            int, float, float, float, float, float, float, unsigned short*)
// The four-buffer list has 20 parameters and takes the four sub-frames as separate const pointers.
// It must stay identical to FourBufferRowKernel for the fourBuffers array to accept these
// functions.
#define FOUR_BUFFERS(name)                                                                    \
  void name(const unsigned short*, const unsigned short*, const unsigned short*,             \
            const unsigned short*, short*, short*, unsigned short*, unsigned short*,         \
            unsigned short*, unsigned short*, short*, short*, int, int, float, float, float, \
            float, float, float)
// The five one-buffer kernels, NOM_old and NOM included, share one signature. Each is still
// declared and taken separately, so every exported name gets its own link check.
ONE_BUFFER(neon_double_half_row_data_NOM_old);
ONE_BUFFER(neon_double_half_row_data_HM);
ONE_BUFFER(neon_double_half_row_data_VM);
ONE_BUFFER(neon_double_half_row_data_HVM);
ONE_BUFFER(neon_double_half_row_data_NOM);
// The four-buffer set has only four variants, with no plain NOM beside NOM_old4.
FOUR_BUFFERS(neon_double_half_row_data_NOM_old4);
FOUR_BUFFERS(neon_double_half_row_data_HM4);
FOUR_BUFFERS(neon_double_half_row_data_VM4);
FOUR_BUFFERS(neon_double_half_row_data_HVM4);
#undef ONE_BUFFER
#undef FOUR_BUFFERS
// Like the lane helpers above, it takes vector types from the header included at the top. Its
// documented signature therefore depends on that header's definitions of int16x8_t and
// float32x4_t.
int16x8_t neon_dist(int16x8_t a, int16x8_t b, int16x8_t c, int16x8_t d, float k);

// ---- per-frequency correction and the combines ----
void neon_half_double_dist(short*, short*, float*, float*, short*, short*, int, float, float,
                           int, int, float, float);
// This is not declared through COMBINE. It takes three extra pointers (unsigned short*, short*,
// short*) after its first three, giving 25 parameters against the macro's 22.
void neon_half_double_dist2depth_80(unsigned short*, short*, short*, unsigned short*, short*,
                                    short*, unsigned short*, unsigned short*, unsigned short*,
                                    unsigned short*, short*, short*, float*, float, float, float,
                                    float, int, int, int, int, int, int, float, float);
// One list of 22 parameters shared by the two combines below: three pointers, four unsigned short*
// buffers, two short*, a float*, four floats, six ints and two floats.
#define COMBINE(name)                                                                         \
  void name(unsigned short*, short*, short*, unsigned short*, unsigned short*,               \
            unsigned short*, unsigned short*, short*, short*, float*, float, float, float,   \
            float, int, int, int, int, int, int, float, float)
COMBINE(neon_half_double_dist2depth_20);
COMBINE(neon_half_double_dist2depth_80_old);
#undef COMBINE

// ---- trail filter ----
void neon_tuoyingFilter_80shuffle_sub_100noshuffle(unsigned short const*, int, int, int, int,
                                                   int, int, unsigned short*);
// Same parameters as the variant above, differing only in the order of the names' frequency parts.
// Each is declared on its own so both linker names are checked.
void neon_tuoyingFilter_100shuffle_sub_80noshuffle(unsigned short const*, int, int, int, int,
                                                   int, int, unsigned short*);
// Unlike the two variants above, this one writes two short* outputs and takes two floats among its
// ints, 16 parameters in all.
void neon_tuoyingFilter_shuffle_sub_noshuffle(unsigned short const*, short*, short*, int, int,
                                              int, int, int, int, int, float, float, int, int,
                                              int, int);
// The four-buffer form replaces the single frame pointer with four const pointers and takes three
// ints where the one-buffer form takes six.
void neon_tuoyingFilter_80shuffle_sub_100noshuffle4(const unsigned short*, const unsigned short*,
                                                    const unsigned short*, const unsigned short*,
                                                    int, int, int, unsigned short*);
void neon_tuoyingFilter_100shuffle_sub_80noshuffle4(const unsigned short*, const unsigned short*,
                                                    const unsigned short*, const unsigned short*,
                                                    int, int, int, unsigned short*);
// Here the four-buffer form keeps the two short* outputs but takes two ints before the floats,
// where the one-buffer form takes seven.
void neon_tuoyingFilter_shuffle_sub_noshuffle4(const unsigned short*, const unsigned short*,
                                               const unsigned short*, const unsigned short*,
                                               short*, short*, int, int, float, float, int, int,
                                               int, int);

// ---- single-frequency kernels ----
#define SINGLE_ROW(name)                                                                      \
  void name(const unsigned short*, unsigned short*, float*, int*, unsigned short*,           \
            unsigned short*, int)
// The four single-frequency row functions differ only in their suffix and share these seven
// parameters.
SINGLE_ROW(neon_single_row_data_nom);
SINGLE_ROW(neon_single_row_data_hm);
SINGLE_ROW(neon_single_row_data_vm);
SINGLE_ROW(neon_single_row_data_hvm);
#undef SINGLE_ROW
// This has scalar and pointer parameters only, no vector types, unlike the lane helpers.
void neon_single_dist_80(float*, float*, int, float, float, int, float, float);
void neon_single_dist2depth(unsigned short*, float*, float*, float*, short*, int*,
                            unsigned short*, unsigned short*, float, int, int, int, int, float);

}  // namespace zqapi

namespace {

using namespace zqapi;

// Pairs each function's address with a printable name, so a failing expectation reports which
// function it was.
struct Entry {
  const char* name;
  const void* address;
};

// A function's address through a pointer of exactly its documented type.
template <typename Fn>
Entry Take(const char* name, Fn* fn) {
  // Fn is deduced from the declaration, so the pointer has exactly the declared type up to this
  // point. The conversion to const void* only lets entries of different types share one vector.
  return Entry{name, reinterpret_cast<const void*>(fn)};
}

// The real check happens at link time. Every address taken here must resolve to a library
// definition with the same linker name. Since a function's address is never null, the runtime
// expectations only confirm what linking already proved.
TEST(ExportedInterface, EveryKernelLinksWithItsDocumentedParameterTypes) {
  // Initialising an array of the alias type forces each kernel's declared type to equal
  // OneBufferRowKernel, checking the macro against the alias at compile time.
  const OneBufferRowKernel oneBuffer[] = {
      &neon_double_half_row_data_NOM_old, &neon_double_half_row_data_HM,
      &neon_double_half_row_data_VM, &neon_double_half_row_data_HVM,
      &neon_double_half_row_data_NOM};
  // The same compile-time check for the four-buffer kernels against FourBufferRowKernel.
  const FourBufferRowKernel fourBuffers[] = {
      &neon_double_half_row_data_NOM_old4, &neon_double_half_row_data_HM4,
      &neon_double_half_row_data_VM4, &neon_double_half_row_data_HVM4};
  // Every other exported function is taken by name, one entry each.
  std::vector<Entry> entries = {
      Take("neon_vs16x4x2_s16x8q", &neon_vs16x4x2_s16x8q),
      Take("neon_vu16x4x2_u16x8q", &neon_vu16x4x2_u16x8q),
      Take("neon_vf32x4_s16x4", &neon_vf32x4_s16x4),
      Take("neon_vf32x4_u16x4", &neon_vf32x4_u16x4),
      Take("neon_vs16x8_f32q2", &neon_vs16x8_f32q2),
      Take("neon_vu16x8_f32q2", &neon_vu16x8_f32q2),
      Take("neon2_vs16x4x2_s16x8q", &neon2_vs16x4x2_s16x8q),
      Take("neon2_vu16x4x2_u16x8q", &neon2_vu16x4x2_u16x8q),
      Take("neon2_vf32x4_s16x4", &neon2_vf32x4_s16x4),
      Take("neon2_vf32x4_u16x4", &neon2_vf32x4_u16x4),
      Take("neon2_vs16x8_f32q2", &neon2_vs16x8_f32q2),
      Take("neon2_vu16x8_f32q2", &neon2_vu16x8_f32q2),
      Take("neon_cltq_s16x8", &neon_cltq_s16x8),
      Take("neon_cgtq_s16x8", &neon_cgtq_s16x8),
      Take("neon_half_gr", &neon_half_gr),
      Take("neon_atan2f", &neon_atan2f),
      Take("neon_dist", &neon_dist),
      Take("neon_half_double_dist", &neon_half_double_dist),
      Take("neon_half_double_dist2depth_80", &neon_half_double_dist2depth_80),
      Take("neon_half_double_dist2depth_20", &neon_half_double_dist2depth_20),
      Take("neon_half_double_dist2depth_80_old", &neon_half_double_dist2depth_80_old),
      Take("neon_tuoyingFilter_80shuffle_sub_100noshuffle",
           &neon_tuoyingFilter_80shuffle_sub_100noshuffle),
      Take("neon_tuoyingFilter_100shuffle_sub_80noshuffle",
           &neon_tuoyingFilter_100shuffle_sub_80noshuffle),
      Take("neon_tuoyingFilter_shuffle_sub_noshuffle", &neon_tuoyingFilter_shuffle_sub_noshuffle),
      Take("neon_tuoyingFilter_80shuffle_sub_100noshuffle4",
           &neon_tuoyingFilter_80shuffle_sub_100noshuffle4),
      Take("neon_tuoyingFilter_100shuffle_sub_80noshuffle4",
           &neon_tuoyingFilter_100shuffle_sub_80noshuffle4),
      Take("neon_tuoyingFilter_shuffle_sub_noshuffle4",
           &neon_tuoyingFilter_shuffle_sub_noshuffle4),
      Take("neon_single_row_data_nom", &neon_single_row_data_nom),
      Take("neon_single_row_data_hm", &neon_single_row_data_hm),
      Take("neon_single_row_data_vm", &neon_single_row_data_vm),
      Take("neon_single_row_data_hvm", &neon_single_row_data_hvm),
      Take("neon_single_dist_80", &neon_single_dist_80),
      Take("neon_single_dist2depth", &neon_single_dist2depth),
  };
  // The row kernels already went through the typed arrays, so they join the list under one shared
  // label. A failure here names the group, not the individual function.
  for (const OneBufferRowKernel k : oneBuffer) entries.push_back(Take("one-buffer row kernel", k));
  for (const FourBufferRowKernel k : fourBuffers)
    entries.push_back(Take("four-buffer row kernel", k));
  // Each entry is checked separately and its name is streamed into the message, so one failure
  // does not hide the others.
  for (const Entry& e : entries) EXPECT_NE(e.address, nullptr) << e.name;
}

}  // namespace
