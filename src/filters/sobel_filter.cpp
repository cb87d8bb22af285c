// The gradient filter: a pixel goes where the signed sum of the two 3x3 gradient responses
// (kernels [1 2 1; 0 0 0; -1 -2 -1] and [1 0 -1; 2 0 -2; 1 0 -1], neighbours outside the image
// adding nothing) exceeds sobelThreshold in magnitude.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/fp_mode.h"
#include "common/image.h"
#include "filters/row_window.h"
#include "zqapi/filter_module.h"

namespace zqapi {

// The two responses add up to the one kernel [2 2 0; 2 0 -2; 0 -2 -2]. Its response is an
// integer of magnitude at most 6 * 65535, computed exactly in 32 bits, which gives the same
// decision as summing it in floats (every partial sum is exact there too).
void FilterModule::SobelFilter(unsigned short* depth, int w, int h) {
  const ScopedLibraryFpMode fpMode;
  if (!ValidMap(w, h, depth)) return;
  const int32_t threshold = sobelThreshold;
  std::vector<uint8_t> remove(static_cast<size_t>(w));
  RowWindow window(depth, w, h);
  for (int y = 0; y < h; ++y, window.Next()) {
    const uint16_t* above = window.Above();
    const uint16_t* centre = window.Centre();
    const uint16_t* below = window.Below();
    for (int x = 0; x < w; ++x) {
      const int32_t g = 2 * (int32_t{above[x - 1]} + above[x] + centre[x - 1]) -
                        2 * (int32_t{centre[x + 1]} + below[x] + below[x + 1]);
      remove[x] = std::abs(g) > threshold;
    }
    uint16_t* out = depth + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) out[x] = remove[x] ? 0 : out[x];
  }
}

}  // namespace zqapi
