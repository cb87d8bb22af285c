// Hole filling: an invalid (0) pixel takes the most frequent valid value of its 5x5
// neighbourhood when enough of its neighbours are valid.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/image.h"
#include "common/parallel.h"
#include "zqapi/filter_module.h"

namespace zqapi {

namespace {

// At most the 24 neighbours of a 5x5 window, each distinct value with its count, in the
// order the values are first met.
struct ValueCounts {
  uint16_t value[24];
  uint16_t count[24];
  int size = 0;

  void Add(uint16_t v) {
    for (int i = 0; i < size; ++i) {
      if (value[i] == v) {
        ++count[i];
        return;
      }
    }
    value[size] = v;
    count[size] = 1;
    ++size;
  }

  // The value with the highest count; ties go to the value met first, an empty list gives 0.
  uint16_t Mode() const {
    uint16_t best = 0, bestCount = 0;
    for (int i = 0; i < size; ++i) {
      if (count[i] > bestCount) {
        best = value[i];
        bestCount = count[i];
      }
    }
    return best;
  }
};

uint16_t FillHole(const uint16_t* src, int w, int h, int y, int x, int minInner, int minOuter) {
  ValueCounts counts;
  int inner = 0, outer = 0;
  for (int dy = -2; dy <= 2; ++dy) {
    const int yy = y + dy;
    if (yy < 0 || yy >= h) continue;
    for (int dx = -2; dx <= 2; ++dx) {
      const int xx = x + dx;
      if ((dy == 0 && dx == 0) || xx < 0 || xx >= w) continue;
      const uint16_t v = src[int64_t{yy} * w + xx];
      if (v == 0) continue;
      if (dy >= -1 && dy <= 1 && dx >= -1 && dx <= 1) {
        ++inner;
      } else {
        ++outer;
      }
      counts.Add(v);
    }
  }
  if (inner < minInner && outer < minOuter) return 0;
  return counts.Mode();
}

}  // namespace

void FilterModule::PixelFilter(unsigned short* depth, int w, int h, int minInner, int minOuter) {
  if (!ValidImage(w, h, {depth})) return;
  // Counts come from the input alone, so filled pixels never feed their neighbours and rows
  // are independent.
  const std::vector<uint16_t> src(depth, depth + ImageSize{w, h}.Pixels());
  ParallelRows(0, h, 0, [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      const uint16_t* in = src.data() + int64_t{y} * w;
      uint16_t* out = depth + int64_t{y} * w;
      for (int x = 0; x < w; ++x) {
        if (in[x] == 0) out[x] = FillHole(src.data(), w, h, y, x, minInner, minOuter);
      }
    }
  });
}

}  // namespace zqapi
