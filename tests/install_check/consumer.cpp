// Uses an installed copy of the library as a client program would, through everything the
// public headers expose: builds a calibration record with the installed generated class
// (protobuf), loads it and reads the intrinsics back, runs the confidence-aware filter on
// cv::Mat images (OpenCV) and asks for the version string. Built once through the CMake
// package and once through pkg-config, it proves that each names every library those headers
// need. Exits non-zero, saying why, when the library does not answer as expected.
#include <cstdio>
#include <string>

#include <opencv2/core.hpp>

#include <zqapi/filter_module.h>
#include <zqapi/paraments_calib.pb.h>
#include <zqapi/reconstruction.h>

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "consumer: %s\n", what);
  return 1;
}

}  // namespace

int main() {
  zqapi::Reconstruction camera(zqapi::Device1, zqapi::StreamDualFrequency);
  std::string version;
  camera.GetAlgorithmVersion(version);
  std::printf("%s\n", version.c_str());
  if (version != "v2.8.8.0_202504181050") return Fail("unexpected version string");

  ParamentsCalib record;
  CameraMatrix* lens = record.mutable_cameramatrix();
  lens->set_fx(520.0f);
  lens->set_fy(521.0f);
  lens->set_cx(320.0f);
  lens->set_cy(240.0f);
  record.set_serialnumber("consumer");
  std::string bytes;
  if (!record.SerializeToString(&bytes)) return Fail("the record does not serialize");
  if (camera.InitParam(&bytes[0], static_cast<int>(bytes.size()), zqapi::ResolutionDepthVga) !=
      0)
    return Fail("the record does not load");
  zqapi::Intrinsics intrinsics{};
  if (camera.GetIntric(zqapi::ResolutionDepthVga, intrinsics) != 0 || intrinsics.fx != 520.0f ||
      intrinsics.fy != 521.0f)
    return Fail("the loaded intrinsics differ from the record's");

  // Full confidence on a flat map: the weighted mean is the map itself.
  const cv::Mat depth(8, 8, CV_16UC1, cv::Scalar(1500));
  const cv::Mat confidence(8, 8, CV_8UC1, cv::Scalar(255));
  const cv::Mat smoothed = zqapi::confidenceAwareFilter(depth, confidence, 3, 1.0f);
  if (smoothed.type() != CV_16UC1 || smoothed.size() != depth.size() ||
      cv::countNonZero(smoothed != 1500) != 0)
    return Fail("confidenceAwareFilter changed a flat map");
  std::printf("record loaded (fx %.0f), confidenceAwareFilter ran on %dx%d\n", intrinsics.fx,
              smoothed.cols, smoothed.rows);
  return 0;
}
