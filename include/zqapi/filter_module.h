// Settings block of the depth filters, owned by each ReconstructionImpl.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

#include "zqapi/reconstruction.h"

namespace zqapi {

class FilterModule {
 public:
  // The first thirteen fields form the block that SetDefaultParam overwrites in one piece.
  uint16_t amplitudeThreshold = 6;
  uint16_t madThreshold = 15;
  uint16_t edgeThreshold = 80;
  uint16_t speckleMaxSize = 100;
  uint16_t speckleMaxDiff = 40;
  uint16_t spareValue = 3;
  uint16_t extra2Value = 1;
  uint16_t okadaValue = 30;
  uint16_t medianKernelSize = 3;
  uint16_t medianRepeat = 1;
  uint16_t gaussKernelSize = 3;
  uint16_t gaussRepeat = 1;
  uint16_t sobelThreshold = 500;
  uint16_t reservedValue = 64;
  uint8_t temporalFrames = 5;
  std::vector<cv::Mat> temporalHistory;      // frames of every size but 320x240
  std::vector<cv::Mat> temporalHistoryQvga;  // 320x240 frames
  bool trailFilterOn = false;
  uint16_t trailValues[3] = {100, 100, 100};

  // Per-device presets; nothing in the library applies them on its own.
  void SetDefaultParam(DeviceType device, StreamType stream, int frequencyA, int frequencyB);
};

}  // namespace zqapi
