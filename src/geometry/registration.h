// Depth-to-colour registration, the pieces behind ReconstructionImpl::MapDepthToRGB: the
// colour frame's conversion and resizing, the colour-table rebuild, the per-row projection
// with its occlusion shadow, and the row-ordered writes into the registered depth.
#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

namespace zqapi {

class ReconstructionImpl;

namespace registration {

// The depth map the registration reads is always 640x480.
constexpr int kDepthWidth = 640;
constexpr int kDepthHeight = 480;
// The projection loop runs on a fixed team of four threads.
constexpr int kThreads = 4;
// OpenCV's remap takes images of fewer than 32767 pixels per side.
constexpr int kMaxColourSide = 32766;

// Everything the projection of one call reads besides the depth map.
struct Geometry {
  const float* rayX = nullptr;  // 640x480 normalised rays of the depth camera
  const float* rayY = nullptr;
  float depthFx = 0.0f;         // depth focal length, for the width of occlusion shadows
  float fx = 0.0f, fy = 0.0f, cx = 0.0f, cy = 0.0f;  // colour camera
  float R[9] = {};              // depth to colour, row-major: P' = R P + T
  float T[3] = {};              // millimetres
  int colorWidth = 0;           // colour size the projection bounds u and v by
  int colorHeight = 0;
};

// The rotation and translation of the calibration when both first values are non-zero,
// otherwise the cameras' factory values.
void ChooseTransform(const float otherOffset2[9], const float otherOffset3[3], Geometry& g);

// Where the accepted pixels of the depth rows land: one entry per depth pixel, the colour
// pixel packed as (v << 16) | u (both sides are below 32767), or kNoTarget; and per depth row
// the smallest and largest v it reaches.
constexpr uint32_t kNoTarget = 0xffffffffu;
inline uint32_t PackTarget(int u, int v) {
  return (static_cast<uint32_t>(v) << 16) | static_cast<uint32_t>(u);
}
struct Targets {
  uint32_t* target = nullptr;  // 640 x 480 entries
  int32_t vMin[kDepthHeight] = {};
  int32_t vMax[kDepthHeight] = {};
};

// Projects depth row y (640 values). The occlusion marks of this row go into `mask` (640
// bytes, zero on entry); `viewColourRow` (640 x 3 bytes, or null) takes the colour of each
// accepted pixel from `undistortedColour` and the black of the shadow; `targets` (or null)
// takes where the pixels of row y land.
void ProjectRow(const uint16_t* depth, int y, const Geometry& g, uint8_t* mask,
                const cv::Mat& undistortedColour, uint8_t* viewColourRow, Targets* targets);

// Writes the accepted pixels of all rows into `registered` (colorHeight x colorWidth,
// unsigned 16-bit, zero on entry), with hole filling when asked. The result equals the writes
// applied one pixel after another in row order, whatever the number of threads: each thread
// owns a band of colour rows and applies, in that order, the writes that fall into it.
void WriteRegistered(const uint16_t* depth, const Targets& targets, bool holeFilling,
                     cv::Mat& registered, int threads);

// The projection loop of one call: per-row projection in parallel, then the row-ordered
// writes. Colour view: `registered` (zero on entry) takes the depth, `targets` (640 x 480
// 32-bit, any content) is the scratch of the writes. Depth view: `viewColour` (480 x 640,
// 8-bit, three channels, zero on entry) takes the colour.
void ProjectDepth(const uint16_t* depth, const Geometry& g, const cv::Mat& undistortedColour,
                  bool toColourView, bool holeFilling, cv::Mat* registered, cv::Mat* targets,
                  cv::Mat* viewColour, int threads);

// The colour frame as RGB, resized to the output size when that differs from the frame's in
// either dimension (factors out / frame size rounded to float). `rgb` and `resized` are the
// work images; the result is one of them.
const cv::Mat& ColourImage(const uint8_t* yuyv, int yuyvWidth, int yuyvHeight, int outWidth,
                           int outHeight, cv::Mat& rgb, cv::Mat& resized);

// True when the colour remap tables fit a cw x ch colour image.
bool ColourTablesFit(const ReconstructionImpl& impl, int cw, int ch);

// Scales the 640x480 calibration's colour intrinsics to cw x ch, stores them and the size in
// the current calibration and rebuilds the colour remap and ray tables for it.
void RebuildColourTables(ReconstructionImpl& impl, int cw, int ch);

}  // namespace registration
}  // namespace zqapi
