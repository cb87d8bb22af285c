// The per-frame working state: the eight working buffers and the two current per-frequency
// records, made to fit one frame size in one place. Every path that reads them (the vector
// and scalar depth paths, the lookup-table members, CalcDistance) asks PrepareFrame first,
// so no path can read buffers laid out for another size.
#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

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

// The eight working buffers in the one list that every step over them takes: each as the
// object's member, as the member of a WorkingBuffers set (Set: the private type, named by the
// caller) and as the slot table it holds a copy of. The IR buffer copies no table (a null
// member pointer): it is scratch output of the one-buffer depth kernels that nothing reads.
template <typename Set, typename F>
void ForEachWorkingBuffer(F&& f) {
  using NoTable = std::unique_ptr<uint16_t[]> CalibrationSlot::*;
  f(&ReconstructionImpl::currentRayX, &Set::rayX, &CalibrationSlot::rayX);
  f(&ReconstructionImpl::currentRayY, &Set::rayY, &CalibrationSlot::rayY);
  f(&ReconstructionImpl::currentFppn80, &Set::fppn80, &CalibrationSlot::fppn80);
  f(&ReconstructionImpl::currentFppn100, &Set::fppn100, &CalibrationSlot::fppn100);
  f(&ReconstructionImpl::currentFppnShort80, &Set::fppnShort80, &CalibrationSlot::fppnShort80);
  f(&ReconstructionImpl::currentFppnShort100, &Set::fppnShort100, &CalibrationSlot::fppnShort100);
  f(&ReconstructionImpl::currentRayScale, &Set::rayScale, &CalibrationSlot::rayScale);
  f(&ReconstructionImpl::irBuffer, &Set::ir, NoTable{nullptr});
}

// Copies a table over an array of n elements (zeros for a table that is missing).
template <typename T>
void RefillFrom(T* to, const T* from, size_t n) {
  if (from != nullptr) {
    std::memcpy(to, from, n * sizeof(T));
  } else {
    std::fill_n(to, n, T(0));
  }
}

}  // namespace

bool ReconstructionImpl::IsServableSize(int w, int h) const {
  return ServingSlot(*this, w, h) != nullptr;
}

void ReconstructionImpl::FillWorkingBuffers(WorkingBuffers& set, const CalibrationSlot& slot,
                                            int w, int h) {
  const size_t n = static_cast<size_t>(ImageSize{w, h}.Pixels());
  const bool inPlace = set.width == w && set.height == h;
  // Refilled where they are: fresh arrays would cost a page fault on every page at their
  // first touch, many frames' time in all. Else the set holds no size until every array is
  // made: one that fails half-way holds none.
  if (!inPlace) set = WorkingBuffers();
  ForEachWorkingBuffer<WorkingBuffers>([&](auto, auto inSet, auto table) {
    auto& to = set.*inSet;
    using T = typename std::decay_t<decltype(to)>::element_type;
    if (table == nullptr) {
      // The IR scratch: touched once, as zeros, so that its pages are not first written
      // during a frame.
      if (!inPlace) to.reset(new T[n]());
      return;
    }
    if (!inPlace) to.reset(new T[n]);
    RefillFrom(to.get(), (slot.*table).get(), n);
  });
  set.width = w;
  set.height = h;
}

bool ReconstructionImpl::PrepareFrame(int w, int h) {
  const CalibrationSlot* slot = ServingSlot(*this, w, h);
  if (slot == nullptr) return false;
  const bool laidOut = LaidOutFor(w, h);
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
      SwapWorkingBuffers(set);
    }
    FillWorkingBuffers(set, *slot, w, h);
  }
  SwapWorkingBuffers(set);  // the old buffers, if any, go with the set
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
  // Working buffers of the size already: the next frame refills them where they are.
  if (slot == nullptr || LaidOutFor(w, h)) {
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
  bool all = true;
  ForEachWorkingBuffer<WorkingBuffers>(
      [&](auto current, auto, auto) { all = all && (this->*current) != nullptr; });
  return all ? ImageSize{preparedWidth_, preparedHeight_}.Pixels() : 0;
}

bool ReconstructionImpl::LaidOutFor(int w, int h) const {
  return preparedWidth_ == w && preparedHeight_ == h && WorkingPixels() > 0;
}

void ReconstructionImpl::SwapWorkingBuffers(WorkingBuffers& set) {
  ForEachWorkingBuffer<WorkingBuffers>(
      [&](auto current, auto inSet, auto) { std::swap(this->*current, set.*inSet); });
}

}  // namespace zqapi
