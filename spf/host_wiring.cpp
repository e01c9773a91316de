#include "spf/host_wiring.h"

#include <memory>
#include <utility>

#include "spf/host_lookup.h"

namespace spf {
inline namespace v0 {

TxtLookupFunction txtLookupFunction(std::string resolvConfPath,
                                    std::function<std::optional<std::string>()> hostName) {
  // Shared by the function's copies, and living as long as the last of them.
  auto lookup = std::make_shared<HostLookup>(std::move(resolvConfPath), std::move(hostName));
  return [lookup](const std::string &name) { return lookup->lookup(name); };
}

TxtLookupFunction hostTxtLookup() { return txtLookupFunction("/etc/resolv.conf", systemHostName); }

} // namespace v0
} // namespace spf
