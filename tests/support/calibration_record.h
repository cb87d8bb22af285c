// Builds calibration records for tests, benchmarks and the demo: fills the generated
// ParamentsCalib message and serializes it, as a camera's calibration tool would.
#pragma once

#include <string>

#include "paraments_calib.pb.h"
#include "zqapi/reconstruction.h"
#include "zqapi/reconstruction_impl.h"

namespace zqtest {

// A record with the depth camera's pinhole parameters and no distortion; every other
// field empty. Fill further fields through the generated setters (add_fitting80(...), ...).
ParamentsCalib PinholeRecord(float fx, float fy, float cx, float cy);

// PinholeRecord with a typical 640x480 lens: fx = fy = 520, cx = 320, cy = 240.
ParamentsCalib TypicalRecord();

// Sets the five distortion coefficients (OpenCV order k1, k2, p1, p2, k3).
void SetDistortion(ParamentsCalib& record, float k1, float k2, float p1, float p2, float k3);

// Sets the colour camera's fx, fy, cx, cy, k1, k2, p1, p2, k3 (otherOffset1).
void SetColourIntrinsics(ParamentsCalib& record, float fx, float fy, float cx, float cy,
                         float k1 = 0, float k2 = 0, float p1 = 0, float p2 = 0, float k3 = 0);

// Sets a lens model: image size, focal lengths, principal point and the five distortion
// coefficients (OpenCV order); the rotation and translation stay as they are.
void SetLens(zqapi::Intrinsics& in, int width, int height, float fx, float fy, float cx, float cy,
             float k1 = 0, float k2 = 0, float p1 = 0, float p2 = 0, float k3 = 0);

// A lens model alone, every other field zero.
zqapi::Intrinsics Lens(int width, int height, float fx, float fy, float cx, float cy,
                       float k1 = 0, float k2 = 0, float p1 = 0, float p2 = 0, float k3 = 0);

// TypicalRecord with every table a load builds: lens distortion, a colour lens, four
// segments of fitting knots per frequency and 40 wiggling entries each.
ParamentsCalib FullRecord();

std::string Serialize(const ParamentsCalib& record);

// Serializes the record and loads it; returns InitParam's result.
int Load(zqapi::ReconstructionImpl& impl, const ParamentsCalib& record,
         zqapi::ResolutionType resolution);
int Load(zqapi::Reconstruction& camera, const ParamentsCalib& record,
         zqapi::ResolutionType resolution);

// Every output the object derives from its calibration, its results left unread: intrinsics of
// every resolution (and of integers outside the enumeration), the text dump and the version.
void RunCalibrationQueries(zqapi::ReconstructionImpl& impl);

}  // namespace zqtest
