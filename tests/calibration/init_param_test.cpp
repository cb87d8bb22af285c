// InitParam: intrinsics fitting, the per-device values of both camera families, the stored
// results and the failure paths.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "paraments_calib.pb.h"
#include "support/calibration_record.h"
#include "support/enum_values.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {
namespace {

using zqtest::Load;

// Checks what ReconstructionImpl::InitParam computes and stores from a calibration record, mostly
// by loading into a fresh object and reading its public fields. The values covered are the depth
// intrinsics fitted to the target size, per-device frequencies and ranges, wiggling and offset
// tables, and knot-interpolated tables and merge bounds for Device5 and Device6. The tests also
// cover colour sizes, which slot and current records a load writes, and the refusal and
// empty-record paths. QVGA loads land in slotB and calibrationB, VGA loads in slotA and
// calibrationA. MutexIsFree confirms that param_mutex is unheld after a load.
bool MutexIsFree() {
  std::unique_lock<std::mutex> lock(param_mutex, std::try_to_lock);
  return lock.owns_lock();
}

TEST(InitParam, FitsTheIntrinsicsToTheSize) {
  struct Case {
    ResolutionType resolution;
    float in[4];        // fx, fy, cx, cy
    float expected[4];
  };
  // Each value is doubled below a lower bound and halved above an upper bound for the size. At
  // VGA, fx 299.9 doubles while 300 stays, fy 641 halves while 640 stays, and cy 321 halves while
  // 320 stays. At QVGA, fx 600 halves to 300 and cy 79 doubles to 158.
  const Case cases[] = {
      {ResolutionDepthVga, {299.9f, 641.0f, 100.0f, 320.0f}, {299.9f * 2, 320.5f, 200.0f, 320.0f}},
      {ResolutionDepthVga, {300.0f, 100.0f, 421.0f, 159.9f}, {300.0f, 200.0f, 210.5f, 319.8f}},
      {ResolutionDepthVga, {640.0f, 1300.0f, 220.0f, 321.0f}, {640.0f, 650.0f, 220.0f, 160.5f}},
      {ResolutionDepthQvga, {600.0f, 150.0f, 100.0f, 160.0f}, {300.0f, 150.0f, 200.0f, 160.0f}},
      {ResolutionDepthQvga, {149.0f, 321.0f, 211.0f, 79.0f}, {298.0f, 160.5f, 105.5f, 158.0f}},
  };
  for (const Case& c : cases) {
    ReconstructionImpl impl(Device1, StreamDualFrequency);
    ASSERT_EQ(Load(impl, zqtest::PinholeRecord(c.in[0], c.in[1], c.in[2], c.in[3]), c.resolution),
              0);
    const CameraCalibrationParam& cal =
        c.resolution == ResolutionDepthVga ? impl.calibrationA : impl.calibrationB;
    const Intrinsics& d = cal.depthIntrinsics;
    // Exact equality holds because scaling by two changes only a float's exponent.
    EXPECT_EQ(d.fx, c.expected[0]) << c.in[0];
    EXPECT_EQ(d.fy, c.expected[1]) << c.in[1];
    EXPECT_EQ(d.cx, c.expected[2]) << c.in[2];
    EXPECT_EQ(d.cy, c.expected[3]) << c.in[3];
    EXPECT_EQ(d.width, c.resolution == ResolutionDepthVga ? 640 : 320);
    EXPECT_EQ(d.height, c.resolution == ResolutionDepthVga ? 480 : 240);
  }
}

TEST(InitParam, FrequenciesRangesAndCombinedRange) {
  struct Case {
    const char* name;
    DeviceType device;
    StreamType stream;
    std::vector<float> overrides;
    int f80, f100, range80, range100, combined;
    float phase80, divisor80, divisor100;
  };
  // Sentinel: cases that compute no combined range must leave it unchanged.
  const int kKept = 1234;  // combinedRange before the load
  // Each range is c/(2f) in millimetres with c = 3e8 m/s, truncated: 80 MHz gives 1875 and 90 MHz
  // 1666.67, stored as 1666. The combined range matches range80 times f80 over the frequencies'
  // greatest common divisor: 1875 × 4 = 7500 and 1666 × 9 = 14994. phaseToDistance is the
  // unrounded range over 2π: 1875/2π ≈ 298.4155, and 28 MHz gives 5357.14/2π ≈ 852.616.
  const Case cases[] = {
      {"default", Device1, StreamDualFrequency, {}, 80000000, 100000000, 1875, 1500, 7500,
       298.41553f, 1.0f, 1.0f},
      {"override 90/110", Device8, StreamDualFrequency, {90, 110}, 90000000, 110000000, 1666,
       1363, 14994, 265.25824f, 1.0f, 1.0f},
      {"one value", Device7, StreamDualFrequency, {90}, 80000000, 100000000, 1875, 1500, 7500,
       298.41553f, 1.0f, 1.0f},
      {"divisors only", Device1, StreamDualFrequency, {0, 110, 1.1f, 1.2f}, 80000000, 100000000,
       1875, 1500, 7500, 298.41553f, 1.1f, 1.2f},
      {"Device4 single", Device4, StreamSingleFrequency, {}, 28000000, 28000000, 5357, 5357,
       5357, 852.6158f, 1.023288f, 1.023288f},
      {"Device1 single", Device1, StreamSingleFrequency, {}, 40000000, 40000000, 3750, 3750,
       3750, 596.83105f, 1.0f, 1.0f},
      {"Device7 single", Device7, StreamSingleFrequency, {}, 0, 0, 0, 0, kKept, 0.0f, 1.0f, 1.0f},
      {"no family", Device0, StreamDualFrequency, {90, 110}, 0, 0, 0, 0, kKept, 0.0f, 1.0f, 1.0f},
      // A negative frequency has no common divisor with a different one.
      {"negative", Device1, StreamDualFrequency, {-80, 100}, -80000000, 100000000, -1875, 1500,
       kKept, -298.41553f, 1.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReconstructionImpl impl(c.device, c.stream);
    impl.combinedRange = kKept;
    ParamentsCalib record = zqtest::TypicalRecord();
    // A single override changes nothing. A zero first frequency keeps both defaults, ignoring the
    // 110, yet its divisors still apply.
    for (float v : c.overrides) record.add_otheroffset5(v);
    ASSERT_EQ(Load(impl, record, ResolutionDepthQvga), 0);
    // The same frequencies also reach calibrationB and currentParam80.
    const CalibrationParamTemp& p80 = impl.slotB.param80;
    const CalibrationParamTemp& p100 = impl.slotB.param100;
    EXPECT_EQ(p80.frequency, c.f80);
    EXPECT_EQ(p100.frequency, c.f100);
    EXPECT_EQ(impl.calibrationB.frequency80, c.f80);
    EXPECT_EQ(impl.calibrationB.frequency100, c.f100);
    EXPECT_EQ(p80.unambiguousRange, c.range80);
    EXPECT_EQ(p100.unambiguousRange, c.range100);
    EXPECT_EQ(impl.combinedRange, c.combined);
    EXPECT_NEAR(p80.phaseToDistance, c.phase80, 1e-4);
    EXPECT_FLOAT_EQ(p80.distanceDivisor, c.divisor80);
    EXPECT_FLOAT_EQ(p100.distanceDivisor, c.divisor100);
    EXPECT_EQ(impl.currentParam80.frequency, c.f80);
  }
}

TEST(InitParam, ContinuousWaveOffsetsAndWigglingTables) {
  struct Case {
    int offset80, offset100;
    float expected80, expected100;
  };
  // globalOffset80 values 12 and -99 are multiplied by 1000, while 100 and 150 pass unchanged;
  // globalOffset100 is stored as given.
  for (const Case& c : {Case{12, 12, 12000.0f, 12.0f}, Case{150, -3, 150.0f, -3.0f},
                        Case{-99, 0, -99000.0f, 0.0f}, Case{100, 0, 100.0f, 0.0f}}) {
    ReconstructionImpl impl(Device7, StreamDualFrequency);
    ParamentsCalib record = zqtest::TypicalRecord();
    record.set_globaloffset80(c.offset80);
    record.set_globaloffset100(c.offset100);
    for (int v : {5, -3, 7}) record.add_wigglingerror80(v);
    record.add_wigglingerror100(9);
    for (int i = 0; i < 30; ++i) record.add_fitting80(0.5f * i);
    record.set_serialnumber("SN-7");
    for (float t : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f}) record.add_tempoffset100(t);
    ASSERT_EQ(Load(impl, record, ResolutionDepthQvga), 0);
    const CalibrationParamTemp& p80 = impl.slotB.param80;
    const CalibrationParamTemp& p100 = impl.slotB.param100;
    EXPECT_EQ(p80.globalOffset, c.expected80) << c.offset80;
    EXPECT_EQ(p100.globalOffset, c.expected100) << c.offset100;

    // The correction table holds the wiggling list, then the list again, then zeros: {5, -3, 7}
    // gives 5, -3, 7, 5, -3, 7, 0.
    EXPECT_EQ(std::vector<float>(p80.correctionTable, p80.correctionTable + 7),
              (std::vector<float>{5, -3, 7, 5, -3, 7, 0}));
    EXPECT_EQ(std::vector<float>(p100.correctionTable, p100.correctionTable + 3),
              (std::vector<float>{9, 9, 0}));
    EXPECT_EQ(p80.wigglingCount, 3);
    EXPECT_EQ(p100.wigglingCount, 1);
    EXPECT_EQ(p80.wigglingIndexScale, 0.02f);
    // The 30 fitting80 values fill entries 0 to 29 (0.5 × 29 = 14.5); entry 30 stays zero.
    EXPECT_EQ(p80.fitting[29], 14.5f);
    EXPECT_EQ(p80.fitting[30], 0.0f);
    EXPECT_EQ(p80.serialNumber, "SN-7");
    EXPECT_EQ(p100.serialNumber, "SN-7");
    EXPECT_EQ(std::vector<float>(p100.tempOffset, p100.tempOffset + 4),
              (std::vector<float>{1, 2, 3, 4}));
  }
}

// Lookup-table distance tables. The knots are chosen so that every value is exact.
struct TableCase {
  const char* name;
  std::vector<float> x, y;                  // knots of the first table
  std::vector<int> wiggling;                // wigglingError80
  std::vector<float> expected;              // entries 0..expected.size()-1 of the first table
  std::vector<std::pair<int, float>> spots; // further single entries
};

// Zero everywhere except entries from..to, clipped to size, which rise from value0 by step:
// Ramp(50, 250, -50, 1, 300) puts -50 at 50 and 150 at 250.
std::vector<float> Ramp(int from, int to, float value0, float step, int size) {
  std::vector<float> t(size, 0.0f);
  for (int d = from; d <= to && d < size; ++d) t[d] = value0 + step * (d - from);
  return t;
}

TEST(InitParam, LookupTableDistanceTables) {
  // Zero except entries 0, 1, 2 and the last, so each correction reads a known value: 150, 10, 30
  // or 7.
  std::vector<int> wiggle(1024, 0);
  wiggle[0] = 150;
  wiggle[1] = 10;
  wiggle[2] = 30;
  wiggle[1023] = 7;
  const std::vector<int> fullWiggle = wiggle;
  // Each segment is linear and extends 50 entries past its outer knots, so knots 100 and 200 fill
  // entries 50 to 250. The last entry is 19999. With a wiggling list, each entry spans 50 mm of x
  // - y: 100 mm reads entry 2, and 75 mm falls halfway between entries 1 and 2.
  const TableCase cases[] = {
      // Entries 50..250 hold d - 100; everything else 0.
      {"plain", {100, 200}, {0, 100}, {}, Ramp(50, 250, -50, 1, 300), {{19999, 0.0f}}},
      {"first knot near 0", {30, 130}, {0, 100}, {}, Ramp(0, 180, -30, 1, 200), {}},
      // One wiggling entry sets no correction flag.
      {"single wiggling entry", {100, 200}, {0, 100}, {150}, Ramp(50, 250, -50, 1, 300), {}},
      // y = x - 100: the error is 100 mm, exactly wiggling entry 2 (30).
      {"corrected, whole index", {1000, 2000}, {900, 1900}, fullWiggle, {},
       {{949, 0.0f}, {950, 850.0f + 30}, {1500, 1400.0f + 30}, {2050, 1950.0f + 30}, {2051, 0.0f}}},
      // y = x - 75: index 1.5, halfway between 10 and 30.
      {"corrected, between entries", {1000, 2000}, {925, 1925}, fullWiggle, {},
       {{1500, 1425.0f + 20}}},
      // y = x + 500: a negative index reads entry 0.
      {"corrected, negative index", {1000, 2000}, {1500, 2500}, fullWiggle, {},
       {{1500, 2000.0f + 150}}},
      // y = x - 100000: index 2000 lies beyond the table and reads its last entry.
      {"corrected, index beyond the table", {1000, 2000}, {-99000, -98000}, fullWiggle, {},
       {{1500, -98500.0f + 7}}},
      // The first two knots fall on the same millimetre: that segment holds its first y.
      {"equal knots", {100, 100.2f, 200}, {5, 50, 150}, {}, {},
       {{49, 0.0f}, {50, 5.0f}, {99, 5.0f}, {100, 50.0f}, {250, 200.0f}, {251, 0.0f}}},
      // Segments reaching past either end of the table are cut there.
      {"beyond the table", {19990, 30000}, {0, 10010}, {}, {},
       {{19939, 0.0f}, {19940, -50.0f}, {19999, 9.0f}}},
      {"negative knot", {-100, 50}, {0, 149}, {}, {}, {{0, 99.0f}, {100, 199.0f}, {101, 0.0f}}},
      {"one knot", {100}, {5}, {}, std::vector<float>(300, 0.0f), {}},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.name);
    ReconstructionImpl impl(Device5, StreamDualFrequency);
    ParamentsCalib record = zqtest::TypicalRecord();
    for (float v : c.x) record.add_fitting80offset(v);
    for (float v : c.y) record.add_fitting100offset(v);
    // The second table takes the same knots from fitting80/fitting100.
    for (float v : c.x) record.add_fitting80(v);
    for (float v : c.y) record.add_fitting100(v);
    // Both frequencies get the same list, so both tables match one expectation.
    for (int v : c.wiggling) {
      record.add_wigglingerror80(v);
      record.add_wigglingerror100(v);
    }
    ASSERT_EQ(Load(impl, record, ResolutionDepthQvga), 0);
    for (const CalibrationParamTemp* p : {&impl.slotB.param80, &impl.slotB.param100}) {
      for (size_t d = 0; d < c.expected.size(); ++d) {
        // ASSERT stops a case at its first wrong entry instead of reporting hundreds.
        ASSERT_EQ(p->correctionTable[d], c.expected[d]) << "entry " << d;
      }
      for (const auto& spot : c.spots) {
        EXPECT_EQ(p->correctionTable[spot.first], spot.second) << "entry " << spot.first;
      }
      // Nothing of the continuous-wave values.
      EXPECT_EQ(p->frequency, 0);
      EXPECT_EQ(p->wigglingIndexScale, 0.0f);
    }
  }
}

TEST(InitParam, LookupTableOffsetsDivisorsAndMergeBounds) {
  struct Case {
    const char* name;
    DeviceType device;
    std::vector<float> overrides;
    int offsetKnots;  // fitting100Offset values
    int low, high;
    float divisor80, offset80, divisor100, offset100;
  };
  // Defaults are 2000..2300 for Device6 and 2300..2500 for Device5. Six values give the bounds,
  // then the first table's divisor and offset, then the second's. The first pair applies only when
  // fitting100Offset has knots. A zero lower bound keeps the default bounds but not the divisors;
  // five values change nothing.
  const Case cases[] = {
      {"Device6 defaults", Device6, {}, 0, 2000, 2300, 1.0f, 0.0f, 1.0f, 0.0f},
      {"Device5 defaults", Device5, {}, 0, 2300, 2500, 1.0f, 0.0f, 1.0f, 0.0f},
      {"six values", Device6, {1800, 2600, 2, 3, 4, 5}, 0, 1800, 2600, 1.0f, 0.0f, 4.0f, 5.0f},
      {"first table too", Device5, {1800, 2600, 2, 3, 4, 5}, 4, 1800, 2600, 2.0f, 3.0f, 4.0f,
       5.0f},
      {"zero bound", Device6, {0, 2600, 2, 3, 4, 5}, 0, 2000, 2300, 1.0f, 0.0f, 4.0f, 5.0f},
      {"five values", Device5, {1800, 2600, 2, 3, 4}, 4, 2300, 2500, 1.0f, 0.0f, 1.0f, 0.0f},
      {"unsigned, low 16 bits", Device5, {-5, 70000.9f, 1, 0, 1, 0}, 0, 0, 4464, 1.0f, 0.0f,
       1.0f, 0.0f},
  };
  // In the unsigned case, 70000.9 keeps 70000 - 65536 = 4464 and -5 becomes 0 without restoring
  // the defaults.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReconstructionImpl impl(c.device, StreamDualFrequency);
    ParamentsCalib record = zqtest::TypicalRecord();
    for (float v : c.overrides) record.add_otheroffset5(v);
    for (int i = 0; i < c.offsetKnots; ++i) record.add_fitting100offset(0.0f);
    ASSERT_EQ(Load(impl, record, ResolutionDepthQvga), 0);
    EXPECT_EQ(impl.mergeLow, c.low);
    EXPECT_EQ(impl.mergeHigh, c.high);
    EXPECT_EQ(impl.slotB.param80.distanceDivisor, c.divisor80);
    EXPECT_EQ(impl.slotB.param80.globalOffset, c.offset80);
    EXPECT_EQ(impl.slotB.param100.distanceDivisor, c.divisor100);
    EXPECT_EQ(impl.slotB.param100.globalOffset, c.offset100);
    // In every case here, Device5 and Device6 get a 1600x1200 colour size, no combined range and
    // no serial number.
    EXPECT_EQ(impl.colorWidth, 1600);
    EXPECT_EQ(impl.colorHeight, 1200);
    EXPECT_EQ(impl.combinedRange, 0);
    EXPECT_TRUE(impl.slotB.param80.serialNumber.empty());
  }
}

TEST(InitParam, LookupTableCorrectionUsesOffsetAndDivisor) {
  // Second table: o = 25, v = 1, y = x - 50: error 25 mm, index 0.5 between 150 and 10.
  ReconstructionImpl impl(Device5, StreamDualFrequency);
  ParamentsCalib record = zqtest::TypicalRecord();
  for (float v : {1000.0f, 2000.0f}) record.add_fitting80(v);
  for (float v : {950.0f, 1950.0f}) record.add_fitting100(v);
  for (int v : {150, 10}) record.add_wigglingerror80(v);
  for (int v : {150, 10}) record.add_wigglingerror100(v);
  for (float v : {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 25.0f}) record.add_otheroffset5(v);
  // A VGA load, so slotA is read: 150 + (10 - 150) × 0.5 = 80 is added to y = 1450.
  ASSERT_EQ(Load(impl, record, ResolutionDepthVga), 0);
  EXPECT_EQ(impl.slotA.param100.correctionTable[1500], 1450.0f + 80);
}

TEST(InitParam, ColourSizeByFamily) {
  struct Case {
    DeviceType device;
    int width, height;
    int calibrationWidth;
  };
  // Device1 and Device6 overwrite the preset 77x55 with their own size, and Device0 and Device2
  // keep it. The colour width of the calibration and of the colour table is 1920 for all but
  // Device6.
  for (const Case& c : {Case{Device1, 1920, 1080, 1920}, Case{Device6, 1600, 1200, 1600},
                        Case{Device0, 77, 55, 1920}, Case{Device2, 77, 55, 1920}}) {
    ReconstructionImpl impl(c.device, StreamDualFrequency);
    impl.colorWidth = 77;
    impl.colorHeight = 55;
    ASSERT_EQ(Load(impl, zqtest::TypicalRecord(), ResolutionDepthQvga), 0);
    EXPECT_EQ(impl.colorWidth, c.width) << c.device;
    EXPECT_EQ(impl.colorHeight, c.height) << c.device;
    EXPECT_EQ(impl.calibrationB.colorIntrinsics.width, c.calibrationWidth);
    EXPECT_EQ(impl.colorTableWidth, c.calibrationWidth);
  }
}

TEST(InitParam, StoresTheSlotAndTheCurrentRecords) {
  ReconstructionImpl impl(Device1, StreamDualFrequency);
  // Preset flags: the load must clear amplitudeFilterOn and keep filterStatus.
  impl.filterStatus = true;
  impl.amplitudeFilterOn = true;
  ParamentsCalib record = zqtest::TypicalRecord();
  record.set_depthoffset(11);
  ASSERT_EQ(Load(impl, record, ResolutionDepthVga), 0);
  EXPECT_TRUE(MutexIsFree());
  EXPECT_FALSE(impl.amplitudeFilterOn);
  EXPECT_TRUE(impl.filterStatus);
  // The working buffers are left to the next frame (a new object has none yet).
  EXPECT_TRUE(impl.calibrationChanged);
  EXPECT_EQ(impl.WorkingPixels(), 0);
  EXPECT_TRUE(impl.slotA.valid);
  EXPECT_FALSE(impl.slotB.valid);
  EXPECT_EQ(impl.width, 640);
  EXPECT_EQ(impl.height, 480);
  // A VGA load allocates slotA's per-pixel tables.
  for (const auto* table : {&impl.slotA.rayX, &impl.slotA.rayY, &impl.slotA.fppn80,
                            &impl.slotA.fppn100, &impl.slotA.rayScale}) {
    EXPECT_NE(*table, nullptr);
  }
  EXPECT_NE(impl.slotA.fppnShort80, nullptr);
  EXPECT_EQ(impl.calibrationA.depthOffset, 11);
  EXPECT_EQ(impl.currentCalibration.depthOffset, 11);
  EXPECT_EQ(impl.currentParam100.frequency, 100000000);
  // Only the VGA undistortion map is built; the QVGA one waits for a QVGA load.
  EXPECT_EQ(impl.undistortMapX.size(), cv::Size(640, 480));
  EXPECT_TRUE(impl.undistortMapQvgaX.empty());
  // Pinhole rays: the centre pixel looks straight ahead.
  EXPECT_EQ(impl.slotA.rayX[240 * 640 + 320], 0.0f);
  EXPECT_EQ(impl.slotA.rayScale[240 * 640 + 320], 1.0f);

  // A load for slot B leaves slot A and its calibration.
  ParamentsCalib qvga = zqtest::PinholeRecord(260, 260, 160, 120);
  qvga.set_depthoffset(22);
  // Size and currentCalibration follow the newer load; calibrationA and the VGA map keep the
  // first.
  ASSERT_EQ(Load(impl, qvga, ResolutionDepthQvga), 0);
  EXPECT_TRUE(impl.slotA.valid);
  EXPECT_TRUE(impl.slotB.valid);
  EXPECT_EQ(impl.calibrationA.depthOffset, 11);
  EXPECT_EQ(impl.calibrationB.depthOffset, 22);
  EXPECT_EQ(impl.currentCalibration.depthOffset, 22);
  EXPECT_EQ(impl.width, 320);
  EXPECT_EQ(impl.height, 240);
  EXPECT_EQ(impl.undistortMapQvgaX.size(), cv::Size(320, 240));
  EXPECT_EQ(impl.undistortMapX.size(), cv::Size(640, 480));
}

TEST(InitParam, LookupTableCamerasHaveNoFixedPatternTables) {
  ReconstructionImpl impl(Device6, StreamDualFrequency);
  ParamentsCalib record = zqtest::TypicalRecord();
  for (int i = 0; i < 28; ++i) record.add_fitting80(1.0f);
  ASSERT_EQ(Load(impl, record, ResolutionDepthQvga), 0);
  // Samples every 997th of the 76800 QVGA pixels.
  for (int i = 0; i < 320 * 240; i += 997) {
    ASSERT_EQ(impl.slotB.fppn80[i], 0.0f);
    ASSERT_EQ(impl.slotB.fppnShort80[i], 0);
  }
}

TEST(InitParam, RecordsThatAreRefused) {
  const std::string garbage("\x5A\x01\xFF", 3);  // serial number not UTF-8
  std::string valid = zqtest::Serialize(zqtest::TypicalRecord());
  struct Case {
    const char* name;
    const void* bytes;
    int length;
  };
  // A null pointer with length 0 loads instead, as EmptyRecordLoads shows.
  const Case cases[] = {
      {"does not decode", garbage.data(), 3},
      {"negative length", valid.data(), -1},
      {"null record", nullptr, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReconstructionImpl impl(Device1, StreamDualFrequency);
    ParamentsCalib first = zqtest::TypicalRecord();
    first.set_depthoffset(5);
    ASSERT_EQ(Load(impl, first, ResolutionDepthVga), 0);
    impl.ResetParam(640, 480);
    impl.amplitudeFilterOn = true;
    // After ResetParam and the refusal, slotA is empty and the size is 0. calibrationA,
    // currentCalibration and currentParam80 keep the first load's values, and GetIntric still
    // answers from them.
    EXPECT_EQ(impl.InitParam(const_cast<void*>(c.bytes), c.length, ResolutionDepthVga), -1);
    EXPECT_TRUE(MutexIsFree());
    EXPECT_FALSE(impl.slotA.valid);
    EXPECT_EQ(impl.slotA.rayX, nullptr);
    EXPECT_EQ(impl.width, 0);
    EXPECT_EQ(impl.height, 0);
    EXPECT_FALSE(impl.amplitudeFilterOn);
    EXPECT_FALSE(impl.calibrationChanged);
    EXPECT_EQ(impl.calibrationA.depthOffset, 5);
    EXPECT_EQ(impl.currentCalibration.depthOffset, 5);
    EXPECT_EQ(impl.currentParam80.frequency, 80000000);
    Intrinsics answer{};
    EXPECT_EQ(impl.GetIntric(ResolutionDepthVga, answer), 0);
    EXPECT_EQ(answer.fx, 520.0f);
  }
}

TEST(InitParam, EmptyRecordLoads) {
  ReconstructionImpl impl(Device1, StreamDualFrequency);
  // A null pointer with zero length loads as an empty record, with the default 80 MHz and zero
  // intrinsics.
  EXPECT_EQ(impl.InitParam(nullptr, 0, ResolutionDepthQvga), 0);
  EXPECT_TRUE(impl.slotB.valid);
  EXPECT_EQ(impl.slotB.param80.frequency, 80000000);
  EXPECT_EQ(impl.calibrationB.depthIntrinsics.fx, 0.0f);
  char byte = 0;
  // A non-null buffer of length zero also loads.
  EXPECT_EQ(impl.InitParam(&byte, 0, ResolutionDepthQvga), 0);
}

// ResolutionWorking, and any integer outside the enumeration, names no slot.
TEST(InitParam, ResolutionWithoutSlot) {
  // OutsideOf(8) supplies integers outside the enumeration; ResolutionWorking goes first.
  std::vector<int> values = zqtest::OutsideOf(8);
  values.insert(values.begin(), ResolutionWorking);
  ParamentsCalib record = zqtest::TypicalRecord();
  record.set_depthoffset(3);
  std::string bytes = zqtest::Serialize(record);
  for (int r : values) {
    SCOPED_TRACE(r);
    ReconstructionImpl impl(Device1, StreamDualFrequency);
    ASSERT_EQ(Load(impl, zqtest::TypicalRecord(), ResolutionDepthVga), 0);
    impl.ResetParam(640, 480);
    // The record becomes currentCalibration without fitted intrinsics, and no slot, size or map is
    // built. combinedRange is still computed.
    ASSERT_EQ(impl.InitParam(&bytes[0], static_cast<int>(bytes.size()),
                             static_cast<ResolutionType>(r)),
              0);
    EXPECT_TRUE(impl.slotA.valid);  // untouched
    EXPECT_FALSE(impl.slotB.valid);
    EXPECT_EQ(impl.width, 0);
    EXPECT_EQ(impl.height, 0);
    EXPECT_EQ(impl.currentCalibration.depthOffset, 3);
    EXPECT_EQ(impl.currentCalibration.depthIntrinsics.width, 0);
    EXPECT_EQ(impl.currentCalibration.depthIntrinsics.fx, 520.0f);  // not fitted
    EXPECT_EQ(impl.calibrationA.depthOffset, 0);
    EXPECT_TRUE(impl.calibrationChanged);
    EXPECT_TRUE(impl.undistortMapX.empty());
    EXPECT_EQ(impl.combinedRange, 7500);

    // Through the facade: the load stands as the current calibration, and builds no slot.
    Reconstruction camera(Device1, StreamDualFrequency);
    ASSERT_EQ(camera.InitParam(&bytes[0], static_cast<int>(bytes.size()),
                               static_cast<ResolutionType>(r)),
              0);
    std::stringstream dump;
    camera.CalibrationData2Str(dump);
    // The dump shows the current calibration although no slot was built.
    EXPECT_NE(dump.str().find("depthOffset = { 3 }"), std::string::npos) << dump.str();
    std::vector<uint16_t> depth(320 * 240, 7);
    // Without a slot from that load, GetDepth refuses with -1.
    EXPECT_EQ(camera.GetDepth(std::vector<uint16_t>(16 * 320 * 240).data(), 320, 240,
                              depth.data()),
              -1);
  }
}

}  // namespace
}  // namespace zqapi
