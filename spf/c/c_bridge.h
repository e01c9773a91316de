#pragma once

// What the C interface needs of the C++ face beyond the four operations, in one place.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "spf/dns/resolv_conf.h"
#include "spf/spf_resolver.h"
#include "spf/version.h"

namespace spf::c_bridge {

inline int failureKind(const std::string &) { return 4; }
inline const char *failureKindName(int kind) {
  switch (kind) {
  case 1:
    return "no-policy";
  case 2:
    return "try-later";
  case 3:
    return "permanent";
  case 4:
    return "unknown";
  default:
    return nullptr;
  }
}
inline const char *libraryVersion() { return TXTWALK_VERSION_STRING; }
inline std::optional<std::string> hostName() { return dns::systemHostName(); }
inline void setDeadline(SpfResolver &, std::chrono::milliseconds) {}
inline bool setBudget(SpfResolver &, int, std::size_t limit) { return limit >= 1; }

} // namespace spf::c_bridge
