#include "spf/host_wiring.h"

#include <memory>

#include "spf/dns/resolv_conf.h"
#include "spf/dns/transport.h"
#include "spf/dns/txt_lookup.h"
#include "spf/spf.h"

namespace spf {

namespace {

// The lookup's parts live as long as the function that uses them.
struct ResolverState {
  dns::SocketTransport transport;
  dns::ResolvConfLoader settings;
  dns::TxtLookup lookup{settings, transport};

  ResolverState(std::string path, dns::ResolvConfLoader::HostNameSource hostName)
      : settings(std::move(path), std::move(hostName), std::chrono::steady_clock::now) {}
};

const SpfResolver &systemResolver() {
  static const SpfResolver resolver(txtLookupFunction("/etc/resolv.conf", dns::systemHostName));
  return resolver;
}

} // namespace

TxtLookupFunction txtLookupFunction(std::string resolvConfPath,
                                    std::function<std::optional<std::string>()> hostName) {
  auto state = std::make_shared<ResolverState>(std::move(resolvConfPath), std::move(hostName));
  return [state](const std::string &name) { return state->lookup.lookup(name); };
}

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
