// Construction, destruction and the movement of calibration data between the slots and the
// working buffers.
#include <algorithm>
#include <cstring>

#include "zqapi/reconstruction_impl.h"

namespace zqapi {

std::mutex param_mutex;

namespace {

constexpr int kVersion[4] = {2, 8, 8, 0};
constexpr const char* kBuildStamp = "202504181050";

const CalibrationSlot* SlotForSize(const ReconstructionImpl& impl, int w, int h) {
  if (w == 640 && h == 480) return &impl.slotA;
  if (w == 320 && h == 240) return &impl.slotB;
  return nullptr;
}

template <typename T>
void CopyTable(std::unique_ptr<T[]>& to, const std::unique_ptr<T[]>& from, size_t n) {
  if (from) {
    std::memcpy(to.get(), from.get(), n * sizeof(T));
  } else {
    std::fill_n(to.get(), n, T(0));
  }
}

void FreeSlotTables(CalibrationSlot& slot) {
  slot.rayX.reset();
  slot.rayY.reset();
  slot.fppn80.reset();
  slot.fppn100.reset();
  slot.fppnShort80.reset();
  slot.fppnShort100.reset();
  slot.rayScale.reset();
}

}  // namespace

ReconstructionImpl::ReconstructionImpl(DeviceType device, StreamType stream)
    : deviceType(device), streamType(stream), filterModule(new FilterModule()) {}

ReconstructionImpl::~ReconstructionImpl() {
  filterModule.reset();
  Release(ResolutionDepthVga);
  Release(ResolutionDepthQvga);
  Release(ResolutionWorking);
  colorRayX.reset();
  colorRayY.reset();
}

void ReconstructionImpl::GetAlgorithmVersion(std::string& text) {
  std::string version = "v";
  for (int i = 0; i < 4; ++i) {
    if (i > 0) version += ".";
    version += std::to_string(kVersion[i]);
  }
  version += "_";
  version += kBuildStamp;
  text = version;
}

bool ReconstructionImpl::IsServableSize(int w, int h) const {
  const CalibrationSlot* slot = SlotForSize(*this, w, h);
  return slot != nullptr && slot->valid;
}

void ReconstructionImpl::ResetParam(int w, int h) {
  if (!calibrationChanged && w == width) return;
  // The new buffers are allocated before the old ones go: if an allocation fails, the object
  // keeps its buffers, size and flag, so the next call lays the buffers out again.
  std::unique_ptr<float[]> rayX, rayY, fppn80, fppn100, rayScale;
  std::unique_ptr<int16_t[]> fppnShort80, fppnShort100;
  std::unique_ptr<uint16_t[]> ir;
  // A size without tables leaves no working buffers: every frame operation refuses such a
  // size before it reads them.
  if (w > 0 && h > 0) {
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    rayX.reset(new float[n]);
    rayY.reset(new float[n]);
    fppn80.reset(new float[n]);
    fppn100.reset(new float[n]);
    fppnShort80.reset(new int16_t[n]);
    fppnShort100.reset(new int16_t[n]);
    rayScale.reset(new float[n]);
    ir.reset(new uint16_t[n]);
  }
  width = w;
  height = h;
  currentRayX = std::move(rayX);
  currentRayY = std::move(rayY);
  currentFppn80 = std::move(fppn80);
  currentFppn100 = std::move(fppn100);
  currentFppnShort80 = std::move(fppnShort80);
  currentFppnShort100 = std::move(fppnShort100);
  currentRayScale = std::move(rayScale);
  irBuffer = std::move(ir);
  if (w > 0 && h > 0) {
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    // The slot is chosen by the width; its tables are copied only when they have exactly
    // this size, otherwise the buffers get defined (zero) contents.
    const CalibrationSlot* slot = w == 640 ? &slotA : (w == 320 ? &slotB : nullptr);
    const bool fits = slot != nullptr && slot->valid && SlotForSize(*this, w, h) == slot;
    if (fits) {
      CopyTable(currentRayX, slot->rayX, n);
      CopyTable(currentRayY, slot->rayY, n);
      CopyTable(currentFppn80, slot->fppn80, n);
      CopyTable(currentFppn100, slot->fppn100, n);
      CopyTable(currentFppnShort80, slot->fppnShort80, n);
      CopyTable(currentFppnShort100, slot->fppnShort100, n);
      CopyTable(currentRayScale, slot->rayScale, n);
    } else {
      std::fill_n(currentRayX.get(), n, 0.0f);
      std::fill_n(currentRayY.get(), n, 0.0f);
      std::fill_n(currentFppn80.get(), n, 0.0f);
      std::fill_n(currentFppn100.get(), n, 0.0f);
      std::fill_n(currentFppnShort80.get(), n, int16_t(0));
      std::fill_n(currentFppnShort100.get(), n, int16_t(0));
      std::fill_n(currentRayScale.get(), n, 0.0f);
    }
    if (slot != nullptr) {
      currentParam80 = slot->param80;
      currentParam100 = slot->param100;
    }
  }
  calibrationChanged = false;
}

int ReconstructionImpl::Release(ResolutionType resolution) {
  switch (resolution) {
    case ResolutionDepthVga:
    case ResolutionDepthQvga: {
      CalibrationSlot& slot = resolution == ResolutionDepthVga ? slotA : slotB;
      if (!slot.valid) return 0;
      FreeSlotTables(slot);
      slot.param80 = CalibrationParamTemp();
      slot.param100 = CalibrationParamTemp();
      slot.valid = false;
      width = 0;
      height = 0;
      return 0;
    }
    case ResolutionWorking:
      currentRayX.reset();
      currentRayY.reset();
      currentFppn80.reset();
      currentFppn100.reset();
      currentFppnShort80.reset();
      currentFppnShort100.reset();
      currentRayScale.reset();
      irBuffer.reset();
      width = 0;
      height = 0;
      return 0;
    default:
      width = 0;
      height = 0;
      return 0;
  }
}

}  // namespace zqapi
