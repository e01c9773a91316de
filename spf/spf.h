#pragma once

// The SPF library: one domain's record and its terms, and the recursive expansion of its
// redirect= and include: references into the full list of address terms. The four operations
// below run over the host's resolver settings; SpfResolver (spf_resolver.h) runs them over
// settings or a TXT lookup of the caller's. The limit and budgets every expansion keeps to are
// in budgets.h: kMaxDepth, kMaxLookups, kMaxAddresses, kMaxAddressBytes.
//
// Thread safety: the four functions below may be called from any number of threads at once.
// Each thread has a resolver of its own over the host's settings, made at its first call and
// kept until it ends; threads share no lookup state. An SpfResolver object is for one thread at
// a time (spf_resolver.h).

#include <string>
#include <vector>

#include "spf/base/result.h"
#include "spf/budgets.h"
#include "spf/error_text.h"
#include "spf/export.h"
#include "spf/record_details.h"
#include "spf/spf_resolver.h"
#include "spf/term_kinds.h"
#include "spf/txt_lookup_function.h"

namespace spf {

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
// as collectAllItemsRecursively does, and past the address budgets.
TXTWALK_SPF_API Result<AddressList, ErrorText> getAllSpfIPs(const std::string &domain,
                                                            const std::string &ipVersion);

} // namespace spf
