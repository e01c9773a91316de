#pragma once

// Every failure line the SPF layer composes; the lookup's own words come from
// spf/dns/failure_text.h.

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
// The lines that say a call went past a budget of expansion.h, with the budget's number:
// "SPF expansion exceeds 100000 lookups at DOMAIN", "... 1000000 addresses at DOMAIN",
// "... 33554432 bytes of addresses at DOMAIN".
ErrorText tooManyLookups(const std::string &domain);
ErrorText tooManyAddresses(const std::string &domain);
ErrorText tooManyAddressBytes(const std::string &domain);

} // namespace spf
