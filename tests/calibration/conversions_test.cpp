// ProtoBuf2Struct, Struct2ProtoBuf and GetIntricFromProtoBuf.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "calibration/calibration_internal.h"
#include "paraments_calib.pb.h"
#include "support/calibration_record.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {
namespace {

// Fixture with one Device1 dual-frequency object. Each test calls that object's conversions
// directly, without going through a load.
class ConversionsTest : public ::testing::Test {
 protected:
  // make_unique value-initialises the struct, so members the conversion skips read zero
  // afterwards, as frequency80 and width do below. Tests that need preset members build their own
  // struct.
  std::unique_ptr<CameraCalibrationParam> Convert(const ParamentsCalib& message) {
    auto param = std::make_unique<CameraCalibrationParam>();
    impl.ProtoBuf2Struct(*param, message);
    return param;
  }
  ReconstructionImpl impl{Device1, StreamDualFrequency};
};

// Every list and scalar gets a distinct value, so a member wired to the wrong message field would
// show up as a wrong number.
TEST_F(ConversionsTest, EveryFieldReachesItsMember) {
  ParamentsCalib m = zqtest::PinholeRecord(500, 501, 320, 240);
  zqtest::SetDistortion(m, 0.1f, -0.2f, 0.01f, 0.02f, 0.3f);
  m.set_serialnumber("ZQ-0042");
  m.set_globaloffset80(-12);
  m.set_globaloffset100(16777217);  // nearest float is 16777216
  m.add_wigglingerror80(-7);
  m.add_wigglingerror80(9);
  m.add_wigglingerror100(3);
  m.add_fitting80(1.25f);
  m.add_fitting100(2.5f);
  m.set_depthoffset(-4);
  m.add_fitting80offset(100.0f);
  m.add_fitting100offset(200.0f);
  // The nine otheroffset2 values are expected twice: in otherOffset2 and in
  // depthIntrinsics.rotation, so one list feeds two members.
  for (int i = 0; i < 9; ++i) m.add_otheroffset2(static_cast<float>(i + 1));
  // Five entries where the struct reads three, to check that the extra ones shift nothing into
  // translation.
  for (int i = 0; i < 5; ++i) m.add_otheroffset3(static_cast<float>(10 * (i + 1)));
  m.add_otheroffset4(4.0f);
  m.add_otheroffset5(5.0f);
  m.add_otheroffset5(6.0f);

  const auto p = Convert(m);
  EXPECT_EQ(p->serialNumber, "ZQ-0042");
  EXPECT_EQ(p->depthIntrinsics.fx, 500.0f);
  EXPECT_EQ(p->depthIntrinsics.fy, 501.0f);
  EXPECT_EQ(p->depthIntrinsics.cx, 320.0f);
  EXPECT_EQ(p->depthIntrinsics.cy, 240.0f);
  EXPECT_EQ(p->depthIntrinsics.k1, 0.1f);
  EXPECT_EQ(p->depthIntrinsics.k2, -0.2f);
  EXPECT_EQ(p->depthIntrinsics.p1, 0.01f);
  EXPECT_EQ(p->depthIntrinsics.p2, 0.02f);
  EXPECT_EQ(p->depthIntrinsics.k3, 0.3f);
  // Integer message fields land in float members: -12 becomes -12.0f, and 16777217 becomes
  // 16777216.0f.
  EXPECT_EQ(p->globalOffset80, -12.0f);
  EXPECT_EQ(p->globalOffset100, 16777216.0f);
  // A count member records how many entries were copied into its array: two wiggling values here,
  // one for each fitting list.
  EXPECT_EQ(p->wigglingError80Count, 2);
  EXPECT_EQ(p->wigglingError80[0], -7.0f);
  EXPECT_EQ(p->wigglingError80[1], 9.0f);
  EXPECT_EQ(p->wigglingError100Count, 1);
  EXPECT_EQ(p->fitting80Count, 1);
  EXPECT_EQ(p->fitting80[0], 1.25f);
  EXPECT_EQ(p->fitting100[0], 2.5f);
  EXPECT_EQ(p->depthOffset, -4);
  EXPECT_EQ(p->fitting80OffsetCount, 1);
  EXPECT_EQ(p->fitting100Offset[0], 200.0f);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(p->otherOffset2[i], i + 1.0f);
    EXPECT_EQ(p->depthIntrinsics.rotation[i], i + 1.0f);
  }
  for (int i = 0; i < 3; ++i) {  // the first three of five
    EXPECT_EQ(p->otherOffset3[i], 10.0f * (i + 1));
    EXPECT_EQ(p->depthIntrinsics.translation[i], 10.0f * (i + 1));
  }
  EXPECT_EQ(p->otherOffset4Count, 1);
  EXPECT_EQ(p->otherOffset5Count, 2);
  EXPECT_EQ(p->otherOffset5[1], 6.0f);
  // Never written by the conversion.
  EXPECT_EQ(p->frequency80, 0);
  EXPECT_EQ(p->depthIntrinsics.width, 0);
}

// An empty message is expected to zero the depth lens (fx 3 becomes 0) and every count, and to
// empty the serial number. The colour lens, tempOffset80 and frequency80 keep what was set
// beforehand.
TEST_F(ConversionsTest, EmptyMessageLeavesColourAndUnwrittenMembers) {
  auto p = std::make_unique<CameraCalibrationParam>();
  p->colorIntrinsics.fx = 900.0f;
  p->depthIntrinsics.fx = 3.0f;
  p->tempOffset80[3] = 8.0f;
  p->frequency80 = 80000000;
  impl.ProtoBuf2Struct(*p, ParamentsCalib());
  EXPECT_EQ(p->colorIntrinsics.fx, 900.0f);
  EXPECT_EQ(p->depthIntrinsics.fx, 0.0f);
  EXPECT_EQ(p->tempOffset80[3], 8.0f);
  EXPECT_EQ(p->frequency80, 80000000);
  EXPECT_EQ(p->wigglingError80Count, 0);
  EXPECT_EQ(p->otherOffset5Count, 0);
  EXPECT_TRUE(p->serialNumber.empty());
}

// The struct conversion takes colour intrinsics from otheroffset1 when it has at least nine
// values. The intrinsics query takes them only when it has exactly nine: 8 is refused by both, 9
// is taken by both, 12 by the struct alone.
TEST_F(ConversionsTest, ColourIntrinsicsNeedNineValues) {
  struct Case {
    int values;
    bool structTakes;
    bool queryTakes;
  };
  // Values run 100, 101, ...: when taken, fx is the first (100), cy the fourth (103) and k3 the
  // ninth (108); otherwise fx keeps its -1.
  for (const Case& c : {Case{8, false, false}, Case{9, true, true}, Case{12, true, false}}) {
    ParamentsCalib m;
    for (int i = 0; i < c.values; ++i) m.add_otheroffset1(100.0f + i);
    auto p = std::make_unique<CameraCalibrationParam>();
    p->colorIntrinsics.fx = -1.0f;
    impl.ProtoBuf2Struct(*p, m);
    EXPECT_EQ(p->colorIntrinsics.fx, c.structTakes ? 100.0f : -1.0f) << c.values;
    if (c.structTakes) {
      EXPECT_EQ(p->colorIntrinsics.cy, 103.0f);
      EXPECT_EQ(p->colorIntrinsics.k3, 108.0f);
    }
    Intrinsics depth{}, colour{};
    colour.fx = -1.0f;
    colour.width = 77;
    impl.GetIntricFromProtoBuf(depth, colour, m);
    EXPECT_EQ(colour.fx, c.queryTakes ? 100.0f : -1.0f) << c.values;
    // Whatever the count, GetIntricFromProtoBuf writes the colour width (77 becomes 0), even in
    // the case where it leaves fx at -1.
    EXPECT_EQ(colour.width, 0);
  }
}

// Temperature lists copy at most four entries and never clear the rest. Two values fill indices 0
// and 1 and leave the 9s at 2 and 3; six values land only the first four.
TEST_F(ConversionsTest, TemperatureCoefficientsTakeAtMostFour) {
  ParamentsCalib two;
  two.add_tempoffset80(1.0f);
  two.add_tempoffset80(2.0f);
  auto p = std::make_unique<CameraCalibrationParam>();
  p->tempOffset80[2] = 9.0f;
  p->tempOffset80[3] = 9.0f;
  impl.ProtoBuf2Struct(*p, two);
  EXPECT_EQ(std::vector<float>(p->tempOffset80, p->tempOffset80 + 4),
            (std::vector<float>{1, 2, 9, 9}));
  ParamentsCalib six;
  for (int i = 1; i <= 6; ++i) six.add_tempoffset100(static_cast<float>(i));
  // The same struct is converted again, so tempOffset80 keeps the values written by the first
  // call.
  impl.ProtoBuf2Struct(*p, six);
  EXPECT_EQ(std::vector<float>(p->tempOffset100, p->tempOffset100 + 4),
            (std::vector<float>{1, 2, 3, 4}));
}

// Lists longer than their arrays stop at the capacity constant: 1500 wiggling values give
// kWigglingCapacity, and 300 fitting or offset values give kFittingCapacity.
TEST_F(ConversionsTest, ValuesBeyondACapacityAreDropped) {
  ParamentsCalib m;
  for (int i = 0; i < 1500; ++i) m.add_wigglingerror80(i);
  for (int i = 0; i < 300; ++i) {
    m.add_fitting80(static_cast<float>(i));
    m.add_fitting100offset(static_cast<float>(i));
    m.add_otheroffset5(static_cast<float>(i));
  }
  // Twenty otheroffset2 values: only the first nine are used, so index 8 of otherOffset2 and of
  // rotation holds 8.
  for (int i = 0; i < 20; ++i) m.add_otheroffset2(static_cast<float>(i));
  const auto p = Convert(m);
  EXPECT_EQ(p->wigglingError80Count, kWigglingCapacity);
  EXPECT_EQ(p->wigglingError80[1023], 1023.0f);
  EXPECT_EQ(p->fitting80Count, kFittingCapacity);
  EXPECT_EQ(p->fitting100OffsetCount, kFittingCapacity);
  EXPECT_EQ(p->otherOffset5Count, kFittingCapacity);
  EXPECT_EQ(p->otherOffset2[8], 8.0f);
  EXPECT_EQ(p->depthIntrinsics.rotation[8], 8.0f);
  EXPECT_EQ(p->depthIntrinsics.translation[0], 0.0f);  // the next member is untouched
}

// Struct2ProtoBuf resets the message first (depthoffset 99 reads 0 afterwards). Even for an
// all-zero struct it writes the camera matrix and distortion submessages and the fixed-length
// lists: 4, 4, 9, 9 and 3 entries. The counted lists follow their counts, all zero here.
TEST_F(ConversionsTest, StructToMessageTruncatesAndAlwaysWritesTheFixedLists) {
  auto c = std::make_unique<CameraCalibrationParam>();
  ParamentsCalib m;
  m.set_depthoffset(99);  // cleared first
  impl.Struct2ProtoBuf(*c, m);
  EXPECT_TRUE(m.has_cameramatrix());
  EXPECT_TRUE(m.has_distcoeffs());
  EXPECT_EQ(m.depthoffset(), 0);
  EXPECT_EQ(m.tempoffset80_size(), 4);
  EXPECT_EQ(m.tempoffset100_size(), 4);
  EXPECT_EQ(m.otheroffset1_size(), 9);
  EXPECT_EQ(m.otheroffset2_size(), 9);
  EXPECT_EQ(m.otheroffset3_size(), 3);
  EXPECT_EQ(m.wigglingerror80_size() + m.wigglingerror100_size() + m.fitting80_size() +
                m.fitting100_size() + m.fitting80offset_size() + m.fitting100offset_size() +
                m.otheroffset4_size() + m.otheroffset5_size(),
            0);

  // Floats become integers by truncation toward zero: 12.9 gives 12, -12.9 gives -12, 3.99 gives
  // 3. NaN becomes 0, and 1e20 saturates at the int32 maximum.
  c->globalOffset80 = 12.9f;
  c->globalOffset100 = -12.9f;
  c->wigglingError80Count = 3;
  c->wigglingError80[0] = 3.99f;
  c->wigglingError80[1] = std::numeric_limits<float>::quiet_NaN();
  c->wigglingError80[2] = 1e20f;
  impl.Struct2ProtoBuf(*c, m);
  EXPECT_EQ(m.globaloffset80(), 12);
  EXPECT_EQ(m.globaloffset100(), -12);
  ASSERT_EQ(m.wigglingerror80_size(), 3);
  EXPECT_EQ(m.wigglingerror80(0), 3);
  EXPECT_EQ(m.wigglingerror80(1), 0);
  EXPECT_EQ(m.wigglingerror80(2), std::numeric_limits<int32_t>::max());

  // A count beyond the array reads no element past it.
  c->otherOffset4Count = 100000;
  impl.Struct2ProtoBuf(*c, m);
  // The copy stops at kFittingCapacity whatever the count says.
  EXPECT_EQ(m.otheroffset4_size(), kFittingCapacity);
}

// Each fixed list is filled to exactly the length Struct2ProtoBuf emits, and every float sent to
// an integer field is whole. That lets message to struct to message reproduce the same serialised
// bytes.
TEST_F(ConversionsTest, RoundTripThroughTheWireFormat) {
  ParamentsCalib m = zqtest::PinholeRecord(520, 521, 319.5f, 241.25f);
  zqtest::SetDistortion(m, -0.11f, 0.05f, 0.001f, -0.002f, 0.0f);
  zqtest::SetColourIntrinsics(m, 1000, 1001, 960, 540, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f);
  m.set_serialnumber("SN");
  m.set_globaloffset80(150);
  m.set_globaloffset100(-3);
  for (int v : {5, -3, 7}) m.add_wigglingerror80(v);
  for (int v : {1, 2}) m.add_wigglingerror100(v);
  for (float v : {0.5f, 1.5f}) m.add_fitting80(v);
  m.add_fitting100(2.5f);
  for (int i = 0; i < 4; ++i) m.add_tempoffset80(0.1f * i);
  for (int i = 0; i < 4; ++i) m.add_tempoffset100(-0.2f * i);
  m.set_depthoffset(-8);
  m.add_fitting80offset(100);
  m.add_fitting100offset(200);
  for (int i = 0; i < 9; ++i) m.add_otheroffset2(i * 0.5f);
  for (int i = 0; i < 3; ++i) m.add_otheroffset3(i * 10.0f);
  m.add_otheroffset4(4);
  m.add_otheroffset5(90);
  m.add_otheroffset5(110);

  const auto p = Convert(m);
  ParamentsCalib back;
  impl.Struct2ProtoBuf(*p, back);
  EXPECT_EQ(back.SerializeAsString(), m.SerializeAsString());
  ParamentsCalib decoded;
  // A parse of the re-serialised bytes followed by a second conversion still gives the signed
  // wiggling value and the ninth colour coefficient.
  ASSERT_TRUE(decoded.ParseFromString(back.SerializeAsString()));
  const auto again = Convert(decoded);
  EXPECT_EQ(again->wigglingError80[1], -3.0f);
  EXPECT_EQ(again->colorIntrinsics.k3, 0.5f);
}

// GetIntricFromProtoBuf copies focal lengths, centre and distortion from the message. It takes
// width and height from the object's own width and height and clears reserved0, but leaves
// rotation as the caller had it.
TEST_F(ConversionsTest, IntrinsicsStraightFromTheMessage) {
  impl.width = 320;
  impl.height = 240;
  Intrinsics depth{}, colour{};
  depth.reserved0 = 5;
  depth.rotation[0] = 7.0f;
  impl.GetIntricFromProtoBuf(depth, colour, zqtest::PinholeRecord(500, 501, 320, 240));
  EXPECT_EQ(depth.reserved0, 0);
  EXPECT_EQ(depth.fx, 500.0f);
  EXPECT_EQ(depth.fy, 501.0f);
  EXPECT_EQ(depth.cx, 320.0f);
  EXPECT_EQ(depth.cy, 240.0f);
  EXPECT_EQ(depth.k1, 0.0f);
  EXPECT_EQ(depth.width, 320);
  EXPECT_EQ(depth.height, 240);
  EXPECT_EQ(depth.rotation[0], 7.0f);
}

// ValidCount clamps a count into [0, capacity]: -1 gives 0, and 20 with capacity 9 gives 9.
TEST(CalibrationNumbers, ValidCountKeepsCountsWithinCapacity) {
  EXPECT_EQ(calib::ValidCount(-1, 9), 0);
  EXPECT_EQ(calib::ValidCount(20, 9), 9);
}

}  // namespace
}  // namespace zqapi
