// Spike and dip removal: a valid pixel that is a strict extremum between its two valid
// neighbours along a row takes their mean; then the same down every column.
#include <cstdint>
#include <vector>

#include "common/image.h"
#include "zqapi/filter_module.h"

namespace zqapi {

namespace {

// One step along a line at pixel c with the next pixel n; prev is the difference of the two
// pixels before c as they were read (0 once either of them is invalid). Differences are taken
// as signed 16-bit values, so a step of more than 32767 wraps: with neighbours a and n the new
// value is floor((a + n) / 2) whenever every value is below 32768.
inline void OkadaStep(uint16_t& pixel, uint16_t next, int16_t& prev) {
  const uint16_t c = pixel;
  if (next == 0 || c == 0) {
    prev = 0;
    return;
  }
  const int16_t d = static_cast<int16_t>(static_cast<uint16_t>(c - next));
  const int16_t q = static_cast<int16_t>(static_cast<uint16_t>(-static_cast<int32_t>(prev)));
  if (int32_t{q} * d > 0) pixel = static_cast<uint16_t>((2 * int32_t{c} - q - d) / 2);
  prev = d;
}

}  // namespace

void FilterModule::OkadaFilter(unsigned short* depth, int w, int h) {
  if (!ValidImage(w, h, {depth})) return;
  if (w >= 2) {
    for (int y = 0; y < h; ++y) {
      uint16_t* row = depth + static_cast<size_t>(y) * w;
      int16_t prev = 0;
      for (int x = 0; x + 1 < w; ++x) OkadaStep(row[x], row[x + 1], prev);
    }
  }
  if (h >= 2) {
    // Every column on its own; walking the rows with one running difference per column visits
    // each column's pixels in the same order as a walk down that column.
    std::vector<int16_t> prev(static_cast<size_t>(w), 0);
    for (int y = 0; y + 1 < h; ++y) {
      uint16_t* row = depth + static_cast<size_t>(y) * w;
      const uint16_t* next = row + w;
      for (int x = 0; x < w; ++x) OkadaStep(row[x], next[x], prev[x]);
    }
  }
}

}  // namespace zqapi
