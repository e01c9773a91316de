/*
 * Builds the one-line texts for failed lookups, missing records and exceeded limits, joining fixed
 * words to the domain concerned; nothing is checked here.
 */
#include "spf/error_text.h"

#include "spf/expansion.h"

namespace spf {

// The lookup's text goes in unchanged after the colon, so its reason stays at the end.
ErrorText lookupFailed(const std::string &domain, const std::string &lookupFailure) {
  return {"error looking up TXT records for " + domain + ": " + lookupFailure};
}

ErrorText noSpfRecord(const std::string &domain) { return {"no SPF record found for " + domain}; }

ErrorText referenceLoop(const std::string &domain) {
  return {"SPF reference loop detected at " + domain};
}

ErrorText chainTooDeep(const std::string &domain) {
  return {"SPF reference chain too deep at " + domain};
}

// The number is taken from the constant, so changing the limit also changes this line.
ErrorText tooManyLookups(const std::string &domain) {
  return {"SPF expansion exceeds " + std::to_string(kMaxLookups) + " lookups at " + domain};
}

ErrorText tooManyAddresses(const std::string &domain) {
  return {"SPF expansion exceeds " + std::to_string(kMaxAddresses) + " addresses at " + domain};
}

ErrorText tooManyAddressBytes(const std::string &domain) {
  return {"SPF expansion exceeds " + std::to_string(kMaxAddressBytes) + " bytes of addresses at " +
          domain};
}

} // namespace spf
