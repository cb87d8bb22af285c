// Records no camera would write: mutated bytes and extreme values. Each either loads or is
// refused with -1; none may make the load read or write outside an array (the sanitizer
// build runs these too) or leave the lock held. Every record that decodes costs a full load
// with its colour tables, so the counts are kept to what runs in a few seconds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <random>
#include <string>

#include "paraments_calib.pb.h"
#include "support/calibration_record.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {
namespace {

// Feeds InitParam serialized calibration records that were mutated byte by byte or given extreme
// field values, and checks that each load returns 0 or -1 and leaves consistent state. Two seed
// builders fill the fields the devices read: LookupTableSeed for Device5 and Device6, which take
// knot tables, and ContinuousWaveSeed for the others. The fixture's LoadAndCheck runs one load and
// checks its invariants. It then tallies the outcome and drives the dump and the intrinsics query
// over whatever was stored. One test mutates seed bytes from a seeded generator; the other
// overwrites fields before serializing.
ParamentsCalib ContinuousWaveSeed() {
  ParamentsCalib r = zqtest::PinholeRecord(520, 521, 321.5f, 238.25f);
  zqtest::SetDistortion(r, -0.1f, 0.03f, 0.001f, -0.002f, 0.004f);
  zqtest::SetColourIntrinsics(r, 1000, 1001, 960, 540, 0.1f, -0.05f, 0, 0, 0.01f);
  r.set_globaloffset80(12);
  r.set_globaloffset100(-300);
  // The 40 wigglingError80 values run from -60 up to 57 in steps of three; wigglingError100 gets
  // 30 values from 0 down to -29.
  for (int i = 0; i < 40; ++i) r.add_wigglingerror80(i * 3 - 60);
  for (int i = 0; i < 30; ++i) r.add_wigglingerror100(-i);
  const float segmentEnds[4] = {200, 400, 500, 640};
  // Each of the four segments adds six small coefficients and then its end point (200, 400, 500,
  // 640), so each fitting list holds 28 values.
  for (int s = 0; s < 4; ++s) {
    for (int k = 0; k < 6; ++k) {
      r.add_fitting80(0.01f * (s + k));
      r.add_fitting100(-0.02f * (s + k));
    }
    r.add_fitting80(segmentEnds[s]);
    r.add_fitting100(segmentEnds[s]);
  }
  for (float t : {0.5f, -0.25f, 0.125f, 1.0f}) {
    r.add_tempoffset80(t);
    r.add_tempoffset100(-t);
  }
  r.set_serialnumber("ZQ-SEED-0001");
  r.set_depthoffset(-5);
  // Nine values with ones at positions 0, 4 and 8: a 3x3 identity in row-major order.
  for (int i = 0; i < 9; ++i) r.add_otheroffset2(i == 0 || i == 4 || i == 8 ? 1.0f : 0.0f);
  for (float t : {25.0f, 0.5f, -1.0f}) r.add_otheroffset3(t);
  r.add_otheroffset4(1.5f);
  // Same layout as the overrides in init_param_test: two frequencies in MHz, then two distance
  // divisors.
  for (float v : {90.0f, 110.0f, 1.01f, 0.99f}) r.add_otheroffset5(v);
  return r;
}

// Twelve rising knots go into each of the four fitting lists, next to 200-entry wiggling lists. By
// the layout tested in init_param_test, the six otherOffset5 values set merge bounds 2100 and 2700
// and the divisor and offset pairs (1, 3) and (1, -2).
ParamentsCalib LookupTableSeed() {
  ParamentsCalib r = zqtest::PinholeRecord(520, 521, 320, 240);
  for (int i = 0; i < 12; ++i) {
    r.add_fitting80offset(200.0f + 500 * i);
    r.add_fitting100offset(190.0f + 505 * i);
    r.add_fitting80(300.0f + 400 * i);
    r.add_fitting100(280.0f + 410 * i);
  }
  for (int i = 0; i < 200; ++i) {
    r.add_wigglingerror80(i == 0 ? 20 : (i % 7) - 3);
    r.add_wigglingerror100((i % 5) - 2);
  }
  for (float v : {2100.0f, 2700.0f, 1.0f, 3.0f, 1.0f, -2.0f}) r.add_otheroffset5(v);
  return r;
}

class HostileRecords : public ::testing::Test {
 protected:
  // Loads the bytes and checks what any outcome must leave.
  void LoadAndCheck(ReconstructionImpl& impl, const std::string& bytes,
                    ResolutionType resolution) {
    // InitParam takes a non-const pointer, so the string's buffer is passed through a cast.
    const int result = impl.InitParam(const_cast<char*>(bytes.data()),
                                      static_cast<int>(bytes.size()), resolution);
    // Anything but success or refusal fails the test at once.
    ASSERT_TRUE(result == 0 || result == -1);
    {
      // The try_lock succeeds only if no one holds param_mutex, whichever path the load returned
      // through; the block releases it again.
      std::unique_lock<std::mutex> lock(param_mutex, std::try_to_lock);
      ASSERT_TRUE(lock.owns_lock());
    }
    // VGA loads fill slotA and other resolutions are checked against slotB. Only the two depth
    // resolutions must set valid exactly when the load returned 0, because ResolutionWorking
    // builds no slot.
    const CalibrationSlot& slot = resolution == ResolutionDepthVga ? impl.slotA : impl.slotB;
    if (resolution == ResolutionDepthVga || resolution == ResolutionDepthQvga) {
      ASSERT_EQ(slot.valid, result == 0);
    }
    const CameraCalibrationParam& c = impl.currentCalibration;
    // Counts above the capacities would let later loops run past the fixed arrays, so they must
    // stay bounded whatever the record held.
    ASSERT_LE(c.wigglingError80Count, kWigglingCapacity);
    ASSERT_LE(c.wigglingError100Count, kWigglingCapacity);
    ASSERT_LE(c.fitting80Count, kFittingCapacity);
    ASSERT_LE(c.fitting100OffsetCount, kFittingCapacity);
    ASSERT_LE(c.otherOffset5Count, kFittingCapacity);
    // Picks the counter by reference from the conditional and increments it.
    ++(result == 0 ? loaded : refused);
    // The dump and the query read the stored records.
    std::stringstream text;
    // Their output is discarded; they run so that the sanitizer build sees both read the stored
    // records after a hostile load.
    impl.CalibrationData2Str(text);
    Intrinsics in{};
    impl.GetIntric(ResolutionColorHalf, in);
  }

  // Tallies over all loads of one test; gtest builds a fresh fixture for each test, so they start
  // at zero.
  int loaded = 0;
  int refused = 0;
};

TEST_F(HostileRecords, MutatedBytesLoadOrAreRefused) {
  // A fixed seed makes the mutation sequence, and any failure, reproducible.
  std::mt19937 random(20250418);
  const ResolutionType resolutions[] = {ResolutionDepthQvga, ResolutionDepthVga,
                                        ResolutionWorking};
  const DeviceType devices[] = {Device1, Device5, Device4, Device6, Device7};
  // Each of the five rounds takes one device; round 2, Device4, uses a single-frequency stream.
  for (int round = 0; round < 5; ++round) {
    const DeviceType device = devices[round];
    ReconstructionImpl impl(device, round == 2 ? StreamSingleFrequency : StreamDualFrequency);
    const ParamentsCalib seedRecord =
        device == Device5 || device == Device6 ? LookupTableSeed() : ContinuousWaveSeed();
    const std::string seed = zqtest::Serialize(seedRecord);
    for (int i = 0; i < 200; ++i) {
      std::string bytes = seed;
      switch (random() % 5) {
        case 0:  // cut off
          // Keeps a prefix of 0 to size-1 bytes; the serialized seed is not empty, so the modulus
          // is nonzero.
          bytes.resize(random() % bytes.size());
          break;
        case 1:  // a few bits flipped
        case 2:
          // Flips one to three bits, each in a randomly chosen byte.
          for (int k = 1 + random() % 3; k > 0; --k) {
            bytes[random() % bytes.size()] ^= static_cast<char>(1u << (random() % 8));
          }
          break;
        case 3:  // a run of random bytes written over the record
        {
          // Overwrites a run starting at a random byte, clipped at the end of the string.
          const size_t at = random() % bytes.size();
          for (size_t k = at; k < std::min(bytes.size(), at + 1 + random() % 12); ++k) {
            bytes[k] = static_cast<char>(random());
          }
          break;
        }
        default:  // nothing but random bytes
          // Replaces the record with 0 to 63 random bytes, so an empty buffer is among the inputs.
          bytes.resize(random() % 64);
          for (char& b : bytes) b = static_cast<char>(random());
          break;
      }
      // Most mutations that still decode go to the cheap resolution; every tenth builds a
      // slot's per-pixel tables.
      const ResolutionType resolution =
          i % 10 == 0 ? resolutions[(i / 10) % 2] : resolutions[2];
      // All 200 loads of a round reuse one object, so each load also starts from whatever the
      // previous one left.
      LoadAndCheck(impl, bytes, resolution);
      // An ASSERT inside LoadAndCheck only returns from the helper, so the loop stops here on the
      // first fatal failure.
      if (HasFatalFailure()) return;
    }
  }
  // Both outcomes occur often, so both paths were exercised.
  EXPECT_GT(loaded, 150);
  // The 1000 loads over five rounds must include more than 150 of each outcome.
  EXPECT_GT(refused, 150);
}

// Values a record can carry but no calibration would: NaN, infinities, huge and negative
// numbers, more values than any array holds.
float Extreme(std::mt19937& random) {
  static const float kValues[] = {std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(),
                                  3e38f, -3e38f, 2147483648.0f, -2147483904.0f, 1e-42f, 0.0f,
                                  -0.0f, 0.5f, 1.0f, -1.0f, 19999.5f, 20050.0f, -60.0f, 51.0f,
                                  640.0f, 700.0f, 319.9f, 4.0f, 65536.0f};
  // One call in three returns a uniform value in [-30000, 30000]; the rest draw from the fixed
  // list.
  if (random() % 3 == 0) return std::uniform_real_distribution<float>(-30000, 30000)(random);
  return kValues[random() % (sizeof kValues / sizeof kValues[0])];
}

// Draws from a list that includes zero, plus and minus one and both int32 limits.
int32_t ExtremeInt(std::mt19937& random) {
  static const int32_t kValues[] = {0, 1, -1, 199, 200, 65535, std::numeric_limits<int32_t>::max(),
                                    std::numeric_limits<int32_t>::min(), 100000, -100000};
  return kValues[random() % (sizeof kValues / sizeof kValues[0])];
}

TEST_F(HostileRecords, ExtremeValuesLoad) {
  std::mt19937 random(7);
  // Sixty records cycle through six devices, ten each; every i with i % 4 == 1 runs
  // single-frequency.
  const DeviceType devices[] = {Device1, Device4, Device5, Device6, Device7, Device0};
  for (int i = 0; i < 60; ++i) {
    const DeviceType device = devices[i % 6];
    ReconstructionImpl impl(device, i % 4 == 1 ? StreamSingleFrequency : StreamDualFrequency);
    // Fields left unreplaced keep the seed's values, so each record differs from a loadable one
    // only in the overwritten fields.
    ParamentsCalib r = device == Device5 || device == Device6 ? LookupTableSeed()
                                                              : ContinuousWaveSeed();
    r.mutable_cameramatrix()->set_fx(Extreme(random));
    r.mutable_cameramatrix()->set_cy(Extreme(random));
    r.mutable_distcoeffs()->set_k1(Extreme(random));
    r.mutable_distcoeffs()->set_p2(Extreme(random));
    r.set_globaloffset80(ExtremeInt(random));
    // Replaces the field with 0 to maxCount extreme values, so it may also end up empty.
    const auto fill = [&](google::protobuf::RepeatedField<float>* field, int maxCount) {
      field->Clear();
      const int n = static_cast<int>(random() % (maxCount + 1));
      for (int k = 0; k < n; ++k) field->Add(Extreme(random));
    };
    const auto fillInts = [&](google::protobuf::RepeatedField<int32_t>* field, int maxCount) {
      field->Clear();
      const int n = static_cast<int>(random() % (maxCount + 1));
      for (int k = 0; k < n; ++k) field->Add(ExtremeInt(random));
    };
    // Which lists are replaced depends on i modulo 2, 3, 5 and 7, so the records mix overwritten
    // fields in different combinations.
    if (i % 2) fill(r.mutable_fitting80(), 300);
    if (i % 3) fill(r.mutable_fitting100(), 40);
    if (i % 2 == 0) fill(r.mutable_fitting80offset(), 300);
    fill(r.mutable_fitting100offset(), 30);
    if (i % 5 == 0) fillInts(r.mutable_wigglingerror80(), 1100);
    if (i % 5 == 1) fillInts(r.mutable_wigglingerror100(), 1100);
    fill(r.mutable_otheroffset5(), 8);
    if (i % 7 == 0) fill(r.mutable_otheroffset2(), 20);
    if (i % 7 == 1) fill(r.mutable_otheroffset1(), 12);
    // Odd i load into slotB at QVGA, even i into slotA at VGA, so both slots build their tables
    // from extreme values.
    LoadAndCheck(impl, zqtest::Serialize(r), i % 2 ? ResolutionDepthQvga : ResolutionDepthVga);
    if (HasFatalFailure()) return;
  }
  // Extreme values alone must not cause a refusal: all 60 records load.
  EXPECT_EQ(loaded, 60);
}

}  // namespace
}  // namespace zqapi
