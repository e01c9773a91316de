#pragma once

// One domain's TXT texts to its SPF record and terms, and the two lines a read fails with.

#include <string>

#include "spf/base/result.h"
#include "spf/error_text.h"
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

} // namespace spf
