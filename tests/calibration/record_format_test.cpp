// The calibration record's schema and the wire-encoding rules the loader relies on.
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.pb.h>

#include <cstring>
#include <string>
#include <vector>

#include "paraments_calib.pb.h"

namespace {

// Each value is truncated to a char, so only 0..255 give the intended byte.
std::string Bytes(std::initializer_list<unsigned> values) {
  std::string s;
  for (unsigned v : values) s.push_back(static_cast<char>(v));
  return s;
}

// The float's bytes are copied as they lie in memory. Protobuf fixed32 floats are little-endian,
// so these strings match the wire only on a little-endian host.
std::string FloatBytes(float v) {
  char b[4];
  std::memcpy(b, &v, 4);
  return std::string(b, 4);
}

// Copying into a std::vector lets EXPECT_EQ compare the elements and print both sides on failure.
std::vector<float> Elements(const google::protobuf::RepeatedField<float>& f) {
  return std::vector<float>(f.begin(), f.end());
}

// The size of the serialized schema pins it down: adding, renaming or retyping a field changes the
// byte count. The empty package keeps ParamentsCalib in the global namespace.
TEST(RecordFormat, SchemaDescriptorIs646Bytes) {
  google::protobuf::FileDescriptorProto file;
  ParamentsCalib::descriptor()->file()->CopyTo(&file);
  EXPECT_EQ(file.name(), "paraments_calib.proto");
  EXPECT_EQ(file.package(), "");
  EXPECT_EQ(file.ByteSizeLong(), 646u);
}

// Parsing replaces rather than merges: the depth offset set beforehand is back to 0 after parsing
// zero bytes.
TEST(RecordFormat, EmptyRecordDecodesToTheEmptyMessage) {
  ParamentsCalib m;
  m.set_depthoffset(5);
  ASSERT_TRUE(m.ParseFromArray("", 0));
  EXPECT_EQ(m.depthoffset(), 0);
  EXPECT_FALSE(m.has_cameramatrix());
  EXPECT_FALSE(m.has_distcoeffs());
  EXPECT_EQ(m.fitting80_size(), 0);
  EXPECT_TRUE(m.serialnumber().empty());
}

// A protobuf parser must accept a repeated scalar field in packed form, in unpacked form, split
// over several runs, or in any mix of these. Each encoding must yield the same three floats in
// order.
TEST(RecordFormat, RepeatedFieldsAcceptEveryForm) {
  const std::string packed =
      Bytes({0x3A, 12}) + FloatBytes(1.5f) + FloatBytes(-2.0f) + FloatBytes(3.25f);
  const std::string unpacked = Bytes({0x3D}) + FloatBytes(1.5f) + Bytes({0x3D}) +
                               FloatBytes(-2.0f) + Bytes({0x3D}) + FloatBytes(3.25f);
  const std::string twoRuns = Bytes({0x3A, 4}) + FloatBytes(1.5f) + Bytes({0x3A, 8}) +
                              FloatBytes(-2.0f) + FloatBytes(3.25f);
  const std::string mixed =
      Bytes({0x3D}) + FloatBytes(1.5f) + Bytes({0x3A, 8}) + FloatBytes(-2.0f) + FloatBytes(3.25f);
  for (const std::string& encoding : {packed, unpacked, twoRuns, mixed}) {
    ParamentsCalib m;
    ASSERT_TRUE(m.ParseFromString(encoding));
    EXPECT_EQ(Elements(m.fitting80()), (std::vector<float>{1.5f, -2.0f, 3.25f}));
  }
}

// An int32 is not zigzag-encoded, so -1 is sign-extended to a ten-byte varint. This holds inside a
// packed run as well.
TEST(RecordFormat, NegativeInt32TakesTenBytes) {
  ParamentsCalib m;
  m.set_globaloffset80(-1);
  EXPECT_EQ(m.SerializeAsString(),
            Bytes({0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}));
  m.Clear();
  m.add_wigglingerror80(-1);
  m.add_wigglingerror80(5);
  // Always packed: one run holding both varints.
  EXPECT_EQ(m.SerializeAsString(), Bytes({0x2A, 11, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                          0xFF, 0xFF, 0x01, 0x05}));
}

// Unknown fields survive a copy and are written again. Known fields are written first, in
// field-number order, then the unknown field.
TEST(RecordFormat, UnknownFieldTravelsWithTheMessage) {
  // depthOffset 7, then field 20 as a varint 9.
  const std::string record = Bytes({0x60, 0x07, 0xA0, 0x01, 0x09});
  ParamentsCalib m;
  ASSERT_TRUE(m.ParseFromString(record));
  EXPECT_EQ(m.depthoffset(), 7);
  const ParamentsCalib copy = m;
  m.add_otheroffset5(1.0f);  // field 19 goes before the unknown field 20
  EXPECT_EQ(copy.SerializeAsString(), record);
  EXPECT_EQ(m.SerializeAsString(),
            Bytes({0x60, 0x07, 0x9A, 0x01, 0x04}) + FloatBytes(1.0f) + Bytes({0xA0, 0x01, 0x09}));
  // A schema field with a foreign wire type does not set the field.
  ParamentsCalib foreign;
  ASSERT_TRUE(foreign.ParseFromString(Bytes({0x1D}) + FloatBytes(2.0f)));
  EXPECT_EQ(foreign.globaloffset80(), 0);
  EXPECT_EQ(foreign.SerializeAsString(), Bytes({0x1D}) + FloatBytes(2.0f));
}

// Each of these inputs must make the whole parse fail.
TEST(RecordFormat, InvalidRecordsFailToDecode) {
  const std::string cases[] = {
      Bytes({0x5A, 0x01, 0xFF}),               // serial number not UTF-8
      Bytes({0x2A, 0x05, 0x01, 0x02}),         // packed wiggling run cut off
      Bytes({0x18}),                           // key without value
      Bytes({0x00, 0x00}),                     // field number 0
      Bytes({0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}),  // 11-byte varint
  };
  for (const std::string& record : cases) {
    ParamentsCalib m;
    EXPECT_FALSE(m.ParseFromString(record)) << ::testing::PrintToString(record);
  }
}

// Scalars at their default values are omitted. A sub-message that is present is written even when
// empty. Two pieces of the same sub-message merge field by field.
TEST(RecordFormat, SerializationOmitsZerosButKeepsPresentSubMessages) {
  ParamentsCalib m;
  EXPECT_EQ(m.SerializeAsString(), "");
  m.mutable_cameramatrix();
  EXPECT_EQ(m.SerializeAsString(), Bytes({0x0A, 0x00}));
  // Later pieces of a sub-message overwrite only the fields they carry.
  ParamentsCalib merged;
  ASSERT_TRUE(merged.ParseFromString(Bytes({0x0A, 0x05, 0x0D}) + FloatBytes(500.0f) +
                                     Bytes({0x0A, 0x05, 0x15}) + FloatBytes(501.0f)));
  EXPECT_EQ(merged.cameramatrix().fx(), 500.0f);
  EXPECT_EQ(merged.cameramatrix().fy(), 501.0f);
}

}  // namespace
