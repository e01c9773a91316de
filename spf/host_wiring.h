#pragma once

// The host's TXT lookup: spf/dns/'s resolver over real sockets, with the settings of one
// resolv.conf file. SpfResolver's settings-path constructor and the free functions of spf.h use
// it; nothing else of spf/ above spf/dns/ includes spf/dns/.

#include <functional>
#include <optional>
#include <string>

#include "spf/export.h"
#include "spf/txt_lookup_function.h"

namespace spf {

// A TXT lookup with the resolver settings of `resolvConfPath` and the host name that `hostName`
// gives (for the search list). Its state (settings, sockets, query IDs) is its own, shared by its
// copies; it must not be called from two threads at once.
TXTWALK_SPF_API TxtLookupFunction
txtLookupFunction(std::string resolvConfPath, std::function<std::optional<std::string>()> hostName);

// That lookup with the host's own settings (/etc/resolv.conf) and name.
TXTWALK_SPF_API TxtLookupFunction hostTxtLookup();

} // namespace spf
