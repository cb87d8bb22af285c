// Spike and dip removal: a valid pixel that is a strict extremum between its two valid
// neighbours along a row takes their mean; then the same down every column.
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/fp_mode.h"
#include "common/image.h"
#include "zqapi/filter_module.h"

namespace zqapi {

namespace {

// New value of pixel c between a (before it along the line, 0 at the line's start) and n (after
// it), all three as they were before the pass. Walking the line, the step at c keeps the
// difference of the two pixels before it (a - c, or 0 once either is invalid) and tests it
// against d = c - n; differences are taken as signed 16-bit values, so a step of more than
// 32767 wraps. With all values below 32768 the result is floor((a + n) / 2) exactly when c is a
// strict extremum between two valid neighbours. Written without branches so that the loops
// over a line vectorise.
inline uint16_t OkadaValue(uint16_t a, uint16_t c, uint16_t n) {
  const int16_t prev = (a != 0 && c != 0) ? static_cast<int16_t>(static_cast<uint16_t>(a - c)) : 0;
  const int16_t d = static_cast<int16_t>(static_cast<uint16_t>(c - n));
  const int16_t q = static_cast<int16_t>(static_cast<uint16_t>(-static_cast<int32_t>(prev)));
  const bool change = n != 0 && c != 0 && int32_t{q} * d > 0;
  const uint16_t mean = static_cast<uint16_t>((2 * int32_t{c} - q - d) / 2);
  return change ? mean : c;
}

}  // namespace

void FilterModule::OkadaFilter(unsigned short* depth, int w, int h) {
  const ScopedLibraryFpMode fpMode;
  if (!ValidMap(w, h, depth)) return;
  if (w >= 2) {
    // Each row from a copy of itself; a zero before column 0 gives the first step no
    // difference before it. The last pixel of a row never changes.
    std::vector<uint16_t> line(static_cast<size_t>(w) + 1, 0);
    for (int y = 0; y < h; ++y) {
      uint16_t* row = depth + static_cast<size_t>(y) * w;
      std::memcpy(line.data() + 1, row, static_cast<size_t>(w) * sizeof(uint16_t));
      const uint16_t* in = line.data() + 1;
      for (int x = 0; x + 1 < w; ++x) row[x] = OkadaValue(in[x - 1], in[x], in[x + 1]);
    }
  }
  if (h >= 2) {
    // Down every column at once: the row above as it was before this pass (zeros above row
    // 0), the row itself and the row below, which the pass has not reached. The last row
    // never changes.
    std::vector<uint16_t> above(static_cast<size_t>(w), 0), saved(static_cast<size_t>(w));
    for (int y = 0; y + 1 < h; ++y) {
      uint16_t* row = depth + static_cast<size_t>(y) * w;
      const uint16_t* below = row + w;
      std::memcpy(saved.data(), row, static_cast<size_t>(w) * sizeof(uint16_t));
      for (int x = 0; x < w; ++x) row[x] = OkadaValue(above[x], saved[x], below[x]);
      above.swap(saved);
    }
  }
}

}  // namespace zqapi
