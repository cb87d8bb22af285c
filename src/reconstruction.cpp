// The public facade: every operation forwards to the implementation object it owns.
#include "zqapi/reconstruction.h"

#include "zqapi/reconstruction_impl.h"

namespace zqapi {

Reconstruction::Reconstruction(DeviceType device, StreamType stream)
    : impl(new ReconstructionImpl(device, stream)) {}

Reconstruction::~Reconstruction() { delete impl; }

void Reconstruction::GetAlgorithmVersion(std::string& text) { impl->GetAlgorithmVersion(text); }

// ---- calibration ----------------------------------------------------------------------

int Reconstruction::InitParam(void* record, int length, ResolutionType resolution) {
  return impl->InitParam(record, length, resolution);
}

int Reconstruction::GetIntric(ResolutionType resolution, Intrinsics& intrinsics) {
  return impl->GetIntric(resolution, intrinsics);
}

void Reconstruction::CalibrationData2Str(std::stringstream& out) {
  impl->CalibrationData2Str(out);
}

// ---- depth ------------------------------------------------------------------------------

int Reconstruction::GetDepth(const unsigned short* raw, int w, int h, unsigned short* depth) {
  return impl->GetDepth(raw, w, h, depth);
}

int Reconstruction::GetDepth(const unsigned short* b0, const unsigned short* b1,
                             const unsigned short* b2, const unsigned short* b3, int w, int h,
                             unsigned short* depth) {
  return impl->GetDepth(b0, b1, b2, b3, w, h, depth);
}

void Reconstruction::SetFlipMode(FlipMode mode) { impl->SetFlipMode(mode); }

int Reconstruction::GetIR(const unsigned short* raw, int w, int h, unsigned short* ir) {
  return impl->GetIR(raw, w, h, ir);
}

int Reconstruction::GetIR(const unsigned short* b0, const unsigned short* b1,
                          const unsigned short* b2, const unsigned short* b3, int w, int h,
                          unsigned short* ir) {
  return impl->GetIR(b0, b1, b2, b3, w, h, ir);
}

int Reconstruction::GetDistance(const unsigned short* raw, int w, int h, float* saturationA,
                                float* saturationB) {
  return impl->GetDistFromDualFreq(raw, w, h, saturationA, saturationB);
}

int Reconstruction::GetZQ70Reg(unsigned short* list80, unsigned short* list100, int& count) {
  return impl->GetZQ70Reg(list80, list100, count);
}

// ---- geometry ---------------------------------------------------------------------------

int Reconstruction::GetCloudPoint(const unsigned short* depth, int w, int h, float* xyz,
                                  bool clip) {
  return impl->GetCloudPoint(depth, w, h, xyz, clip);
}

int Reconstruction::Undistort(const unsigned short* src, int w, int h, bool isDepth,
                              unsigned short* dst) {
  return impl->Undistort(src, w, h, isDepth, dst);
}

void Reconstruction::RotateDepth(unsigned short* depth, FlipMode mode, int w, int h) {
  impl->RotateDepth(depth, mode, w, h);
}

void Reconstruction::Convert2RGB(const unsigned short* depth, int w, int h, unsigned char* rgb) {
  impl->Convert2RGB(depth, w, h, rgb);
}

// ---- depth-to-colour registration ------------------------------------------------------------

int Reconstruction::MapDepthToRGB(unsigned short* depth, unsigned char* yuyv, int yuyvWidth,
                                  int yuyvHeight, int outWidth, int outHeight,
                                  unsigned char* outColor, unsigned short* outDepth,
                                  bool toColorView) {
  return impl->MapDepthToRGB(depth, yuyv, yuyvWidth, yuyvHeight, outWidth, outHeight, outColor,
                             outDepth, toColorView);
}

// ---- settings ---------------------------------------------------------------------------

void Reconstruction::OpenTrailFilter(bool on) { impl->OpenTrailFilter(on); }

void Reconstruction::GetTrailFilter(bool& on) { impl->GetTrailFilter(on); }

void Reconstruction::SetTrailFilterValue(int jump, int phaseA, int phaseB) {
  impl->SetTrailFilterValue(jump, phaseA, phaseB);
}

void Reconstruction::GetTrailFilterValue(int& jump, int& phaseA, int& phaseB) {
  impl->GetTrailFilterValue(jump, phaseA, phaseB);
}

void Reconstruction::OpenFilter(bool on) { impl->OpenFilter(on); }

void Reconstruction::GetFilterStatu(bool& on) { impl->GetFilterStatu(on); }

void Reconstruction::SetFilterValue(FilterType type, float* values, int count) {
  impl->SetFilterValue(type, values, count);
}

void Reconstruction::GetFilterValue(FilterType type, float* values, int& count) {
  impl->GetFilterValue(type, values, count);
}

// ---- depth filters ------------------------------------------------------------------------

void Reconstruction::DepthFilter(unsigned short* depth, FilterType type, int w, int h) {
  impl->DepthFilter(depth, type, w, h);
}

void Reconstruction::IRFilter(unsigned short* depth, unsigned short* ir, int w, int h,
                              int threshold) {
  impl->IRFilter(depth, ir, w, h, threshold);
}

}  // namespace zqapi
