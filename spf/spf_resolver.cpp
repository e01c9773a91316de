#include "spf/spf_resolver.h"

#include <utility>

#include "spf/expansion.h"
#include "spf/host_wiring.h"
#include "spf/record_reader.h"

namespace spf {

namespace {

// The expansion's records: each through the resolver's own lookup and record reader.
RecordSource recordsOf(const SpfResolver &resolver) {
  return
      [&resolver](const std::string &domain) { return resolver.collectSpfRecordDetails(domain); };
}

} // namespace

SpfResolver::SpfResolver(std::string resolvConfPath,
                         std::function<std::optional<std::string>()> hostName)
    : lookup_(txtLookupFunction(std::move(resolvConfPath), std::move(hostName))) {}

SpfResolver::SpfResolver(TxtLookupFunction lookup) : lookup_(std::move(lookup)) {}

Result<std::string, ErrorText> SpfResolver::getSPFRecord(const std::string &domain) const {
  return readSpfRecord(domain, lookup_(domain));
}

Result<RecordDetails, ErrorText>
SpfResolver::collectSpfRecordDetails(const std::string &domain) const {
  return readRecordDetails(domain, lookup_(domain));
}

Result<std::vector<std::string>, ErrorText>
SpfResolver::collectAllItemsRecursively(const std::string &domain, const std::string &kind) const {
  return expandItems(recordsOf(*this), domain, kind);
}

Result<AddressList, ErrorText> SpfResolver::getAllSpfIPs(const std::string &domain,
                                                         const std::string &ipVersion) const {
  return expandAddresses(recordsOf(*this), domain, ipVersion);
}

} // namespace spf
