#pragma once

// The recursive expansion of redirect= and include: references over a source of records, within
// the limit and budgets of budgets.h.

#include <string>
#include <vector>

#include "spf/base/result.h"
#include "spf/error_text.h"
#include "spf/record_details.h"
#include "spf/record_source.h"

namespace spf {

// The transitive list of `kind` values reachable from `domain`: its direct values, then each
// one's own result in turn.
Result<std::vector<std::string>, ErrorText>
expandItems(const RecordSource &source, const std::string &domain, const std::string &kind);

// The `ipVersion` terms of `domain` and of every domain its redirects and includes reach.
Result<AddressList, ErrorText> expandAddresses(const RecordSource &source,
                                               const std::string &domain,
                                               const std::string &ipVersion);

// "SPF reference loop detected at DOMAIN": a reference to a domain already on the chain.
ErrorText referenceLoop(const std::string &domain);

} // namespace spf
