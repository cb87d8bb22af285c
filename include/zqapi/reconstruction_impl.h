// The implementation object behind Reconstruction: all state of one camera. It is a public
// class of the library; callers may use it directly. What each call leaves for the next, and
// which public members the library checks and which it trusts: docs/object.md.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include <opencv2/core.hpp>

#include "zqapi/calibration_types.h"
#include "zqapi/filter_module.h"
#include "zqapi/reconstruction.h"

class ParamentsCalib;  // generated from paraments_calib.proto

namespace zqapi {

// The interface's one lock, one for the whole process: calibration loading and the choice
// of tables hold it (the library's internal caches and worker pool keep private locks).
extern std::mutex param_mutex;

class ReconstructionImpl {
 public:
  ReconstructionImpl(DeviceType device, StreamType stream);
  ~ReconstructionImpl();
  ReconstructionImpl(const ReconstructionImpl&) = delete;
  ReconstructionImpl& operator=(const ReconstructionImpl&) = delete;

  // ---- lifecycle (calibration/lifecycle.cpp) -------------------------------------------
  void GetAlgorithmVersion(std::string& text);
  // PrepareFrame(w, h) without its answer.
  void ResetParam(int w, int h);
  // Always 0; releasing a slot that holds nothing leaves the current size as it was.
  int Release(ResolutionType resolution);
  // True when a frame of w x h can be served: 640x480 with slot A built, or 320x240 with
  // slot B built.
  bool IsServableSize(int w, int h) const;

  // ---- per-frame working state (calibration/working_state.cpp) --------------------------
  // The one owner of what a frame reads besides the frame itself: the eight working buffers,
  // the current per-frequency records and the size both were made for. Every member that
  // reads them goes through PrepareFrame first (or, without a frame size, WorkingPixels).
  //
  // Makes the working buffers and the current records fit a w x h frame: filled from the
  // slot of that size when a calibration was loaded since they were filled (in place when
  // they already have that size), laid out anew when either dimension differs from the size
  // they hold. Returns true when the size is served (640x480 with slot A built, 320x240 with
  // slot B built); the buffers then hold that slot's tables. Any other size returns false and
  // changes nothing. An allocation failure throws and leaves the object as it was. The set a
  // load laid out aside for this size is taken over here (docs/object.md).
  bool PrepareFrame(int w, int h);
  // The end of a load: lays out and fills, aside, the working buffers of the size it set from
  // the slot of that size, for the next PrepareFrame of that size to take over (nothing when
  // the working buffers have that size already: that frame refills them in place). Changes
  // no member a caller reads.
  void StageWorkingBuffers(int w, int h);
  // The amplitude limit of the prepared frame size: the FilterModule threshold, halved at
  // width 320, while the amplitude threshold is on; 0 (no test) while it is off.
  int FrameAmplitudeLimit() const;
  // Pixels the working buffers hold (w * h of the size last prepared; 0 when none).
  int64_t WorkingPixels() const;

  // ---- calibration (calibration/) -------------------------------------------------------
  int InitParam(void* record, int length, ResolutionType resolution);
  int GetIntric(ResolutionType resolution, Intrinsics& intrinsics);
  void CalibrationData2Str(std::stringstream& out);
  std::string GetCurrentTime2Str();
  void ProtoBuf2Struct(CameraCalibrationParam& param, ParamentsCalib message);
  void Struct2ProtoBuf(CameraCalibrationParam calibration, ParamentsCalib& message);
  void GetIntricFromProtoBuf(Intrinsics& depth, Intrinsics& colour, ParamentsCalib message);
  void CalculateRectifyMap(float* rayX, float* rayY, Intrinsics intrinsics, DeviceType device);
  void AssertFPPN(float* coefficients, float* outFloat, short* outShort, int w, int h,
                  ResolutionType resolution);
  void GetRgbdRt(CameraCalibrationParam calibration);

  // ---- depth (depth/) -------------------------------------------------------------------
  // The int members return -1, writing nothing, for a size without a loaded calibration or a
  // null buffer, as GetDepth does (GetDepthPTOF: 0, doing nothing, on a camera that is not a
  // lookup-table camera; CalcDistance: -1 for a pixel outside the working buffers). The void
  // members return without writing in those cases. CalcDistance prepares no frame: right
  // after a load call ResetParam first (docs/object.md).
  int GetDepth(const unsigned short* raw, int w, int h, unsigned short* depth);
  int GetDepth(const unsigned short* b0, const unsigned short* b1, const unsigned short* b2,
               const unsigned short* b3, int w, int h, unsigned short* depth);
  int GetDepthFromDualFreqTagMode_neon(const unsigned short* raw, unsigned short* depth, int w,
                                       int h);
  int GetDepthFromDualFreqTagMode_neon4(const unsigned short* b0, const unsigned short* b1,
                                        const unsigned short* b2, const unsigned short* b3,
                                        unsigned short* depth, int w, int h);
  int GetDepthFromDualFreq(const unsigned short* raw, unsigned short* depth, int w, int h);
  int GetDepthSingleFreq_neon(const unsigned short* raw, unsigned short* depth, int w, int h);
  int GetDepthSingleFreq(const unsigned short* raw, unsigned short* depth, int w, int h);
  int CalcDistance(unsigned short t0, unsigned short t1, unsigned short t2, unsigned short t3,
                   int pixel, float offset, float range, float correction, bool negate,
                   float& distance);
  void GetDepth_ZQ70(const unsigned short* raw, const unsigned short* raw2, int w, int h,
                     unsigned short* out, int minD, int maxD, bool useA, float scale);
  void MergeDistance(const unsigned short* nearMap, const unsigned short* farMap, int w, int h,
                     unsigned short* out);
  int GetDepthPTOF(const unsigned short* b0, const unsigned short* b1, const unsigned short* b2,
                   const unsigned short* b3, const unsigned short* b4, const unsigned short* b5,
                   const unsigned short* b6, const unsigned short* b7, int w, int h,
                   unsigned short* depth);
  void GetDepth_ZQ70_neon(const unsigned short* raw, unsigned short* depth, int w, int h);
  // The lookup-table branches of GetDepth (Device5, Device6): one distance frame, or the
  // near frame b0 and the far frame b2 of the four-buffer form (either may be null).
  int GetDepthLookupTable(const unsigned short* raw, int w, int h, unsigned short* depth);
  int GetDepthLookupTable4(const unsigned short* b0, const unsigned short* b2, int w, int h,
                           unsigned short* depth);
  // Writes nothing for a device type without a correction; when it prints "temperature
  // error, set: 30": docs/calibration.md#temperature.
  void GetTemperatureOffset(const unsigned short* raw, float& temperature,
                            float& tempCorrectionA, float& tempCorrectionB);
  int GetIR(const unsigned short* raw, int w, int h, unsigned short* ir);
  int GetIR(const unsigned short* b0, const unsigned short* b1, const unsigned short* b2,
            const unsigned short* b3, int w, int h, unsigned short* ir);
  int GetDistFromDualFreq(const unsigned short* raw, int w, int h, float* saturationA,
                          float* saturationB);
  int GetZQ70Reg(unsigned short* list80, unsigned short* list100, int& count);
  void SetFlipMode(FlipMode mode);

  // ---- geometry and files (geometry/) ----------------------------------------------------
  // Point cloud of a w x h depth map: three floats (x, y, z) in mm per pixel, along the rays
  // of the slot for the size, or of the colour view right after a registration into it.
  // Consumes the registration flags. 0, or -1 (nothing written) when no rays exist for the
  // call or a buffer is null.
  int GetCloudPoint(const unsigned short* depth, int w, int h, float* xyz, bool clip);
  // Undistorts a depth image (CV_16UC1) or a colour image (CV_16UC3, isDepth false) through
  // the remap tables of its size; dst may be src. 0, or -1 (nothing written) when no tables
  // of exactly w x h exist or a buffer is null.
  int Undistort(const unsigned short* src, int w, int h, bool isDepth, unsigned short* dst);
  // Flips a depth map in place: rows (HM), columns (VM) or both (HVM).
  void RotateDepth(unsigned short* depth, FlipMode mode, int w, int h);
  // False-colour rendering on the ramp colorRampMin..colorRampMax, three bytes a pixel.
  void Convert2RGB(const unsigned short* depth, int w, int h, unsigned char* rgb);
  // Raw little-endian dump of the current width x height depth map (docs/object.md). A null
  // buffer or a file that cannot be opened writes nothing (nothing reports it).
  void SaveDepth(unsigned short* depth, std::string path);
  // ASCII PLY file prefix_N.ply of the current width x height point cloud, N counting up. A
  // null buffer writes nothing; a file that cannot be opened still uses up its N.
  void SavePointCloud(float* xyz, std::string prefix);

  // ---- depth-to-colour registration (geometry/registration*.cpp) ---------------------------
  // As Reconstruction::MapDepthToRGB.
  int MapDepthToRGB(unsigned short* depth, unsigned char* yuyv, int yuyvWidth, int yuyvHeight,
                    int outWidth, int outHeight, unsigned char* outColor,
                    unsigned short* outDepth, bool toColorView);

  // ---- filter settings (filters/settings.cpp) ------------------------------------------
  void OpenTrailFilter(bool on);
  void GetTrailFilter(bool& on);
  void SetTrailFilterValue(int jump, int phaseA, int phaseB);
  void GetTrailFilterValue(int& jump, int& phaseA, int& phaseB);
  void OpenFilter(bool on);
  void GetFilterStatu(bool& on);
  void SetFilterValue(FilterType type, float* values, int count);
  void GetFilterValue(FilterType type, float* values, int& count);

  // ---- depth filters (filters/dispatch.cpp) -----------------------------------------------
  void DepthFilter(unsigned short* depth, FilterType type, int w, int h);
  void IRFilter(unsigned short* depth, unsigned short* ir, int w, int h, int irThreshold);

  // ---- state, in declared order ----------------------------------------------------------
  // A caller may set these; the library checks sizes, counts and settings, but trusts the
  // length of every array it allocated (docs/object.md).
  int32_t colorRampMax = 7500;  // mm
  int32_t colorRampMin = 0;     // mm
  int32_t width = 640;          // current depth size, for which the working buffers are laid out
  int32_t height = 480;
  int32_t colorTableWidth = 0;  // colour size the colour tables were last built for
  int32_t colorTableHeight = 0;
  int32_t colorWidth = 1920;  // colour size of the calibration
  int32_t colorHeight = 1080;
  int32_t combinedRange = 0;  // mm, unambiguous range of the frequency pair
  std::unique_ptr<int16_t[]> currentFppnShort80;
  std::unique_ptr<int16_t[]> currentFppnShort100;
  std::unique_ptr<uint16_t[]> irBuffer;  // IR image the one-buffer depth kernels write
  bool filterStatus = false;             // what GetFilterStatu reports
  bool amplitudeFilterOn = false;        // the depth paths apply the amplitude threshold
  int32_t pointCloudCounter = 0;
  FlipMode flipMode = NOM;
  DeviceType deviceType;
  StreamType streamType;
  cv::Mat undistortMapX, undistortMapY;          // depth sizes other than 320x240
  cv::Mat undistortMapQvgaX, undistortMapQvgaY;  // depth 320x240
  cv::Mat colorUndistortMapX, colorUndistortMapY;
  std::unique_ptr<FilterModule> filterModule;
  bool registeredToColorView = false;
  bool registrationPending = false;
  uint16_t mergeHigh = 2500;  // mm, near/far merge bounds
  uint16_t mergeLow = 2300;
  uint16_t maxDepth = 6500;  // mm, upper bound of valid lookup-table distances
  CameraCalibrationParam calibrationB;
  CameraCalibrationParam calibrationA;
  CameraCalibrationParam currentCalibration;
  std::unique_ptr<float[]> colorRayX;
  std::unique_ptr<float[]> colorRayY;
  CalibrationSlot slotA;  // 640x480
  CalibrationSlot slotB;  // 320x240
  CalibrationParamTemp currentParam80;
  CalibrationParamTemp currentParam100;
  std::unique_ptr<float[]> currentRayX;
  std::unique_ptr<float[]> currentRayY;
  std::unique_ptr<float[]> currentFppn80;
  std::unique_ptr<float[]> currentFppn100;
  std::unique_ptr<float[]> currentRayScale;
  bool calibrationChanged = false;

  // ---- work state, after the state above so that its members keep their order -----------
  // The colour tables in OpenCV's fixed-point form for nearest-pixel remapping, built with
  // them: the registration remaps through it (the same pixels as through the float tables).
  cv::Mat colorUndistortMapNearest;
  // Work images of MapDepthToRGB, kept between calls so that a stream of frames reuses them
  // instead of allocating (and faulting in) some 20 MB a frame. Nothing outside the
  // registration reads them.
  struct RegistrationBuffers {
    cv::Mat rgb, resized;       // the colour frame as RGB, and resized to the output size
    cv::Mat undistorted;        // the undistorted colour frame (depth view)
    cv::Mat registered;         // depth at each colour pixel (colour view)
    cv::Mat targets;            // colour pixel of each accepted depth pixel
    cv::Mat viewColour, viewRemapped;  // colour at each depth pixel (depth view)
  };
  RegistrationBuffers registrationBuffers;
  // Work image of DepthFilter's median and Gaussian passes, kept between calls so that a
  // stream of frames reuses it instead of allocating one a frame. Nothing else reads it.
  cv::Mat smoothingScratch;

 private:
  // ---- per-frame working state ----------------------------------------------------------
  // The size the working buffers were laid out and filled for by PrepareFrame (0x0 when they
  // hold nothing): `width` and `height` follow loads and releases as well, these do not.
  int32_t preparedWidth_ = 0;
  int32_t preparedHeight_ = 0;
  // Elements colorRayX and colorRayY were allocated with: colorTableWidth and
  // colorTableHeight are public and say nothing certain about them.
  int64_t colorRayCount_ = 0;
  // A set of the eight working buffers and the size they hold (width 0: none).
  struct WorkingBuffers {
    std::unique_ptr<float[]> rayX, rayY, fppn80, fppn100, rayScale;
    std::unique_ptr<int16_t[]> fppnShort80, fppnShort100;
    std::unique_ptr<uint16_t[]> ir;
    int32_t width = 0;
    int32_t height = 0;
  };
  // Working buffers that a load lays out and fills for the size it sets, when the working
  // buffers have another size, for the next PrepareFrame of that size to take over: the load
  // does the work a camera's first frame would otherwise wait for, and the working buffers
  // keep what they hold until that frame. The next PrepareFrame that gets past its first test
  // drops them whatever its size, and so does a release.
  WorkingBuffers staged_;
  // Makes set hold the slot's tables for w x h: in place when it has that size, else in new
  // arrays.
  static void FillWorkingBuffers(WorkingBuffers& set, const CalibrationSlot& slot, int w, int h);
  // Exchanges the eight working buffers with those of set (its size is not touched).
  void SwapWorkingBuffers(WorkingBuffers& set);
  // True when the working buffers are laid out for w x h.
  bool LaidOutFor(int w, int h) const;
};

}  // namespace zqapi
