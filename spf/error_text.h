#pragma once

// Every failure line the SPF layer composes; the lookup's own words come from
// spf/dns/failure_text.h.

#include <cstddef>
#include <string>

#include "spf/spf.h"

namespace spf {

// "error looking up TXT records for DOMAIN: LOOKUP-FAILURE"
ErrorText lookupFailed(const std::string &domain, const std::string &lookupFailure);
// "no SPF record found for DOMAIN"
ErrorText noSpfRecord(const std::string &domain);
// "SPF reference loop detected at DOMAIN"
ErrorText referenceLoop(const std::string &domain);
// "SPF reference chain too deep at DOMAIN"
ErrorText chainTooDeep(const std::string &domain);
// "SPF expansion exceeds LIMIT lookups at DOMAIN", and the same for addresses.
ErrorText tooManyLookups(std::size_t limit, const std::string &domain);
ErrorText tooManyAddresses(std::size_t limit, const std::string &domain);

} // namespace spf
