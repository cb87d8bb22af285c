// The library's floating-point mode for a span of work on a thread it does not own.
#include <gtest/gtest.h>

#include "common/fp_mode.h"

namespace zqapi {
namespace {

using Control = decltype(ReadFpControl());

// The mode a thread starts with when nobody set one: denormals kept. On x86 the control
// register also carries the sticky exception flags, which are not part of the mode.
#if defined(__x86_64__) || defined(__i386__)
constexpr Control kPlainMode = 0x1f80, kFlags = 0x3f;
#else
constexpr Control kPlainMode = 0, kFlags = 0;
#endif

Control Mode() { return ReadFpControl() & ~kFlags; }

float DenormalProduct() {
  volatile float tiny = 1e-30f, scale = 1e-10f;
  return tiny * scale;
}

TEST(ScopedLibraryFpMode, FlushesDenormalsInsideAndGivesTheThreadItsModeBack) {
  const auto own = ReadFpControl();
  WriteFpControl(kPlainMode);
#if defined(__x86_64__) || defined(__i386__) || defined(__aarch64__)
  EXPECT_NE(DenormalProduct(), 0.0f);
  {
    const ScopedLibraryFpMode mode;
    EXPECT_EQ(Mode(), kLibraryFpControl);
    EXPECT_EQ(DenormalProduct(), 0.0f);
  }
  EXPECT_EQ(Mode(), kPlainMode);
  EXPECT_NE(DenormalProduct(), 0.0f);
#endif
  WriteFpControl(own);
}

}  // namespace
}  // namespace zqapi
