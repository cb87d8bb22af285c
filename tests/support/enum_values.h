// Integers outside the public enumerations, as a C caller, a value read from a configuration
// file or a corrupted field hands them to the library. Each enumeration's underlying type is
// int, so a caller's plain conversion of any int (static_cast<zqapi::DeviceType>(-1)) is
// defined and gives one of the enumeration's values; the library must serve it as documented.
// Without the fixed type an enumeration's values are only those its enumerators' bits span:
// converting another int would be undefined, and so would each later read of the result. The
// checks below stop the build of every test that passes such integers if a header loses it.
#pragma once

#include <climits>
#include <type_traits>
#include <vector>

#include "zqapi/reconstruction.h"

namespace zqtest {

template <typename Enum>
constexpr bool kIntBased = std::is_same<std::underlying_type_t<Enum>, int>::value;
static_assert(kIntBased<zqapi::DeviceType>, "every int is a DeviceType");
static_assert(kIntBased<zqapi::StreamType>, "every int is a StreamType");
static_assert(kIntBased<zqapi::ResolutionType>, "every int is a ResolutionType");
static_assert(kIntBased<zqapi::FlipMode>, "every int is a FlipMode");
static_assert(kIntBased<zqapi::FilterType>, "every int is a FilterType");

// Integers outside an enumeration whose values are 0..end-1 (16 for DeviceType, 8 for
// StreamType and ResolutionType, 4 for FlipMode, 0x800 for FilterType): one past either end,
// and the extremes.
inline std::vector<int> OutsideOf(int end) { return {-1, end, INT_MIN, INT_MAX}; }

}  // namespace zqtest
