// libFuzzer harness of the frame paths: objects of every device and stream type (and of one
// integer outside each enumeration) hold a valid calibration at both depth sizes; the input chooses the object, the frame size, the flip
// mode, the trail filter and filter settings, and the frame's samples (tiled over the whole
// frame, or patched into a simulated wall frame), then every frame operation runs.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_operations.h"
#include "support/calibration_record.h"
#include "support/frame_operations.h"
#include "support/frame_simulator.h"

namespace {

// Device types 0 to 8 and one outside the enumeration (-1); stream types dual, single and one
// outside the enumeration (8).
constexpr int kDevices = 10;
constexpr int kStreams = 3;
constexpr int kDeviceOf[kDevices] = {0, 1, 2, 3, 4, 5, 6, 7, 8, -1};
constexpr int kStreamOf[kStreams] = {zqapi::StreamDualFrequency, zqapi::StreamSingleFrequency, 8};

// One object per device and stream type, the full record loaded at both depth sizes.
zqapi::ReconstructionImpl& Object(int device, int stream) {
  static std::unique_ptr<zqapi::ReconstructionImpl> objects[kDevices][kStreams];
  auto& o = objects[device][stream];
  if (!o) {
    o.reset(new zqapi::ReconstructionImpl(static_cast<zqapi::DeviceType>(kDeviceOf[device]),
                                          static_cast<zqapi::StreamType>(kStreamOf[stream])));
    const ParamentsCalib record = zqtest::FullRecord();
    zqtest::Load(*o, record, zqapi::ResolutionDepthQvga);
    zqtest::Load(*o, record, zqapi::ResolutionDepthVga);
  }
  return *o;
}

// A simulated wall frame of w x h (the frame before any patch).
const zqtest::Frame& Wall(int w, int h) {
  static zqtest::Frame frames[2];
  zqtest::Frame& f = frames[w == 640 ? 0 : 1];
  if (f.empty()) f = zqtest::DualFrequencyFrame(zqtest::Scene(w, h, 1200.0f), 1875.0f, 1500.0f);
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool threadsSet = (zqfuzz::SetFuzzThreads(), true);
  (void)threadsSet;
  FuzzedDataProvider in(data, size);
  const int device = in.ConsumeIntegralInRange(0, kDevices - 1);
  // Dual or single frequency, one time in nine the stream type outside them.
  const int streamDraw = in.ConsumeIntegralInRange(0, 8);
  const int stream = streamDraw == 8 ? 2 : streamDraw & 1;
  zqapi::ReconstructionImpl& impl = Object(device, stream);

  // Mostly the small served size; sometimes the large one or a size no table serves.
  int w = 320, h = 240;
  switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0: w = 640; h = 480; break;
    case 1:
      w = in.ConsumeIntegralInRange(-4, 700);
      h = in.ConsumeIntegralInRange(-4, 500);
      break;
    default: break;
  }

  // Settings, as a caller may set them between frames (values unchecked by the caller, the
  // flip mode and filter type sometimes outside their enumerations).
  impl.SetFlipMode(static_cast<zqapi::FlipMode>(zqfuzz::DrawEnumValue(in, 4, 4)));
  impl.OpenTrailFilter(in.ConsumeBool());
  impl.SetTrailFilterValue(in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>(),
                           in.ConsumeIntegral<int>());
  impl.OpenFilter(in.ConsumeBool());
  float values[4] = {in.ConsumeFloatingPoint<float>(), in.ConsumeFloatingPoint<float>(),
                     in.ConsumeFloatingPoint<float>(), in.ConsumeFloatingPoint<float>()};
  const int bit = in.ConsumeIntegralInRange(0, 14);
  const int type = bit <= 10 ? 1 << bit : zqfuzz::OutsideEnumeration(bit - 11, 0x800);
  impl.SetFilterValue(static_cast<zqapi::FilterType>(type), values,
                      in.ConsumeIntegralInRange(-1, 4));
  float readBack[4];
  int count = 0;
  impl.GetFilterValue(static_cast<zqapi::FilterType>(type), readBack, count);

  static zqtest::FrameBuffers f;
  if (f.w != w || f.h != h) f.Resize(w, h);
  const bool patch = (w == 320 || w == 640) && h == w * 3 / 4 && in.ConsumeBool();
  const std::vector<uint8_t> bytes = in.ConsumeRemainingBytes<uint8_t>();
  if (patch) {
    // The wall frame with the input's samples written from a chosen sample on.
    const zqtest::Frame& wall = Wall(w, h);
    std::copy(wall.begin(), wall.end(), f.raw.begin());
    if (bytes.size() >= 4) {
      uint32_t at = 0;
      std::memcpy(&at, bytes.data(), 4);
      at %= static_cast<uint32_t>(f.raw.size());
      const size_t n = std::min((bytes.size() - 4) / 2, f.raw.size() - at);
      std::memcpy(f.raw.data() + at, bytes.data() + 4, 2 * n);
    }
  } else if (!f.raw.empty()) {
    // The input's samples repeated over the whole frame.
    if (bytes.size() < 2) {
      std::fill(f.raw.begin(), f.raw.end(), bytes.empty() ? 0 : bytes[0]);
    } else {
      const size_t period = bytes.size() / 2;
      for (size_t i = 0; i < f.raw.size(); i += period)
        std::memcpy(f.raw.data() + i, bytes.data(), 2 * std::min(period, f.raw.size() - i));
    }
  }
  f.SplitRaw();
  zqtest::RunFrameOperations(impl, f);
  return 0;
}
