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

void ReconstructionImpl::FillWorkingBuffers(WorkingBuffers& set, const CalibrationSlot& slot,
                                            int w, int h) {
  const size_t n = static_cast<size_t>(ImageSize{w, h}.Pixels());
  if (set.width == w && set.height == h) {
    // Refilled where they are: fresh arrays would cost a page fault on every page at their
    // first touch, many frames' time in all.
    RefillFrom(set.rayX, slot.rayX, n);
    RefillFrom(set.rayY, slot.rayY, n);
    RefillFrom(set.fppn80, slot.fppn80, n);
    RefillFrom(set.fppn100, slot.fppn100, n);
    RefillFrom(set.fppnShort80, slot.fppnShort80, n);
    RefillFrom(set.fppnShort100, slot.fppnShort100, n);
    RefillFrom(set.rayScale, slot.rayScale, n);
    return;
  }
  // The set holds no size until every array is made: one that fails half-way holds none.
  set = WorkingBuffers();
  set.rayX = CopyOf(slot.rayX, n);
  set.rayY = CopyOf(slot.rayY, n);
  set.fppn80 = CopyOf(slot.fppn80, n);
  set.fppn100 = CopyOf(slot.fppn100, n);
  set.fppnShort80 = CopyOf(slot.fppnShort80, n);
  set.fppnShort100 = CopyOf(slot.fppnShort100, n);
  set.rayScale = CopyOf(slot.rayScale, n);
  // Scratch output of the one-buffer depth kernels: nothing reads it. Touched once here, so
  // that its pages are not first written during a frame.
  set.ir.reset(new uint16_t[n]());
  set.width = w;
  set.height = h;
}

bool ReconstructionImpl::PrepareFrame(int w, int h) {
  const CalibrationSlot* slot = ServingSlot(*this, w, h);
  if (slot == nullptr) return false;
  const bool laidOut = preparedWidth_ == w && preparedHeight_ == h && WorkingPixels() > 0;
  if (laidOut && !calibrationChanged && width == w && height == h) return true;

  // The buffers a load staged for this size are taken over as they are; staged for another
  // size, they go. Otherwise the working buffers are refilled where they are when they have
  // the size, or laid out anew: every new array is allocated before the old ones go, so that
  // if an allocation fails the object keeps its buffers, sizes and flag.
  WorkingBuffers set = std::move(staged_);
  staged_ = WorkingBuffers();
  if (set.width != w || set.height != h) {
    set = WorkingBuffers();
    if (laidOut) {
      set.width = w;
      set.height = h;
      set.rayX = std::move(currentRayX);
      set.rayY = std::move(currentRayY);
      set.fppn80 = std::move(currentFppn80);
      set.fppn100 = std::move(currentFppn100);
      set.fppnShort80 = std::move(currentFppnShort80);
      set.fppnShort100 = std::move(currentFppnShort100);
      set.rayScale = std::move(currentRayScale);
      set.ir = std::move(irBuffer);
    }
    FillWorkingBuffers(set, *slot, w, h);
  }
  currentRayX = std::move(set.rayX);
  currentRayY = std::move(set.rayY);
  currentFppn80 = std::move(set.fppn80);
  currentFppn100 = std::move(set.fppn100);
  currentFppnShort80 = std::move(set.fppnShort80);
  currentFppnShort100 = std::move(set.fppnShort100);
  currentRayScale = std::move(set.rayScale);
  irBuffer = std::move(set.ir);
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

void ReconstructionImpl::StageWorkingBuffers(int w, int h) {
  const CalibrationSlot* slot = ServingSlot(*this, w, h);
  const bool laidOut = preparedWidth_ == w && preparedHeight_ == h && WorkingPixels() > 0;
  // Working buffers of the size already: the next frame refills them where they are.
  if (slot == nullptr || laidOut) {
    staged_ = WorkingBuffers();
    return;
  }
  FillWorkingBuffers(staged_, *slot, w, h);
}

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
