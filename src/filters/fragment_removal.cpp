// Speckle removal: regions of valid pixels, 4-connected through neighbours that differ by at
// most speckleMaxDiff, are labelled in raster order; every region of at most speckleMaxSize
// pixels is invalidated.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "common/fp_mode.h"
#include "common/image.h"
#include "zqapi/filter_module.h"

namespace zqapi {

namespace {

// A pixel on the growth stack: its index in the map and in the label image, which has a
// one-pixel frame so that no neighbour needs a bounds test.
struct StackEntry {
  int32_t pixel;
  int32_t label;
};

}  // namespace

// Regions grow through an explicit stack that holds every pixel at most once (a pixel is
// labelled when it is pushed), so a region as large as the image needs no call-stack depth.
// Pixels and labels are addressed by int32 linear indices, without any limit of their own on
// the coordinates: the map with its frame, (w + 2) x (h + 2), must stay within the int32 range,
// which also bounds every label and region size.
void FilterModule::SpeckleFilter(unsigned short* depth, int w, int h) {
  const ScopedLibraryFpMode fpMode;
  if (depth == nullptr || w <= 0 || h <= 0) return;
  if (!Int32ElementsFit(int64_t{w} + 2, int64_t{h} + 2)) return;
  const int maxDiff = speckleMaxDiff;
  const int32_t maxSize = speckleMaxSize;
  const int32_t stride = w + 2;
  const size_t framed = static_cast<size_t>(stride) * (h + 2);

  // Labels: 0 not yet in a region, -1 on the frame (never accepted), L > 0 region L.
  std::vector<int32_t> labels(framed, 0);
  for (int32_t x = 0; x < stride; ++x) {
    labels[x] = -1;
    labels[framed - 1 - x] = -1;
  }
  for (int y = 1; y <= h; ++y) {
    labels[static_cast<size_t>(y) * stride] = -1;
    labels[static_cast<size_t>(y) * stride + w + 1] = -1;
  }
  const size_t pixels = static_cast<size_t>(w) * h;
  std::unique_ptr<StackEntry[]> stack(new StackEntry[pixels]);
  // removed[L]: region L is invalidated. Written for each label when its region is complete,
  // before any pixel of it is looked up.
  std::unique_ptr<uint8_t[]> removed(new uint8_t[pixels + 1]);

  const int32_t pixelStep[4] = {w, -w, 1, -1};  // below, above, right, left
  const int32_t labelStep[4] = {stride, -stride, 1, -1};
  int32_t label = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int32_t seed = y * w + x;
      if (depth[seed] == 0) continue;
      const int32_t seedLabel = (y + 1) * stride + x + 1;
      if (labels[seedLabel] != 0) {
        if (removed[labels[seedLabel]]) depth[seed] = 0;
        continue;
      }
      ++label;
      labels[seedLabel] = label;
      StackEntry* top = stack.get();
      StackEntry current{seed, seedLabel};
      int32_t size = 0;
      for (;;) {
        ++size;
        const int value = depth[current.pixel];
        for (int k = 0; k < 4; ++k) {
          const int32_t nl = current.label + labelStep[k];
          if (labels[nl] != 0) continue;
          const int32_t np = current.pixel + pixelStep[k];
          const int n = depth[np];
          if (n != 0 && std::abs(value - n) <= maxDiff) {
            labels[nl] = label;
            *top++ = StackEntry{np, nl};
          }
        }
        if (top == stack.get()) break;
        current = *--top;
      }
      removed[label] = size <= maxSize;
      if (size <= maxSize) depth[seed] = 0;
    }
  }
}

}  // namespace zqapi
