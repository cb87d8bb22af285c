// The current calibration as nineteen lines of text, and the wall-clock time as text.
// Numbers are formatted with the classic "C" locale whatever locale the host program
// installed, and rounded to nearest whatever rounding mode the calling thread has, so the text
// reads the same on every system and for every caller.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>
#include <string>

#include "calibration/calibration_internal.h"
#include "common/convert.h"
#include "common/device_table.h"
#include "common/fp_mode.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {

namespace {

// Appends items as "a,b,c": each followed by a comma, the last comma removed at the end.
class CommaList {
 public:
  // Every number this class writes goes through out_, and the classic locale fixes its decimal
  // point and grouping whatever global locale the host program installed.
  CommaList() { out_.imbue(std::locale::classic()); }

  // "%f": six fractional digits, never an exponent.
  void Float(float v) { out_ << std::fixed << std::setprecision(6) << static_cast<double>(v) << ','; }
  // Nine fractional digits of the value widened to double.
  void Fixed(float v) { out_ << std::fixed << std::setprecision(9) << static_cast<double>(v) << ','; }
  // "%d".
  void Int(int32_t v) { out_ << v << ','; }
  // "0x" and at least four lower-case hex digits; negative values as their 32-bit pattern.
  void Hex(int32_t v) {
    // Casting to uint32_t prints a negative entry as its 32-bit pattern, so -1 gives 0xffffffff;
    // setw(4) pads only short values, so 10 gives 0x000a. Decimal base and space fill are restored
    // afterwards because both stay set on the stream and would change later Int and Float output.
    out_ << "0x" << std::hex << std::nouppercase << std::setfill('0') << std::setw(4)
         << static_cast<uint32_t>(v) << std::dec << std::setfill(' ') << ',';
  }

  std::string Text() const {
    // Each item ends with a comma, so dropping the last character turns "1,2,3," into "1,2,3";
    // with no items the text stays empty and nothing is removed.
    std::string text = out_.str();
    if (!text.empty()) text.pop_back();
    return text;
  }

 private:
  std::ostringstream out_;
};

// A single number with no trailing comma, for example 1.5f gives "1.500000".
std::string FloatText(float v) {
  CommaList one;
  one.Float(v);
  return one.Text();
}

std::string IntText(int32_t v) {
  CommaList one;
  one.Int(v);
  return one.Text();
}

// Only the first calib::ValidCount(count, capacity) values are written.
std::string FloatList(const float* values, int count, int capacity) {
  CommaList list;
  const int n = calib::ValidCount(count, capacity);
  for (int i = 0; i < n; ++i) list.Float(values[i]);
  return list.Text();
}

// Entries are stored as floats but written as integers through convert::TruncToInt32, in hex or
// decimal according to the device row's hexWiggling flag.
std::string WigglingList(const float* values, int count, bool hex) {
  CommaList list;
  const int n = calib::ValidCount(count, kWigglingCapacity);
  for (int i = 0; i < n; ++i) {
    const int32_t entry = convert::TruncToInt32(values[i]);
    if (hex) {
      list.Hex(entry);
    } else {
      list.Int(entry);
    }
  }
  return list.Text();
}

}  // namespace

void ReconstructionImpl::CalibrationData2Str(std::stringstream& out) {
  const ScopedLibraryFpMode fpMode;
  const ScopedTextRounding textRounding;
  // A by-value copy of currentCalibration, so every line below is built from the same values.
  const CameraCalibrationParam c = currentCalibration;
  const Intrinsics& d = c.depthIntrinsics;
  const Intrinsics& colour = c.colorIntrinsics;
  const bool hexWiggling = DeviceRowOf(deviceType).hexWiggling;

  // The 3x3 camera matrix goes out row by row as fx,0,cx, 0,fy,cy, 0,0,1, with the constant
  // entries written as integers, for example "500.000000,0,320.000000,0,...".
  CommaList matrix;
  matrix.Float(d.fx);
  matrix.Int(0);
  matrix.Float(d.cx);
  matrix.Int(0);
  matrix.Float(d.fy);
  matrix.Float(d.cy);
  matrix.Int(0);
  matrix.Int(0);
  matrix.Int(1);
  const std::string matrixText = matrix.Text();
  // Reordered into OpenCV's distortion order k1,k2,p1,p2,k3, which differs from the field order
  // used elsewhere.
  const float distortion[5] = {d.k1, d.k2, d.p1, d.p2, d.k3};
  const std::string distText = FloatList(distortion, 5, 5);
  const std::string wiggling80 = WigglingList(c.wigglingError80, c.wigglingError80Count, hexWiggling);
  const std::string wiggling100 =
      WigglingList(c.wigglingError100, c.wigglingError100Count, hexWiggling);
  const std::string fitting80 = FloatList(c.fitting80, c.fitting80Count, kFittingCapacity);
  const std::string fitting100 = FloatList(c.fitting100, c.fitting100Count, kFittingCapacity);
  CommaList temp80, temp100;
  // The temperature offsets have no stored count: four entries each, always, at nine fractional
  // digits rather than six.
  for (int i = 0; i < 4; ++i) {
    temp80.Fixed(c.tempOffset80[i]);
    temp100.Fixed(c.tempOffset100[i]);
  }
  const std::string temp80Text = temp80.Text();
  const std::string temp100Text = temp100.Text();
  const std::string offset80 =
      FloatList(c.fitting80Offset, c.fitting80OffsetCount, kFittingCapacity);
  const std::string offset100 =
      FloatList(c.fitting100Offset, c.fitting100OffsetCount, kFittingCapacity);
  // Colour focal lengths and principal point come first, then the distortion in the same
  // k1,k2,p1,p2,k3 order as distCoeffs.
  const float colourValues[9] = {colour.fx, colour.fy, colour.cx, colour.cy, colour.k1,
                                 colour.k2, colour.p1, colour.p2, colour.k3};
  const std::string other1 = FloatList(colourValues, 9, 9);
  const std::string other2 = FloatList(c.otherOffset2, 9, 9);
  const std::string other3 = FloatList(c.otherOffset3, 3, 3);
  const std::string other4 = FloatList(c.otherOffset4, c.otherOffset4Count, kFittingCapacity);
  const std::string other5 = FloatList(c.otherOffset5, c.otherOffset5Count, kFittingCapacity);

  // The spacing around the braces differs from line to line (fittingOffset80 onward have no space
  // after "{", serialNumber and depthOffset end with " }"), and it is part of the text's format.
  out << "cameraMatrix = { " << matrixText << "}" << std::endl;
  out << "distCoeffs= { " << distText << "}" << std::endl;
  out << "globalOffset80 = { " << FloatText(c.globalOffset80) << "}" << std::endl;
  out << "globalOffset100 = { " << FloatText(c.globalOffset100) << "}" << std::endl;
  out << "wigglingError80 = { " << wiggling80 << "}" << std::endl;
  out << "wigglingError100 = { " << wiggling100 << "}" << std::endl;
  out << "fitting80 = { " << fitting80 << "}" << std::endl;
  out << "fitting100 = { " << fitting100 << "}" << std::endl;
  out << "tempOffset80 = { " << temp80Text << "}" << std::endl;
  out << "tempOffset100 = { " << temp100Text << "}" << std::endl;
  out << "serialNumber = { " << c.serialNumber << " }" << std::endl;
  out << "depthOffset = { " << IntText(c.depthOffset) << " }" << std::endl;
  out << "fittingOffset80 = {" << offset80 << "}" << std::endl;
  out << "fittingOffset100 = {" << offset100 << "}" << std::endl;
  out << "otherOffset1 = {" << other1 << "}" << std::endl;
  out << "otherOffset2 = {" << other2 << "}" << std::endl;
  out << "otherOffset3 = {" << other3 << "}" << std::endl;
  out << "otherOffset4 = {" << other4 << "}" << std::endl;
  out << "otherOffset5 = {" << other5 << "}" << std::endl;
}

std::string ReconstructionImpl::GetCurrentTime2Str() {
  const std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&seconds, &local);
  std::ostringstream text;
  text.imbue(std::locale::classic());
  // "%F_%T" gives year-month-day, an underscore, then hours:minutes:seconds in local time; the
  // classic locale keeps the digits and separators the same on every host.
  text << std::put_time(&local, "%F_%T");
  return text.str();
}

}  // namespace zqapi
