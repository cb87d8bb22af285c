// Integers outside the public enumerations, as a C caller, a value read from a configuration
// file or a corrupted field hands them to the library. Each enumeration's underlying type is
// int, so a caller's plain conversion of any int (static_cast<zqapi::DeviceType>(-1)) is
// defined and gives one of the enumeration's values; the library must serve it as documented.
#pragma once

#include <climits>
#include <vector>

namespace zqtest {

// Integers outside an enumeration whose values are 0..end-1 (16 for DeviceType, 8 for
// StreamType and ResolutionType, 4 for FlipMode, 0x800 for FilterType): one past either end,
// and the extremes.
inline std::vector<int> OutsideOf(int end) { return {-1, end, INT_MIN, INT_MAX}; }

}  // namespace zqtest
