#pragma once

// What the operations give: one record's terms by kind, and the address terms of an expansion.

#include <map>
#include <string>
#include <vector>

#include "spf/term_kinds.h"

namespace spf {
inline namespace v0 {

// The terms of one SPF record by kind key (term_kinds.h: kIpv4Kind "ipv4", kIpv6Kind "ipv6",
// kIncludesKind "includes", kRedirectsKind "redirects", kAKind "a"), each list in record order. A
// kind that did not match has no entry.
using RecordDetails = std::map<std::string, std::vector<std::string>>;

// Address terms exactly as captured, in expansion order, repeats kept.
using AddressList = std::vector<std::string>;

} // namespace v0
} // namespace spf
