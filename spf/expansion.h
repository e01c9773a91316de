#pragma once

// The recursive expansion of redirect= and include: references, and the limits that bound it.
// SpfResolver's transitive operations are these, over its own record lookup.

#include <cstddef>
#include <string>
#include <vector>

#include "spf/base/result.h"
#include "spf/spf.h"

namespace spf {

class SpfResolver;

// How many levels a chain of references may go below the domain it started from.
inline constexpr std::size_t kMaxDepth = 64;
// The budgets of one top-level call: records looked up, address terms collected, and the bytes
// of those terms' captured text, line feeds not counted (32 MiB).
inline constexpr std::size_t kMaxLookups = 100000;
inline constexpr std::size_t kMaxAddresses = 1000000;
inline constexpr std::size_t kMaxAddressBytes = 33554432;

// collectAllItemsRecursively and getAllSpfIPs over `resolver`'s collectSpfRecordDetails.
Result<std::vector<std::string>, ErrorText>
expandItems(const SpfResolver &resolver, const std::string &domain, const std::string &kind);
Result<AddressList, ErrorText> expandAddresses(const SpfResolver &resolver,
                                               const std::string &domain,
                                               const std::string &ipVersion);

} // namespace spf
