#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

// The compile-time check behind each table that lists every value of an enum (the budgets, the
// lookup's reasons and transport words): a value added to the enum but not to its list, or left
// without what the table gives it, stops the build. Part of the bottom layer, like result.h.

namespace spf {

// Enumerators are numbered from 0 without gaps, and none of these enums reaches this number.
inline constexpr int kBeyondEveryEnum = 64;

// True when `listed` holds every number that `isValue` accepts once, and nothing else, and
// `complete` holds for each of them. `isValue` is a switch that names every value of the enum
// (so that -Wswitch asks for a new one there too) and is evaluated by the compiler alone.
template <typename Enum, std::size_t N, typename IsValue, typename Complete>
constexpr bool listsEveryValue(const std::array<Enum, N> &listed, IsValue isValue,
                               Complete complete) {
  for (int number = 0; number < kBeyondEveryEnum; ++number) {
    auto value = static_cast<Enum>(number);
    bool member = isValue(value);
    if (std::count(listed.begin(), listed.end(), value) != (member ? 1 : 0))
      return false;
    if (member && !complete(value))
      return false;
  }
  return true;
}

} // namespace spf
