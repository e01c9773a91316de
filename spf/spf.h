#pragma once

// The SPF library: one domain's record and its terms, and the recursive expansion of its
// redirect= and include: references into the full list of address terms. The chief header: it
// includes the rest of the face. The four operations below run over the host's resolver
// settings; SpfResolver (spf_resolver.h) runs them over settings or a TXT lookup of the
// caller's, with options of its own. The limit and budgets every expansion keeps to are in
// limits.h; the kind of a failure line is in failure_kind.h. doc/reference.md describes each
// name, doc/errors.md each failure line.
//
// Thread safety: the four functions below may be called from any number of threads at once.
// Each thread has a resolver of its own over the host's settings, made at its first call and
// kept until it ends; threads share no lookup state. An SpfResolver object is for one thread at
// a time (spf_resolver.h).
//
// What may throw: nothing here. Every failure, running out of memory included ("out of memory"),
// comes back as a value; value() of a failed Result throws std::bad_variant_access, as
// std::expected's throws std::bad_expected_access.

#include <string>
#include <vector>

#include "spf/base/result.h"
#include "spf/error_text.h"
#include "spf/export.h"
#include "spf/failure_kind.h"
#include "spf/host_wiring.h"
#include "spf/limits.h"
#include "spf/record_details.h"
#include "spf/spf_resolver.h"
#include "spf/term_kinds.h"
#include "spf/txt_lookup_function.h"
#include "spf/version.h"

namespace spf {
inline namespace v0 {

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

// The library's version, "MAJOR.MINOR.PATCH": TXTWALK_VERSION_STRING (version.h) as it was when
// the library was built, which a program compares with the headers it was built with.
TXTWALK_SPF_API const char *libraryVersion() noexcept;

} // namespace v0
} // namespace spf
