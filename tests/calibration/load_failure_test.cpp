// A load that fails half-way, here by running out of memory at each large allocation in
// turn, must release the lock, leave its slot empty and free everything it allocated.
//
// The test binary replaces the global allocation functions: they behave as usual until a
// test arms them, and they count the bytes of large blocks still allocated.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <new>

#include "support/calibration_record.h"
#include "zqapi/reconstruction_impl.h"

namespace {

constexpr std::size_t kLarge = 256 * 1024;  // per-pixel tables and scratch, not records
constexpr std::size_t kHeader = alignof(std::max_align_t);

std::atomic<long> failAt{-1};  // index of the large allocation that fails; -1 when disarmed
std::atomic<long> largeCount{0};
std::atomic<long long> liveLargeBytes{0};

void* Allocate(std::size_t n) {
  if (n >= kLarge && failAt.load() >= 0 && largeCount.fetch_add(1) == failAt.load()) {
    throw std::bad_alloc();
  }
  // Each block carries its size in front, so that release can count what is still live.
  void* block = std::malloc(n + kHeader);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = n;
  if (n >= kLarge) liveLargeBytes += static_cast<long long>(n);
  return static_cast<char*>(block) + kHeader;
}

void Free(void* p) noexcept {
  if (p == nullptr) return;
  void* block = static_cast<char*>(p) - kHeader;
  const std::size_t n = *static_cast<std::size_t*>(block);
  if (n >= kLarge) liveLargeBytes -= static_cast<long long>(n);
  std::free(block);
}

}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p); }

namespace zqapi {
namespace {

// Runs a load that fails at each large allocation in turn, on a fresh object or over a loaded
// one (which keeps tables of the same size, so it allocates fewer); returns how many failed.
int FailEveryLargeAllocation(bool reload) {
  const auto record = zqtest::TypicalRecord();
  int failures = 0;
  for (long k = 0; k < 100; ++k) {
    const long long baseline = liveLargeBytes.load();
    auto impl = std::make_unique<ReconstructionImpl>(Device1, StreamDualFrequency);
    const int offsetBefore = reload ? 9 : impl->currentCalibration.depthOffset;
    if (reload) {
      auto first = zqtest::TypicalRecord();
      first.set_depthoffset(9);
      EXPECT_EQ(zqtest::Load(*impl, first, ResolutionDepthVga), 0);
    }
    impl->calibrationChanged = false;
    largeCount = 0;
    failAt = k;
    bool threw = false;
    try {
      zqtest::Load(*impl, record, ResolutionDepthVga);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    failAt = -1;
    if (!threw) {
      EXPECT_TRUE(impl->slotA.valid);
      break;  // every large allocation has had its turn
    }
    ++failures;
    SCOPED_TRACE(k);
    {
      std::unique_lock<std::mutex> lock(param_mutex, std::try_to_lock);
      EXPECT_TRUE(lock.owns_lock());
    }
    EXPECT_FALSE(impl->slotA.valid);
    EXPECT_EQ(impl->slotA.rayX, nullptr);
    EXPECT_EQ(impl->slotA.fppnShort100, nullptr);
    EXPECT_EQ(impl->slotA.rayScale, nullptr);
    EXPECT_FALSE(impl->calibrationChanged);
    EXPECT_EQ(impl->currentCalibration.depthOffset, offsetBefore);
    impl.reset();
    EXPECT_EQ(liveLargeBytes.load(), baseline) << "bytes left behind by the failed load";
  }
  return failures;
}

TEST(LoadFailure, OutOfMemoryAtEveryLargeAllocation) {
  // Seven tables, two scratch tables, two smoothing copies and two colour ray tables; a
  // reload of the same sizes writes over the colour ray tables it has.
  EXPECT_GE(FailEveryLargeAllocation(false), 10);
  EXPECT_GE(FailEveryLargeAllocation(true), 9);
}

// The load lays out the working buffers last, as a service to the first frame: when memory
// runs short for them, the load still stands and the next frame lays them out.
TEST(LoadFailure, WorkingBuffersLaidOutByTheFirstFrameWhenTheLoadCannot) {
  const auto record = zqtest::TypicalRecord();
  long allocations = 0;
  {
    ReconstructionImpl counted(Device1, StreamDualFrequency);
    largeCount = 0;
    failAt = 1L << 40;  // counts without failing
    ASSERT_EQ(zqtest::Load(counted, record, ResolutionDepthVga), 0);
    failAt = -1;
    allocations = largeCount.load();
  }
  // The last eight large allocations of a load on a fresh object are the working buffers.
  for (long k = allocations - 8; k < allocations; ++k) {
    SCOPED_TRACE(k);
    ReconstructionImpl impl(Device1, StreamDualFrequency);
    largeCount = 0;
    failAt = k;
    EXPECT_EQ(zqtest::Load(impl, record, ResolutionDepthVga), 0);
    failAt = -1;
    EXPECT_TRUE(impl.slotA.valid);
    EXPECT_EQ(impl.WorkingPixels(), 0);
    EXPECT_TRUE(impl.calibrationChanged);
    EXPECT_TRUE(impl.PrepareFrame(640, 480));
    EXPECT_EQ(impl.currentRayX[640 * 480 - 1], impl.slotA.rayX[640 * 480 - 1]);
  }
}

TEST(LoadFailure, WorkingBuffersAreLaidOutAgainAfterAFailedReset) {
  ReconstructionImpl impl(Device1, StreamDualFrequency);
  ASSERT_EQ(zqtest::Load(impl, zqtest::TypicalRecord(), ResolutionDepthVga), 0);
  ASSERT_EQ(zqtest::Load(impl, zqtest::PinholeRecord(260, 260, 160, 120), ResolutionDepthQvga),
            0);
  impl.ResetParam(320, 240);
  for (long k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    largeCount = 0;
    failAt = k;
    EXPECT_THROW(impl.ResetParam(640, 480), std::bad_alloc);
    failAt = -1;
    // Nothing changed: still the 320x240 buffers of slot B.
    EXPECT_EQ(impl.width, 320);
    ASSERT_NE(impl.currentRayX, nullptr);
    EXPECT_EQ(impl.currentRayX[320 * 240 - 1], impl.slotB.rayX[320 * 240 - 1]);
  }
  impl.ResetParam(640, 480);
  EXPECT_EQ(impl.width, 640);
  EXPECT_EQ(impl.currentRayX[640 * 480 - 1], impl.slotA.rayX[640 * 480 - 1]);
  EXPECT_NE(impl.irBuffer, nullptr);
}

}  // namespace
}  // namespace zqapi
