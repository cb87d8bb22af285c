// The flip mode as the depth paths serve it. flipMode is a public member, so it may hold a
// value outside the four modes (written directly rather than through SetFlipMode); such a
// value is served as NOM.
#pragma once

#include <cstddef>

#include "zqapi/reconstruction.h"

namespace zqapi {

inline FlipMode ServedFlipMode(FlipMode stored) {
  return (stored >= NOM && stored <= HVM) ? stored : NOM;
}

// Whether a mode mirrors the rows (resp. columns) of each 2x2 block, as 1 or 0.
inline int MirrorsRows(FlipMode mode) { return (mode == HM || mode == HVM) ? 1 : 0; }
inline int MirrorsColumns(FlipMode mode) { return (mode == VM || mode == HVM) ? 1 : 0; }

// One pixel of the scalar depth routines' walk over a frame, read through the flip mode.
struct ScalarPixel {
  size_t out;     // index in the depth map
  size_t table;   // index in the per-pixel tables: the pixel the mode mirrors it to
  size_t block;   // offset of the pixel's 2x2 block in a sub-frame
  size_t stride;  // samples per sub-frame row
  int hMirror, vMirror;
  // Offset in a sub-frame of tap (i, j) of the block, the taps' roles mirrored by the mode.
  size_t Tap(int i, int j) const {
    return block + static_cast<size_t>(i ^ hMirror) * stride + static_cast<size_t>(j ^ vMirror);
  }
};

// The scalar depth routines' walk over a w x h frame: rows 0 and 1, the header rows, become 0;
// every other pixel goes to body(pixel), which writes depth[pixel.out].
template <typename Body>
void ForEachScalarPixel(int w, int h, FlipMode mode, unsigned short* depth, const Body& body) {
  const int hMirror = MirrorsRows(mode);
  const int vMirror = MirrorsColumns(mode);
  const size_t stride = static_cast<size_t>(2) * w;
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      const size_t o = static_cast<size_t>(r) * w + c;
      if (r < 2) {
        depth[o] = 0;
        continue;
      }
      const size_t table = static_cast<size_t>(hMirror ? h - 1 - r : r) * w +
                           static_cast<size_t>(vMirror ? w - 1 - c : c);
      const size_t block = static_cast<size_t>(2 * r) * stride + static_cast<size_t>(2 * c);
      body(ScalarPixel{o, table, block, stride, hMirror, vMirror});
    }
  }
}

}  // namespace zqapi
