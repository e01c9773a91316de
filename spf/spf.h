#pragma once

// The SPF library: one domain's record and its terms, and the recursive expansion of its
// redirect= and include: references into the full list of address terms.

#include <map>
#include <string>
#include <vector>

#include "spf/base/result.h"
#include "spf/export.h"
#include "spf/term_kinds.h"

namespace spf {

// Every failure is one line of text; it travels up unchanged.
struct ErrorText {
  std::string text;
};

// The terms of one SPF record by kind key (term_kinds.h: kIpv4Kind "ipv4", kIpv6Kind "ipv6",
// kIncludesKind "includes", kRedirectsKind "redirects", kAKind "a"), each list in record order. A
// kind that did not match has no entry.
using RecordDetails = std::map<std::string, std::vector<std::string>>;

// Address terms exactly as captured, in expansion order, repeats kept.
using AddressList = std::vector<std::string>;

// The four operations, through the host's resolver settings (/etc/resolv.conf) and name: the
// default wiring of host_wiring.h.

// The first TXT text of `domain` that starts with "v=spf1"; fails with
// "error looking up TXT records for %s: %v" or "no SPF record found for %s".
TXTWALK_SPF_API Result<std::string, ErrorText> getSPFRecord(const std::string &domain);
// The terms of the domain's SPF record; fails as getSPFRecord does.
TXTWALK_SPF_API Result<RecordDetails, ErrorText> collectSpfRecordDetails(const std::string &domain);
// The transitive list of `kind` values reachable from `domain`: its direct values, then each
// one's own result in turn. Fails at the first failed lookup, at a reference loop, past the depth
// limit or past the lookup budget.
TXTWALK_SPF_API Result<std::vector<std::string>, ErrorText>
collectAllItemsRecursively(const std::string &domain, const std::string &kind);
// The `ipVersion` terms of `domain` and of every domain its redirects and includes reach; fails
// as collectAllItemsRecursively does, and past the address budget.
TXTWALK_SPF_API Result<AddressList, ErrorText> getAllSpfIPs(const std::string &domain,
                                                            const std::string &ipVersion);

} // namespace spf
