// Demo piece: the files of a recording and the figures the demo prints of its results.
//
// A recording is what a camera program would save: the calibration record (serialized
// ParamentsCalib), one raw frame (little-endian 16-bit samples, one buffer) and a colour frame
// (packed YUYV). The simulated scene writes its own as such files, and the demo's recording
// mode reads them back. Both modes print the same figures of the depth map and the
// registration, so that the two runs can be compared line by line.
//
// Files are opened by the name given, as data: no name is interpreted, expanded or passed to a
// shell.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zqdemo {

// The whole file as bytes; false when it cannot be read.
inline bool ReadFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Writes `size` bytes to `path`, replacing the file; says why and returns false on failure.
inline bool WriteFile(const std::string& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  if (!out) std::fprintf(stderr, "could not write %s\n", path.c_str());
  return static_cast<bool>(out);
}

// Raw samples in the frame file's byte order, little-endian whatever the host's.
inline bool WriteSamples(const std::string& path, const std::vector<uint16_t>& samples) {
  std::vector<uint8_t> bytes(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(samples[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(samples[i] >> 8);
  }
  return WriteFile(path, bytes.data(), bytes.size());
}

// The first `count` little-endian samples of `bytes` (which holds at least 2 * count).
inline std::vector<uint16_t> Samples(const std::string& bytes, size_t count) {
  std::vector<uint16_t> samples(count);
  for (size_t i = 0; i < count; ++i)
    samples[i] = static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                       (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
  return samples;
}

// FNV-1a over the bytes of an image: equal digests, equal images.
inline uint64_t Digest(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  uint64_t h = 14695981039346656037ull;
  for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// One line of figures of a w x h depth map: valid pixels (above 1), saturated ones (1), the
// smallest, median and largest valid depth, and the digest.
inline void PrintDepthFigures(const std::vector<uint16_t>& depth, int w, int h) {
  std::vector<uint16_t> valid;
  size_t saturated = 0;
  for (uint16_t v : depth) {
    if (v > 1) valid.push_back(v);
    saturated += v == 1;
  }
  int lo = 0, median = 0, hi = 0;
  if (!valid.empty()) {
    std::nth_element(valid.begin(), valid.begin() + valid.size() / 2, valid.end());
    median = valid[valid.size() / 2];
    const auto [mn, mx] = std::minmax_element(valid.begin(), valid.end());
    lo = *mn;
    hi = *mx;
  }
  std::printf("depth figures: %dx%d, %zu valid, %zu saturated, min %d / median %d / max %d mm, "
              "digest %016llx\n",
              w, h, valid.size(), saturated, lo, median, hi,
              static_cast<unsigned long long>(Digest(depth.data(), depth.size() * 2)));
}

}  // namespace zqdemo
