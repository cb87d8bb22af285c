// The public facade: every operation forwards to the implementation object it owns, in the
// library's floating-point mode (denormals flushed), whatever the calling thread's mode, which
// it has back when the operation returns.
#include "zqapi/reconstruction.h"

#include "common/fp_mode.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {

// The facade owns the implementation object created here and frees it in the destructor. Every
// method below reaches its work only through this raw pointer, so the pointer must stay valid from
// construction to destruction.
Reconstruction::Reconstruction(DeviceType device, StreamType stream)
    : impl(new ReconstructionImpl(device, stream)) {}

// Deleting impl ends the object that every method forwards to, so no call may follow destruction.
Reconstruction::~Reconstruction() { delete impl; }

void Reconstruction::GetAlgorithmVersion(std::string& text) {
  // Every method here declares this guard as its first statement. It is built before the forwarded
  // call and destroyed after it, so the whole implementation call runs in the library's mode,
  // including any result it writes back. A new method should open the same way.
  const ScopedLibraryFpMode fpMode;
  impl->GetAlgorithmVersion(text);
}

// ---- calibration ----------------------------------------------------------------------

int Reconstruction::InitParam(void* record, int length, ResolutionType resolution) {
  const ScopedLibraryFpMode fpMode;
  return impl->InitParam(record, length, resolution);
}

int Reconstruction::GetIntric(ResolutionType resolution, Intrinsics& intrinsics) {
  const ScopedLibraryFpMode fpMode;
  return impl->GetIntric(resolution, intrinsics);
}

void Reconstruction::CalibrationData2Str(std::stringstream& out) {
  const ScopedLibraryFpMode fpMode;
  impl->CalibrationData2Str(out);
}

// ---- depth ------------------------------------------------------------------------------

int Reconstruction::GetDepth(const unsigned short* raw, int w, int h, unsigned short* depth) {
  const ScopedLibraryFpMode fpMode;
  return impl->GetDepth(raw, w, h, depth);
}

// This overload takes four separate buffers, b0 to b3, in place of one raw frame. Both overloads
// write a w by h result into depth.
int Reconstruction::GetDepth(const unsigned short* b0, const unsigned short* b1,
                             const unsigned short* b2, const unsigned short* b3, int w, int h,
                             unsigned short* depth) {
  const ScopedLibraryFpMode fpMode;
  return impl->GetDepth(b0, b1, b2, b3, w, h, depth);
}

// The mode is stored in the implementation. RotateDepth below takes its own mode argument, and the
// rotation code never reads the stored value.
void Reconstruction::SetFlipMode(FlipMode mode) {
  const ScopedLibraryFpMode fpMode;
  impl->SetFlipMode(mode);
}

int Reconstruction::GetIR(const unsigned short* raw, int w, int h, unsigned short* ir) {
  const ScopedLibraryFpMode fpMode;
  return impl->GetIR(raw, w, h, ir);
}

int Reconstruction::GetIR(const unsigned short* b0, const unsigned short* b1,
                          const unsigned short* b2, const unsigned short* b3, int w, int h,
                          unsigned short* ir) {
  const ScopedLibraryFpMode fpMode;
  return impl->GetIR(b0, b1, b2, b3, w, h, ir);
}

// The method is forwarded under a different name, GetDistFromDualFreq. Both float pointers are
// passed through as given.
int Reconstruction::GetDistance(const unsigned short* raw, int w, int h, float* saturationA,
                                float* saturationB) {
  const ScopedLibraryFpMode fpMode;
  return impl->GetDistFromDualFreq(raw, w, h, saturationA, saturationB);
}

int Reconstruction::GetZQ70Reg(unsigned short* list80, unsigned short* list100, int& count) {
  const ScopedLibraryFpMode fpMode;
  return impl->GetZQ70Reg(list80, list100, count);
}

// ---- geometry ---------------------------------------------------------------------------

int Reconstruction::GetCloudPoint(const unsigned short* depth, int w, int h, float* xyz,
                                  bool clip) {
  const ScopedLibraryFpMode fpMode;
  return impl->GetCloudPoint(depth, w, h, xyz, clip);
}

// The implementation returns -1 for an invalid image, or for remap tables whose size is not
// exactly w by h or whose type is not single-channel float. It returns 0 once the output is
// written, with 0 wherever the mapped position falls outside the image. For example, a depth image
// of QVGA size uses the QVGA tables, while colour uses the colour tables with three channels per
// pixel. src and dst may be the same buffer.
int Reconstruction::Undistort(const unsigned short* src, int w, int h, bool isDepth,
                              unsigned short* dst) {
  const ScopedLibraryFpMode fpMode;
  return impl->Undistort(src, w, h, isDepth, dst);
}

// The map is flipped in place and nothing is returned. An unrecognised mode or an invalid map
// leaves depth untouched. HVM reverses both rows and columns, so a 2 by 2 map [a b; c d] becomes
// [d c; b a].
void Reconstruction::RotateDepth(unsigned short* depth, FlipMode mode, int w, int h) {
  const ScopedLibraryFpMode fpMode;
  impl->RotateDepth(depth, mode, w, h);
}

void Reconstruction::Convert2RGB(const unsigned short* depth, int w, int h, unsigned char* rgb) {
  const ScopedLibraryFpMode fpMode;
  impl->Convert2RGB(depth, w, h, rgb);
}

// ---- depth-to-colour registration ------------------------------------------------------------

int Reconstruction::MapDepthToRGB(unsigned short* depth, unsigned char* yuyv, int yuyvWidth,
                                  int yuyvHeight, int outWidth, int outHeight,
                                  unsigned char* outColor, unsigned short* outDepth,
                                  bool toColorView) {
  const ScopedLibraryFpMode fpMode;
  return impl->MapDepthToRGB(depth, yuyv, yuyvWidth, yuyvHeight, outWidth, outHeight, outColor,
                             outDepth, toColorView);
}

// ---- settings ---------------------------------------------------------------------------

void Reconstruction::OpenTrailFilter(bool on) {
  const ScopedLibraryFpMode fpMode;
  impl->OpenTrailFilter(on);
}

void Reconstruction::GetTrailFilter(bool& on) {
  const ScopedLibraryFpMode fpMode;
  impl->GetTrailFilter(on);
}

void Reconstruction::SetTrailFilterValue(int jump, int phaseA, int phaseB) {
  const ScopedLibraryFpMode fpMode;
  impl->SetTrailFilterValue(jump, phaseA, phaseB);
}

void Reconstruction::GetTrailFilterValue(int& jump, int& phaseA, int& phaseB) {
  const ScopedLibraryFpMode fpMode;
  impl->GetTrailFilterValue(jump, phaseA, phaseB);
}

void Reconstruction::OpenFilter(bool on) {
  const ScopedLibraryFpMode fpMode;
  impl->OpenFilter(on);
}

void Reconstruction::GetFilterStatu(bool& on) {
  const ScopedLibraryFpMode fpMode;
  impl->GetFilterStatu(on);
}

// values and count go straight through. The facade checks neither the pointer nor count against
// the filter type.
void Reconstruction::SetFilterValue(FilterType type, float* values, int count) {
  const ScopedLibraryFpMode fpMode;
  impl->SetFilterValue(type, values, count);
}

void Reconstruction::GetFilterValue(FilterType type, float* values, int& count) {
  const ScopedLibraryFpMode fpMode;
  impl->GetFilterValue(type, values, count);
}

// ---- depth filters ------------------------------------------------------------------------

void Reconstruction::DepthFilter(unsigned short* depth, FilterType type, int w, int h) {
  const ScopedLibraryFpMode fpMode;
  impl->DepthFilter(depth, type, w, h);
}

// Both buffers are passed with the one shared w and h, and threshold goes through unchanged.
void Reconstruction::IRFilter(unsigned short* depth, unsigned short* ir, int w, int h,
                              int threshold) {
  const ScopedLibraryFpMode fpMode;
  impl->IRFilter(depth, ir, w, h, threshold);
}

}  // namespace zqapi
