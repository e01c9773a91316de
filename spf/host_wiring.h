#pragma once

// The host's TXT lookup as a TxtLookupFunction: spf/dns/'s resolver over real sockets, with the
// settings of one resolv.conf file, for a caller that puts a lookup of its own in front of it (a
// cache, say) and hands that to SpfResolver.

#include <functional>
#include <optional>
#include <string>

#include "spf/export.h"
#include "spf/txt_lookup_function.h"

namespace spf {
inline namespace v0 {

// A TXT lookup with the resolver settings of `resolvConfPath` (read at the first lookup and again
// when the file changes; one that cannot be read gives the defaults) and the host name that
// `hostName` gives (for the search list). Its state (settings, sockets, query IDs) is its own,
// shared by its copies; it must not be called from two threads at once. It fails with the line
// "lookup DOMAIN on SERVER: REASON" (doc/errors.md). It may throw std::bad_alloc, and passes on
// what `hostName` throws.
TXTWALK_SPF_API TxtLookupFunction
txtLookupFunction(std::string resolvConfPath, std::function<std::optional<std::string>()> hostName);

// That lookup with the host's own settings (/etc/resolv.conf) and name. May throw
// std::bad_alloc, as may the lookup it gives.
TXTWALK_SPF_API TxtLookupFunction hostTxtLookup();

} // namespace v0
} // namespace spf
