#include "spf/dns/server.h"

namespace spf::dns {

ZonedAddress splitZone(std::string_view literal) {
  std::size_t percent = literal.find('%');
  if (percent == std::string_view::npos)
    return {literal, std::nullopt};
  return {literal.substr(0, percent), literal.substr(percent + 1)};
}

Server serverAt(std::string_view address) {
  std::string host(address);
  if (host.find(':') != std::string::npos)
    host = "[" + host + "]";
  return Server{std::string(address), host + ":" + std::to_string(kDnsPort)};
}

} // namespace spf::dns
