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

}  // namespace zqapi
