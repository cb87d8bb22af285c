// The public facade: every operation forwards to the implementation object it owns.
#include "zqapi/reconstruction.h"

#include "zqapi/reconstruction_impl.h"

namespace zqapi {

Reconstruction::Reconstruction(DeviceType device, StreamType stream)
    : impl(new ReconstructionImpl(device, stream)) {}

Reconstruction::~Reconstruction() { delete impl; }

void Reconstruction::GetAlgorithmVersion(std::string& text) { impl->GetAlgorithmVersion(text); }

// ---- calibration ----------------------------------------------------------------------

// ---- depth ------------------------------------------------------------------------------

// ---- settings ---------------------------------------------------------------------------

}  // namespace zqapi
