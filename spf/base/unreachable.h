#pragma once

#include <cstdlib>

// For the end of a switch that names every value of its enum, with no default so that -Wswitch
// asks for each new value: control cannot arrive here. Should a value outside the enum ever get
// in, the program stops at once, in every build, rather than going on with a made-up result.
// Part of the bottom layer, like result.h.

namespace spf {

[[noreturn]] inline void unreachable() { std::abort(); }

} // namespace spf
