// Hole filling: an invalid (0) pixel takes the most frequent valid value of its 5x5
// neighbourhood when enough of its neighbours are valid.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/fp_mode.h"
#include "common/image.h"
#include "zqapi/filter_module.h"

namespace zqapi {

namespace {

// The valid neighbours of a hole in the order they are met (at most 24), padded with 0,
// which no valid value equals.
struct Neighbours {
  static constexpr int kSlots = 32;
  uint16_t value[kSlots] = {};
  int size = 0;

  // The most frequent value; ties go to the value met first (a later value wins only with a
  // strictly higher count), none gives 0. Counting every slot against each value keeps the
  // inner loop free of branches.
  uint16_t Mode() const {
    uint16_t best = 0;
    int bestCount = 0;
    for (int i = 0; i < size; ++i) {
      int count = 0;
      for (int j = 0; j < kSlots; ++j) count += value[j] == value[i];
      if (count > bestCount) {
        best = value[i];
        bestCount = count;
      }
    }
    return best;
  }
};

uint16_t FillHole(const uint16_t* src, int w, int h, int y, int x, int minInner, int minOuter) {
  Neighbours found;
  int inner = 0, outer = 0;
  for (int dy = -2; dy <= 2; ++dy) {
    const int64_t yy = int64_t{y} + dy;  // y + 2 may pass INT_MAX
    if (yy < 0 || yy >= h) continue;
    for (int dx = -2; dx <= 2; ++dx) {
      const int64_t xx = int64_t{x} + dx;
      if ((dy == 0 && dx == 0) || xx < 0 || xx >= w) continue;
      const uint16_t v = src[yy * w + xx];
      if (v == 0) continue;
      if (dy >= -1 && dy <= 1 && dx >= -1 && dx <= 1) {
        ++inner;
      } else {
        ++outer;
      }
      found.value[found.size++] = v;
    }
  }
  if (inner < minInner && outer < minOuter) return 0;
  return found.Mode();
}

}  // namespace

void FilterModule::PixelFilter(unsigned short* depth, int w, int h, int minInner, int minOuter) {
  const ScopedLibraryFpMode fpMode;
  if (!ValidMap(w, h, depth)) return;
  // Counts come from the input alone, so filled pixels never feed their neighbours. Only
  // holes cost anything (well under a millisecond at 640x480), too little to pay for waking
  // a thread team, so the pass stays on the calling thread.
  const std::vector<uint16_t> src(depth, depth + int64_t{w} * h);
  for (int y = 0; y < h; ++y) {
    const uint16_t* in = src.data() + int64_t{y} * w;
    uint16_t* out = depth + int64_t{y} * w;
    for (int x = 0; x < w; ++x) {
      if (in[x] == 0) out[x] = FillHole(src.data(), w, h, y, x, minInner, minOuter);
    }
  }
}

}  // namespace zqapi
