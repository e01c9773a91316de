#pragma once

// One domain's TXT texts to its SPF record and terms, and the two lines a read fails with.

#include <optional>
#include <string>
#include <string_view>

#include "spf/base/result.h"
#include "spf/error_text.h"
#include "spf/failure_kind.h"
#include "spf/record_details.h"
#include "spf/txt_lookup_function.h"

namespace spf {

// The first of `texts` that starts with "v=spf1"; fails with
// "error looking up TXT records for DOMAIN: LOOKUP-FAILURE" when the lookup failed, or
// "no SPF record found for DOMAIN" when no text starts so.
Result<std::string, ErrorText> readSpfRecord(const std::string &domain, TxtLookupResult texts);

// The terms of that record (term_scanner.h); fails as readSpfRecord does.
Result<RecordDetails, ErrorText> readRecordDetails(const std::string &domain,
                                                   TxtLookupResult texts);

// The two lines.
ErrorText lookupFailed(const std::string &domain, const LookupFailure &failure);
ErrorText noSpfRecord(const std::string &domain);

// The kind of the lookup's own line `line` for `domain`, or nothing when the lookup did not word
// it (failure_kind_reader.cpp gives the host lookup's reader).
using LookupLineKind = std::optional<FailureKind> (*)(std::string_view line,
                                                      std::string_view domain) noexcept;

// The kind of `line` when it is one of the two: NoPolicy for "no SPF record found for D"; for
// "error looking up TXT records for D: LINE", the kind `lookupKind` gives LINE for the same D,
// and Unknown when it gives none (a caller's own lookup worded LINE) or when the line reads as
// more than one D with different kinds. Nothing for any other line. Allocates nothing.
std::optional<FailureKind> readerLineKind(std::string_view line,
                                          LookupLineKind lookupKind) noexcept;

} // namespace spf
