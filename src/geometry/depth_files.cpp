// Files for inspecting a frame's results: the raw depth dump and the ASCII PLY point cloud,
// both of the object's current depth size.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <locale>
#include <memory>
#include <string>

#include "common/convert.h"
#include "common/fp_mode.h"
#include "common/image.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {

namespace {

// Decimal digits of a number are written two at a time from this table.
constexpr std::array<char, 200> MakeDigitPairs() {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}
constexpr std::array<char, 200> kDigitPairs = MakeDigitPairs();

// Writes v in decimal as "%d" does ("-" for negatives, no leading zeros) and returns the end.
// It never consults a locale, so no program-wide setting can group or change the digits.
char* WriteDecimal(char* p, int64_t v) {
  uint64_t u = static_cast<uint64_t>(v);
  if (v < 0) {
    *p++ = '-';
    u = 0 - u;
  }
  char digits[20];
  char* const end = digits + sizeof(digits);
  char* b = end;
  while (u >= 100) {
    const uint64_t q = u / 100;
    b -= 2;
    std::memcpy(b, &kDigitPairs[2 * (u - q * 100)], 2);
    u = q;
  }
  if (u >= 10) {
    b -= 2;
    std::memcpy(b, &kDigitPairs[2 * u], 2);
  } else {
    *--b = static_cast<char>('0' + u);
  }
  std::memcpy(p, b, static_cast<size_t>(end - b));
  return p + (end - b);
}

std::string Decimal(int64_t v) {
  char text[21];
  return std::string(text, WriteDecimal(text, v));
}

// Longest body line: three "-2147483648" with two spaces and a line feed.
constexpr int64_t kMaxLineBytes = 3 * 11 + 3;

}  // namespace

void ReconstructionImpl::SaveDepth(unsigned short* depth, std::string path) {
  if (depth == nullptr) return;
  const int64_t n = ImageSize{width, height}.Pixels();
  std::FILE* file = std::fopen(path.c_str(), "wb+");
  if (file == nullptr) return;
  // The library's platforms are little-endian: the samples are written as they lie.
  std::fwrite(depth, sizeof(uint16_t), static_cast<size_t>(n), file);
  std::fflush(file);
  std::fclose(file);
}

void ReconstructionImpl::SavePointCloud(float* xyz, std::string prefix) {
  const ScopedLibraryFpMode fpMode;
  if (xyz == nullptr) return;
  const std::string name = prefix + "_" + Decimal(pointCloudCounter) + ".ply";
  // The number is used up even when the file cannot be opened; it wraps rather than overflows.
  pointCloudCounter = static_cast<int32_t>(static_cast<uint32_t>(pointCloudCounter) + 1u);

  std::ofstream out(name);
  if (!out) return;
  out.imbue(std::locale::classic());
  const int64_t n = ImageSize{width, height}.Pixels();
  out << "ply" << std::endl
      << "\t\t\tformat ascii 1.0" << std::endl
      << "\t\t\telement vertex " << Decimal(n) << std::endl
      << "\t\t\tproperty float x" << std::endl
      << "\t\t\tproperty float y" << std::endl
      << "\t\t\tproperty float z" << std::endl
      << "\t\t\telement face 0" << std::endl
      << "\t\t\tproperty list uchar int vertex_index" << std::endl
      << "\t\t\tend_header" << std::endl;
  if (n == 0) return;

  // The body is assembled in memory and written at once. Coordinates are truncated toward
  // zero to 32-bit integers (NaN gives 0, values beyond the range saturate); the first two
  // rows, the header rows of a frame, are written as zeros.
  std::unique_ptr<char[]> body(new char[static_cast<size_t>(n * kMaxLineBytes)]);
  char* p = body.get();
  const int64_t headerPoints = std::min<int64_t>(n, int64_t{2} * width);
  for (int64_t i = 0; i < headerPoints; ++i) {
    std::memcpy(p, "0 0 0\n", 6);
    p += 6;
  }
  for (int64_t i = headerPoints; i < n; ++i) {
    const float* point = xyz + 3 * i;
    p = WriteDecimal(p, convert::TruncToInt32(point[0]));
    *p++ = ' ';
    p = WriteDecimal(p, convert::TruncToInt32(point[1]));
    *p++ = ' ';
    p = WriteDecimal(p, convert::TruncToInt32(point[2]));
    *p++ = '\n';
  }
  out.write(body.get(), p - body.get());
}

}  // namespace zqapi
