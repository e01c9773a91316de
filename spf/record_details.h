#pragma once

// What the layers above the term scanner pass between them: one record's terms by kind, the
// address terms of an expansion, and the source of records the expansion reads.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "spf/base/result.h"
#include "spf/error_text.h"
#include "spf/term_kinds.h"

namespace spf {

// The terms of one SPF record by kind key (term_kinds.h: kIpv4Kind "ipv4", kIpv6Kind "ipv6",
// kIncludesKind "includes", kRedirectsKind "redirects", kAKind "a"), each list in record order. A
// kind that did not match has no entry.
using RecordDetails = std::map<std::string, std::vector<std::string>>;

// Address terms exactly as captured, in expansion order, repeats kept.
using AddressList = std::vector<std::string>;

// A domain's record terms, or the line that says why there are none.
using RecordSource = std::function<Result<RecordDetails, ErrorText>(const std::string &domain)>;

} // namespace spf
