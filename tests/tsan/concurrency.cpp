// Separate objects on separate threads, all at once: each thread creates objects of its own
// device and stream type, loads their calibration at both depth sizes while the others load
// and compute, and runs every frame operation, filter (the confidence-weighted smoothing too),
// undistortion (depth and colour), registration and setting in turn, for several rounds. Each
// thread's results must equal those of the same work done alone beforehand, where every call
// succeeds. Built with ThreadSanitizer in CI, where any data race between the objects (the
// process-wide lock of the loads, OpenCV's worker pool, the library's parallel team) fails the
// run; OpenCV's hand-over to its workers is annotated in that build
// (src/common/opencv_handover_tsan.cpp), so the stripes they run are checked too.
//
//   zq_concurrency [ROUNDS]
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "support/calibration_record.h"
#include "support/frame_simulator.h"
#include "zqapi/filter_module.h"
#include "zqapi/reconstruction.h"

namespace {

struct Work {
  zqapi::DeviceType device;
  zqapi::StreamType stream;
  int w, h;
};

// Everything one round of a thread produces, compared between the lone and the concurrent run.
struct Results {
  std::vector<uint16_t> depth1, depth4, ir, rgb16, undistortedColour, filtered, confidence,
      registeredDepth;
  std::vector<float> satA, satB, xyz;
  std::vector<uint8_t> rgb, registeredColour;
  std::string text;
  int codes = 0;
  bool operator==(const Results& o) const {
    return depth1 == o.depth1 && depth4 == o.depth4 && ir == o.ir && satA == o.satA &&
           satB == o.satB && xyz == o.xyz && rgb == o.rgb && rgb16 == o.rgb16 &&
           undistortedColour == o.undistortedColour && filtered == o.filtered &&
           confidence == o.confidence && registeredDepth == o.registeredDepth &&
           registeredColour == o.registeredColour && text == o.text && codes == o.codes;
  }
};

Results Run(const Work& work, const zqtest::Frame& frame) {
  const int w = work.w, h = work.h;
  const size_t n = size_t(w) * size_t(h);
  zqapi::Reconstruction camera(work.device, work.stream);
  const ParamentsCalib record = zqtest::FullRecord();
  Results r;
  r.codes += zqtest::Load(camera, record, zqapi::ResolutionDepthQvga);
  r.codes += zqtest::Load(camera, record, zqapi::ResolutionDepthVga) * 10;

  // Settings.
  camera.SetFlipMode(zqapi::HM);
  camera.OpenTrailFilter(true);
  camera.SetTrailFilterValue(300, 40, 40);
  camera.OpenFilter(true);
  float median[2] = {3, 1};
  camera.SetFilterValue(zqapi::FilterMedian, median, 2);
  float values[2];
  int count = 0;
  camera.GetFilterValue(zqapi::FilterMedian, values, count);
  bool on = false;
  camera.GetFilterStatu(on);

  const zqtest::Frame one = frame;
  const std::array<zqtest::Frame, 4> sub = zqtest::SplitSubFrames(frame, w, h);
  r.depth1.assign(n, 0);
  r.depth4.assign(n, 0);
  r.ir.assign(n, 0);
  r.satA.assign(n, 0);
  r.satB.assign(n, 0);
  r.xyz.assign(3 * n, 0);
  r.rgb.assign(3 * n, 0);
  r.codes += 100 * camera.GetDepth(one.data(), w, h, r.depth1.data());
  r.codes += 1000 * camera.GetDepth(sub[0].data(), sub[1].data(), sub[2].data(), sub[3].data(),
                                    w, h, r.depth4.data());
  r.codes += 10000 * camera.GetIR(one.data(), w, h, r.ir.data());
  camera.GetIR(sub[0].data(), sub[1].data(), sub[2].data(), sub[3].data(), w, h, r.ir.data());
  camera.GetDistance(one.data(), w, h, r.satA.data(), r.satB.data());
  int lists = 0;
  camera.GetZQ70Reg(nullptr, nullptr, lists);

  // Geometry on the depth map.
  camera.GetCloudPoint(r.depth1.data(), w, h, r.xyz.data(), true);
  r.rgb16 = r.depth1;
  camera.Undistort(r.depth1.data(), w, h, true, r.rgb16.data());
  camera.RotateDepth(r.rgb16.data(), zqapi::HVM, w, h);
  // A colour image of the colour camera's size (three 16-bit values a pixel) through the
  // colour tables, before the registration below rebuilds them for its frame size.
  zqapi::Intrinsics colourLens{};
  camera.GetIntric(zqapi::ResolutionColorFull, colourLens);
  r.undistortedColour.resize(size_t(colourLens.width) * size_t(colourLens.height) * 3);
  for (size_t i = 0; i < r.undistortedColour.size(); ++i)
    r.undistortedColour[i] = uint16_t(i * 13 % 4099);
  r.codes += 1000000 * camera.Undistort(r.undistortedColour.data(), colourLens.width,
                                        colourLens.height, false, r.undistortedColour.data());
  camera.Convert2RGB(r.depth1.data(), w, h, r.rgb.data());

  // Every depth filter on a copy of the depth map, then the IR filter; the results one after
  // another.
  for (const zqapi::FilterType type :
       {zqapi::FilterMedian, zqapi::FilterGauss, zqapi::FilterEdge, zqapi::FilterEdgeMad,
        zqapi::FilterSobel, zqapi::FilterSpeckle, zqapi::FilterOkada, zqapi::FilterExtra,
        zqapi::FilterExtra2}) {
    std::vector<uint16_t> map = r.depth1;
    camera.DepthFilter(map.data(), type, w, h);
    r.filtered.insert(r.filtered.end(), map.begin(), map.end());
  }
  std::vector<uint16_t> map = r.depth1, ir = r.ir;
  camera.IRFilter(map.data(), ir.data(), w, h, 200);
  r.filtered.insert(r.filtered.end(), map.begin(), map.end());
  // The confidence-weighted smoothing, whose stripes run on OpenCV's workers, with the IR
  // image as the confidence.
  cv::Mat confidence(h, w, CV_8U);
  for (size_t i = 0; i < n; ++i) confidence.data[i] = uint8_t(std::min<int>(r.ir[i] / 4, 255));
  const cv::Mat smoothed =
      zqapi::confidenceAwareFilter(cv::Mat(h, w, CV_16U, r.depth1.data()), confidence, 5, 1.3f);
  r.confidence.assign(smoothed.ptr<uint16_t>(), smoothed.ptr<uint16_t>() + n);

  // Registration with a colour frame, into both views (it needs a 640x480 depth map).
  if (w == 640 && h == 480) {
    constexpr int cw = 640, ch = 480;
    std::vector<uint8_t> yuyv(size_t(cw) * ch * 2);
    for (size_t i = 0; i < yuyv.size(); ++i) yuyv[i] = uint8_t(i * 7 % 251);
    r.registeredColour.assign(n * 3, 0);
    r.registeredDepth.assign(n, 0);
    for (const bool toColour : {true, false})
      r.codes += 100000 * camera.MapDepthToRGB(r.depth1.data(), yuyv.data(), cw, ch, 0, 0,
                                               r.registeredColour.data(),
                                               r.registeredDepth.data(), toColour);
  }

  // Calibration queries.
  zqapi::Intrinsics intrinsics{};
  camera.GetIntric(zqapi::ResolutionColorHalf, intrinsics);
  std::stringstream text;
  camera.CalibrationData2Str(text);
  r.text = text.str();
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::vector<Work> works = {
      {zqapi::Device1, zqapi::StreamDualFrequency, 320, 240},
      {zqapi::Device2, zqapi::StreamSingleFrequency, 320, 240},
      {zqapi::Device5, zqapi::StreamDualFrequency, 320, 240},
      {zqapi::Device6, zqapi::StreamDualFrequency, 640, 480},
      {zqapi::Device3, zqapi::StreamDualFrequency, 640, 480},
      {zqapi::Device8, zqapi::StreamSingleFrequency, 320, 240},
  };
  std::vector<zqtest::Frame> frames;
  std::vector<Results> alone;
  for (const Work& work : works) {
    zqtest::Scene scene(work.w, work.h, 1300.0f);
    frames.push_back(zqtest::DualFrequencyFrame(scene, 1875.0f, 1500.0f));
    alone.push_back(Run(work, frames.back()));
    if (alone.back().codes != 0) {
      std::fprintf(stderr, "device %d: a call failed when run alone (codes %d)\n",
                   int(work.device), alone.back().codes);
      return 1;
    }
  }

  std::vector<int> mismatches(works.size(), 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < works.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < rounds; ++round)
        if (!(Run(works[t], frames[t]) == alone[t])) ++mismatches[t];
    });
  }
  for (std::thread& t : threads) t.join();

  int failed = 0;
  for (size_t t = 0; t < works.size(); ++t) {
    if (mismatches[t] != 0) {
      std::fprintf(stderr, "thread %zu (device %d): %d of %d rounds differ from the lone run\n",
                   t, int(works[t].device), mismatches[t], rounds);
      ++failed;
    }
  }
  std::printf("%zu threads x %d rounds: %s\n", works.size(), rounds,
              failed ? "results differ" : "every result equals the lone run");
  return failed ? 1 : 0;
}
