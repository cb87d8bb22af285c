#include "support/calibration_record.h"

namespace zqtest {

ParamentsCalib PinholeRecord(float fx, float fy, float cx, float cy) {
  ParamentsCalib record;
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

void SetColourIntrinsics(ParamentsCalib& record, float fx, float fy, float cx, float cy,
                         float k1, float k2, float p1, float p2, float k3) {
  record.clear_otheroffset1();
  for (float v : {fx, fy, cx, cy, k1, k2, p1, p2, k3}) record.add_otheroffset1(v);
}

std::string Serialize(const ParamentsCalib& record) {
  std::string bytes;
  record.SerializeToString(&bytes);
  return bytes;
}

int Load(zqapi::ReconstructionImpl& impl, const ParamentsCalib& record,
         zqapi::ResolutionType resolution) {
  std::string bytes = Serialize(record);
  return impl.InitParam(bytes.empty() ? nullptr : &bytes[0], static_cast<int>(bytes.size()),
                        resolution);
}

int Load(zqapi::Reconstruction& camera, const ParamentsCalib& record,
         zqapi::ResolutionType resolution) {
  std::string bytes = Serialize(record);
  return camera.InitParam(bytes.empty() ? nullptr : &bytes[0], static_cast<int>(bytes.size()),
                          resolution);
}

}  // namespace zqtest
