// Enumeration arguments that hold an integer outside their enumeration, as a C caller, a value
// read from a configuration file or a corrupted field hands them to the library.
//
// Loading an enumeration object whose value lies outside the enumeration is undefined, and the
// sanitizers' enumeration check (clang's above all) reports it. EnumOf makes such a value with
// that check off for itself alone; its result is passed straight on, as a call's result that
// no code of the caller loads again. So any report comes from the library, which must read
// what it gets as the integer it is.
#pragma once

#include <climits>
#include <cstring>
#include <type_traits>
#include <vector>

namespace zqtest {

template <typename Enum>
__attribute__((no_sanitize("enum"))) Enum EnumOf(int value) {
  static_assert(std::is_enum<Enum>::value && sizeof(Enum) == sizeof value, "an int enumeration");
  Enum e;
  std::memcpy(&e, &value, sizeof e);
  return e;
}

// Integers outside an enumeration whose values are 0..end-1 (16 for DeviceType, 8 for
// StreamType and ResolutionType, 4 for FlipMode, 0x800 for FilterType): one past either end,
// and the extremes.
inline std::vector<int> OutsideOf(int end) { return {-1, end, INT_MIN, INT_MAX}; }

}  // namespace zqtest
