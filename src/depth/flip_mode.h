// The flip mode as the depth paths serve it. flipMode is a public member, so it may hold a
// value outside the four modes (written through memory rather than SetFlipMode); such a
// value is served as NOM. The field is read as its stored integer, since loading an
// enumeration that holds a non-enumerator value is itself undefined.
#pragma once

#include "common/convert.h"
#include "zqapi/reconstruction.h"

namespace zqapi {

inline FlipMode ServedFlipMode(const FlipMode& stored) {
  const int mode = convert::BitCast<int>(stored);
  return (mode >= NOM && mode <= HVM) ? static_cast<FlipMode>(mode) : NOM;
}

// Whether a mode mirrors the rows (resp. columns) of each 2x2 block, as 1 or 0.
inline int MirrorsRows(FlipMode mode) { return (mode == HM || mode == HVM) ? 1 : 0; }
inline int MirrorsColumns(FlipMode mode) { return (mode == VM || mode == HVM) ? 1 : 0; }

}  // namespace zqapi
