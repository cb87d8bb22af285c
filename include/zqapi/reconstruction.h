// Public interface of the time-of-flight reconstruction library.
//
// A Reconstruction serves one camera: create it with the camera's device and stream type,
// load the calibration record once per depth size with InitParam, then stream raw frames
// through it. The header needs nothing beyond the C++ standard library. Each operation's
// contract is given here in short; the docs/ folder holds the details: frame.md (frames,
// buffer sizes), calibration.md, filters.md, object.md (what a call leaves for the next),
// errors.md (refusals and exceptions), edges.md (behaviour at the limits), threads.md.
#pragma once

#include <sstream>
#include <string>

namespace zqapi {

// Each enumeration's underlying type is int, so every int is one of its values and may be
// passed; the operations say how they serve a value without an enumerator.

// Camera kind, fixed for the object's life.
enum DeviceType : int {
  Device0 = 0,
  Device1 = 1,
  Device2 = 2,
  Device3 = 3,
  Device4 = 4,
  Device5 = 5,
  Device6 = 6,
  Device7 = 7,
  Device8 = 8,
};

// Stream kind; every value but StreamSingleFrequency is handled as dual-frequency.
enum StreamType : int {
  StreamDualFrequency = 4,
  StreamSingleFrequency = 5,
};

enum ResolutionType : int {
  ResolutionDepthVga = 0,      // depth 640x480
  ResolutionDepthQvga = 1,     // depth 320x240
  ResolutionWorking = 2,       // the working buffers (Release only)
  ResolutionColorFull = 3,     // colour intrinsics as stored
  ResolutionColorHalf = 4,     // colour intrinsics scaled by 0.5
  ResolutionColorScaled = 5,   // colour intrinsics scaled by 1.0 (0.4 for Device6)
  ResolutionColorFullAlt = 6,  // as ResolutionColorFull
  ResolutionColorHalfAlt = 7,  // as ResolutionColorHalf
};

// Tap order of the depth paths (SetFlipMode); moves no pixel.
enum FlipMode : int {
  NOM = 0,  // none
  HM = 1,   // rows
  VM = 2,   // columns
  HVM = 3,  // both
};

// One bit per filter setting; operations compare for equality, so combinations select
// nothing.
enum FilterType : int {
  FilterMedian = 0x1,
  FilterAmplitude = 0x2,
  FilterEdge = 0x4,
  FilterSpeckle = 0x8,
  FilterOkada = 0x10,
  FilterEdgeMad = 0x20,
  FilterGauss = 0x40,
  FilterExtra = 0x80,
  FilterExtra2 = 0x100,
  FilterSobel = 0x200,
  FilterReserved = 0x400,
};

// Lens model of one camera.
struct Intrinsics {
  int reserved0;  // carries nothing; 0
  int reserved1;  // carries nothing; 0
  float k1, k2, p1, p2, k3;  // OpenCV's five-coefficient distortion model
  float fx, fy;              // focal lengths, pixels
  float cx, cy;              // principal point, pixels
  int width, height;         // image size the intrinsics belong to
  float rotation[9];         // depth to colour, row-major
  float translation[3];      // depth to colour, millimetres
};

class ReconstructionImpl;

class Reconstruction {
 public:
  // A device type without an enumerator is served as Device3 (docs/frame.md).
  Reconstruction(DeviceType device, StreamType stream);
  ~Reconstruction();
  Reconstruction(const Reconstruction&) = delete;
  Reconstruction& operator=(const Reconstruction&) = delete;

  // ---- calibration --------------------------------------------------------------------
  // Writes "v2.8.8.0_202504181050".
  void GetAlgorithmVersion(std::string& text);
  // Loads a serialized ParamentsCalib record for 640x480 (ResolutionDepthVga) or 320x240
  // (ResolutionDepthQvga). 0, or -1 when the record does not decode (docs/calibration.md,
  // docs/errors.md).
  int InitParam(void* record, int length, ResolutionType resolution);
  // The depth or colour lens with the depth-to-colour transform, from the records the loads
  // stored; 0, or -1 when the focal lengths handed back are not positive. What each resolution
  // answers: docs/calibration.md.
  int GetIntric(ResolutionType resolution, Intrinsics& intrinsics);
  // Appends the current calibration as nineteen lines of text.
  void CalibrationData2Str(std::stringstream& out);

  // ---- depth --------------------------------------------------------------------------
  // Depth map (w*h values, Z in mm; 0 invalid, 1 saturated) of one raw frame, by device and
  // stream type; rows 0 and 1 are left as they were. 0, or -1 with nothing written when the
  // size has no loaded calibration or a buffer is null. Buffer sizes: docs/frame.md.
  int GetDepth(const unsigned short* raw, int w, int h, unsigned short* depth);
  // The same from four sub-frame buffers (lookup-table cameras: b0 and b2, either may be null).
  int GetDepth(const unsigned short* b0, const unsigned short* b1, const unsigned short* b2,
               const unsigned short* b3, int w, int h, unsigned short* depth);
  // IR image of sub-frame 0 (w*h values; rows 0 and 1 are 0). Needs no calibration; -1 for a
  // null buffer or a size that is not positive.
  int GetIR(const unsigned short* raw, int w, int h, unsigned short* ir);
  int GetIR(const unsigned short* b0, const unsigned short* b1, const unsigned short* b2,
            const unsigned short* b3, int w, int h, unsigned short* ir);
  // Per-frequency saturation maps of a one-buffer dual-frequency frame (w*h floats each):
  // from row 2 on 1.0 at saturated pixels, the rest left as they were; rows 0 and 1 get
  // header samples (docs/frame.md). -1 as GetIR.
  int GetDistance(const unsigned short* raw, int w, int h, float* saturationA,
                  float* saturationB);
  // Register lists of a lookup-table calibration (count values each); -300 when the two
  // lists differ in length. count is reported either way (docs/errors.md).
  int GetZQ70Reg(unsigned short* list80, unsigned short* list100, int& count);
  // Tap order of the depth paths (docs/frame.md); a value outside NOM..HVM is ignored.
  void SetFlipMode(FlipMode mode);

  // ---- geometry -----------------------------------------------------------------------
  // Point cloud of a depth map, xyz: 3*w*h floats (x, y, z in mm). clip drops points whose
  // ray lies outside the field of view; a triangle in each corner is blanked. 0, or -1 with
  // nothing written when no calibration serves the size or a buffer is null. A registration
  // steers the next call (docs/object.md).
  int GetCloudPoint(const unsigned short* depth, int w, int h, float* xyz, bool clip);
  // Removes lens distortion from a depth image (w*h values) or, with isDepth false, a colour
  // image of three 16-bit values a pixel; dst may be src. 0, or -1 with nothing written when
  // no undistortion tables of exactly w x h exist or a buffer is null.
  int Undistort(const unsigned short* src, int w, int h, bool isDepth, unsigned short* dst);
  // Flips a depth map in place: HM rows, VM columns, HVM both; other values, a null map or a
  // size without pixels change nothing.
  void RotateDepth(unsigned short* depth, FlipMode mode, int w, int h);
  // False colour, 3*w*h bytes, each pixel's in the order blue, green, red: 0 black, 1
  // (saturated) purple, 0-7500 mm on a ramp from blue to red. A null buffer or a size without
  // pixels writes nothing.
  void Convert2RGB(const unsigned short* depth, int w, int h, unsigned char* rgb);

  // ---- depth-to-colour registration ------------------------------------------------------
  // Registers a 640x480 depth map with a colour frame (packed YUYV, yuyvWidth x yuyvHeight x 2
  // bytes; even width). Colour view (toColorView true): outDepth gets the depth at each pixel
  // of the output size outWidth x outHeight (0 x 0: the frame's size), outColor the
  // undistorted colour image of that size (3 bytes a pixel, R G B). Depth view: outDepth gets
  // the undistorted depth and outColor the colour of each depth pixel, both 640x480. Needs the
  // 640x480 calibration. 0, or -1 with nothing written (docs/errors.md); the transform is in
  // docs/calibration.md, the hold on the next point cloud in docs/object.md.
  int MapDepthToRGB(unsigned short* depth, unsigned char* yuyv, int yuyvWidth, int yuyvHeight,
                    int outWidth, int outHeight, unsigned char* outColor,
                    unsigned short* outDepth, bool toColorView);

  // ---- settings -----------------------------------------------------------------------
  // Nothing fails here (docs/filters.md): SetTrailFilterValue clamps each value to 0..200;
  // SetFilterValue clamps and writes the bound back; GetFilterValue writes count floats, two
  // for FilterMedian, FilterGauss and FilterSpeckle. Every InitParam switches the amplitude
  // threshold off; GetFilterStatu keeps reporting what OpenFilter set.
  void OpenTrailFilter(bool on);
  void GetTrailFilter(bool& on);
  void SetTrailFilterValue(int jump, int phaseA, int phaseB);
  void GetTrailFilterValue(int& jump, int& phaseA, int& phaseB);
  void OpenFilter(bool on);
  void GetFilterStatu(bool& on);
  void SetFilterValue(FilterType type, float* values, int count);
  void GetFilterValue(FilterType type, float* values, int& count);

  // ---- depth filters ------------------------------------------------------------------
  // Runs the one filter `type` names on depth (w*h values) in place; a combination of bits,
  // FilterAmplitude and FilterReserved run nothing (docs/filters.md). Exceptions:
  // docs/errors.md.
  void DepthFilter(unsigned short* depth, FilterType type, int w, int h);
  // Invalidates depth where ir (w*h values, only read) reaches threshold and in and around
  // spots brighter than their surroundings, then runs the speckle filter. GetIR's zero rows 0
  // and 1 make a bright image lose its top depth rows (docs/filters.md). Raises cv::Exception
  // (-215), before writing, for a null image of a positive size or a size without pixels.
  void IRFilter(unsigned short* depth, unsigned short* ir, int w, int h, int threshold);

 private:
  ReconstructionImpl* impl;
};

}  // namespace zqapi
