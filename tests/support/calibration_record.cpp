/*
 * Builds ParamentsCalib protobuf messages and zqapi::Intrinsics values for tests, and hands
 * serialized records to the library. PinholeRecord creates the camera matrix, and TypicalRecord
 * and FullRecord add fields to it through the generated setters. Load serializes a record and
 * passes the bytes to InitParam of either class. RunCalibrationQueries then calls each calibration
 * query and discards the results, so only faults in the calls themselves are observed.
 */
#include "support/calibration_record.h"

#include <climits>
#include <sstream>

namespace zqtest {

ParamentsCalib PinholeRecord(float fx, float fy, float cx, float cy) {
  ParamentsCalib record;
  // mutable_cameramatrix creates the sub-message on first use, so the record holds a camera matrix
  // even if every value set is zero.
  CameraMatrix* matrix = record.mutable_cameramatrix();
  matrix->set_fx(fx);
  matrix->set_fy(fy);
  matrix->set_cx(cx);
  matrix->set_cy(cy);
  return record;
}

ParamentsCalib TypicalRecord() { return PinholeRecord(520.0f, 520.0f, 320.0f, 240.0f); }

void SetDistortion(ParamentsCalib& record, float k1, float k2, float p1, float p2, float k3) {
  DistCoeffs* dist = record.mutable_distcoeffs();
  dist->set_k1(k1);
  dist->set_k2(k2);
  dist->set_p1(p1);
  dist->set_p2(p2);
  dist->set_k3(k3);
}

void SetLens(zqapi::Intrinsics& in, int width, int height, float fx, float fy, float cx, float cy,
             float k1, float k2, float p1, float p2, float k3) {
  in.width = width;
  in.height = height;
  in.fx = fx;
  in.fy = fy;
  in.cx = cx;
  in.cy = cy;
  in.k1 = k1;
  in.k2 = k2;
  in.p1 = p1;
  in.p2 = p2;
  in.k3 = k3;
}

zqapi::Intrinsics Lens(int width, int height, float fx, float fy, float cx, float cy, float k1,
                       float k2, float p1, float p2, float k3) {
  zqapi::Intrinsics in{};
  SetLens(in, width, height, fx, fy, cx, cy, k1, k2, p1, p2, k3);
  return in;
}

void SetColourIntrinsics(ParamentsCalib& record, float fx, float fy, float cx, float cy,
                         float k1, float k2, float p1, float p2, float k3) {
  // Clearing first makes a second call replace the nine values instead of appending to them; their
  // order fx, fy, cx, cy, k1, k2, p1, p2, k3 is the layout of otherOffset1.
  record.clear_otheroffset1();
  for (float v : {fx, fy, cx, cy, k1, k2, p1, p2, k3}) record.add_otheroffset1(v);
}

ParamentsCalib FullRecord() {
  ParamentsCalib r = TypicalRecord();
  SetDistortion(r, -0.11f, 0.045f, 0.0012f, -0.0008f, -0.01f);
  // Only k1 = 0.05 and k2 = -0.01 are given here; p1, p2 and k3 take their default of 0.
  SetColourIntrinsics(r, 1000, 1001, 960, 540, 0.05f, -0.01f);
  const float ends[4] = {200, 400, 500, 640};
  // Each of four segments adds six coefficients (0.01 to 0.06, negated for the 100 table) and then
  // its end (200, 400, 500, 640), which makes 7 values per segment and 28 per table.
  for (int s = 0; s < 4; ++s) {
    for (int k = 0; k < 6; ++k) {
      r.add_fitting80(0.01f * (k + 1));
      r.add_fitting100(-0.01f * (k + 1));
    }
    r.add_fitting80(ends[s]);
    r.add_fitting100(ends[s]);
  }
  for (int i = 0; i < 40; ++i) {
    // i % 9 - 4 cycles through -4..4 and i % 7 - 3 through -3..3, giving 40 entries in each table.
    r.add_wigglingerror80(i % 9 - 4);
    r.add_wigglingerror100(i % 7 - 3);
  }
  return r;
}

std::string Serialize(const ParamentsCalib& record) {
  std::string bytes;
  record.SerializeToString(&bytes);
  return bytes;
}

int Load(zqapi::ReconstructionImpl& impl, const ParamentsCalib& record,
         zqapi::ResolutionType resolution) {
  std::string bytes = Serialize(record);
  // An empty serialization is handed over as a null pointer with size 0.
  return impl.InitParam(bytes.empty() ? nullptr : &bytes[0], static_cast<int>(bytes.size()),
                        resolution);
}

int Load(zqapi::Reconstruction& camera, const ParamentsCalib& record,
         zqapi::ResolutionType resolution) {
  std::string bytes = Serialize(record);
  return camera.InitParam(bytes.empty() ? nullptr : &bytes[0], static_cast<int>(bytes.size()),
                          resolution);
}

void RunCalibrationQueries(zqapi::ReconstructionImpl& impl) {
  // The enumerators 0..7 are followed by -1, 8 and the int extremes; enum_values.h asserts that
  // ResolutionType is int-based, so each cast is defined.
  for (int r : {0, 1, 2, 3, 4, 5, 6, 7, -1, 8, INT_MIN, INT_MAX}) {
    zqapi::Intrinsics intrinsics{};
    impl.GetIntric(static_cast<zqapi::ResolutionType>(r), intrinsics);
  }
  std::stringstream text;
  impl.CalibrationData2Str(text);
  std::string version;
  impl.GetAlgorithmVersion(version);
}

}  // namespace zqtest
