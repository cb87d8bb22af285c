// The library computes with denormals flushed to zero whatever floating-point mode the calling
// thread has, and hands the thread its own mode back.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <omp.h>
#include <opencv2/core.hpp>

#include "common/fp_mode.h"
#include "support/calibration_record.h"
#include "support/frame_simulator.h"
#include "zqapi/filter_module.h"
#include "zqapi/reconstruction.h"
#include "zqapi/reconstruction_impl.h"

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

// The bytes of a result, for bit-for-bit comparison of floats (NaN and signed zero included).
template <typename T>
std::vector<unsigned char> Bytes(const T* data, size_t count) {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  return std::vector<unsigned char>(p, p + count * sizeof(T));
}

// Routines callers reach without the facade, on denormal inputs: a Kalman state, frame values,
// a sample position and tangential distortion terms near 1e-38 (kept, they survive into the
// results; flushed, they are 0). A thread that keeps denormals gets what a thread in the
// library's mode gets, and has its mode back unchanged.
TEST(FloatingPointEnvironment, DirectCallsWithoutFlushToZeroGetTheLibrarysResults) {
  using Result = std::vector<unsigned char>;
  ParamentsCalib record = zqtest::FullRecord();
  zqtest::SetDistortion(record, 0.0f, 0.0f, 3e-38f, -5e-38f, 0.0f);
  const zqtest::Frame frame =
      zqtest::DualFrequencyFrame(zqtest::Scene(640, 480, 1300.0f), 1875.0f, 1500.0f);
  const struct {
    const char* name;
    std::function<Result()> run;
  } cases[] = {
      {"kalman1_filter",
       [] {
         zqapi::FilterModule filters;
         zqapi::kalman1_state state{};
         filters.kalman1_init(&state, 3e-38f, 1e-38f);
         filters.kalman1_filter(&state, 1e-39f);
         return Bytes(&state, 1);
       }},
      {"weightedTemporalSmoothing",
       [] {
         std::vector<cv::Mat> frames;
         for (const float v : {3e-39f, 1e-38f, 2e-39f}) frames.emplace_back(4, 19, CV_32F, v);
         cv::Mat out;
         zqapi::weightedTemporalSmoothing(frames, out);
         return Bytes(out.ptr<float>(), out.total());
       }},
      {"bilinearInterpolation",
       [] {
         const uint16_t image[4] = {0, 1000, 0, 1000};
         const float sample = zqapi::FilterModule().bilinearInterpolation(image, 1e-39f, 0.0f, 2);
         return Bytes(&sample, 1);
       }},
      {"ReconstructionImpl load, depth and cloud",
       [&] {
         constexpr int w = 640, h = 480;
         zqapi::ReconstructionImpl impl(zqapi::Device1, zqapi::StreamDualFrequency);
         if (zqtest::Load(impl, record, zqapi::ResolutionDepthVga) != 0) return Result{};
         std::vector<uint16_t> depth(size_t(w) * h);
         std::vector<float> cloud(size_t(w) * h * 3);
         impl.GetDepth(frame.data(), w, h, depth.data());
         impl.GetCloudPoint(depth.data(), w, h, cloud.data(), false);
         Result out = Bytes(depth.data(), depth.size());
         const Result xyz = Bytes(cloud.data(), cloud.size());
         out.insert(out.end(), xyz.begin(), xyz.end());
         return out;
       }},
  };
  for (const auto& c : cases) {
    Result reference;
    {
      const zqapi::ScopedLibraryFpMode libraryMode;
      reference = c.run();
    }
    ASSERT_FALSE(reference.empty()) << c.name;
    std::thread caller([&] {
      zqapi::WriteFpControl(kDenormalsKept);
      EXPECT_TRUE(c.run() == reference) << c.name;
      EXPECT_EQ(ModeBits(), kDenormalsKept) << c.name;
    });
    caller.join();
  }
}
#endif

}  // namespace
