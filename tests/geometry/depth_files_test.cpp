// SaveDepth and SavePointCloud: file contents and names, the counter, locale independence,
// values no 32-bit integer holds, and calls with nothing to write.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "registration_fixture.h"
#include "zqapi/reconstruction_impl.h"

namespace {

using namespace zqapi;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  EXPECT_EQ(start, text.size()) << "text after the last line feed";
  return lines;
}

const char* const kHeader[] = {
    "ply",
    "\t\t\tformat ascii 1.0",
    nullptr,  // element vertex N
    "\t\t\tproperty float x",
    "\t\t\tproperty float y",
    "\t\t\tproperty float z",
    "\t\t\telement face 0",
    "\t\t\tproperty list uchar int vertex_index",
    "\t\t\tend_header",
};

// Each test writes into a fresh directory of its own.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "zq_files_XXXXXX";
    ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
    dir = pattern + "/";
  }
  void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

  // Header checked line by line; returns the body lines.
  std::vector<std::string> ReadCloud(const std::string& path, int64_t expectedCount) {
    const std::vector<std::string> lines = Lines(ReadFile(path));
    EXPECT_GE(lines.size(), 9u);
    if (lines.size() < 9) return {};
    for (int i = 0; i < 9; ++i) {
      const std::string want =
          kHeader[i] ? kHeader[i] : "\t\t\telement vertex " + std::to_string(expectedCount);
      EXPECT_EQ(lines[i], want) << "header line " << i + 1;
    }
    return {lines.begin() + 9, lines.end()};
  }

  std::string dir;
  ReconstructionImpl impl{Device1, StreamDualFrequency};
};

TEST_F(FilesTest, SaveDepthWritesTheRawSamples) {
  impl.width = 320;
  impl.height = 240;
  std::vector<uint16_t> depth(320 * 240);
  for (size_t i = 0; i < depth.size(); ++i) depth[i] = static_cast<uint16_t>(i * 2654435761u);
  const std::string path = dir + "depth.raw";
  std::ofstream(path) << std::string(500000, 'x');  // replaced, not appended to
  impl.SaveDepth(depth.data(), path);
  const std::string bytes = ReadFile(path);
  ASSERT_EQ(bytes.size(), 153600u);
  for (size_t i = 0; i < depth.size(); ++i) {
    const uint16_t v = uint16_t(uint8_t(bytes[2 * i])) | uint16_t(uint8_t(bytes[2 * i + 1]) << 8);
    ASSERT_EQ(v, depth[i]) << i;  // little-endian
  }

  impl.Release(ResolutionWorking);  // size 0x0: an empty file
  impl.SaveDepth(depth.data(), path);
  EXPECT_TRUE(Exists(path));
  EXPECT_EQ(ReadFile(path).size(), 0u);

  impl.SaveDepth(nullptr, dir + "none.raw");  // nothing to write: no file
  EXPECT_FALSE(Exists(dir + "none.raw"));
  impl.SaveDepth(depth.data(), dir + "missing/depth.raw");
  EXPECT_FALSE(Exists(dir + "missing"));
}

// The writers take no size: they write the object's current size, which loads, accepted
// depth frames and every registration set (a registration 640x480, whatever the frames are),
// and nothing else changes. A caller saving a 320x240 map must save it while that is the size.
TEST_F(FilesTest, SaveDepthWritesTheSizeTheLastSizeSettingCallLeft) {
  const ParamentsCalib record = regtest::RegistrationRecord();
  const std::vector<uint16_t> frame(16 * 320 * 240, 500);
  std::vector<uint16_t> depth(640 * 480, 1000), out(640 * 480);
  const std::vector<uint8_t> yuyv = regtest::GreyYuyv(640, 480);
  std::vector<uint8_t> colour(640 * 480 * 3);
  const std::string path = dir + "depth.raw";
  const auto savedValues = [&] {
    impl.SaveDepth(depth.data(), path);
    return ReadFile(path).size() / 2;
  };
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"640x480 load", [&] { zqtest::Load(impl, record, ResolutionDepthVga); }},
      {"320x240 load", [&] { zqtest::Load(impl, record, ResolutionDepthQvga); }},
      {"registration", [&] {
         impl.MapDepthToRGB(depth.data(), const_cast<uint8_t*>(yuyv.data()), 640, 480, 0, 0,
                              colour.data(), out.data(), true);
       }},
      {"320x240 IR image", [&] { impl.GetIR(frame.data(), 320, 240, out.data()); }},
      {"320x240 depth", [&] { impl.GetDepth(frame.data(), 320, 240, out.data()); }},
      {"refused 640x480 registration", [&] {
         impl.MapDepthToRGB(depth.data(), const_cast<uint8_t*>(yuyv.data()), 639, 480, 0, 0,
                              colour.data(), out.data(), true);
       }},
      {"load of no slot", [&] { zqtest::Load(impl, record, ResolutionWorking); }},
  };
  const size_t expected[] = {640 * 480, 320 * 240, 640 * 480, 640 * 480,
                             320 * 240, 320 * 240, 0};
  for (size_t k = 0; k < std::size(steps); ++k) {
    steps[k].second();
    EXPECT_EQ(savedValues(), expected[k]) << "after the " << steps[k].first;
  }
}

// 640x480: the header, the first two rows as zeros, coordinates truncated toward zero, NaN
// as 0 and values beyond the 32-bit range saturated; the file parses back to its count.
TEST_F(FilesTest, PointCloudFileContents) {
  const int w = 640, h = 480;
  std::vector<float> xyz(size_t(3) * w * h);
  for (size_t i = 0; i < xyz.size(); ++i) xyz[i] = float(int(i % 2001) - 1000) * 1.75f;
  auto set = [&](size_t i, float x, float y, float z) {
    xyz[3 * i] = x;
    xyz[3 * i + 1] = y;
    xyz[3 * i + 2] = z;
  };
  const size_t a = 2 * w, b = 2 * w + 1, c = 5000, d = 307199;
  set(a, 12.7f, -3.9f, 1000.2f);
  set(b, -0.4f, 0.9f, 0.0f);
  set(c, std::numeric_limits<float>::quiet_NaN(), 1e10f, -1e10f);
  set(d, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
      2147483520.0f);
  set(0, 5, 6, 7);  // header row: written as zeros

  impl.SavePointCloud(xyz.data(), dir + "cloud");
  const std::vector<std::string> body = ReadCloud(dir + "cloud_0.ply", 307200);
  ASSERT_EQ(body.size(), 307200u);
  for (size_t i = 0; i < 1280; ++i) ASSERT_EQ(body[i], "0 0 0") << i;
  EXPECT_EQ(body[a], "12 -3 1000");
  EXPECT_EQ(body[b], "0 0 0");
  EXPECT_EQ(body[c], "0 2147483647 -2147483648");
  EXPECT_EQ(body[d], "2147483647 -2147483648 2147483520");
  // Every other line: three integers that are the truncated coordinates.
  for (size_t i = 1280; i < body.size(); ++i) {
    if (i == a || i == b || i == c || i == d) continue;
    std::istringstream line(body[i]);
    long x, y, z;
    std::string rest;
    ASSERT_TRUE(line >> x >> y >> z) << body[i];
    ASSERT_FALSE(line >> rest) << body[i];
    ASSERT_EQ(x, long(xyz[3 * i])) << i;
    ASSERT_EQ(y, long(xyz[3 * i + 1])) << i;
    ASSERT_EQ(z, long(xyz[3 * i + 2])) << i;
  }
}

// Files are numbered per object from 0; a file that cannot be opened still uses its number
// (and creates no directory); nothing to write uses none. A size of 0x0 writes the header
// with a count of 0.
TEST_F(FilesTest, PointCloudFileNamesAndCounter) {
  impl.width = 4;
  impl.height = 3;
  std::vector<float> xyz(3 * 12, 1.5f);
  impl.SavePointCloud(xyz.data(), dir + "cloud");
  impl.SavePointCloud(xyz.data(), dir + "missing/cloud");
  impl.SavePointCloud(nullptr, dir + "cloud");
  std::ofstream(dir + "cloud_2.ply") << std::string(100000, 'x');
  impl.SavePointCloud(xyz.data(), dir + "cloud");
  EXPECT_EQ(impl.pointCloudCounter, 3);
  EXPECT_TRUE(Exists(dir + "cloud_0.ply"));
  EXPECT_FALSE(Exists(dir + "missing"));
  EXPECT_FALSE(Exists(dir + "cloud_1.ply"));
  const std::vector<std::string> body = ReadCloud(dir + "cloud_2.ply", 12);
  EXPECT_EQ(body, (std::vector<std::string>{"0 0 0", "0 0 0", "0 0 0", "0 0 0", "0 0 0",
                                             "0 0 0", "0 0 0", "0 0 0", "1 1 1", "1 1 1",
                                             "1 1 1", "1 1 1"}));

  impl.Release(ResolutionWorking);
  impl.SavePointCloud(xyz.data(), dir + "empty");
  EXPECT_TRUE(ReadCloud(dir + "empty_3.ply", 0).empty());
}

// A program-wide locale that groups digits changes nothing in the file.
TEST_F(FilesTest, PointCloudFileIgnoresTheGlobalLocale) {
  struct Grouping : std::numpunct<char> {
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
  };
  const std::locale previous = std::locale::global(std::locale(std::locale::classic(),
                                                               new Grouping));
  impl.width = 640;
  impl.height = 480;
  std::vector<float> xyz(size_t(3) * 640 * 480, -123456.0f);
  impl.pointCloudCounter = 1234567;
  impl.SavePointCloud(xyz.data(), dir + "cloud");
  std::locale::global(previous);
  const std::vector<std::string> body = ReadCloud(dir + "cloud_1234567.ply", 307200);
  ASSERT_EQ(body.size(), 307200u);
  EXPECT_EQ(body.back(), "-123456 -123456 -123456");
}

}  // namespace
