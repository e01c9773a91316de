#pragma once

// The host's default wiring: a TXT lookup over real sockets, with the settings of one resolv.conf
// file. The free functions of spf.h use it with "/etc/resolv.conf" and the system's host name.

#include <functional>
#include <optional>
#include <string>

#include "spf/export.h"
#include "spf/spf_resolver.h"

namespace spf {

// A TXT lookup with the resolver settings of `resolvConfPath` and the host name that `hostName`
// gives (for the search list).
TXTWALK_SPF_API TxtLookupFunction
txtLookupFunction(std::string resolvConfPath, std::function<std::optional<std::string>()> hostName);

} // namespace spf
