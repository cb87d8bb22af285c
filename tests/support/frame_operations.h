// The frame operations an object serves once it has a calibration, run on buffers of exactly
// the sizes the interface documents, so that AddressSanitizer sees any read or write past them.
// The fuzz harnesses run them on their inputs, the fork-safety test on every device and stream
// type; neither reads the results (the sanitizers, and the test's guard record, are the oracle).
#pragma once

#include <cstdint>
#include <vector>

#include "zqapi/reconstruction_impl.h"

namespace zqtest {

// Buffers of one w x h frame: the one-buffer raw frame (16*w*h samples, the largest form),
// four sub-frame buffers (4*w*h each), and every output.
struct FrameBuffers {
  int w = 0, h = 0;
  std::vector<uint16_t> raw;
  std::vector<uint16_t> sub[4];
  std::vector<uint16_t> depth, ir;
  std::vector<float> satA, satB, xyz;
  std::vector<uint8_t> rgb;

  // Sizes every buffer for width x height (a size that is not positive: empty buffers).
  void Resize(int width, int height);
  // The four sub-frames become the quarters of the one-buffer frame.
  void SplitRaw();
};

// Every depth, IR, saturation, register-list and geometry operation on the frame in `f`,
// under the flip mode and filter settings the object has.
void RunFrameOperations(zqapi::ReconstructionImpl& impl, FrameBuffers& f);

}  // namespace zqtest
