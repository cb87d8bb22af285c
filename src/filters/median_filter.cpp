// 3x3 median of the interior of a depth map in one in-place raster pass.
//
// The window slides along each row reading the map as it is being written: its upper row
// holds the values already written for the row above, its middle and lower rows the input.
// So each row's medians are those of (filtered row above, input row, input row below), which
// lets a whole row be computed at once before it is written.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/fp_mode.h"
#include "common/image.h"
#include "zqapi/filter_module.h"

namespace zqapi {

namespace {

inline uint16_t Min3(uint16_t a, uint16_t b, uint16_t c) { return std::min(std::min(a, b), c); }
inline uint16_t Max3(uint16_t a, uint16_t b, uint16_t c) { return std::max(std::max(a, b), c); }
inline uint16_t Med3(uint16_t a, uint16_t b, uint16_t c) {
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

}  // namespace

void FilterModule::medianFilter(unsigned short* depth, int w, int h) {
  const ScopedLibraryFpMode fpMode;
  if (!ValidMap(w, h, depth) || w < 3 || h < 3) return;
  // Per column of the window its three values sorted; the median of nine is then the median
  // of (largest low, median of middles, smallest high) over three neighbouring columns.
  std::vector<uint16_t> lo(w), mid(w), hi(w), row(w);
  for (int y = 1; y < h - 1; ++y) {
    const uint16_t* above = depth + int64_t{y - 1} * w;  // already filtered
    uint16_t* centre = depth + int64_t{y} * w;
    const uint16_t* below = depth + int64_t{y + 1} * w;
    for (int x = 0; x < w; ++x) {
      const uint16_t a = above[x], b = centre[x], c = below[x];
      lo[x] = Min3(a, b, c);
      mid[x] = Med3(a, b, c);
      hi[x] = Max3(a, b, c);
    }
    for (int x = 1; x < w - 1; ++x) {
      row[x] = Med3(Max3(lo[x - 1], lo[x], lo[x + 1]), Med3(mid[x - 1], mid[x], mid[x + 1]),
                    Min3(hi[x - 1], hi[x], hi[x + 1]));
    }
    std::copy(row.begin() + 1, row.end() - 1, centre + 1);
  }
}

}  // namespace zqapi
