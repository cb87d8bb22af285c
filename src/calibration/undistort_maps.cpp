// Remap tables that undistort depth and colour images, and the colour camera's pinhole ray
// tables used by the point cloud after a registration into the colour view.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "common/fork_handlers.h"
#include "common/fp_mode.h"
#include "common/parallel.h"
#include "common/sole_holder.h"
#include "zqapi/reconstruction_impl.h"

namespace zqapi {

namespace {

// Colour lens model of the cameras whose calibration carries none.
constexpr float kDefaultColourFx = 948.63586f;
constexpr float kDefaultColourFy = 944.20496f;
constexpr float kDefaultColourCx = 983.40295f;
constexpr float kDefaultColourCy = 575.1525f;
constexpr float kDefaultColourK1 = -0.09826878f;
constexpr float kDefaultColourK2 = 0.014067019f;
constexpr float kDefaultColourP1 = 0.0033607031f;
constexpr float kDefaultColourP2 = 0.001895969f;
constexpr float kDefaultColourK3 = 0.003046452f;

struct LensModel {
  float fx, fy, cx, cy, k1, k2, p1, p2, k3;
};

// Remap tables that undistort an image of w x h taken through `lens`, keeping its camera
// matrix.
void BuildRemapTables(const LensModel& lens, int w, int h, cv::Mat& mapX, cv::Mat& mapY) {
  const cv::Mat K = (cv::Mat_<float>(3, 3) << lens.fx, 0, lens.cx, 0, lens.fy, lens.cy, 0, 0, 1);
  const cv::Mat D = (cv::Mat_<float>(5, 1) << lens.k1, lens.k2, lens.p1, lens.p2, lens.k3);
  const cv::Mat R = cv::Mat::eye(3, 3, CV_32F);
  cv::initUndistortRectifyMap(K, D, R, K, cv::Size(w, h), CV_32FC1, mapX, mapY);
}

// The colour remap tables in both forms a caller reads: float tables (Undistort) and OpenCV's
// nearest-pixel fixed-point table (the registration), made from the float tables.
struct ColourTables {
  cv::Mat x, y, nearest;
};

// Builds the tables of `lens` at w x h, into `tables` where its matrices have that size
// already.
void BuildColourTables(const LensModel& lens, int w, int h, ColourTables& tables) {
  BuildRemapTables(lens, w, h, tables.x, tables.y);
  cv::Mat unused;
  cv::convertMaps(tables.x, tables.y, tables.nearest, unused, CV_16SC2, true);
}

// The colour tables of the last colour lens and size any object built, shared by every
// object of the process: a 1920x1080 table set is most of a load's work, and the objects of
// a camera program (both depth sizes, reloads, several cameras of one model, or the default
// lens of records without a colour model) ask for the same one again and again. The tables are
// never written after they are built, so sharing their data is safe. Built when the library is
// loaded: a child of a fork must find nothing half-built under a guard another thread held.
struct ColourTableCache {
  std::mutex mutex;
  LensModel lens{};
  int w = -1, h = -1;  // -1: no tables
  ColourTables tables;
};
ColourTableCache g_colourCache;

ColourTables SharedColourTables(const LensModel& lens, int w, int h) {
  ColourTableCache& cache = g_colourCache;
  ColourTables spare, tables;
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    // Compared bit for bit: a NaN coefficient matches only the same NaN.
    if (w == cache.w && h == cache.h && std::memcmp(&lens, &cache.lens, sizeof lens) == 0) {
      return cache.tables;
    }
    // The tables of the lens before are built over when nobody holds them any more (no object
    // and no registration refers to them): same size, no fresh pages to clear. They leave the
    // cache here (a move empties its source), so that no other thread takes a reference
    // meanwhile.
    spare = std::move(cache.tables);
    cache.w = cache.h = -1;
  }
  if (SoleHolder(spare.x) && SoleHolder(spare.y) && SoleHolder(spare.nearest)) {
    tables = std::move(spare);
  }
  spare = ColourTables();
  BuildColourTables(lens, w, h, tables);
  std::lock_guard<std::mutex> lock(cache.mutex);
  cache.lens = lens;
  cache.w = w;
  cache.h = h;
  cache.tables = tables;
  return tables;
}

}  // namespace

// In the child of a fork, which has only the forking thread: a cache that another thread was
// changing at the fork (its lock held) may hold half-moved tables. The child starts an empty
// one in its place, and leaves the old one as it is, neither freed nor used.
void MakeColourCacheUsableInChild() {
  if (g_colourCache.mutex.try_lock()) {
    g_colourCache.mutex.unlock();
    return;
  }
  new (&g_colourCache) ColourTableCache;
}

void ReconstructionImpl::GetRgbdRt(CameraCalibrationParam calibration) {
  const ScopedLibraryFpMode fpMode;
  const Intrinsics& depth = calibration.depthIntrinsics;
  {
    cv::Mat mapX, mapY;
    BuildRemapTables({depth.fx, depth.fy, depth.cx, depth.cy, depth.k1, depth.k2, depth.p1,
                      depth.p2, depth.k3},
                     depth.width, depth.height, mapX, mapY);
    if (depth.width == 320 && depth.height == 240) {
      undistortMapQvgaX = mapX;
      undistortMapQvgaY = mapY;
    } else {
      undistortMapX = mapX;
      undistortMapY = mapY;
    }
  }

  const Intrinsics& colour = calibration.colorIntrinsics;
  const bool hasColourModel =
      colour.cx != 0.0f && colour.cy != 0.0f && colour.fx != 0.0f && colour.fy != 0.0f;
  const LensModel colourLens =
      hasColourModel
          ? LensModel{colour.fx, colour.fy, colour.cx, colour.cy, colour.k1,
                      colour.k2, colour.p1, colour.p2, colour.k3}
          : LensModel{kDefaultColourFx, kDefaultColourFy, kDefaultColourCx,
                      kDefaultColourCy, kDefaultColourK1, kDefaultColourK2,
                      kDefaultColourP1, kDefaultColourP2, kDefaultColourK3};

  const int w = colour.width;
  const int h = colour.height;
  // The element count is a 32-bit product; one that does not fit is no array length.
  const int64_t count = static_cast<int64_t>(w) * h;
  const bool sameCount = colorRayX && colorRayY && colorRayCount_ == count;
  colorTableWidth = w;
  colorTableHeight = h;
  // A reload of the same size writes over the tables it has (every element below), which
  // spares the system clearing fresh pages for 16 MB at 1920x1080.
  if (!sameCount) {
    colorRayX.reset();
    colorRayY.reset();
    colorRayCount_ = 0;
    if (count < 0 || count > INT32_MAX) throw std::bad_array_new_length();
    colorRayX.reset(new float[count]);
    colorRayY.reset(new float[count]);
    colorRayCount_ = count;
  }
  if (hasColourModel && w > 0 && h > 0) {
    // Rows are independent: built in parallel.
    ParallelRows(0, h, 0, [&](int first, int last) {
      for (int y = first; y < last; ++y) {
        const float ry = (static_cast<float>(y) - colour.cy) / colour.fy;
        float* rowX = colorRayX.get() + static_cast<int64_t>(y) * w;
        float* rowY = colorRayY.get() + static_cast<int64_t>(y) * w;
        // Whole blocks of a fixed width let the compiler vectorise the division.
        constexpr int kBlock = 16;
        int x = 0;
        for (; x + kBlock <= w; x += kBlock) {
          for (int j = 0; j < kBlock; ++j) {
            rowX[x + j] = (static_cast<float>(x + j) - colour.cx) / colour.fx;
            rowY[x + j] = ry;
          }
        }
        for (; x < w; ++x) {
          rowX[x] = (static_cast<float>(x) - colour.cx) / colour.fx;
          rowY[x] = ry;
        }
      }
    });
  } else {
    // Without a colour model the rays are undefined; zeros give every point the optical
    // axis rather than stale memory.
    std::fill_n(colorRayX.get(), count, 0.0f);
    std::fill_n(colorRayY.get(), count, 0.0f);
  }

  // This object's tables of the lens before are let go first, so that a new lens can be built
  // over them (see SharedColourTables).
  colorUndistortMapX.release();
  colorUndistortMapY.release();
  colorUndistortMapNearest.release();
  const ColourTables tables = SharedColourTables(colourLens, w, h);
  colorUndistortMapX = tables.x;
  colorUndistortMapY = tables.y;
  colorUndistortMapNearest = tables.nearest;
}

}  // namespace zqapi
