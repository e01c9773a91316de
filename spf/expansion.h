#pragma once

// The recursive expansion of redirect= and include: references over a source of records, within
// the limit and budgets of budgets.h.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "spf/base/result.h"
#include "spf/budgets.h"
#include "spf/error_text.h"
#include "spf/failure_kind.h"
#include "spf/record_details.h"
#include "spf/record_source.h"

namespace spf {

// The transitive list of `kind` values reachable from `domain`: its direct values, then each
// one's own result in turn; within `limits` (budgets.h), by default today's budgets and no
// deadline.
Result<std::vector<std::string>, ErrorText> expandItems(const RecordSource &source,
                                                        const std::string &domain,
                                                        const std::string &kind,
                                                        const CallLimits &limits = {});

// The `ipVersion` terms of `domain` and of every domain its redirects and includes reach; within
// `limits` as above.
Result<AddressList, ErrorText> expandAddresses(const RecordSource &source,
                                               const std::string &domain,
                                               const std::string &ipVersion,
                                               const CallLimits &limits = {});

// "SPF reference loop detected at DOMAIN": a reference to a domain already on the chain.
ErrorText referenceLoop(const std::string &domain);

// Permanent for that line, whatever the domain; nothing for any other line. Allocates nothing.
std::optional<FailureKind> expansionLineKind(std::string_view line) noexcept;

} // namespace spf
