#pragma once

// The host's TXT lookup: spf/dns/'s resolver over real sockets, with the settings of one
// resolv.conf file. Internal: the face reaches it through host_wiring.h and SpfResolver's
// settings-path constructor. Nothing else of spf/ above spf/dns/ includes spf/dns/.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "spf/txt_lookup_function.h"

namespace spf {

class HostLookup {
public:
  using HostNameFunction = std::function<std::optional<std::string>()>;

  // With the settings of `resolvConfPath` (read at the first lookup and again when the file
  // changes) and the host name that `hostName` gives (for the search list).
  HostLookup(std::string resolvConfPath, HostNameFunction hostName);
  HostLookup(const HostLookup &) = delete;
  HostLookup &operator=(const HostLookup &) = delete;
  ~HostLookup();

  // The name's TXT texts, or the lookup's failure line. No try waits past `until`.
  TxtLookupResult lookup(const std::string &name,
                         std::optional<std::chrono::steady_clock::time_point> until = {});

private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// The host's name from gethostname(2), if it has one.
std::optional<std::string> systemHostName();

} // namespace spf
