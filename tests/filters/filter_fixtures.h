// Small depth scenes and helpers shared by the filter routine tests.
#pragma once

#include <omp.h>

#include <cstdint>
#include <random>
#include <vector>

namespace zqfilters {

// A w x h map: a tilted floor of 1500..2100 mm with a box of 1000 mm and a far panel of
// 3200 mm (sharp steps), plus uniform noise of +-noise mm.
inline std::vector<uint16_t> StepScene(int w, int h, int noise, unsigned seed = 7) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> jitter(-noise, noise);
  std::vector<uint16_t> map(size_t(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int z = 1500 + (600 * y) / h + (200 * x) / w;
      if (x > w / 4 && x < w / 2 && y > h / 3 && y < (2 * h) / 3) z = 1000;
      if (x > (3 * w) / 4) z = 3200;
      map[size_t(y) * w + x] = static_cast<uint16_t>(z + jitter(rng));
    }
  }
  return map;
}

// Runs f once on one thread and once on the default team, for results that must not depend
// on the number of threads.
template <typename F>
void OneThreadThenAll(F&& f) {
  const int all = omp_get_max_threads();
  omp_set_num_threads(1);
  f();
  omp_set_num_threads(all > 1 ? all : 4);
  f();
  omp_set_num_threads(all);
}

}  // namespace zqfilters
