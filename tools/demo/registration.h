// Demo piece: depth-to-colour registration (MapDepthToRGB).
//
// Simulated scene: a colour camera beside the depth camera, turned slightly against it, sees
// the demo's scene with a checkerboard painted on every surface; the colour frame (1920x1080
// YUYV) is rendered from the depth map's points through the rotation and translation that the
// calibration record carries, as the real camera pair would see the scene. Both views are
// registered and written as PNGs:
//   STEM_registered_depth.png  depth in the colour view, in false colour (Convert2RGB)
//   STEM_registered_colour.png colour in the depth view
// With a recording, a YUYV file (and its size, 1920x1080 unless given) is registered with the
// recording's depth map the same way.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "demo/recording.h"
#include "support/calibration_record.h"
#include "zqapi/reconstruction.h"

namespace zqdemo {

namespace registration_demo {

constexpr int kDepthW = 640, kDepthH = 480;

// Both views of one registration: the colour view's depth (cw x ch) and undistorted colour,
// the depth view's colour (640 x 480, R, G, B) and undistorted depth.
struct Registration {
  int cw = 0, ch = 0;
  std::vector<uint16_t> registeredDepth;
  std::vector<uint8_t> undistortedColour;
  std::vector<uint16_t> depthViewDepth;
  std::vector<uint8_t> depthViewColour;
};

// Registers `depth` with the frame in both views; false (after saying why) when refused.
inline bool RegisterBothViews(zqapi::Reconstruction& camera, std::vector<uint16_t> depth,
                              std::vector<uint8_t>& yuyv, int cw, int ch, Registration& out) {
  out.cw = cw;
  out.ch = ch;
  out.registeredDepth.assign(size_t(cw) * ch, 0);
  out.undistortedColour.assign(size_t(cw) * ch * 3, 0);
  out.depthViewDepth.assign(size_t(kDepthW) * kDepthH, 0);
  out.depthViewColour.assign(size_t(kDepthW) * kDepthH * 3, 0);
  if (camera.MapDepthToRGB(depth.data(), yuyv.data(), cw, ch, 0, 0, out.undistortedColour.data(),
                           out.registeredDepth.data(), true) != 0 ||
      camera.MapDepthToRGB(depth.data(), yuyv.data(), cw, ch, 0, 0, out.depthViewColour.data(),
                           out.depthViewDepth.data(), false) != 0) {
    std::cerr << "registration refused (it needs the 640x480 calibration and an even colour "
                 "width)\n";
    return false;
  }
  return true;
}

// The figures of both views, the same for a simulated scene and its recording read back.
inline void PrintRegistrationFigures(const Registration& r) {
  const size_t withDepth = static_cast<size_t>(
      std::count_if(r.registeredDepth.begin(), r.registeredDepth.end(),
                    [](uint16_t v) { return v != 0; }));
  size_t coloured = 0;
  for (size_t i = 0; i < r.depthViewColour.size(); i += 3)
    coloured += (r.depthViewColour[i] | r.depthViewColour[i + 1] | r.depthViewColour[i + 2]) != 0;
  std::printf("registration figures: colour view %dx%d, %zu pixels with depth, digest %016llx\n"
              "registration figures: depth view 640x480, %zu pixels coloured, digest %016llx\n",
              r.cw, r.ch, withDepth,
              static_cast<unsigned long long>(
                  Digest(r.registeredDepth.data(), r.registeredDepth.size() * 2)),
              coloured,
              static_cast<unsigned long long>(
                  Digest(r.depthViewColour.data(), r.depthViewColour.size())));
}

// Writes the registered depth in false colour and the depth view's colour as PNGs.
inline bool WriteRegistration(zqapi::Reconstruction& camera, const Registration& r,
                              const std::string& stem) {
  std::vector<uint8_t> falseColour(size_t(r.cw) * r.ch * 3);
  camera.Convert2RGB(r.registeredDepth.data(), r.cw, r.ch, falseColour.data());
  // Convert2RGB's bytes are already in OpenCV's order (blue first, as zq_demo_colour.png has
  // them: near blue, far red); the registered colour image is R, G, B.
  const cv::Mat depthBgr(r.ch, r.cw, CV_8UC3, falseColour.data());
  cv::Mat colourBgr;
  cv::cvtColor(cv::Mat(kDepthH, kDepthW, CV_8UC3, const_cast<uint8_t*>(r.depthViewColour.data())),
               colourBgr, cv::COLOR_RGB2BGR);
  const std::string depthPath = stem + "_registered_depth.png";
  const std::string colourPath = stem + "_registered_colour.png";
  const bool ok = cv::imwrite(depthPath, depthBgr) && cv::imwrite(colourPath, colourBgr);
  if (ok)
    std::printf("registered depth (colour view, %dx%d, false colour) written to %s, colour in "
                "the depth view to %s\n", r.cw, r.ch, depthPath.c_str(), colourPath.c_str());
  else
    std::fprintf(stderr, "could not write %s or %s\n", depthPath.c_str(), colourPath.c_str());
  return ok;
}

// Columns [first, last] of the box's colour (red or yellow) in the depth view's colour, each
// the median over the box's rows [r0, r1); -1 when a row shows none.
inline void BoxColourColumns(const Registration& r, int r0, int r1, int& first, int& last) {
  std::vector<int> firsts, lasts;
  for (int y = r0; y < r1; ++y) {
    int f = -1, l = -1;
    for (int x = 0; x < kDepthW; ++x) {
      const uint8_t* p = &r.depthViewColour[(size_t(y) * kDepthW + x) * 3];
      if (p[0] > 128 && p[2] < 128) {
        if (f < 0) f = x;
        l = x;
      }
    }
    firsts.push_back(f);
    lasts.push_back(l);
  }
  std::nth_element(firsts.begin(), firsts.begin() + firsts.size() / 2, firsts.end());
  std::nth_element(lasts.begin(), lasts.begin() + lasts.size() / 2, lasts.end());
  first = firsts[firsts.size() / 2];
  last = lasts[lasts.size() / 2];
}

}  // namespace registration_demo

// Size of the simulated colour frame; the colour lens of SceneRecord is for this size.
constexpr int kSceneColourW = 1920, kSceneColourH = 1080;

// The simulated camera's calibration record: the depth lens (a pinhole without distortion)
// and the colour camera beside it: its lens (fx = fy = 1000 at 1920x1080, no distortion),
// its rotation against the depth camera (0.6 degree about the vertical axis and 1.1 degree
// about the optical axis) and its offset (43 mm to the side).
inline ParamentsCalib SceneRecord(float fx, float fy, float cx, float cy) {
  ParamentsCalib record = zqtest::PinholeRecord(fx, fy, cx, cy);
  zqtest::SetColourIntrinsics(record, 1000, 1000, 960, 540);
  cv::Matx33d R;
  cv::Rodrigues(cv::Vec3d(0.0004, -0.0109, 0.0188), R);
  for (int i = 0; i < 9; ++i) record.add_otheroffset2(static_cast<float>(R.val[i]));
  for (float t : {-43.0f, -0.4f, -0.6f}) record.add_otheroffset3(t);
  return record;
}

// Renders what the colour camera of `record` sees of the 640x480 depth map `depth`: every
// depth point, painted by a 150 mm checkerboard in two colours per depth band, moved into the
// colour camera by the record's rotation R and translation T (P' = R P + T, in millimetres)
// and projected with its colour lens; splatted over 3x3 colour pixels, the nearest point
// winning; grey where no point lands. Returns the packed YUYV frame.
inline std::vector<uint8_t> RenderColourFrame(const std::vector<uint16_t>& depth,
                                              const ParamentsCalib& record) {
  using namespace registration_demo;
  const int cw = kSceneColourW, ch = kSceneColourH;
  const float fx = record.cameramatrix().fx(), fy = record.cameramatrix().fy();
  const float cx = record.cameramatrix().cx(), cy = record.cameramatrix().cy();
  const float cfx = record.otheroffset1(0), cfy = record.otheroffset1(1);
  const float ccx = record.otheroffset1(2), ccy = record.otheroffset1(3);
  float R[9], T[3];
  for (int i = 0; i < 9; ++i) R[i] = record.otheroffset2(i);
  for (int i = 0; i < 3; ++i) T[i] = record.otheroffset3(i);

  cv::Mat yuv(ch, cw, CV_8UC3, cv::Scalar(128, 128, 128));
  cv::Mat zbuf(ch, cw, CV_32F, cv::Scalar(1e9f));
  const cv::Vec3b palette[3][2] = {{{81, 90, 240}, {210, 16, 146}},    // near: red, yellow
                                   {{145, 54, 34}, {170, 166, 16}},    // middle: green, cyan
                                   {{41, 240, 110}, {235, 128, 128}}};  // far: blue, white
  for (int y = 0; y < kDepthH; ++y)
    for (int x = 0; x < kDepthW; ++x) {
      const float z = depth[size_t(y) * kDepthW + x];
      if (z <= 9) continue;
      const float X = z * ((x - cx) / fx), Y = z * ((y - cy) / fy);
      const float px = (X * R[0] + Y * R[1]) + (R[2] * z + T[0]);
      const float py = (X * R[3] + Y * R[4]) + (R[5] * z + T[1]);
      const float pz = (X * R[6] + Y * R[7]) + (R[8] * z + T[2]);
      if (!(pz > 0)) continue;
      const float fu = px / pz * cfx + ccx, fv = py / pz * cfy + ccy;
      if (!(fu > -2 && fu < cw + 1 && fv > -2 && fv < ch + 1)) continue;
      const int u = static_cast<int>(fu), v = static_cast<int>(fv);
      const int band = z < 1600 ? 0 : (z < 3000 ? 1 : 2);
      const int odd = (static_cast<int>(std::floor(X / 150)) +
                       static_cast<int>(std::floor(Y / 150))) & 1;
      for (int dv = -1; dv <= 1; ++dv)
        for (int du = -1; du <= 1; ++du) {
          const int uu = u + du, vv = v + dv;
          if (uu < 0 || uu >= cw || vv < 0 || vv >= ch || zbuf.at<float>(vv, uu) <= pz) continue;
          zbuf.at<float>(vv, uu) = pz;
          yuv.at<cv::Vec3b>(vv, uu) = palette[band][odd];
        }
    }
  std::vector<uint8_t> yuyv(size_t(cw) * ch * 2);
  for (int v = 0; v < ch; ++v)
    for (int u = 0; u < cw; u += 2) {
      const cv::Vec3b a = yuv.at<cv::Vec3b>(v, u), b = yuv.at<cv::Vec3b>(v, u + 1);
      uint8_t* p = &yuyv[(size_t(v) * cw + u) * 2];
      p[0] = a[0];
      p[1] = a[1];
      p[2] = b[0];
      p[3] = a[2];
    }
  return yuyv;
}

// The box of the simulated scene: depth rows [r0, r1) and columns [c0, c1) at depth z (mm),
// in front of a wall at depth behind.
struct SceneBox {
  int r0, r1, c0, c1;
  float z, behind;
};

// The simulated scene: `camera` holds SceneRecord, `depth` is its 640x480 depth map and
// `yuyv` the colour frame RenderColourFrame made of it. Prints the figures and, as a check of
// the registration, the box's colour columns in the depth view beside its depth columns: the
// right edges agree; left of the box, the wall pixels that the colour camera (to the right)
// cannot see behind the box take the box's colour, over the parallax of the two depths.
inline int RegisterSimulatedScene(zqapi::Reconstruction& camera,
                                  const std::vector<uint16_t>& depth, std::vector<uint8_t> yuyv,
                                  const ParamentsCalib& record, const SceneBox& box) {
  using namespace registration_demo;
  Registration r;
  if (!RegisterBothViews(camera, depth, yuyv, kSceneColourW, kSceneColourH, r)) return 1;
  PrintRegistrationFigures(r);
  int first = 0, last = 0;
  BoxColourColumns(r, box.r0 + 2, box.r1 - 2, first, last);
  const float baseline = -record.otheroffset3(0);
  const float parallax =
      baseline * record.cameramatrix().fx() * (1.0f / box.z - 1.0f / box.behind);
  std::printf("box in the depth view: depth columns %d to %d, its colour in columns %d to %d "
              "(%.1f columns of wall hidden behind its left edge)\n",
              box.c0, box.c1 - 1, first, last, parallax);
  return WriteRegistration(camera, r, "zq_demo") ? 0 : 1;
}

// A recording: `camera` holds the recording's calibration, `depth` its 640x480 depth.
// `size` is "WIDTHxHEIGHT" of the YUYV file (null: 1920x1080).
inline int RegisterRecording(zqapi::Reconstruction& camera, const std::vector<uint16_t>& depth,
                             const char* yuyvPath, const char* size, const std::string& stem) {
  using namespace registration_demo;
  int cw = kSceneColourW, ch = kSceneColourH;
  if (size != nullptr && std::sscanf(size, "%dx%d", &cw, &ch) != 2) {
    std::cerr << "colour size must be WIDTHxHEIGHT\n";
    return 1;
  }
  if (depth.size() != size_t(kDepthW) * kDepthH) {
    std::cerr << "registration needs a 640x480 depth map\n";
    return 1;
  }
  std::string bytes;
  if (cw <= 0 || ch <= 0 || cw > 16384 || ch > 16384 || !ReadFile(yuyvPath, bytes) ||
      bytes.size() < size_t(cw) * ch * 2) {
    std::cerr << "cannot read a " << cw << "x" << ch << " YUYV frame from " << yuyvPath << "\n";
    return 1;
  }
  std::vector<uint8_t> yuyv(bytes.begin(), bytes.begin() + size_t(cw) * ch * 2);
  Registration r;
  if (!RegisterBothViews(camera, depth, yuyv, cw, ch, r)) return 1;
  PrintRegistrationFigures(r);
  return WriteRegistration(camera, r, stem) ? 0 : 1;
}

}  // namespace zqdemo
