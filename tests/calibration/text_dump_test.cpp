// The calibration text dump and the time text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <chrono>
#include <ctime>
#include <locale>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "paraments_calib.pb.h"
#include "support/calibration_record.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {
namespace {

// Fill gives each printed field a value whose text is telling: huge (1e10f), tiny (-4e-7f),
// negative, fractional, and one past its count. kExpected shows -1.9f printed as -1, since
// wiggling entries print as integers truncated toward zero.
void Fill(CameraCalibrationParam& c) {
  c.depthIntrinsics.fx = 2;
  c.depthIntrinsics.fy = 3;
  c.depthIntrinsics.cx = 1.5f;
  c.depthIntrinsics.cy = 0.25f;
  c.depthIntrinsics.k1 = -0.1f;
  c.depthIntrinsics.k3 = 1e10f;
  c.globalOffset80 = 12000;
  c.globalOffset100 = -0.0000004f;
  c.wigglingError80Count = 3;
  c.wigglingError80[0] = 10;
  c.wigglingError80[1] = 70000;
  c.wigglingError80[2] = -1.9f;
  c.wigglingError80[3] = 5;  // beyond the count
  c.fitting80Count = 2;
  c.fitting80[0] = 0.5f;
  c.fitting80[1] = -1234567.25f;
  c.tempOffset80[0] = 0.1f;
  c.tempOffset80[1] = -2;
  c.tempOffset80[3] = 1e-10f;
  c.tempOffset100[2] = 123.5f;
  c.serialNumber = "ZQ 7";
  c.depthOffset = -4;
  c.fitting100OffsetCount = 1;
  c.fitting100Offset[0] = 3;
  c.colorIntrinsics.fx = 1000;
  c.colorIntrinsics.k3 = 0.5f;
  c.otherOffset2[0] = 1;
  c.otherOffset3[2] = -7.5f;
  c.otherOffset5Count = 2;
  c.otherOffset5[0] = 90;
  c.otherOffset5[1] = 110;
}

// 19 lines, one per field. cameraMatrix is the row-major 3x3 matrix fx,0,cx,0,fy,cy,0,0,1. Array
// lines print only their count's entries, while tempOffset lines print all four to nine decimals
// (0.1f shows as 0.100000001). otherOffset1 shows colorIntrinsics' fx first and k3 last.
const char kExpected[] =
    "cameraMatrix = { 2.000000,0,1.500000,0,3.000000,0.250000,0,0,1}\n"
    "distCoeffs= { -0.100000,0.000000,0.000000,0.000000,10000000000.000000}\n"
    "globalOffset80 = { 12000.000000}\n"
    "globalOffset100 = { -0.000000}\n"
    "wigglingError80 = { 10,70000,-1}\n"
    "wigglingError100 = { }\n"
    "fitting80 = { 0.500000,-1234567.250000}\n"
    "fitting100 = { }\n"
    "tempOffset80 = { 0.100000001,-2.000000000,0.000000000,0.000000000}\n"
    "tempOffset100 = { 0.000000000,0.000000000,123.500000000,0.000000000}\n"
    "serialNumber = { ZQ 7 }\n"
    "depthOffset = { -4 }\n"
    "fittingOffset80 = {}\n"
    "fittingOffset100 = {3.000000}\n"
    "otherOffset1 = {1000.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,"
    "0.500000}\n"
    "otherOffset2 = {1.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,0.000000,"
    "0.000000}\n"
    "otherOffset3 = {0.000000,0.000000,-7.500000}\n"
    "otherOffset4 = {}\n"
    "otherOffset5 = {90.000000,110.000000}\n";

// Writes into a fresh stream, so the returned text holds exactly one call's output.
std::string Dump(ReconstructionImpl& impl) {
  std::stringstream out;
  impl.CalibrationData2Str(out);
  return out.str();
}

TEST(TextDump, ExactText) {
  ReconstructionImpl impl(Device1, StreamDualFrequency);
  Fill(impl.currentCalibration);
  EXPECT_EQ(Dump(impl), kExpected);
}

// Devices 0, 5 and 6 print wiggling entries in hex and Device4 in decimal. The hex shows 10 padded
// to four digits (0x000a), 70000 at full width (0x11170) and -1 as its 32-bit pattern
// (0xffffffff).
TEST(TextDump, WigglingEntriesInHexForSomeDevices) {
  struct Case {
    DeviceType device;
    const char* line;
  };
  for (const Case& c : {Case{Device0, "wigglingError80 = { 0x000a,0x11170,0xffffffff}"},
                        Case{Device5, "wigglingError80 = { 0x000a,0x11170,0xffffffff}"},
                        Case{Device6, "wigglingError80 = { 0x000a,0x11170,0xffffffff}"},
                        Case{Device4, "wigglingError80 = { 10,70000,-1}"}}) {
    ReconstructionImpl impl(c.device, StreamDualFrequency);
    auto& cal = impl.currentCalibration;
    cal.wigglingError80Count = 3;
    cal.wigglingError80[0] = 10;
    cal.wigglingError80[1] = 70000;
    cal.wigglingError80[2] = -1;
    const std::string text = Dump(impl);
    // The newlines on both sides make the match cover the whole line, not just a prefix of a
    // longer one.
    EXPECT_NE(text.find(std::string("\n") + c.line + "\n"), std::string::npos)
        << c.device << "\n" << text;
  }
}

TEST(TextDump, EmptyCalibrationAndRepeatedCalls) {
  ReconstructionImpl impl(Device1, StreamDualFrequency);
  std::stringstream out;
  out << "before\n";
  impl.CalibrationData2Str(out);
  impl.CalibrationData2Str(out);
  const std::string text = out.str();
  // "before\n" is 7 characters, and the remainder is split in half to give one call's text. The
  // next check then proves that both calls wrote the same text and that each appended to the
  // stream instead of replacing its contents.
  const std::string one = text.substr(7, (text.size() - 7) / 2);
  EXPECT_EQ(text, "before\n" + one + one);
  EXPECT_EQ(std::count(one.begin(), one.end(), '\n'), 19);
  // An empty serial number still gets the spaces on both sides, so the braces hold two spaces.
  EXPECT_NE(one.find("\nserialNumber = {  }\n"), std::string::npos);
  EXPECT_NE(one.find("\nwigglingError80 = { }\n"), std::string::npos);
  EXPECT_NE(one.find("\notherOffset5 = {}\n"), std::string::npos);
  EXPECT_NE(one.find("\ndepthOffset = { 0 }\n"), std::string::npos);
  // With everything zeroed, only the matrix's constant entries (0 and the final 1) keep their
  // printed form.
  EXPECT_EQ(one.substr(0, one.find('\n')),
            "cameraMatrix = { 0.000000,0,0.000000,0,0.000000,0.000000,0,0,1}");
}

TEST(TextDump, CountsBeyondTheArrayReadNothingPastIt) {
  ReconstructionImpl impl(Device1, StreamDualFrequency);
  // A count past the array's size prints kFittingCapacity entries, and a negative count prints
  // none.
  impl.currentCalibration.otherOffset4Count = 100000;
  impl.currentCalibration.fitting80Count = -3;
  const std::string text = Dump(impl);
  EXPECT_NE(text.find("\nfitting80 = { }\n"), std::string::npos);
  const size_t line = text.find("otherOffset4 = {");
  // Cuts out the otherOffset4 line alone, so its commas count exactly capacity - 1 entries.
  const std::string other4 = text.substr(line, text.find('\n', line) - line);
  EXPECT_EQ(std::count(other4.begin(), other4.end(), ','), kFittingCapacity - 1);
}

// A host program's locale with a decimal comma and digit grouping.
struct GermanPunct : std::numpunct<char> {
  // With this facet, 12000.000000 would print as 12.000,000000, so any trace of it breaks the
  // comparison with kExpected.
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

TEST(TextDump, FormatsWithTheClassicLocaleWhateverTheHostInstalled) {
  ReconstructionImpl impl(Device1, StreamDualFrequency);
  Fill(impl.currentCalibration);
  // Both the global locale and the stream's own locale are set, so neither one may reach the
  // dump's number formatting.
  const std::locale german(std::locale::classic(), new GermanPunct);
  const std::locale previous = std::locale::global(german);
  std::stringstream out;
  out.imbue(german);
  impl.CalibrationData2Str(out);
  // The global locale is restored before the check, so later tests run under their usual locale.
  std::locale::global(previous);
  EXPECT_EQ(out.str(), kExpected);
}

// The last digit of each number is rounded to nearest whatever rounding mode the calling
// thread has (glibc's formatting rounds in the thread's mode, which on x86-64 it reads from the
// x87 control word), and the caller has its own mode back afterwards.
TEST(TextDump, SameTextInEveryRoundingModeOfTheCaller) {
  ReconstructionImpl impl(Device1, StreamDualFrequency);
  Fill(impl.currentCalibration);
  impl.currentCalibration.depthIntrinsics.k2 = -0.11f;  // -0.1099999994...
  impl.currentCalibration.colorIntrinsics.k1 = 0.11f;
  const std::string nearest = Dump(impl);
  ASSERT_NE(nearest.find("distCoeffs= { -0.100000,-0.110000,"), std::string::npos) << nearest;
  // Every non-nearest mode changes a sixth decimal. -0.1099999994 becomes -0.109999 toward zero or
  // upward, and 0.1099999994 becomes 0.109999 toward zero or downward.
  for (const int mode : {FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD}) {
    ASSERT_EQ(std::fesetround(mode), 0);
    const std::string text = Dump(impl);
    // Read before restoring, so it shows the mode the dump left behind.
    const int after = std::fegetround();
    // Nearest mode is reset before the checks, so failure messages and the next round are not
    // formatted in the test mode.
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(text, nearest) << "mode " << mode;
    EXPECT_EQ(after, mode);
  }
}

TEST(TextDump, LoadedCalibrationThroughTheFacade) {
  Reconstruction camera(Device1, StreamDualFrequency);
  // At QVGA the loaded values come out halved: 520/2 = 260, 521/2 = 260.5, 320/2 = 160, 240/2 =
  // 120.
  ParamentsCalib record = zqtest::PinholeRecord(520, 521, 320, 240);
  record.set_serialnumber("SN-1");
  // A single entry gives a count of 1, so the line prints just "{ -7}".
  record.add_wigglingerror80(-7);
  ASSERT_EQ(zqtest::Load(camera, record, ResolutionDepthQvga), 0);  // fitted to 260, 260.5, ...
  std::stringstream out;
  camera.CalibrationData2Str(out);
  const std::string text = out.str();
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "cameraMatrix = { 260.000000,0,160.000000,0,260.500000,120.000000,0,0,1}");
  EXPECT_NE(text.find("\nwigglingError80 = { -7}\n"), std::string::npos);
  EXPECT_NE(text.find("\nserialNumber = { SN-1 }\n"), std::string::npos);
}

TEST(TimeText, LocalTimeInYearMonthDayForm) {
  ReconstructionImpl impl(Device1, StreamDualFrequency);
  // The system clock, as the library reads it: std::time may read a coarser clock that lags
  // it by a tick, and a second that turns within that tick would tell them apart.
  const auto now = [] {
    return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  };
  const std::time_t before = now();
  const std::string text = impl.GetCurrentTime2Str();
  const std::time_t after = now();
  ASSERT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d{2}-\d{2}_\d{2}:\d{2}:\d{2})")))
      << text;
  const auto format = [](std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char buffer[32];
    // The format yields 19 characters, which fit the 32-byte buffer with its terminator.
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d_%H:%M:%S", &local);
    return std::string(buffer);
  };
  // A busy machine may leave this thread waiting between the reads for more than a second:
  // any second from the first read to the last will do.
  bool within = false;
  for (std::time_t t = before; t <= after && !within; ++t) within = text == format(t);
  EXPECT_TRUE(within) << text << " is not between " << format(before) << " and " << format(after);
}

}  // namespace
}  // namespace zqapi
