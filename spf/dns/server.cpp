/*
 * Takes address literals apart and formats them by scanning text alone, without checking that the
 * address is valid.
 */
#include "spf/dns/server.h"

#include <algorithm>

#include "spf/base/ascii.h"

namespace spf::dns {

ZonedAddress splitZone(std::string_view literal) {
  std::size_t percent = literal.find('%');
  if (percent == std::string_view::npos)
    return {literal, std::nullopt};
  // Both views borrow the caller's characters; a trailing "%" gives an empty zone, not an absent
  // one.
  return {literal.substr(0, percent), literal.substr(percent + 1)};
}

ZoneNumber zoneNumber(std::string_view zone) {
  if (zone.empty() || !std::all_of(zone.begin(), zone.end(), isAsciiDigit))
    return {};
  std::uint32_t number = 0;
  for (char c : zone) {
    auto digit = static_cast<std::uint32_t>(c - '0');
    // Tested before multiplying, so nothing wraps: after 429496729, digit 5 fits but 6 is too
    // large.
    if (number > (UINT32_MAX - digit) / 10)
      return {std::nullopt, true};
    number = number * 10 + digit;
  }
  return {number, false};
}

Server serverAt(std::string_view address) {
  std::string host(address);
  // Only IPv6 literals contain a colon, which would otherwise blur into the port's.
  if (host.find(':') != std::string::npos)
    host = "[" + host + "]";
  return Server{std::string(address), host + ":" + std::to_string(kDnsPort)};
}

} // namespace spf::dns
