// The library computes with denormals flushed to zero whatever floating-point mode the calling
// thread has, and hands the thread its own mode back.
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <omp.h>

#include "common/fp_mode.h"
#include "support/calibration_record.h"
#include "support/frame_simulator.h"
#include "zqapi/reconstruction.h"

namespace {

using zqapi::FpControl;

// A thread's mode when nobody set one: round to nearest, denormals kept, exceptions masked.
#if defined(__x86_64__) || defined(__i386__)
constexpr FpControl kDenormalsKept = 0x1f80u;
#else
constexpr FpControl kDenormalsKept = 0;
#endif

FpControl ModeBits() { return zqapi::ReadFpControl() & ~zqapi::kFpStatusFlags; }

struct Outputs {
  std::vector<uint16_t> depth;
  std::vector<float> cloud;
  bool operator==(const Outputs& o) const {
    return depth == o.depth && cloud.size() == o.cloud.size() &&
           std::memcmp(cloud.data(), o.cloud.data(), cloud.size() * sizeof(float)) == 0;
  }
};

// Loads the record into a new object, then a frame's depth and point cloud.
Outputs LoadAndCompute(const ParamentsCalib& record, const zqtest::Frame& frame) {
  constexpr int w = 640, h = 480;
  zqapi::Reconstruction camera(zqapi::Device1, zqapi::StreamDualFrequency);
  Outputs out;
  if (zqtest::Load(camera, record, zqapi::ResolutionDepthVga) != 0) return out;
  out.depth.assign(size_t(w) * h, 0);
  out.cloud.assign(size_t(w) * h * 3, 0.0f);
  camera.GetDepth(frame.data(), w, h, out.depth.data());
  camera.GetCloudPoint(out.depth.data(), w, h, out.cloud.data(), false);
  return out;
}

#if defined(__aarch64__) || defined(__x86_64__) || defined(__i386__)
// Tiny tangential distortion terms make some ray coordinates near the principal point
// denormal while the tables are built: kept, they move the rays and the depth through the ray
// factor; flushed, they are 0. A thread that keeps denormals gets the loading thread's results
// on every load, on its own (one thread) and with a team, and its mode back unchanged.
TEST(FloatingPointEnvironment, CallerWithoutFlushToZeroGetsTheLoadingThreadsResults) {
  ParamentsCalib record = zqtest::FullRecord();
  zqtest::SetDistortion(record, 0.0f, 0.0f, 3e-38f, -5e-38f, 0.0f);
  zqtest::Scene scene(640, 480, 1300.0f);
  const zqtest::Frame frame = zqtest::DualFrequencyFrame(scene, 1875.0f, 1500.0f);
  const Outputs reference = LoadAndCompute(record, frame);
  ASSERT_FALSE(reference.cloud.empty());

  std::thread caller([&] {
    zqapi::WriteFpControl(kDenormalsKept);
    // The second team is larger than any call before, so that the pool starts workers from
    // this thread too, which then begin in its mode.
    for (const int team : {1, 3 * omp_get_num_procs() + 2}) {
      omp_set_num_threads(team);
      for (int load = 0; load < 3; ++load) {
        EXPECT_TRUE(LoadAndCompute(record, frame) == reference)
            << "team " << team << ", load " << load;
        EXPECT_EQ(ModeBits(), kDenormalsKept) << "team " << team << ", load " << load;
      }
    }
  });
  caller.join();
}
#endif

}  // namespace
