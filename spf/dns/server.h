#pragma once

// A name server as the settings name it and the transport dials it: an address literal on the DNS
// port.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace spf::dns {

inline constexpr std::uint16_t kDnsPort = 53;

struct Server {
  std::string address; // The literal as written, an IPv6 zone included.
  std::string text;    // address:port, an IPv6 address in brackets: "127.0.0.1:53", "[::1]:53".
};

// The server at an address literal on port 53: "127.0.0.1:53", an IPv6 address in brackets
// ("[fe80::1%eth0]:53").
Server serverAt(std::string_view address);

// An address literal split at its IPv6 zone: "fe80::1%eth0" gives "fe80::1" and "eth0"; without
// a "%" the zone is absent.
struct ZonedAddress {
  std::string_view address;
  std::optional<std::string_view> zone;
};
ZonedAddress splitZone(std::string_view literal);

// The scope ID that a zone of decimal digits gives ("fe80::1%2": 2), or nothing when the zone
// holds another byte (an interface name) or is empty. A value past 4294967295 does not fit a
// scope ID: `tooLarge` is set, and the literal is invalid.
struct ZoneNumber {
  std::optional<std::uint32_t> value;
  bool tooLarge = false;
};
ZoneNumber zoneNumber(std::string_view zone);

} // namespace spf::dns
