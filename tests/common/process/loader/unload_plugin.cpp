// A plug-in of a host program that uses the library, as a camera plug-in would: its one call
// makes an object (which starts the library's workers), runs a filter on every thread, and
// destroys the object. Built as a module that zq_unloader opens and closes with dlopen.
#include <cstdint>
#include <vector>

#include "zqapi/filter_module.h"
#include "zqapi/reconstruction.h"

// The sum of a filtered 64x48 ramp: the same in every round of a process.
extern "C" __attribute__((visibility("default"))) uint64_t zq_plugin_run() {
  constexpr int kWidth = 64, kHeight = 48;
  std::vector<unsigned short> depth(kWidth * kHeight);
  for (int i = 0; i < kWidth * kHeight; ++i) depth[i] = static_cast<unsigned short>(500 + i % 997);
  auto* camera = new zqapi::Reconstruction(zqapi::Device0, zqapi::StreamDualFrequency);
  zqapi::FilterModule filters;
  filters.Bilateral_Filter(depth.data(), 2, 3.0, 30.0, kWidth, kHeight);
  delete camera;
  uint64_t sum = 0;
  for (unsigned short d : depth) sum += d;
  return sum;
}
