// first_depth: a depth map from one raw frame, using nothing but the installed library.
//
//   1. build a calibration record (the generated class ParamentsCalib) and serialize it;
//   2. create a zqapi::Reconstruction and load the record with InitParam;
//   3. make the raw dual-frequency frame a camera would send of a flat wall 1200 mm away;
//   4. GetDepth, check the wall's depth, and save the map as first_depth.pgm in the current
//      directory (16-bit binary PGM, one value per pixel in millimetres).
//
// Exits 0 when every pixel of the wall is within 3 mm of the truth, 1 otherwise (and when the
// record does not load or GetDepth refuses the frame).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <zqapi/paraments_calib.pb.h>
#include <zqapi/reconstruction.h>

namespace {

constexpr int kW = 640, kH = 480;                            // depth size
constexpr float kFx = 520, kFy = 520, kCx = 320, kCy = 240;  // depth lens, pixels
constexpr double kWallZ = 1200;                              // the wall's Z depth, mm
constexpr double kPi = 3.14159265358979323846;
constexpr long kTapOffset = 500, kTapAmplitude = 200;  // 10-bit taps; 1023 means saturated

// A record with the depth lens only. Every absent field reads as 0: no lens distortion, no
// distance offsets, no wiggling or fixed-pattern correction, the default 80 and 100 MHz.
std::string CalibrationRecord() {
  ParamentsCalib record;
  CameraMatrix* lens = record.mutable_cameramatrix();
  lens->set_fx(kFx);
  lens->set_fy(kFy);
  lens->set_cx(kCx);
  lens->set_cy(kCy);
  record.set_serialnumber("example");
  return record.SerializeAsString();
}

// Writes the 2x2 block of depth pixel (r, c) into one pair of sub-frames. The four taps of
// the first sub-frame sample the modulation at the phase steps 0, 90, 180 and 270 degrees:
// tap = offset + amplitude * cos(phase - step), at block positions (row, column) (0,0), (1,0),
// (1,1) and (0,1). The second sub-frame of the pair holds the opposite (2 * offset - tap).
void WriteBlock(uint16_t* first, uint16_t* second, int r, int c, double phase) {
  const int position[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int k = 0; k < 4; ++k) {
    const size_t i = size_t(2 * r + position[k][0]) * (2 * kW) + size_t(2 * c + position[k][1]);
    const long tap = std::lround(kTapOffset + kTapAmplitude * std::cos(phase - k * kPi / 2));
    first[i] = static_cast<uint16_t>(tap);
    second[i] = static_cast<uint16_t>(2 * kTapOffset - tap);
  }
}

// A one-buffer dual-frequency frame: four sub-frames of (2w) x (2h) samples back to back.
// Sub-frames 2 and 3 measure 80 MHz, 0 and 1 measure 100 MHz; the phase at each frequency is
// 2 pi times the distance along the pixel's ray over the frequency's unambiguous range
// (1.5e11 / f mm: 1875 and 1500 mm).
std::vector<uint16_t> WallFrame() {
  const size_t plane = size_t(4) * kW * kH;
  std::vector<uint16_t> raw(4 * plane, 0);
  uint16_t* sub[4] = {&raw[0], &raw[plane], &raw[2 * plane], &raw[3 * plane]};
  for (int r = 2; r < kH; ++r) {  // depth rows 0 and 1 are the header, no measurement
    for (int c = 0; c < kW; ++c) {
      const double x = (double(c) - kCx) / kFx, y = (double(r) - kCy) / kFy;
      const double distance = kWallZ * std::sqrt(x * x + y * y + 1);
      WriteBlock(sub[2], sub[3], r, c, 2 * kPi * distance / 1875);
      WriteBlock(sub[0], sub[1], r, c, 2 * kPi * distance / 1500);
    }
  }
  // Header of sub-frame 0: the sensor temperature in whole degrees, sample 26 of raw row 0,
  // stored shifted left by two bits. At 30 degrees this camera type's temperature correction
  // is below a millimetre.
  sub[0][26] = 30 << 2;
  return raw;
}

// 16-bit binary PGM: a short text header, then the values big-endian, row by row.
bool SavePgm(const char* path, const std::vector<uint16_t>& depth) {
  std::ofstream out(path, std::ios::binary);
  out << "P5\n" << kW << ' ' << kH << "\n65535\n";
  for (uint16_t v : depth) out.put(static_cast<char>(v >> 8)).put(static_cast<char>(v & 0xFF));
  return static_cast<bool>(out);
}

}  // namespace

int main() {
  // One object per camera: a continuous-wave camera (device type 8) measuring at two
  // modulation frequencies.
  zqapi::Reconstruction camera(zqapi::Device8, zqapi::StreamDualFrequency);
  std::string record = CalibrationRecord();
  if (camera.InitParam(&record[0], static_cast<int>(record.size()),
                       zqapi::ResolutionDepthVga) != 0) {
    std::fprintf(stderr, "first_depth: the calibration record does not load\n");
    return 1;
  }

  const std::vector<uint16_t> raw = WallFrame();
  std::vector<uint16_t> depth(size_t(kW) * kH, 0);  // GetDepth leaves rows 0 and 1 as they are
  const int result = camera.GetDepth(raw.data(), kW, kH, depth.data());
  if (result != 0) {
    // Refused (-1: no calibration loaded for this size, or a null buffer): the map holds
    // nothing, so there is no wall to check.
    std::fprintf(stderr, "first_depth: GetDepth refused the frame (result %d)\n", result);
    return 1;
  }

  // Depth is Z in millimetres (0 invalid, 1 saturated): the same on the whole wall.
  int worst = 0;
  for (int r = 2; r < kH; ++r) {
    for (int c = 0; c < kW; ++c) {
      const int error = std::abs(depth[size_t(r) * kW + c] - static_cast<int>(kWallZ));
      if (error > worst) worst = error;
    }
  }
  std::printf("wall at %.0f mm: centre pixel %d mm, largest error %d mm\n", kWallZ,
              static_cast<int>(depth[size_t(kH / 2) * kW + kW / 2]), worst);

  if (!SavePgm("first_depth.pgm", depth)) {
    std::fprintf(stderr, "first_depth: could not write first_depth.pgm\n");
    return 1;
  }
  std::printf("depth map written to first_depth.pgm\n");
  if (worst > 3) {
    std::fprintf(stderr, "first_depth: the wall's depth is off by more than 3 mm\n");
    return 1;
  }
  return 0;
}
