#include "spf/error_text.h"

namespace spf {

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

// The lines name the budgets as literals, so that the manual page can be checked against them.
ErrorText tooManyLookups(const std::string &domain) {
  static_assert(kMaxLookups == 100000);
  return {"SPF expansion exceeds 100000 lookups at " + domain};
}

ErrorText tooManyAddresses(const std::string &domain) {
  static_assert(kMaxAddresses == 1000000);
  return {"SPF expansion exceeds 1000000 addresses at " + domain};
}

ErrorText tooManyAddressBytes(const std::string &domain) {
  static_assert(kMaxAddressBytes == 33554432);
  return {"SPF expansion exceeds 33554432 bytes of addresses at " + domain};
}

} // namespace spf
