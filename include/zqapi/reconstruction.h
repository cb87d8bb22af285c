// Public interface of the time-of-flight reconstruction library.
//
// A Reconstruction serves one camera: create it with the camera's device and stream type,
// load the calibration record once per depth size with InitParam, then stream raw frames
// through it. The header needs nothing beyond the C++ standard library.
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
  // A device type outside the enumeration is served as Device3 (its depth maps are all 0).
  Reconstruction(DeviceType device, StreamType stream);
  ~Reconstruction();
  Reconstruction(const Reconstruction&) = delete;
  Reconstruction& operator=(const Reconstruction&) = delete;

  // ---- calibration --------------------------------------------------------------------
  // Writes "v2.8.8.0_202504181050".
  void GetAlgorithmVersion(std::string& text);
  // Loads a serialized calibration record for 640x480 (ResolutionDepthVga) or 320x240
  // (ResolutionDepthQvga). 0 on success, -1 when the record does not decode, the length is
  // negative or the record null with a positive length. Any other resolution returns 0 and
  // builds nothing; an empty record loads (with zero focal lengths).
  int InitParam(void* record, int length, ResolutionType resolution);
  // 0 when the intrinsics handed back have positive focal lengths, else -1 (NaN included; the
  // record is filled all the same). A resolution naming no intrinsics answers from the
  // caller's record, writing at most the rotation and translation.
  int GetIntric(ResolutionType resolution, Intrinsics& intrinsics);
  // Appends the current calibration as nineteen lines of text.
  void CalibrationData2Str(std::stringstream& out);

  // ---- depth --------------------------------------------------------------------------
  // raw: one buffer of 16*w*h samples (dual frequency), 4*w*h (single frequency) or w*h
  // distances (lookup-table cameras); depth: w*h values. 0 on success, -1 when the size
  // has no loaded calibration or a needed buffer is null (nothing is written then). A buffer
  // of another size is not detected: a 640x480 frame passed as 320x240 returns 0.
  int GetDepth(const unsigned short* raw, int w, int h, unsigned short* depth);
  // Four sub-frame buffers of 4*w*h samples each (w*h distances for lookup-table cameras,
  // which read only b0 and b2 and accept null for either).
  int GetDepth(const unsigned short* b0, const unsigned short* b1, const unsigned short* b2,
               const unsigned short* b3, int w, int h, unsigned short* depth);
  // IR image of sub-frame 0, w*h values; rows 0 and 1 are 0. Needs no calibration; -1 for a
  // null buffer or a size that is not positive.
  int GetIR(const unsigned short* raw, int w, int h, unsigned short* ir);
  int GetIR(const unsigned short* b0, const unsigned short* b1, const unsigned short* b2,
            const unsigned short* b3, int w, int h, unsigned short* ir);
  // Per-frequency saturation maps of a one-buffer dual-frequency frame (w*h floats each):
  // 1.0 at saturated pixels, the rest left as they were. -1 as GetIR; may print the
  // temperature line.
  int GetDistance(const unsigned short* raw, int w, int h, float* saturationA,
                  float* saturationB);
  // Register lists of a lookup-table calibration; each list needs room for count values.
  // -300 when the two lists differ in length, -1 for null lists with a positive count; count
  // is reported either way.
  int GetZQ70Reg(unsigned short* list80, unsigned short* list100, int& count);
  // A value outside NOM..HVM is ignored.
  void SetFlipMode(FlipMode mode);

  // ---- geometry -----------------------------------------------------------------------
  // Point cloud of a depth map, xyz: 3*w*h floats (x, y, z in mm). clip drops points whose
  // ray lies outside the image's field of view; a triangle in each corner is always blanked.
  // 0, or -1 (nothing written) when no calibration serves the size or a buffer is null.
  int GetCloudPoint(const unsigned short* depth, int w, int h, float* xyz, bool clip);
  // Removes lens distortion from a depth image (w*h values) or, with isDepth false, a colour
  // image of three 16-bit values a pixel. dst may be src. 0, or -1 when no undistortion
  // tables of exactly w x h are loaded or a buffer is null (nothing written).
  int Undistort(const unsigned short* src, int w, int h, bool isDepth, unsigned short* dst);
  // Flips a depth map in place: HM rows, VM columns, HVM both; other values, a null map or a
  // size without pixels change nothing.
  void RotateDepth(unsigned short* depth, FlipMode mode, int w, int h);
  // False colour, 3*w*h bytes: 0 black, 1 (saturated) purple, 0-7500 mm on a blue-to-red ramp.
  // A null buffer or a size without pixels writes nothing.
  void Convert2RGB(const unsigned short* depth, int w, int h, unsigned char* rgb);

  // ---- depth-to-colour registration ------------------------------------------------------
  // Registers a 640x480 depth map with a colour frame (packed YUYV, yuyvWidth x yuyvHeight x 2
  // bytes; even width). Colour view (toColorView true): outDepth gets the depth at each pixel
  // of the output size outWidth x outHeight (0 x 0: the frame's size), outColor the
  // undistorted colour image of that size (3 bytes a pixel, R G B). Depth view: outDepth gets
  // the undistorted depth and outColor the colour of each depth pixel, both 640x480. Needs the
  // 640x480 calibration. 0 on success; -1 with nothing written for null buffers, a frame size
  // not positive or of odd width (an odd height is fine), a side above 32766, an output size
  // with one dimension 0 or a negative one, or before that calibration is loaded.
  int MapDepthToRGB(unsigned short* depth, unsigned char* yuyv, int yuyvWidth, int yuyvHeight,
                    int outWidth, int outHeight, unsigned char* outColor,
                    unsigned short* outDepth, bool toColorView);

  // ---- settings -----------------------------------------------------------------------
  // Nothing fails here: SetTrailFilterValue clamps each value to 0..200; SetFilterValue
  // clamps out-of-range values and writes the bound back, ignores other kernel sizes and
  // types; GetFilterValue writes count floats, two for FilterMedian, FilterGauss and
  // FilterSpeckle. Every InitParam switches the amplitude threshold off; GetFilterStatu keeps
  // reporting what OpenFilter set.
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
  // FilterAmplitude and FilterReserved run nothing. A null map of a positive size raises
  // cv::Exception (-215) with FilterMedian, FilterGauss and FilterExtra; the others return.
  void DepthFilter(unsigned short* depth, FilterType type, int w, int h);
  // Invalidates depth where ir (w*h values, only read) reaches threshold and in and around
  // spots brighter than their surroundings, then runs the speckle filter. Raises cv::Exception
  // (-215), before writing, for a null image of a positive size or a size without pixels.
  void IRFilter(unsigned short* depth, unsigned short* ir, int w, int h, int threshold);

 private:
  ReconstructionImpl* impl;
};

}  // namespace zqapi
