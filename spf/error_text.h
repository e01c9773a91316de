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
// The budgets of one top-level call, and the lines that say a call went past them:
// "SPF expansion exceeds 100000 lookups at DOMAIN", "... 1000000 addresses at DOMAIN",
// "... 33554432 bytes of addresses at DOMAIN". The bytes are the captured text of the addresses,
// line feeds not counted: 32 MiB.
inline constexpr std::size_t kMaxLookups = 100000;
inline constexpr std::size_t kMaxAddresses = 1000000;
inline constexpr std::size_t kMaxAddressBytes = 33554432;
ErrorText tooManyLookups(const std::string &domain);
ErrorText tooManyAddresses(const std::string &domain);
ErrorText tooManyAddressBytes(const std::string &domain);

} // namespace spf
