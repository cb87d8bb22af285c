// IR images (truncating) against the IR the depth kernels keep (rounding halves up), the
// per-frequency saturation maps with their header samples, and the register lists.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "paths_fixture.h"
#include "zqapi/reconstruction.h"

namespace {

using namespace zqapi;
using namespace pathstest;

constexpr int kW = 640, kH = 480;
constexpr size_t kSubFrame = size_t(4) * kW * kH;

// GetIR drops the remainder of the half sum; the single-frequency kernels round the half
// up into irBuffer. Same sub-frame, same pixels.
TEST(IrImage, TruncatesWhereTheDepthKernelsRoundUp) {
  auto impl = Camera(Device4, StreamSingleFrequency, zqtest::TypicalRecord());
  Frame frame(kSubFrame, 500);
  for (size_t i = 0; i < 2 * size_t(2 * kW); ++i) frame[i] = 4095;  // raw rows 0-1: header
  SetBlock(frame.data(), kW, 5, 7, 1, 1, 1, 0);           // sum 3
  SetBlock(frame.data(), kW, 5, 8, 1023, 1023, 1023, 1023);
  SetBlock(frame.data(), kW, 5, 9, 2, 2, 2, 2);           // sum 8
  std::vector<uint16_t> ir(kW * kH, 0xBEEF), depth(kW * kH);
  ASSERT_EQ(impl->GetIR(frame.data(), kW, kH, ir.data()), 0);
  ASSERT_EQ(impl->GetDepth(frame.data(), kW, kH, depth.data()), 0);
  const uint16_t* kept = impl->irBuffer.get();
  EXPECT_EQ(ir[5 * kW + 7], 1);
  EXPECT_EQ(kept[5 * kW + 7], 2);
  EXPECT_EQ(ir[5 * kW + 8], 2046);
  EXPECT_EQ(kept[5 * kW + 8], 2046);
  EXPECT_EQ(ir[5 * kW + 9], 4);
  EXPECT_EQ(kept[5 * kW + 9], 4);
  EXPECT_EQ(ir[5 * kW + 10], 1000);
  for (int i = 0; i < 2 * kW; ++i) ASSERT_EQ(ir[i], 0) << i;  // header rows
}

// The four-buffer form reads b0 alone; the others may be anything, null included.
TEST(IrImage, FourBufferFormReadsOnlyTheFirstBuffer) {
  ReconstructionImpl impl(Device8, StreamDualFrequency);  // no calibration needed
  Scene scene = Wall(kW, kH, 1500.0f);
  const Frame frame = zqtest::DualFrequencyFrame(scene, 1875.0f, 1500.0f);
  const auto parts = zqtest::SplitSubFrames(frame, kW, kH);
  std::vector<uint16_t> one(kW * kH), four(kW * kH);
  ASSERT_EQ(impl.GetIR(frame.data(), kW, kH, one.data()), 0);
  ASSERT_EQ(impl.GetIR(parts[0].data(), nullptr, nullptr, nullptr, kW, kH, four.data()), 0);
  EXPECT_EQ(one, four);
  ASSERT_EQ(impl.GetIR(parts[0].data(), parts[3].data(), parts[2].data(), parts[1].data(), kW,
                       kH, four.data()),
            0);
  EXPECT_EQ(one, four);
}

TEST(IrImage, RefusesNullBuffers) {
  ReconstructionImpl impl(Device8, StreamDualFrequency);
  Frame frame(kSubFrame, 500);
  std::vector<uint16_t> ir(kW * kH, 0xBEEF);
  EXPECT_EQ(impl.GetIR(nullptr, kW, kH, ir.data()), -1);
  EXPECT_EQ(impl.GetIR(frame.data(), kW, kH, nullptr), -1);
  EXPECT_EQ(impl.GetIR(nullptr, frame.data(), frame.data(), frame.data(), kW, kH, ir.data()), -1);
  EXPECT_EQ(impl.GetIR(frame.data(), 0, kH, ir.data()), -1);
  EXPECT_EQ(ir, std::vector<uint16_t>(kW * kH, 0xBEEF));
}

// ---- saturation maps ----------------------------------------------------------------------

class SaturationMaps : public ::testing::Test {
 protected:
  void SetUp() override {
    frame.assign(4 * kSubFrame, 500);
    for (size_t i = 0; i < 4 * size_t(2 * kW); ++i) frame[i] = uint16_t(i);  // header rows
  }
  void Run(float* a, float* b) {
    ReconstructionImpl impl(Device8, StreamDualFrequency);
    ASSERT_EQ(impl.GetDistFromDualFreq(frame.data(), kW, kH, a, b), 0);
  }
  uint16_t* Sub(int s) { return frame.data() + s * kSubFrame; }
  Frame frame;
};

// Only a tap equal to 1023 counts, in sub-frame 2 for the first map and sub-frame 0 for the
// second; sub-frames 1 and 3 are never examined; other pixels keep the caller's values.
TEST_F(SaturationMaps, MarkOnlyTapsOfExactly1023) {
  struct Case {
    int subFrame, r, c;
    uint16_t tap;
    bool markA, markB;
  };
  const Case cases[] = {
      {2, 10, 10, 1023, true, false},  {2, 10, 11, 1024, false, false},
      {0, 10, 12, 1023, false, true},  {0, 10, 13, 1022, false, false},
      {1, 10, 14, 1023, false, false}, {3, 10, 15, 1023, false, false},
      {0, 10, 16, 40000, false, false},
  };
  for (const Case& c : cases) SetBlock(Sub(c.subFrame), kW, c.r, c.c, 500, 500, 500, c.tap);
  std::vector<float> a(kW * kH, -7.0f), b(kW * kH, -7.0f);
  Run(a.data(), b.data());
  for (const Case& c : cases) {
    const size_t o = size_t(c.r) * kW + c.c;
    EXPECT_EQ(a[o], c.markA ? 1.0f : -7.0f) << c.subFrame << " " << c.tap;
    EXPECT_EQ(b[o], c.markB ? 1.0f : -7.0f) << c.subFrame << " " << c.tap;
  }
  size_t marked = 0;
  for (size_t o = 2 * kW; o < a.size(); ++o) marked += (a[o] != -7.0f) + (b[o] != -7.0f);
  EXPECT_EQ(marked, 2u);
}

// Header pixel (r, c), r < 2: the first map takes s(0,0) of sub-frame 0 (sample 2r*2w + 2c),
// the second s(1,0) (sample (2r+1)*2w + 2c).
TEST_F(SaturationMaps, HeaderPixelsCarrySamplesOfSubFrameZero) {
  std::vector<float> a(kW * kH, -7.0f), b(kW * kH, -7.0f);
  Run(a.data(), b.data());
  for (int r = 0; r < 2; ++r) {
    for (int c : {0, 1, 95, 639}) {
      const size_t o = size_t(r) * kW + c;
      EXPECT_EQ(a[o], float(2 * r * 2 * kW + 2 * c)) << r << "," << c;
      EXPECT_EQ(b[o], float((2 * r + 1) * 2 * kW + 2 * c)) << r << "," << c;
    }
  }
}

TEST_F(SaturationMaps, RefusesNullBuffersThroughTheFacade) {
  Reconstruction camera(Device8, StreamDualFrequency);
  std::vector<float> a(kW * kH, -7.0f);
  EXPECT_EQ(camera.GetDistance(frame.data(), kW, kH, a.data(), nullptr), -1);
  EXPECT_EQ(camera.GetDistance(nullptr, kW, kH, a.data(), a.data()), -1);
  EXPECT_EQ(a, std::vector<float>(kW * kH, -7.0f));
}

// A frame of fewer than 191 samples (w * h below 12) cannot hold the header samples: the call
// reads nothing past the frame and leaves out the temperature check (its only trace, the
// "temperature error" line, is missing); the maps are still made. The frames sit at the start
// of a buffer whose further samples would make the check fail, so a read past the frame
// shows as that line.
TEST(SaturationMapsOfSmallFrames, ReadNothingPastTheFrame) {
  struct Case {
    int w, h;
    bool headerRead;
  };
  for (const Case& c : {Case{1, 1, false}, Case{2, 5, false}, Case{11, 1, false},
                        Case{3, 4, true}, Case{12, 1, true}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    const size_t samples = size_t(16) * c.w * c.h;
    Frame buffer(std::max<size_t>(samples, 400), 0xFFFF);  // out-of-range temperature words
    std::fill(buffer.begin(), buffer.begin() + samples, 1023);
    if (c.headerRead) std::fill(buffer.begin(), buffer.begin() + samples, 0xFFFF);
    std::vector<float> a(size_t(c.w) * c.h, -7.0f), b(a);
    ReconstructionImpl impl(Device8, StreamDualFrequency);
    testing::internal::CaptureStdout();
    EXPECT_EQ(impl.GetDistFromDualFreq(buffer.data(), c.w, c.h, a.data(), b.data()), 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.find("temperature error") != std::string::npos, c.headerRead) << printed;
    EXPECT_EQ(a[0], c.headerRead ? 65535.0f : 1023.0f);  // header pixel: s(0,0) of sub-frame 0

    // The same frame in a buffer of exactly its size (AddressSanitizer sees any read past it).
    const Frame exact(buffer.begin(), buffer.begin() + samples);
    EXPECT_EQ(impl.GetDistFromDualFreq(exact.data(), c.w, c.h, a.data(), b.data()), 0);
  }
}

// Both read a tap frame whatever the device type: the IR image half the block sums of
// sub-frame 0 (4*w*h samples), the saturation maps the blocks of sub-frames 0 and 2 (up to
// sample 12*w*h), on a lookup-table camera too, whose own frames are only w*h distances. The
// last block of each sub-frame read is marked, so a read of a shorter layout would miss it.
TEST(TapFrameReaders, SameLayoutOnEveryDeviceType) {
  constexpr int w = 8, h = 6;
  constexpr size_t sub = size_t(4) * w * h;
  Frame frame(4 * sub, 100);
  SetBlock(frame.data(), w, h - 1, w - 1, 10, 20, 30, 40);              // sub-frame 0
  SetBlock(frame.data() + 2 * sub, w, h - 1, w - 1, 100, 100, 100, 1023);  // sub-frame 2
  for (DeviceType device : {Device0, Device1, Device4, Device5, Device6, Device7, Device8}) {
    SCOPED_TRACE(testing::Message() << "device " << device);
    ReconstructionImpl impl(device, StreamDualFrequency);
    std::vector<uint16_t> ir(w * h, 0xBEEF);
    ASSERT_EQ(impl.GetIR(frame.data(), w, h, ir.data()), 0);
    EXPECT_EQ(ir[w * h - 1], 50);  // (10 + 20 + 30 + 40) / 2
    EXPECT_EQ(ir[w * h - 2], 200);
    std::vector<float> a(w * h, -7.0f), b(w * h, -7.0f);
    ASSERT_EQ(impl.GetDistFromDualFreq(frame.data(), w, h, a.data(), b.data()), 0);
    EXPECT_EQ(a[w * h - 1], 1.0f);
    EXPECT_EQ(b[w * h - 1], -7.0f);
  }
}

// ---- register lists -------------------------------------------------------------------------

class RegisterLists : public ::testing::Test {
 protected:
  void Store(const std::vector<float>& first, const std::vector<float>& second) {
    CameraCalibrationParam& cal = impl.currentCalibration;
    cal.wigglingError80Count = int(first.size());
    cal.wigglingError100Count = int(second.size());
    std::copy(first.begin(), first.end(), cal.wigglingError80);
    std::copy(second.begin(), second.end(), cal.wigglingError100);
  }
  ReconstructionImpl impl{Device6, StreamDualFrequency};
};

// Entries convert by truncation toward zero, saturating to 0..65535.
TEST_F(RegisterLists, EqualCountsAreCopied) {
  std::vector<float> first(12), second(12);
  for (int i = 0; i < 12; ++i) {
    first[i] = float(100 * i) + 0.75f;
    second[i] = float(40000 + i);
  }
  first[10] = -5.0f;
  first[11] = 70000.0f;
  second[11] = 65535.9f;
  Store(first, second);
  std::vector<uint16_t> a(16, 0xBEEF), b(16, 0xBEEF);
  int count = -1;
  ASSERT_EQ(impl.GetZQ70Reg(a.data(), b.data(), count), 0);
  EXPECT_EQ(count, 12);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(a[i], 100 * i);
  EXPECT_EQ(a[10], 0);
  EXPECT_EQ(a[11], 65535);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(b[i], 40000 + i);
  EXPECT_EQ(b[11], 65535);
  EXPECT_EQ(a[12], 0xBEEF);  // nothing past the count
}

TEST_F(RegisterLists, UnequalCountsWriteOnlyTheCount) {
  Store(std::vector<float>(12, 3.0f), std::vector<float>(11, 3.0f));
  std::vector<uint16_t> a(16, 0xBEEF), b(16, 0xBEEF);
  int count = -1;
  EXPECT_EQ(impl.GetZQ70Reg(a.data(), b.data(), count), -300);
  EXPECT_EQ(count, 12);
  EXPECT_EQ(a, std::vector<uint16_t>(16, 0xBEEF));
  EXPECT_EQ(b, std::vector<uint16_t>(16, 0xBEEF));
}

TEST_F(RegisterLists, EmptyListsAndNullListsWithEntries) {
  int count = -1;
  EXPECT_EQ(impl.GetZQ70Reg(nullptr, nullptr, count), 0);
  EXPECT_EQ(count, 0);
  // A caller may ask for the count with null lists; the lists are then refused.
  Store(std::vector<float>(3, 1.0f), std::vector<float>(3, 2.0f));
  EXPECT_EQ(impl.GetZQ70Reg(nullptr, nullptr, count), -1);
  EXPECT_EQ(count, 3);
}

// Through the facade and a loaded record (the record stores the registers as integers).
TEST(RegisterListsLoaded, ComeFromTheCurrentCalibration) {
  ParamentsCalib record = zqtest::TypicalRecord();
  for (int v : {7, 65535, 70000, -3}) record.add_wigglingerror80(v);
  for (int v : {1, 2, 3, 4}) record.add_wigglingerror100(v);
  Reconstruction camera(Device5, StreamDualFrequency);
  ASSERT_EQ(zqtest::Load(camera, record, ResolutionDepthVga), 0);
  uint16_t a[4], b[4];
  int count = 0;
  ASSERT_EQ(camera.GetZQ70Reg(a, b, count), 0);
  ASSERT_EQ(count, 4);
  EXPECT_EQ(std::vector<uint16_t>(a, a + 4), (std::vector<uint16_t>{7, 65535, 65535, 0}));
  EXPECT_EQ(std::vector<uint16_t>(b, b + 4), (std::vector<uint16_t>{1, 2, 3, 4}));
}

}  // namespace
