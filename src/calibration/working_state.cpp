// The per-frame working state: the eight working buffers and the two current per-frequency
// records, made to fit one frame size in one place. Every path that reads them (the vector
// and scalar depth paths, the lookup-table members, CalcDistance) asks PrepareFrame first,
// so no path can read buffers laid out for another size.
#include <algorithm>
#include <cstring>

#include "common/constants.h"
#include "common/image.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {

namespace {

// The slot that serves w x h frames, or null when none is built for that size.
const CalibrationSlot* ServingSlot(const ReconstructionImpl& impl, int w, int h) {
  const CalibrationSlot* slot = nullptr;
  if (w == kVgaWidth && h == kVgaHeight) slot = &impl.slotA;
  if (w == kQvgaWidth && h == kQvgaHeight) slot = &impl.slotB;
  return slot != nullptr && slot->valid ? slot : nullptr;
}

// Copies the slot's table over an array of n elements (zeros for a table the slot lacks).
template <typename T>
void RefillFrom(std::unique_ptr<T[]>& to, const std::unique_ptr<T[]>& from, size_t n) {
  if (from) {
    std::memcpy(to.get(), from.get(), n * sizeof(T));
  } else {
    std::fill_n(to.get(), n, T(0));
  }
}

// A new array of n elements holding the slot's table.
template <typename T>
std::unique_ptr<T[]> CopyOf(const std::unique_ptr<T[]>& from, size_t n) {
  std::unique_ptr<T[]> to(new T[n]);
  RefillFrom(to, from, n);
  return to;
}

}  // namespace

bool ReconstructionImpl::IsServableSize(int w, int h) const {
  return ServingSlot(*this, w, h) != nullptr;
}

bool ReconstructionImpl::PrepareFrame(int w, int h) {
  const CalibrationSlot* slot = ServingSlot(*this, w, h);
  if (slot == nullptr) return false;
  const bool laidOut = preparedWidth_ == w && preparedHeight_ == h && WorkingPixels() > 0;
  if (laidOut && !calibrationChanged && width == w && height == h) return true;

  const size_t n = static_cast<size_t>(ImageSize{w, h}.Pixels());
  if (laidOut) {
    // Same size, new calibration: refilled where they are. Fresh arrays would cost a page
    // fault on every page at the next frame's first touch, many frames' time in all.
    RefillFrom(currentRayX, slot->rayX, n);
    RefillFrom(currentRayY, slot->rayY, n);
    RefillFrom(currentFppn80, slot->fppn80, n);
    RefillFrom(currentFppn100, slot->fppn100, n);
    RefillFrom(currentFppnShort80, slot->fppnShort80, n);
    RefillFrom(currentFppnShort100, slot->fppnShort100, n);
    RefillFrom(currentRayScale, slot->rayScale, n);
  } else {
    // Every new buffer is allocated before the old ones go: if an allocation fails, the
    // object keeps its buffers, sizes and flag, and the next call lays them out again.
    std::unique_ptr<float[]> rayX = CopyOf(slot->rayX, n);
    std::unique_ptr<float[]> rayY = CopyOf(slot->rayY, n);
    std::unique_ptr<float[]> fppn80 = CopyOf(slot->fppn80, n);
    std::unique_ptr<float[]> fppn100 = CopyOf(slot->fppn100, n);
    std::unique_ptr<int16_t[]> fppnShort80 = CopyOf(slot->fppnShort80, n);
    std::unique_ptr<int16_t[]> fppnShort100 = CopyOf(slot->fppnShort100, n);
    std::unique_ptr<float[]> rayScale = CopyOf(slot->rayScale, n);
    // Scratch output of the one-buffer depth kernels: nothing reads it. Touched once here,
    // so that its pages are not first written during a frame.
    std::unique_ptr<uint16_t[]> ir(new uint16_t[n]());

    currentRayX = std::move(rayX);
    currentRayY = std::move(rayY);
    currentFppn80 = std::move(fppn80);
    currentFppn100 = std::move(fppn100);
    currentFppnShort80 = std::move(fppnShort80);
    currentFppnShort100 = std::move(fppnShort100);
    currentRayScale = std::move(rayScale);
    irBuffer = std::move(ir);
  }
  currentParam80 = slot->param80;
  currentParam100 = slot->param100;
  width = w;
  height = h;
  preparedWidth_ = w;
  preparedHeight_ = h;
  calibrationChanged = false;
  return true;
}

void ReconstructionImpl::ResetParam(int w, int h) { PrepareFrame(w, h); }

int ReconstructionImpl::FrameAmplitudeLimit() const {
  if (!amplitudeFilterOn) return 0;
  const int threshold = filterModule->amplitudeThreshold;
  return width == kQvgaWidth ? threshold >> 1 : threshold;
}

int64_t ReconstructionImpl::WorkingPixels() const {
  if (!AllBuffers({currentRayX.get(), currentRayY.get(), currentFppn80.get(),
                   currentFppn100.get(), currentFppnShort80.get(), currentFppnShort100.get(),
                   currentRayScale.get(), irBuffer.get()}))
    return 0;
  return ImageSize{preparedWidth_, preparedHeight_}.Pixels();
}

}  // namespace zqapi
