// The operations whose interface takes an enumeration, with that argument as the integer the
// caller passed. A caller may pass any int where the interface names an enumeration, and
// passing an enumeration on by value loads it, which is undefined for a value outside the
// enumeration: so each public operation reads its argument once (convert::EnumValue) and calls
// the form here, and the facade calls these forms directly rather than handing the enumeration
// to the ReconstructionImpl operation of the same name.
#pragma once

namespace zqapi {

class FilterModule;
class ReconstructionImpl;
struct Intrinsics;

namespace entry {

// A new object of the device and stream type (calibration/lifecycle.cpp).
ReconstructionImpl* NewReconstructionImpl(int device, int stream);
// calibration/init_param.cpp, calibration/intrinsics.cpp
int InitParam(ReconstructionImpl& impl, void* record, int length, int resolution);
int GetIntric(ReconstructionImpl& impl, int resolution, Intrinsics& intrinsics);
// depth/depth_dispatch.cpp
void SetFlipMode(ReconstructionImpl& impl, int mode);
// geometry/rotate.cpp
void RotateDepth(unsigned short* depth, int mode, int w, int h);
// filters/settings.cpp, filters/dispatch.cpp
void SetFilterValue(FilterModule& module, int type, float* values, int count);
void GetFilterValue(const FilterModule& module, int type, float* values, int& count);
void DepthFilter(ReconstructionImpl& impl, unsigned short* depth, int type, int w, int h);

}  // namespace entry
}  // namespace zqapi
