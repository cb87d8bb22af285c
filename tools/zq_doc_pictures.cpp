// Makes the pictures of docs/demo.md from the outputs of the demo's simulated scene, at half
// size (320x240):
//   depth.png         the false-colour depth map (zq_demo_colour.png)
//   irfilter.png      IRFilter's result in false colour (zq_demo_irfilter_colour.png)
//   registration.png  the colour registered into the depth view (zq_demo_registered_colour.png)
//                     with the edges of the depth map drawn over it in black, so that one sees
//                     where the colour of each surface lies against its depth
//
//   (cd SCRATCH && BUILD/tools/zq_demo) && BUILD/tools/zq_doc_pictures SCRATCH docs/img
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

cv::Mat Read(const std::string& path, int flags) {
  cv::Mat image = cv::imread(path, flags);
  if (image.empty()) {
    std::fprintf(stderr, "zq_doc_pictures: cannot read %s (run zq_demo there first)\n",
                 path.c_str());
    std::exit(1);
  }
  return image;
}

void WriteHalf(const cv::Mat& image, const std::string& path) {
  cv::Mat half;
  cv::resize(image, half, cv::Size(image.cols / 2, image.rows / 2), 0, 0, cv::INTER_AREA);
  if (!cv::imwrite(path, half, {cv::IMWRITE_PNG_COMPRESSION, 9})) {
    std::fprintf(stderr, "zq_doc_pictures: cannot write %s\n", path.c_str());
    std::exit(1);
  }
  std::printf("%s\n", path.c_str());
}

// Pixels whose depth differs by more than 100 mm from a right or lower neighbour, widened to
// three pixels so that they survive the halving.
cv::Mat DepthEdges(const cv::Mat& depth) {
  cv::Mat edges(depth.size(), CV_8UC1, cv::Scalar(0));
  for (int r = 0; r + 1 < depth.rows; ++r) {
    for (int c = 0; c + 1 < depth.cols; ++c) {
      const int d = depth.at<uint16_t>(r, c);
      if (std::abs(d - depth.at<uint16_t>(r, c + 1)) > 100 ||
          std::abs(d - depth.at<uint16_t>(r + 1, c)) > 100)
        edges.at<uint8_t>(r, c) = 255;
    }
  }
  cv::dilate(edges, edges, cv::Mat::ones(3, 3, CV_8UC1));
  return edges;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zq_doc_pictures DEMO_OUTPUT_DIR PICTURE_DIR\n");
    return 2;
  }
  const std::string in = std::string(argv[1]) + "/", out = std::string(argv[2]) + "/";
  WriteHalf(Read(in + "zq_demo_colour.png", cv::IMREAD_COLOR), out + "depth.png");
  WriteHalf(Read(in + "zq_demo_irfilter_colour.png", cv::IMREAD_COLOR), out + "irfilter.png");
  cv::Mat colour = Read(in + "zq_demo_registered_colour.png", cv::IMREAD_COLOR);
  const cv::Mat depth = Read(in + "zq_demo_depth.png", cv::IMREAD_UNCHANGED);
  colour.setTo(cv::Scalar(0, 0, 0), DepthEdges(depth));
  WriteHalf(colour, out + "registration.png");
  return 0;
}
