// libFuzzer harness of a calibration load: the first three bytes choose the device type, the
// stream type and the resolution (from 0xF8 on, integers outside the enumerations), the rest
// is the record. A record that loads is followed
// by every frame operation on a simulated frame of the loaded size, the intrinsics of every
// resolution and the text dump.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_operations.h"
#include "support/calibration_record.h"
#include "support/frame_operations.h"
#include "support/frame_simulator.h"

namespace {

// A dual-frequency frame of a wall at 1.5 m, built once per size (the operations write only
// the output buffers).
zqtest::FrameBuffers& WallFrame(int w, int h) {
  static zqtest::FrameBuffers frames[2];
  zqtest::FrameBuffers& f = frames[w == 640 ? 0 : 1];
  if (f.w != w) {
    f.Resize(w, h);
    const zqtest::Frame raw =
        zqtest::DualFrequencyFrame(zqtest::Scene(w, h, 1500.0f), 1875.0f, 1500.0f);
    std::copy(raw.begin(), raw.end(), f.raw.begin());
    f.SplitRaw();
  }
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool threadsSet = (zqfuzz::SetFuzzThreads(), true);
  (void)threadsSet;
  if (size < 3) return 0;
  // The three head bytes from 0xF8 on give integers outside the enumerations.
  const int device = data[0] < 0xF8 ? data[0] % 9 : zqfuzz::OutsideEnumeration(data[0], 16);
  const int stream = data[1] < 0xF8 ? ((data[1] & 1) ? zqapi::StreamSingleFrequency
                                                      : zqapi::StreamDualFrequency)
                                    : zqfuzz::OutsideEnumeration(data[1], 8);
  const int resolution = data[2] < 0xF8 ? data[2] % 8 : zqfuzz::OutsideEnumeration(data[2], 8);
  std::string record(reinterpret_cast<const char*>(data + 3), size - 3);

  zqapi::ReconstructionImpl impl(static_cast<zqapi::DeviceType>(device),
                                 static_cast<zqapi::StreamType>(stream));
  if (impl.InitParam(record.empty() ? nullptr : &record[0], static_cast<int>(record.size()),
                     static_cast<zqapi::ResolutionType>(resolution)) != 0)
    return 0;
  zqtest::RunCalibrationQueries(impl);
  for (const int w : {640, 320}) {
    const int h = w * 3 / 4;
    if (!impl.IsServableSize(w, h)) continue;
    zqtest::RunFrameOperations(impl, WallFrame(w, h));
  }
  return 0;
}
