// Small depth maps for the filter tests: a map type with pixel access, and seeded random maps
// made with integer arithmetic only, so that they are the same on every platform.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "support/golden.h"
#include "zqapi/filter_module.h"

namespace zqtest {

struct DepthMap {
  int w = 0, h = 0;
  std::vector<uint16_t> v;

  DepthMap() = default;
  DepthMap(int width, int height, uint16_t fill = 0)
      : w(width), h(height), v(size_t(width) * height, fill) {}
  // One row per list, all of one length.
  DepthMap(std::initializer_list<std::initializer_list<uint16_t>> rows)
      : w(static_cast<int>(rows.begin()->size())), h(static_cast<int>(rows.size())) {
    for (const auto& row : rows) v.insert(v.end(), row.begin(), row.end());
  }

  uint16_t& at(int y, int x) { return v[size_t(y) * w + x]; }
  uint16_t at(int y, int x) const { return v[size_t(y) * w + x]; }
  uint16_t* data() { return v.data(); }
  bool operator==(const DepthMap& o) const { return w == o.w && h == o.h && v == o.v; }
  bool operator!=(const DepthMap& o) const { return !(*this == o); }
  // Pixels that are non-zero here and zero in `after`.
  size_t RemovedIn(const DepthMap& after) const {
    size_t n = 0;
    for (size_t i = 0; i < v.size(); ++i) n += v[i] != 0 && after.v[i] == 0;
    return n;
  }
};


// A scene of depth steps (plateaus of a few dozen pixels) with jitter of +-`jitter`, about
// `holes` per mille invalid pixels, and values below `maxDepth`.
inline DepthMap RandomScene(int w, int h, uint32_t seed, int jitter = 6, int holes = 30,
                            int maxDepth = 8000) {
  DepthMap m(w, h);
  Lcg rng{seed};
  const int cellW = 7 + rng.Below(20), cellH = 5 + rng.Below(20);
  std::vector<int> level(size_t(w / cellW + 2) * (h / cellH + 2));
  for (int& l : level) l = 300 + rng.Below(maxDepth - 300 - jitter - 1);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int base = level[size_t(y / cellH) * (w / cellW + 2) + x / cellW];
      const int value = base + rng.Below(2 * jitter + 1) - jitter;
      m.at(y, x) = rng.Below(1000) < holes ? 0 : static_cast<uint16_t>(value);
    }
  }
  return m;
}

// Uniformly random values in [0, limit), with `holes` per mille zeros.
inline DepthMap RandomNoise(int w, int h, uint32_t seed, int limit = 65536, int holes = 50) {
  DepthMap m(w, h);
  Lcg rng{seed};
  for (uint16_t& p : m.v) {
    const int value = rng.Below(limit);
    p = rng.Below(1000) < holes ? 0 : static_cast<uint16_t>(value);
  }
  return m;
}

// m filtered by a fresh settings block that `configure` has set up.
template <typename Configure>
DepthMap Filter(void (zqapi::FilterModule::*filter)(unsigned short*, int, int), DepthMap m,
                Configure configure) {
  zqapi::FilterModule f;
  configure(f);
  (f.*filter)(m.data(), m.w, m.h);
  return m;
}

}  // namespace zqtest
