// Construction, destruction, releasing the slots and the working buffers, and the version
// string.
#include <mutex>
#include <new>

#include "common/fork_handlers.h"
#include "common/parallel.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {

std::mutex param_mutex;

// A fork copies only the forking thread. Had another thread held param_mutex at that moment,
// the child's copy would stay locked for good, with no thread left to release it: the child
// gives it a fresh, unlocked state. The child's handler does not wait for the lock instead, nor
// does anything before the fork: glibc runs the handlers under its own lock, and other
// libraries' handlers take theirs (LLVM's libomp its thread registry's, which a thread's first
// OpenMP call inside a load takes too), so a wait for param_mutex could last forever, and would
// last as long as the loads. What a thread of the parent was changing at the fork (an object
// inside a load) is no use to the child.
void MakeParamsUsableInChild() { new (&param_mutex) std::mutex; }

namespace {

constexpr int kVersion[4] = {2, 8, 8, 0};
constexpr const char* kBuildStamp = "202504181050";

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
    : deviceType(device), streamType(stream), filterModule(new FilterModule()) {
  // The worker threads of the frame calls start with the object, where a caller expects to
  // wait, rather than in a camera's first frame.
  parallel::StartWorkers(parallel::DefaultTeam() - 1);
}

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

int ReconstructionImpl::Release(ResolutionType resolution) {
  switch (resolution) {
    case ResolutionDepthVga:
    case ResolutionDepthQvga: {
      CalibrationSlot& slot = resolution == ResolutionDepthVga ? slotA : slotB;
      if (!slot.valid) return 0;
      FreeSlotTables(slot);
      staged_ = WorkingBuffers();  // they may be copies of the slot's tables
      slot.param80 = CalibrationParamTemp();
      slot.param100 = CalibrationParamTemp();
      slot.valid = false;
      width = 0;
      height = 0;
      return 0;
    }
    case ResolutionWorking: {
      WorkingBuffers released;
      SwapWorkingBuffers(released);  // freed with `released`
      staged_ = WorkingBuffers();
      preparedWidth_ = 0;
      preparedHeight_ = 0;
      width = 0;
      height = 0;
      return 0;
    }
    default:
      width = 0;
      height = 0;
      return 0;
  }
}

}  // namespace zqapi
