// The shared entry check, work split and conversions every subsystem uses.
#include <cmath>
#include <limits>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/convert.h"
#include "common/image.h"
#include "common/parallel.h"

namespace zqapi {
namespace {

TEST(ImageSize, RefusesNonPositiveAndOverflowingSizes) {
  struct Case {
    int w, h;
    bool valid;
  } cases[] = {{640, 480, true},    {1, 1, true},         {0, 480, false},
               {640, 0, false},     {-1, 480, false},     {640, -480, false},
               {65536, 65536, false}, {46341, 46341, false}, {INT32_MAX, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    EXPECT_EQ(ImageSize({c.w, c.h}).Valid(), c.valid);
    EXPECT_EQ(ImageSize({c.w, c.h}).Pixels(), c.valid ? int64_t{c.w} * c.h : 0);
  }
  int x = 0;
  EXPECT_TRUE(ValidImage(4, 4, {&x, &x}));
  EXPECT_FALSE(ValidImage(4, 4, {&x, nullptr}));
}

// The filters bound only the arrays they index: the map itself (and copies of it) by a byte
// count, int-indexed buffers by the int32 range; a raw frame's 16 samples a pixel play no part.
TEST(FilterSizes, BoundOnlyWhatTheFilterIndexes) {
  const int64_t kMax = INT32_MAX;
  struct Case {
    int64_t w, h, bytes;
    bool fits, int32Fits;
  } cases[] = {
      {640, 480, 2, true, true},
      {16384, 8192, 2, true, true},  // one pixel past a raw frame's limit
      {0, 480, 2, false, false},
      {640, 0, 2, false, false},
      {-1, -480, 2, false, false},
      {46340, 46340, 2, true, true},
      {46341, 46341, 2, true, false},  // 2147488281 > INT32_MAX
      {kMax, 1, 8, true, true},
      {kMax + 2, 1, 2, true, false},  // a framed row of INT32_MAX pixels
      {kMax, kMax, 2, true, false},   // (2^31 - 1)^2 * 2 < 2^63
      {kMax, kMax, 4, false, false},  // the float frames of that size would not
      {kMax, kMax, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " of " << c.bytes << " bytes");
    EXPECT_EQ(ElementsFit(c.w, c.h, c.bytes), c.fits);
    EXPECT_EQ(Int32ElementsFit(c.w, c.h), c.int32Fits);
  }
  uint16_t pixel = 0;
  EXPECT_TRUE(ValidMap(16384, 8192, &pixel));
  EXPECT_TRUE(ValidMap(INT32_MAX, INT32_MAX, &pixel));
  EXPECT_FALSE(ValidMap(16384, 8192, nullptr));
  EXPECT_FALSE(ValidMap(0, 8192, &pixel));
}

TEST(ParallelBlocks, CoversEveryItemOnceInContiguousBlocks) {
  for (int threads : {0, 1, 3, 8, 13}) {
    for (int64_t n : {int64_t{0}, int64_t{1}, int64_t{7}, int64_t{478}}) {
      std::vector<int> hits(static_cast<size_t>(n), 0);
      ParallelBlocks(n, threads, [&](int64_t b, int64_t e) {
        for (int64_t i = b; i < e; ++i) ++hits[static_cast<size_t>(i)];
      });
      for (int v : hits) ASSERT_EQ(v, 1) << "threads " << threads << " n " << n;
    }
  }
  // The split itself: 10 items on 4 threads are 3, 3, 2, 2 in order.
  const int64_t expect[4][2] = {{0, 3}, {3, 6}, {6, 8}, {8, 10}};
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(SplitBlock(10, 4, t).begin, expect[t][0]);
    EXPECT_EQ(SplitBlock(10, 4, t).end, expect[t][1]);
  }
}

TEST(ParallelBlocks, CallersOnSeveralThreadsShareThePoolAndSeeTheirExceptions) {
  // Several callers at once, each with its own range: every item of each range once.
  std::vector<std::thread> callers;
  std::vector<std::vector<int>> hits(6, std::vector<int>(1000, 0));
  for (size_t c = 0; c < hits.size(); ++c) {
    callers.emplace_back([&, c] {
      for (int round = 0; round < 50; ++round) {
        ParallelBlocks(1000, 4, [&](int64_t b, int64_t e) {
          for (int64_t i = b; i < e; ++i) ++hits[c][static_cast<size_t>(i)];
        });
      }
    });
  }
  for (std::thread& t : callers) t.join();
  for (const auto& h : hits)
    for (int v : h) ASSERT_EQ(v, 50);

  // A block that throws: the exception reaches the caller after every other block ran.
  std::vector<int> ran(64, 0);
  EXPECT_THROW(ParallelBlocks(64, 8,
                              [&](int64_t b, int64_t e) {
                                for (int64_t i = b; i < e; ++i) ran[static_cast<size_t>(i)] = 1;
                                if (b == 0) throw std::bad_alloc();
                              }),
               std::bad_alloc);
  for (int v : ran) EXPECT_EQ(v, 1);
}

TEST(Convert, TruncatesSaturatesAndSendsNanToZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(convert::TruncToInt32(-2.9), -2);
  EXPECT_EQ(convert::TruncToInt32(nan), 0);
  EXPECT_EQ(convert::TruncToInt32(inf), INT32_MAX);
  EXPECT_EQ(convert::TruncToInt32(-inf), INT32_MIN);
  EXPECT_EQ(convert::TruncToInt32(2147483647.5f), INT32_MAX);
  EXPECT_EQ(convert::TruncToUint32(-0.5), 0u);
  EXPECT_EQ(convert::TruncToUint32(-7.0), 0u);
  EXPECT_EQ(convert::TruncToUint32(4294967296.0), UINT32_MAX);
  EXPECT_EQ(convert::TruncToUint16(65535.9), 65535);
  EXPECT_EQ(convert::TruncToUint16(1e9), 65535);
  EXPECT_EQ(convert::TruncToUint16(nan), 0);
  EXPECT_EQ(convert::TruncToInt16(-40000.0), -32768);
  EXPECT_EQ(convert::TruncToInt16(32767.99), 32767);
  EXPECT_EQ(convert::TruncToInt64(-inf), INT64_MIN);
  EXPECT_EQ(convert::ClampIndex(-3, 10), 0);
  EXPECT_EQ(convert::ClampIndex(12, 10), 9);
}

}  // namespace
}  // namespace zqapi
