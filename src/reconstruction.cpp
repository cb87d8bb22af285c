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

// ---- settings ---------------------------------------------------------------------------

}  // namespace zqapi
