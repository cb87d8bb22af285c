// libFuzzer harness of the depth-to-colour registration and of the depth and point-cloud
// files, with a flip of the registered depth and an intrinsics query (their enumeration
// arguments sometimes outside the enumerations).
//
// Registration: objects hold a 640x480 calibration of several kinds (a full record, one
// without colour lens or distortion, rotations that put points behind or on the colour camera
// with a wide baseline, extreme colour intrinsics; and one with only the 320x240 calibration,
// which must refuse). The input chooses the object, the colour frame size (mostly small, even
// widths; sometimes odd, non-positive or past OpenCV's limit), the output size (0x0, small,
// with one dimension 0, or the camera sizes the code treats specially), the view, the depth
// map and the colour frame; then the point cloud and the colour undistortion that the
// registration steers run on its outputs. Refused calls must return -1 and write nothing.
//
// Files: an object whose current size the input sets (the fields are public) writes its raw
// depth dump and its PLY cloud into a directory this harness creates and removes; no path
// comes from the input.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_maps.h"
#include "fuzz_operations.h"
#include "support/calibration_record.h"

namespace {

using zqfuzz::Exact;

constexpr int kDepthW = 640, kDepthH = 480;
constexpr int64_t kDepthPixels = int64_t{kDepthW} * kDepthH;

// ---- the objects ------------------------------------------------------------------------

ParamentsCalib Transformed(ParamentsCalib record, std::initializer_list<float> rotation,
                           std::initializer_list<float> translation) {
  for (float v : rotation) record.add_otheroffset2(v);
  for (float v : translation) record.add_otheroffset3(v);
  return record;
}

constexpr int kObjects = 6;

zqapi::ReconstructionImpl& Object(int k) {
  static std::unique_ptr<zqapi::ReconstructionImpl> objects[kObjects];
  auto& o = objects[k];
  if (o) return *o;
  o.reset(new zqapi::ReconstructionImpl(zqapi::Device1, zqapi::StreamDualFrequency));
  ParamentsCalib record = zqtest::FullRecord();
  zqapi::ResolutionType resolution = zqapi::ResolutionDepthVga;
  switch (k) {
    case 0: break;
    case 1: record = zqtest::TypicalRecord(); break;  // no colour lens, no distortion
    case 2:
      // Depth x becomes colour z: points along the image's middle column land on the colour
      // camera's plane (P'z = 0), those left of it behind it; a baseline of 500 mm.
      record = Transformed(record, {0, 0, 1, 0, 1, 0, 1, 0, 0}, {500, 0, 0});
      break;
    case 3:
      // A wide negative baseline (shadows wider than the row), a tilt.
      record = Transformed(record, {0.9f, -0.3f, 0.1f, 0.3f, 0.9f, 0.0f, -0.1f, 0.0f, 1.0f},
                           {-3000, 40, -2});
      break;
    case 4:
      zqtest::SetColourIntrinsics(record, 3e9f, -2e9f, -1e9f, 4e9f, 0.5f, -0.5f);
      break;
    default: resolution = zqapi::ResolutionDepthQvga; break;  // no 640x480 calibration
  }
  FUZZ_CHECK(zqtest::Load(*o, record, resolution) == 0);
  return *o;
}

// ---- registration -------------------------------------------------------------------------

// A colour frame size: mostly small with an even width; sometimes odd, not positive, past
// OpenCV's side limit, or a camera size.
zqfuzz::Size DrawFrameSize(FuzzedDataProvider& in) {
  // The camera sizes cost some fifty small calls each under the sanitizers: rarely.
  switch (in.ConsumeIntegralInRange(0, 127)) {
    case 0: case 7: case 8: case 9:
      return {in.ConsumeIntegralInRange(-3, 0), in.ConsumeIntegralInRange(-3, 40)};
    case 1: case 10: case 11: case 12:
      return {2 * in.ConsumeIntegralInRange(1, 40), in.ConsumeIntegralInRange(-3, 0)};
    case 2: case 13: case 14: case 15:
      return {2 * in.ConsumeIntegralInRange(0, 40) + 1, in.ConsumeIntegralInRange(1, 40)};
    case 3: case 16: return {32768, 1};
    case 4: case 17: return {2, 32767};
    case 5: return {1920, 1080};
    case 6: return {640, 480};
    default:
      return {2 * in.ConsumeIntegralInRange(1, 48), in.ConsumeIntegralInRange(1, 72)};
  }
}

// The output size: mostly the frame's own (0x0) or small; sometimes one dimension 0 or
// negative, or a size the code treats specially (640x480, 1920x1080, a width or height equal
// to the depth's).
zqfuzz::Size DrawOutputSize(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 127)) {
    case 0: return {0, in.ConsumeIntegralInRange(-2, 40)};
    case 1: return {in.ConsumeIntegralInRange(-2, 40), 0};
    case 2: return {-in.ConsumeIntegralInRange(1, 4), in.ConsumeIntegralInRange(-4, 40)};
    case 3: return {640, 480};
    case 4: return {1920, 1080};
    case 5: case 6: case 7: return {640, in.ConsumeIntegralInRange(1, 40)};
    case 8: case 9: case 10: return {in.ConsumeIntegralInRange(1, 40), 480};
    case 11: case 12: return {32767, 1};
    case 13: case 14: case 15: case 16: return {0, in.ConsumeIntegralInRange(-2, 40)};
    case 17: case 18: case 19: case 20: return {in.ConsumeIntegralInRange(-2, 40), 0};
    default:
      if (in.ConsumeBool()) return {0, 0};
      return {in.ConsumeIntegralInRange(1, 96), in.ConsumeIntegralInRange(1, 72)};
  }
}

bool SideOk(int w, int h) {
  return w > 0 && h > 0 && w <= 32766 && h <= 32766 &&
         int64_t{w} * h <= std::numeric_limits<int32_t>::max() / 16;
}

void Registration(FuzzedDataProvider& in) {
  const int k = in.ConsumeIntegralInRange(0, kObjects - 1);
  zqapi::ReconstructionImpl& impl = Object(k);
  const zqfuzz::Size frame = DrawFrameSize(in);
  const zqfuzz::Size output = DrawOutputSize(in);
  const bool toColour = in.ConsumeBool();
  const int nulls = in.ConsumeIntegralInRange(0, 63);

  // Frame and outputs of exactly the documented sizes (0 where a size has no pixels).
  const bool frameSize = output.w == 0 && output.h == 0;
  const int W = frameSize ? frame.w : output.w, H = frameSize ? frame.h : output.h;
  const int64_t outPixels = toColour ? zqfuzz::PixelsOf(W, H) : kDepthPixels;
  // Sizes whose buffers would be large are served only when the call is refused anyway.
  if (zqfuzz::PixelsOf(frame.w, frame.h) > 4096 * 2048 || outPixels > 4096 * 2048) return;
  // The 640x480 buffers keep their size from call to call: made once (fresh large blocks
  // would cost more page faults than the registration itself).
  static Exact<uint16_t> depth(kDepthPixels);
  static Exact<uint8_t> viewColour(3 * kDepthPixels);
  static Exact<uint16_t> viewDepth(kDepthPixels);
  Exact<uint8_t> yuyv(2 * zqfuzz::PixelsOf(frame.w, frame.h));
  Exact<uint8_t> colourOut(toColour ? 3 * outPixels : 0);
  Exact<uint16_t> depthOut(toColour ? outPixels : 0);
  Exact<uint8_t>& outColour = toColour ? colourOut : viewColour;
  Exact<uint16_t>& outDepth = toColour ? depthOut : viewDepth;
  zqfuzz::FillMap(in, depth.get(), kDepthPixels, kDepthW);
  {
    const uint8_t fill = in.ConsumeIntegral<uint8_t>();
    const std::vector<uint8_t> pattern = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange(0, 64));
    for (size_t i = 0; i < yuyv.size; ++i)
      yuyv.get()[i] = pattern.empty() ? fill : static_cast<uint8_t>(pattern[i % pattern.size()] + i / pattern.size() * fill);
  }
  // Sentinels, to see that a refused call writes nothing.
  std::fill(outColour.get(), outColour.get() + outColour.size, 0xA5);
  std::fill(outDepth.get(), outDepth.get() + outDepth.size, 0xA5A5);
  static std::vector<uint16_t> depthBefore;
  depthBefore.assign(depth.get(), depth.get() + depth.size);
  const std::vector<uint8_t> yuyvBefore = yuyv.Copy();

  const bool refused = nulls < 4 || k == kObjects - 1 || !SideOk(frame.w, frame.h) ||
                       frame.w % 2 != 0 || (!frameSize && !SideOk(output.w, output.h));
  const int rc = impl.MapDepthToRGB(nulls == 0 ? nullptr : depth.get(),
                                    nulls == 1 ? nullptr : yuyv.get(), frame.w, frame.h,
                                    output.w, output.h, nulls == 2 ? nullptr : outColour.get(),
                                    nulls == 3 ? nullptr : outDepth.get(), toColour);
  FUZZ_CHECK(rc == (refused ? -1 : 0));
  // The inputs are only read.
  FUZZ_CHECK(depth.Equals(depthBefore) && yuyv.Equals(yuyvBefore));
  if (refused) {
    for (size_t i = 0; i < outColour.size; ++i) FUZZ_CHECK(outColour.get()[i] == 0xA5);
    for (size_t i = 0; i < outDepth.size; ++i) FUZZ_CHECK(outDepth.get()[i] == 0xA5A5);
    return;
  }

  // What the registration steers: the next point cloud (the colour view's rays at the output
  // size, the pinhole rays of the depth view), then an ordinary one, and the colour
  // undistortion at the colour tables' size.
  // The colour tables now have the output size; the colour view's cloud needs positive colour
  // focal lengths (objects 1 and 4 have none).
  const int cloudW = toColour ? W : kDepthW, cloudH = toColour ? H : kDepthH;
  static Exact<float> xyz640(3 * kDepthPixels);
  Exact<float> xyzColour(toColour ? 3 * zqfuzz::PixelsOf(cloudW, cloudH) : 0);
  Exact<float>& xyz = toColour ? xyzColour : xyz640;
  const bool clip = in.ConsumeBool();
  const bool colourRays = k != 1 && k != 4;
  FUZZ_CHECK(impl.GetCloudPoint(outDepth.get(), cloudW, cloudH, xyz.get(), clip) ==
             (!toColour || colourRays ? 0 : -1));
  // Then an ordinary cloud (sometimes: fuzz_depth covers it at length).
  if (in.ConsumeIntegralInRange(0, 3) == 0)
    FUZZ_CHECK(impl.GetCloudPoint(depth.get(), kDepthW, kDepthH, xyz640.get(), clip) == 0);
  if (zqfuzz::PixelsOf(W, H) <= 256 * 256) {
    Exact<uint16_t> colour16(3 * zqfuzz::PixelsOf(W, H));
    for (size_t i = 0; i < colour16.size; ++i) colour16.get()[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
    // In place (the source copied first) or into a buffer of its own.
    Exact<uint16_t> other(in.ConsumeBool() ? colour16.size : 0);
    uint16_t* dst = other.size > 0 ? other.get() : colour16.get();
    FUZZ_CHECK(impl.Undistort(colour16.get(), W, H, false, dst) == 0);
  }

  // A flip of the registered depth by any mode, and the intrinsics of any resolution (values
  // outside the enumerations included): an integer outside the four modes flips nothing.
  const int mode = zqfuzz::DrawEnumValue(in, 4, 4);
  static std::vector<uint16_t> registered;
  registered.assign(outDepth.get(), outDepth.get() + outDepth.size);
  impl.RotateDepth(outDepth.get(), static_cast<zqapi::FlipMode>(mode), cloudW, cloudH);
  if (mode < zqapi::NOM || mode > zqapi::HVM) FUZZ_CHECK(outDepth.Equals(registered));
  zqapi::Intrinsics intrinsics{};
  impl.GetIntric(static_cast<zqapi::ResolutionType>(zqfuzz::DrawEnumValue(in, 8, 8)),
                 intrinsics);
}

// ---- files ----------------------------------------------------------------------------------

// A directory of this process, emptied and removed at exit.
const std::string& FileDir() {
  // Never destroyed: the exit handler that removes the directory reads it.
  static const std::string& dir = *new std::string([] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zq_fuzz_files_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    FUZZ_CHECK(mkdtemp(name.data()) != nullptr);
    return std::string(name.data());
  }());
  return dir;
}

void RemoveFileDir() {
  const std::string& dir = FileDir();
  std::remove((dir + "/depth.raw").c_str());
  rmdir(dir.c_str());
}

int64_t FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

void Files(FuzzedDataProvider& in) {
  static zqapi::ReconstructionImpl impl(zqapi::Device1, zqapi::StreamDualFrequency);
  static const bool cleanUp = (std::atexit(RemoveFileDir), true);
  (void)cleanUp;
  const std::string& dir = FileDir();
  const zqfuzz::Size size = zqfuzz::DrawSize(in, 80, 64, false);
  impl.width = size.w;
  impl.height = size.h;
  static const int32_t kCounters[] = {0, 1, 2147483647, -1, -2147483647 - 1};
  impl.pointCloudCounter = in.PickValueInArray(kCounters);
  const int64_t n = zqfuzz::PixelsOf(size.w, size.h);

  if (in.ConsumeBool()) {
    Exact<uint16_t> depth(n);
    zqfuzz::FillMap(in, depth.get(), n, std::max(size.w, 1));
    const bool null = in.ConsumeIntegralInRange(0, 15) == 0;
    const std::string path = dir + "/depth.raw";
    std::remove(path.c_str());
    impl.SaveDepth(null ? nullptr : depth.get(), path);
    FUZZ_CHECK(FileSize(path) == (null ? -1 : 2 * n));
    std::remove(path.c_str());
    return;
  }
  Exact<float> xyz(3 * n);
  for (size_t i = 0; i < xyz.size; ++i) xyz.get()[i] = zqfuzz::DrawFloat(in);
  const bool null = in.ConsumeIntegralInRange(0, 15) == 0;
  // A prefix in a directory that does not exist: the number is used up, nothing is created.
  const bool missing = in.ConsumeIntegralInRange(0, 7) == 0;
  const std::string prefix = dir + (missing ? "/missing/cloud" : "/cloud");
  const int32_t counter = impl.pointCloudCounter;
  const std::string name = prefix + "_" + std::to_string(counter) + ".ply";
  impl.SavePointCloud(null ? nullptr : xyz.get(), prefix);
  FUZZ_CHECK(impl.pointCloudCounter ==
             (null ? counter : static_cast<int32_t>(static_cast<uint32_t>(counter) + 1u)));
  FUZZ_CHECK(FileSize(name) >= (null || missing ? -1 : 0));
  if (null || missing) FUZZ_CHECK(FileSize(name) == -1);
  FUZZ_CHECK(FileSize(dir + "/missing") == -1);
  std::remove(name.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool threadsSet = (zqfuzz::SetFuzzThreads(), true);
  (void)threadsSet;
  FuzzedDataProvider in(data, size);
  // Mostly registrations (two at most: each costs a 640x480 projection); the files are cheap.
  for (int op = 0; op < 2 && in.remaining_bytes() > 0; ++op) {
    if (in.ConsumeIntegralInRange(0, 3) == 0) {
      Files(in);
    } else {
      Registration(in);
    }
  }
  return 0;
}
