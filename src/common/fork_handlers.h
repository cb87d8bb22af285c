// What the library's process-wide state does when its process forks. The child of a fork has
// only the forking thread: a lock another thread held at the fork stays held for good, and the
// pool's workers are gone. Each owner of such state makes its own part usable in the child;
// fork_handlers.cpp registers them all, once, when the library is loaded. No part waits for a
// lock: glibc runs the handlers under a lock of its own, and other libraries' handlers take
// theirs.
#pragma once

namespace zqapi {

namespace parallel {
// The parent's pool is left as it is, unused; the child's first parallel call starts a pool of
// its own (common/parallel.cpp).
void LeavePoolInChild();
}  // namespace parallel

// param_mutex gets a fresh, unlocked state (calibration/lifecycle.cpp).
void MakeParamsUsableInChild();

// A colour-table cache that another thread was changing at the fork is replaced by an empty one
// (calibration/undistort_maps.cpp).
void MakeColourCacheUsableInChild();

}  // namespace zqapi
