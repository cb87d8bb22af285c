// Demo of the library's main job: raw time-of-flight frames in, depth maps out.
//
// With no arguments it builds a calibration record and a simulated dual-frequency frame of a
// small scene (a back wall, a side panel and a box at known distances), computes depth, and
// prints per region the measured depth beside the true one and the time per frame; the depth
// map is written as a 16-bit PNG (zq_demo_depth.png). It also saves the scene as a recording
// (zq_demo_calibration.bin, zq_demo_frame.raw, zq_demo_colour.yuyv) that the recording mode
// reads back, printing the same depth and registration figures.
//
// With arguments it processes a recording, a camera's or the demo's own:
//   zq_demo CALIBRATION.bin FRAME.raw WIDTHxHEIGHT DEVICE STREAM [OUT.png|OUT.raw]
//           [COLOUR.yuyv [WIDTHxHEIGHT]]   (registration, tools/demo/registration.h)
// DEVICE is the device type number (0-8), STREAM 4 (dual frequency) or 5 (single frequency).
// The frame file holds the raw samples of one frame in one buffer (little-endian 16-bit).
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "demo/filter_routines.h"
#include "demo/filters.h"
#include "demo/geometry.h"
#include "demo/recording.h"
#include "demo/registration.h"
#include "support/calibration_record.h"
#include "support/frame_simulator.h"
#include "zqapi/reconstruction.h"

namespace {

struct Region {
  const char* name;
  int r0, r1, c0, c1;  // rows [r0, r1), columns [c0, c1)
  float z;             // true depth, mm
};

bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

bool WriteDepth(const std::string& path, const std::vector<uint16_t>& depth, int w, int h) {
  if (EndsWith(path, ".png")) {
    cv::Mat image(h, w, CV_16UC1, const_cast<uint16_t*>(depth.data()));
    return cv::imwrite(path, image);
  }
  return zqdemo::WriteSamples(path, depth);
}

// OUT without its extension: the further outputs of a recording go beside OUT, named from it.
// Only a dot in the last path component starts an extension ("runs.v2/scene" has none).
std::string Stem(const std::string& out) {
  const size_t dot = out.rfind('.');
  const size_t slash = out.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
      dot == (slash == std::string::npos ? 0 : slash + 1))
    return out;
  return out.substr(0, dot);
}

int RunSimulatedScene() {
  const int w = 640, h = 480;
  const float fx = 520, fy = 520, cx = 320, cy = 240;
  const Region regions[] = {
      {"back wall", 20, 160, 200, 600, 4200.0f},
      {"side panel", 40, 460, 0, 150, 2200.0f},
      {"box", 200, 360, 260, 420, 1100.0f},
  };

  // The scene: distance along each pixel's ray to whatever surface the pixel sees.
  zqtest::Scene scene(w, h, 0.0f);
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      float z = regions[0].z;
      for (const Region& region : regions) {
        if (&region != &regions[0] && r >= region.r0 && r < region.r1 && c >= region.c0 &&
            c < region.c1) {
          z = region.z;
        }
      }
      scene.distance[size_t(r) * w + c] = zqtest::WallDistance(z, r, c, fx, fy, cx, cy);
    }
  }
  // 80 and 100 MHz: unambiguous ranges of 1875 and 1500 mm.
  const zqtest::Frame frame = zqtest::DualFrequencyFrame(scene, 1875.0f, 1500.0f);

  zqapi::Reconstruction camera(zqapi::Device8, zqapi::StreamDualFrequency);
  std::string version;
  camera.GetAlgorithmVersion(version);
  const ParamentsCalib sceneRecord = zqdemo::SceneRecord(fx, fy, cx, cy);
  const std::string record = zqtest::Serialize(sceneRecord);
  if (camera.InitParam(const_cast<char*>(record.data()), static_cast<int>(record.size()),
                       zqapi::ResolutionDepthVga) != 0) {
    std::cerr << "calibration did not load\n";
    return 1;
  }

  std::vector<uint16_t> depth(size_t(w) * h, 0);
  camera.GetDepth(frame.data(), w, h, depth.data());  // warm-up: lays out the working buffers
  const int frames = 60;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) camera.GetDepth(frame.data(), w, h, depth.data());
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
          .count() / frames;

  std::printf("zqreconstruction %s, simulated 640x480 dual-frequency frame (80/100 MHz)\n",
              version.c_str());
  std::printf("%-11s %9s %12s %12s %8s\n", "region", "true mm", "median mm", "max |err|",
              "valid");
  for (const Region& region : regions) {
    std::vector<int> values;
    int errMax = 0;
    int pixels = 0;
    // Stay two pixels inside the region so that no block straddles an edge.
    for (int r = std::max(region.r0 + 2, 2); r < region.r1 - 2; ++r) {
      for (int c = region.c0 + 2; c < region.c1 - 2; ++c) {
        ++pixels;
        const int v = depth[size_t(r) * w + c];
        if (v <= 1) continue;
        values.push_back(v);
        errMax = std::max(errMax, std::abs(v - static_cast<int>(region.z)));
      }
    }
    int median = 0;
    if (!values.empty()) {
      std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
      median = values[values.size() / 2];
    }
    std::printf("%-11s %9.0f %12d %12d %7.1f%%\n", region.name, region.z, median, errMax,
                pixels ? 100.0 * values.size() / pixels : 0.0);
  }
  std::printf("time per frame: %.3f ms on %d threads (%.0f frames/s)\n", ms,
              omp_get_max_threads(), 1000.0 / ms);
  zqdemo::PrintDepthFigures(depth, w, h);

  // The scene as a recording, for the recording mode to read back.
  std::vector<uint8_t> yuyv = zqdemo::RenderColourFrame(depth, sceneRecord);
  if (!zqdemo::WriteFile("zq_demo_calibration.bin", record.data(), record.size()) ||
      !zqdemo::WriteSamples("zq_demo_frame.raw", frame) ||
      !zqdemo::WriteFile("zq_demo_colour.yuyv", yuyv.data(), yuyv.size()))
    return 1;
  std::printf("recording written: zq_demo_calibration.bin, zq_demo_frame.raw, zq_demo_colour.yuyv; "
              "read it back with\n  zq_demo zq_demo_calibration.bin zq_demo_frame.raw %dx%d %d %d "
              "replay.png zq_demo_colour.yuyv %dx%d\n",
              w, h, static_cast<int>(zqapi::Device8), static_cast<int>(zqapi::StreamDualFrequency),
              zqdemo::kSceneColourW, zqdemo::kSceneColourH);
  const std::string out = "zq_demo_depth.png";
  if (!WriteDepth(out, depth, w, h)) {
    std::cerr << "could not write " << out << "\n";
    return 1;
  }
  std::printf("depth map written to %s (16-bit PNG, millimetres)\n", out.c_str());
  if (!zqdemo::WriteGeometryFiles(record, zqapi::Device8, zqapi::StreamDualFrequency, depth, w,
                                  h, "zq_demo")) {
    return 1;
  }
  if (!zqdemo::RunFilters(scene, record, w, h)) return 1;
  const Region& wall = regions[0];
  const Region& box = regions[2];
  if (zqdemo::RegisterSimulatedScene(camera, depth, std::move(yuyv), sceneRecord,
                                     {box.r0, box.r1, box.c0, box.c1, box.z, wall.z}) != 0)
    return 1;
  return zqdemo::FilterRoutines(camera, frame.data(), depth, w, h, fx, fy, cx, cy,
                                {wall.r0, wall.r1, wall.c0, wall.c1});
}

int RunRecording(int argc, char** argv) {
  std::string record, bytes;
  for (const auto& [path, into] : {std::pair{argv[1], &record}, std::pair{argv[2], &bytes}}) {
    if (!zqdemo::ReadFile(path, *into)) {
      std::cerr << "cannot read " << path << "\n";
      return 1;
    }
  }
  int w = 0, h = 0;
  if (std::sscanf(argv[3], "%dx%d", &w, &h) != 2 ||
      !((w == 640 && h == 480) || (w == 320 && h == 240))) {
    std::cerr << "size must be 640x480 or 320x240\n";
    return 1;
  }
  const int device = std::atoi(argv[4]);
  const int stream = std::atoi(argv[5]);
  if (device < 0 || device > 8) {
    std::cerr << "device must be 0 to 8\n";
    return 1;
  }
  // A recording comes from a camera, which sends one of the stream types 0 to 7.
  if (stream < 0 || stream > 7) {
    std::cerr << "stream must be 0 to 7 (5 single frequency, any other dual frequency)\n";
    return 1;
  }
  const std::string out = argc > 6 ? argv[6] : "depth.png";

  const bool lookupTable = device == 5 || device == 6;
  const size_t samples = size_t(w) * h * (lookupTable ? 1 : (stream == 5 ? 4 : 16));
  if (bytes.size() < samples * 2) {
    std::cerr << "frame file holds " << bytes.size() << " bytes, " << samples * 2
              << " needed\n";
    return 1;
  }
  const std::vector<uint16_t> raw = zqdemo::Samples(bytes, samples);

  zqapi::Reconstruction camera(static_cast<zqapi::DeviceType>(device),
                               static_cast<zqapi::StreamType>(stream));
  const zqapi::ResolutionType resolution =
      w == 640 ? zqapi::ResolutionDepthVga : zqapi::ResolutionDepthQvga;
  if (camera.InitParam(record.data(), static_cast<int>(record.size()), resolution) != 0) {
    std::cerr << "calibration record does not decode\n";
    return 1;
  }
  std::vector<uint16_t> depth(size_t(w) * h, 0);
  if (camera.GetDepth(raw.data(), w, h, depth.data()) != 0) {
    std::cerr << "depth could not be computed\n";
    return 1;
  }
  zqdemo::PrintDepthFigures(depth, w, h);
  if (!WriteDepth(out, depth, w, h)) {
    std::cerr << "could not write " << out << "\n";
    return 1;
  }
  std::printf("depth map written to %s\n", out.c_str());
  const std::string stem = Stem(out);
  if (!zqdemo::WriteGeometryFiles(record, static_cast<zqapi::DeviceType>(device),
                                  static_cast<zqapi::StreamType>(stream), depth, w, h, stem)) {
    return 1;
  }
  if (argc > 7)
    return zqdemo::RegisterRecording(camera, depth, argv[7], argc > 8 ? argv[8] : nullptr, stem);
  return 0;
}

}  // namespace

const char* const kUsage =
    "usage: zq_demo                       (simulated scene)\n"
    "       zq_demo CALIBRATION.bin FRAME.raw WIDTHxHEIGHT DEVICE STREAM [OUT.png|OUT.raw]\n"
    "               [COLOUR.yuyv [WIDTHxHEIGHT]]   (registration of a colour frame)\n";

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::cout << kUsage << "\nOutputs of the simulated scene, written into the current\n"
                           "directory (a recording: OUT and OUT's stem instead of zq_demo, beside\n"
                           "OUT; default depth.png):\n"
                           "  zq_demo_depth.png    depth map for programs (16-bit PNG, mm)\n"
              << zqdemo::GeometryOutputsHelp("zq_demo")
              << "  zq_demo_registered_depth.png   depth in the colour view (false colour; a\n"
                 "                                 recording: with a colour frame)\n"
                 "  zq_demo_registered_colour.png  colour in the depth view (the same)\n"
                 "  zq_demo_irfilter.png, zq_demo_irfilter_colour.png  IRFilter's result on\n"
                 "                           a noisy copy of the scene with a bright spot\n"
                 "                           (16-bit PNG, false colour; simulated scene only)\n"
                 "The simulated scene as a recording (its replay command is printed):\n"
                 "  zq_demo_calibration.bin  calibration record (serialized ParamentsCalib)\n"
                 "  zq_demo_frame.raw        raw dual-frequency frame, device 8, stream 4\n"
                 "                           (640x480 depth: 16*640*480 little-endian uint16)\n"
                 "  zq_demo_colour.yuyv      colour frame, 1920x1080 packed YUYV\n";
    return 0;
  }
  if (argc == 1) return RunSimulatedScene();
  if (argc >= 6) return RunRecording(argc, argv);
  std::cerr << kUsage;
  return 2;
}
