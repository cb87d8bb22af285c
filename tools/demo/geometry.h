// Demo piece: what a person and a viewer look at beside the depth numbers. From one depth map
// it writes a false-colour picture (PNG: near blue through cyan and yellow to red far away,
// invalid black, saturated purple), the scene's point cloud (ASCII PLY, millimetres, opens in
// any PLY viewer) and the raw depth dump (little-endian 16-bit millimetres, no header).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "zqapi/reconstruction_impl.h"

namespace zqdemo {

// The files WriteGeometryFiles makes for a stem, for --help.
inline std::string GeometryOutputsHelp(const std::string& stem) {
  return "  " + stem + "_colour.png   false-colour depth for people (0-7500 mm, blue near, red far)\n"
         "  " + stem + "_cloud_0.ply  point cloud of the scene (ASCII PLY, mm)\n"
         "  " + stem + "_depth.raw    raw depth dump (w*h little-endian uint16 mm)\n";
}

// Writes the three files for a w x h depth map computed with the calibration `record`. The
// point-cloud and raw-depth writers belong to the implementation object, so the piece loads
// the record into one of its own. Returns false (after saying why) when something fails.
inline bool WriteGeometryFiles(const std::string& record, zqapi::DeviceType device,
                               zqapi::StreamType stream, std::vector<uint16_t> depth,
                               int w, int h, const std::string& stem) {
  zqapi::ReconstructionImpl impl(device, stream);
  std::string bytes = record;
  const zqapi::ResolutionType resolution =
      w == 320 ? zqapi::ResolutionDepthQvga : zqapi::ResolutionDepthVga;
  if (impl.InitParam(bytes.empty() ? nullptr : &bytes[0], static_cast<int>(bytes.size()),
                     resolution) != 0) {
    std::fprintf(stderr, "calibration record does not decode\n");
    return false;
  }

  std::vector<unsigned char> rgb(size_t(3) * w * h);
  impl.Convert2RGB(depth.data(), w, h, rgb.data());
  const std::string colour = stem + "_colour.png";
  if (!cv::imwrite(colour, cv::Mat(h, w, CV_8UC3, rgb.data()))) {
    std::fprintf(stderr, "could not write %s\n", colour.c_str());
    return false;
  }

  std::vector<float> xyz(size_t(3) * w * h);
  if (impl.GetCloudPoint(depth.data(), w, h, xyz.data(), true) != 0) {
    std::fprintf(stderr, "no point cloud for %dx%d\n", w, h);
    return false;
  }
  impl.SavePointCloud(xyz.data(), stem + "_cloud");  // the object's first file: _0
  impl.SaveDepth(depth.data(), stem + "_depth.raw");
  // Neither writer reports a failure: see that the files are there.
  for (const std::string& path : {stem + "_cloud_0.ply", stem + "_depth.raw"}) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
      std::fprintf(stderr, "could not write %s\n", path.c_str());
      return false;
    }
    std::fclose(f);
  }
  std::printf("false colour written to %s, point cloud to %s_cloud_0.ply, raw depth to "
              "%s_depth.raw\n",
              colour.c_str(), stem.c_str(), stem.c_str());
  return true;
}

}  // namespace zqdemo
