#include "spf/spf.h"

#include "spf/host_wiring.h"

namespace spf {

namespace {

// Each thread's own resolver over the host's settings and name, so that the free functions may
// be called from several threads at once.
const SpfResolver &systemResolver() {
  thread_local const SpfResolver resolver(hostTxtLookup());
  return resolver;
}

} // namespace

Result<std::string, ErrorText> getSPFRecord(const std::string &domain) {
  return systemResolver().getSPFRecord(domain);
}

Result<RecordDetails, ErrorText> collectSpfRecordDetails(const std::string &domain) {
  return systemResolver().collectSpfRecordDetails(domain);
}

Result<std::vector<std::string>, ErrorText> collectAllItemsRecursively(const std::string &domain,
                                                                       const std::string &kind) {
  return systemResolver().collectAllItemsRecursively(domain, kind);
}

Result<AddressList, ErrorText> getAllSpfIPs(const std::string &domain,
                                            const std::string &ipVersion) {
  return systemResolver().getAllSpfIPs(domain, ipVersion);
}

} // namespace spf
