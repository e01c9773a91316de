#pragma once

// Which names a lookup may send: the domain's own check, then the candidates built from it and
// the search list.

#include <string>
#include <string_view>
#include <vector>

#include "spf/dns/resolv_conf.h"

namespace spf::dns {

// True for "." or a name of 1 to 253 bytes (254 with a final "."), made of ASCII letters, digits,
// "-", "_" and ".", with no empty label but the root, no label over 63 bytes, none that begins or
// ends with "-", and at least one letter, "_" or "-" (so a dotted IPv4 address fails).
bool isValidDomainName(std::string_view domain);

// The names to query, in order, each ending in ".". A domain with a final "." stands alone;
// otherwise the search entries are tried after the name itself when it holds at least ndots dots,
// and before it when not. Suffixed names over 254 bytes and names under ".onion" are dropped, so
// the list may be empty.
std::vector<std::string> candidateNames(const std::string &domain,
                                        const ResolverSettings &settings);

} // namespace spf::dns
