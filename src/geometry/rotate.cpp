// Flipping a depth map in place: rows reversed (HM), columns reversed (VM) or both (HVM,
// a half turn). One row of scratch space; every pixel moves once.
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/fp_mode.h"
#include "common/image.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {

namespace {

// dst[c] = src[w - 1 - c]; the buffers do not overlap.
void ReverseCopy(const uint16_t* __restrict src, uint16_t* __restrict dst, int w) {
  for (int c = 0; c < w; ++c) dst[c] = src[w - 1 - c];
}

void CopyRow(const uint16_t* src, uint16_t* dst, int w) {
  std::memcpy(dst, src, sizeof(uint16_t) * static_cast<size_t>(w));
}

}  // namespace

void ReconstructionImpl::RotateDepth(unsigned short* depth, FlipMode mode, int w, int h) {
  const ScopedLibraryFpMode fpMode;
  // Another value names no flip: the map stays as it is.
  if (mode != HM && mode != VM && mode != HVM) return;
  if (!ValidMap(w, h, depth)) return;
  std::vector<uint16_t> scratch(static_cast<size_t>(w));
  uint16_t* tmp = scratch.data();
  const auto row = [&](int r) { return depth + int64_t{r} * w; };

  if (mode == VM) {
    for (int r = 0; r < h; ++r) {
      ReverseCopy(row(r), tmp, w);
      CopyRow(tmp, row(r), w);
    }
    return;
  }
  // HM and HVM exchange row r with row h-1-r, reversing both for HVM; an odd middle row
  // stays where it is (reversed for HVM).
  const bool reverse = mode == HVM;
  for (int top = 0, bottom = h - 1; top < bottom; ++top, --bottom) {
    if (reverse) {
      ReverseCopy(row(bottom), tmp, w);
      ReverseCopy(row(top), row(bottom), w);
    } else {
      CopyRow(row(bottom), tmp, w);
      CopyRow(row(top), row(bottom), w);
    }
    CopyRow(tmp, row(top), w);
  }
  if (reverse && h % 2 == 1) {
    uint16_t* middle = row(h / 2);
    ReverseCopy(middle, tmp, w);
    CopyRow(tmp, middle, w);
  }
}

}  // namespace zqapi
