#include "spf/host_wiring.h"

#include <chrono>
#include <memory>
#include <utility>

#include "spf/dns/resolv_conf.h"
#include "spf/dns/transport.h"
#include "spf/dns/txt_lookup.h"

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

} // namespace

TxtLookupFunction txtLookupFunction(std::string resolvConfPath,
                                    std::function<std::optional<std::string>()> hostName) {
  auto state = std::make_shared<ResolverState>(std::move(resolvConfPath), std::move(hostName));
  return [state](const std::string &name) -> TxtLookupResult {
    auto texts = state->lookup.lookup(name);
    // The lookup's own failure stays inside: the SPF layers take its line only.
    if (!texts)
      return fail(LookupFailure{std::move(texts).error().text});
    return std::move(texts).value();
  };
}

TxtLookupFunction hostTxtLookup() {
  return txtLookupFunction("/etc/resolv.conf", dns::systemHostName);
}

} // namespace spf
