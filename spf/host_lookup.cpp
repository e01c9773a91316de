#include "spf/host_lookup.h"

#include <utility>

#include "spf/dns/resolv_conf.h"
#include "spf/dns/transport.h"
#include "spf/dns/txt_lookup.h"

namespace spf {

// The lookup's parts, which refer to each other, in one place that does not move.
struct HostLookup::Parts {
  dns::SocketTransport transport;
  dns::ResolvConfLoader settings;
  dns::TxtLookup lookup{settings, transport};

  Parts(std::string path, HostNameFunction hostName)
      : settings(std::move(path), std::move(hostName), std::chrono::steady_clock::now) {}
};

HostLookup::HostLookup(std::string resolvConfPath, HostNameFunction hostName)
    : parts_(std::make_unique<Parts>(std::move(resolvConfPath), std::move(hostName))) {}

HostLookup::~HostLookup() = default;

TxtLookupResult HostLookup::lookup(const std::string &name,
                                   std::optional<std::chrono::steady_clock::time_point> until) {
  auto texts = parts_->lookup.lookup(name, until);
  // The lookup's own failure stays inside: the SPF layers take its line only.
  if (!texts)
    return fail(LookupFailure{std::move(texts).error().text});
  return std::move(texts).value();
}

std::optional<std::string> systemHostName() { return dns::systemHostName(); }

} // namespace spf
