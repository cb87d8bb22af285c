// Operand sweeps for the lane tests: eight-lane operands drawn from a list of edge values, so
// that each value meets many others in every lane position.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

namespace simdtest {

// Eight values from the list starting at `at` with a stride, wrapping around.
template <typename T>
void Pick(const std::vector<T>& values, size_t at, size_t stride, T* out) {
  for (size_t l = 0; l < 8; ++l) out[l] = values[(at + l * stride) % values.size()];
}

// Calls body(a, b, c) with three operand arrays of eight values for every start in the list
// and each stride.
template <typename T, typename F>
void ForOperandTriples(const std::vector<T>& values, std::initializer_list<size_t> strides,
                       F&& body) {
  for (size_t stride : strides)
    for (size_t at = 0; at < values.size(); ++at) {
      T a[8], b[8], c[8];
      Pick(values, at, stride, a);
      Pick(values, at + 5, stride + 1, b);
      Pick(values, at + 11, stride + 2, c);
      body(a, b, c);
    }
}

}  // namespace simdtest
