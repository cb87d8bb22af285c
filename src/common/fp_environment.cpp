// Floating-point control of the thread that loads the library.
//
// The depth kernels' exact results assume flush-to-zero arithmetic with round-to-nearest and
// no other mode bits, which is how the library leaves the loading thread's floating-point
// control once it is loaded. The setting runs at the lowest initialiser priority, after every
// initialiser that carries a priority. The library's other default-priority initialisers
// (the calibration schema's registration, static objects) run in link order around it, but
// none of them touches the floating-point control, so the setting stands once loading ends.
#include "common/fp_mode.h"

namespace {

__attribute__((constructor(65535))) void set_loading_thread_fp_control() {
  zqapi::WriteFpControl(zqapi::kLibraryFpControl);
}

}  // namespace
