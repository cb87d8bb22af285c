// Moves calibration values between a decoded ParamentsCalib message and the library's own
// records. Arrays have fixed capacities: values a message holds beyond a capacity are
// dropped, so a stored count never exceeds its array.
#include <algorithm>

#include "calibration/calibration_internal.h"
#include "common/convert.h"
#include "common/fp_mode.h"
#include "paraments_calib.pb.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {

namespace {

// Copies up to `capacity` elements of a repeated field into `to` and returns how many.
template <typename Repeated>
int CopyRepeated(const Repeated& from, float* to, int capacity) {
  // Keeps at most `capacity` values, so a message never writes past the array; for example, six
  // temperature values with a capacity of 4 copy four, and the last two are dropped.
  const int n = std::min(from.size(), capacity);
  for (int i = 0; i < n; ++i) to[i] = static_cast<float>(from.Get(i));
  return n;
}

// Appends the first `count` values after clamping the count to 0..capacity. A negative count
// therefore adds nothing, and a count of 12 against a capacity of 9 adds nine.
template <typename Repeated>
void AddFloats(Repeated* to, const float* from, int count, int capacity) {
  const int n = calib::ValidCount(count, capacity);
  for (int i = 0; i < n; ++i) to->Add(from[i]);
}

template <typename Repeated>
void AddTruncated(Repeated* to, const float* from, int count, int capacity) {
  const int n = calib::ValidCount(count, capacity);
  for (int i = 0; i < n; ++i) to->Add(convert::TruncToInt32(from[i]));
}

// Needs at least nine elements in otheroffset1; both callers check the size before calling. The
// values are read in the fixed order fx, fy, cx, cy, k1, k2, p1, p2, k3.
void SetColourFromOtherOffset1(Intrinsics& colour, const ParamentsCalib& message) {
  const auto& v = message.otheroffset1();
  colour.fx = v.Get(0);
  colour.fy = v.Get(1);
  colour.cx = v.Get(2);
  colour.cy = v.Get(3);
  colour.k1 = v.Get(4);
  colour.k2 = v.Get(5);
  colour.p1 = v.Get(6);
  colour.p2 = v.Get(7);
  colour.k3 = v.Get(8);
}

}  // namespace

void ReconstructionImpl::ProtoBuf2Struct(CameraCalibrationParam& param, ParamentsCalib message) {
  const ScopedLibraryFpMode fpMode;
  param.serialNumber = message.serialnumber();

  // An absent sub-message reads as its all-zero default instance.
  const CameraMatrix& matrix = message.cameramatrix();
  param.depthIntrinsics.fx = matrix.fx();
  param.depthIntrinsics.fy = matrix.fy();
  param.depthIntrinsics.cx = matrix.cx();
  param.depthIntrinsics.cy = matrix.cy();
  const DistCoeffs& dist = message.distcoeffs();
  param.depthIntrinsics.k1 = dist.k1();
  param.depthIntrinsics.k2 = dist.k2();
  param.depthIntrinsics.p1 = dist.p1();
  param.depthIntrinsics.p2 = dist.p2();
  param.depthIntrinsics.k3 = dist.k3();

  // With eight or fewer elements, colorIntrinsics keeps whatever `param` held before this call.
  if (message.otheroffset1_size() > 8) SetColourFromOtherOffset1(param.colorIntrinsics, message);

  // The message holds these offsets as integers (Struct2ProtoBuf truncates them), so a round trip
  // loses the fraction: 12.7 is stored as 12 and reads back as 12.0.
  param.globalOffset80 = static_cast<float>(message.globaloffset80());
  param.globalOffset100 = static_cast<float>(message.globaloffset100());

  // These counts record how many elements are valid; the loaders read only that many.
  param.wigglingError80Count =
      CopyRepeated(message.wigglingerror80(), param.wigglingError80, kWigglingCapacity);
  param.wigglingError100Count =
      CopyRepeated(message.wigglingerror100(), param.wigglingError100, kWigglingCapacity);
  param.fitting80Count = CopyRepeated(message.fitting80(), param.fitting80, kFittingCapacity);
  param.fitting100Count = CopyRepeated(message.fitting100(), param.fitting100, kFittingCapacity);

  // These are fixed at four and have no count; if the message has fewer values, the remaining
  // elements keep their previous contents.
  CopyRepeated(message.tempoffset80(), param.tempOffset80, 4);
  CopyRepeated(message.tempoffset100(), param.tempOffset100, 4);

  param.depthOffset = message.depthoffset();

  param.fitting80OffsetCount =
      CopyRepeated(message.fitting80offset(), param.fitting80Offset, kFittingCapacity);
  param.fitting100OffsetCount =
      CopyRepeated(message.fitting100offset(), param.fitting100Offset, kFittingCapacity);

  // The same repeated field feeds two arrays each time, so otherOffset2 matches the rotation and
  // otherOffset3 matches the translation right after a load.
  CopyRepeated(message.otheroffset2(), param.otherOffset2, 9);
  CopyRepeated(message.otheroffset2(), param.depthIntrinsics.rotation, 9);
  CopyRepeated(message.otheroffset3(), param.otherOffset3, 3);
  CopyRepeated(message.otheroffset3(), param.depthIntrinsics.translation, 3);

  param.otherOffset4Count =
      CopyRepeated(message.otheroffset4(), param.otherOffset4, kFittingCapacity);
  param.otherOffset5Count =
      CopyRepeated(message.otheroffset5(), param.otherOffset5, kFittingCapacity);
}

void ReconstructionImpl::Struct2ProtoBuf(CameraCalibrationParam calibration,
                                         ParamentsCalib& message) {
  const ScopedLibraryFpMode fpMode;
  // Clearing first stops the repeated fields from appending to what the message already held.
  message.Clear();
  CameraMatrix* matrix = new CameraMatrix();
  DistCoeffs* dist = new DistCoeffs();
  // set_allocated hands each new sub-message to `message`, which then owns it and frees it, so
  // there is no delete here.
  message.set_allocated_cameramatrix(matrix);
  message.set_allocated_distcoeffs(dist);

  const Intrinsics& depth = calibration.depthIntrinsics;
  matrix->set_fx(depth.fx);
  matrix->set_fy(depth.fy);
  matrix->set_cx(depth.cx);
  matrix->set_cy(depth.cy);
  dist->set_k1(depth.k1);
  dist->set_k2(depth.k2);
  dist->set_p1(depth.p1);
  dist->set_p2(depth.p2);
  dist->set_k3(depth.k3);

  message.set_globaloffset80(convert::TruncToInt32(calibration.globalOffset80));
  message.set_globaloffset100(convert::TruncToInt32(calibration.globalOffset100));
  AddTruncated(message.mutable_wigglingerror80(), calibration.wigglingError80,
               calibration.wigglingError80Count, kWigglingCapacity);
  AddTruncated(message.mutable_wigglingerror100(), calibration.wigglingError100,
               calibration.wigglingError100Count, kWigglingCapacity);
  AddFloats(message.mutable_fitting80(), calibration.fitting80, calibration.fitting80Count,
            kFittingCapacity);
  AddFloats(message.mutable_fitting100(), calibration.fitting100, calibration.fitting100Count,
            kFittingCapacity);
  message.set_depthoffset(calibration.depthOffset);
  AddFloats(message.mutable_fitting80offset(), calibration.fitting80Offset,
            calibration.fitting80OffsetCount, kFittingCapacity);
  AddFloats(message.mutable_fitting100offset(), calibration.fitting100Offset,
            calibration.fitting100OffsetCount, kFittingCapacity);
  // Exactly four temperature values are always written, with no count, matching the fixed four
  // that ProtoBuf2Struct reads back.
  AddFloats(message.mutable_tempoffset80(), calibration.tempOffset80, 4, 4);
  AddFloats(message.mutable_tempoffset100(), calibration.tempOffset100, 4, 4);
  message.set_serialnumber(calibration.serialNumber);

  const Intrinsics& colour = calibration.colorIntrinsics;
  // The colour intrinsics are always written as nine values, so a message built here passes both
  // the "more than eight" check and the "exactly nine" check used by the readers.
  for (float v : {colour.fx, colour.fy, colour.cx, colour.cy, colour.k1, colour.k2, colour.p1,
                  colour.p2, colour.k3}) {
    message.add_otheroffset1(v);
  }
  // These are written from otherOffset2 and otherOffset3, not from depthIntrinsics.rotation or
  // translation. A rotation changed only in depthIntrinsics does not reach the message.
  AddFloats(message.mutable_otheroffset2(), calibration.otherOffset2, 9, 9);
  AddFloats(message.mutable_otheroffset3(), calibration.otherOffset3, 3, 3);
  AddFloats(message.mutable_otheroffset4(), calibration.otherOffset4,
            calibration.otherOffset4Count, kFittingCapacity);
  AddFloats(message.mutable_otheroffset5(), calibration.otherOffset5,
            calibration.otherOffset5Count, kFittingCapacity);
}

void ReconstructionImpl::GetIntricFromProtoBuf(Intrinsics& depth, Intrinsics& colour,
                                               ParamentsCalib message) {
  const ScopedLibraryFpMode fpMode;
  depth.reserved0 = 0;
  depth.reserved1 = 0;
  const CameraMatrix& matrix = message.cameramatrix();
  depth.fx = matrix.fx();
  depth.fy = matrix.fy();
  depth.cx = matrix.cx();
  depth.cy = matrix.cy();
  const DistCoeffs& dist = message.distcoeffs();
  depth.k1 = dist.k1();
  depth.k2 = dist.k2();
  depth.p1 = dist.p1();
  depth.p2 = dist.p2();
  depth.k3 = dist.k3();
  // The depth size comes from the object's current width and height, not from the message.
  depth.width = width;
  depth.height = height;

  // This check is stricter than the one in ProtoBuf2Struct: with ten elements, ProtoBuf2Struct
  // fills the colour intrinsics but this leaves `colour` unchanged.
  if (message.otheroffset1_size() == 9) SetColourFromOtherOffset1(colour, message);
  colour.reserved0 = 0;
  colour.reserved1 = 0;
  // The colour size is zeroed whether or not the intrinsics above were filled.
  colour.width = 0;
  colour.height = 0;
}

}  // namespace zqapi
