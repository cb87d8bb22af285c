// What the library's process-wide state does when its process forks. The child of a fork has
// only the forking thread: a lock another thread held at the fork stays held for good, and the
// pool's workers are gone. Each owner of such state does its own part, before the fork or in
// the child; fork_handlers.cpp registers them all, once, when the library is loaded. No part
// waits for a lock: glibc runs the handlers under a lock of its own, and other libraries'
// handlers take theirs.
#pragma once

namespace zqapi {

namespace parallel {
// Before the fork: reads the CPUs of a running worker of the pool, without a lock, for the
// child's first workers (common/parallel.cpp).
void ReadCpusBeforeFork();
// In the child: the parent's pool is left as it is, unused; the child's first parallel call
// starts a pool of its own, on those CPUs.
void LeavePoolInChild();
}  // namespace parallel

// param_mutex gets a fresh, unlocked state (calibration/lifecycle.cpp).
void MakeParamsUsableInChild();

// A colour-table cache that another thread was changing at the fork is replaced by an empty one
// (calibration/undistort_maps.cpp).
void MakeColourCacheUsableInChild();

}  // namespace zqapi
