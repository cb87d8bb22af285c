// Writes the seed corpus of the fuzz harnesses (corpus/<harness>/), so that the committed
// seeds can be made again: zq_fuzz_seeds DIR
//   fuzz_init_param: device, stream and resolution bytes before full and pinhole records;
//   fuzz_depth: settings bytes before sample patterns (the harness tiles or patches them).
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "support/calibration_record.h"

namespace {

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zq_fuzz_seeds DIR (with DIR/fuzz_init_param, DIR/fuzz_depth)\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::string full = zqtest::Serialize(zqtest::FullRecord());
  const std::string pinhole = zqtest::Serialize(zqtest::TypicalRecord());
  const int devices[] = {1, 2, 5, 6, 8};
  const int resolutions[] = {0, 1, 4};
  int k = 0;
  for (int device : devices) {
    for (int resolution : resolutions) {
      for (int stream = 0; stream < 2; ++stream) {
        const std::string head{char(device), char(stream), char(resolution)};
        const std::string& record = (k % 3 == 2) ? pinhole : full;
        Write(dir + "/fuzz_init_param/seed" + std::to_string(k++), head + record);
      }
    }
  }
  // Depth: a few settings choices before a ramp of samples and a block of saturated ones.
  for (int s = 0; s < 6; ++s) {
    std::string bytes;
    for (int i = 0; i < 48; ++i) bytes += char((s * 37 + i * 11) & 0xFF);
    for (int i = 0; i < 256 << s % 3; ++i) {
      const uint16_t sample = (s % 2) ? uint16_t(1023) : uint16_t((i * 97) % 1100);
      bytes += char(sample & 0xFF);
      bytes += char(sample >> 8);
    }
    Write(dir + "/fuzz_depth/seed" + std::to_string(s), bytes);
  }
  return 0;
}
