// Uses an installed copy of the library as a client program would: the public headers (the
// facade and the filter settings, which pull in OpenCV's headers), one object and the version
// string. Exits non-zero when the library does not answer as expected.
#include <cstdio>
#include <string>

#include <zqapi/filter_module.h>
#include <zqapi/reconstruction.h>

int main() {
  zqapi::Reconstruction camera(zqapi::Device1, zqapi::StreamDualFrequency);
  std::string version;
  camera.GetAlgorithmVersion(version);
  std::printf("%s\n", version.c_str());
  return version == "v2.8.8.0_202504181050" ? 0 : 1;
}
