/*
 * Converts listen addresses between text and socket structures. Parsing takes the IPv6 path when
 * the text starts with a bracket and the IPv4 path otherwise; formatting reverses it. Running one
 * after the other gives an address a single spelling, so addresses can be compared as strings.
 */
#include "address.h"

#include <arpa/inet.h>

#include <cstring>

namespace name_server {
namespace {

std::optional<unsigned> parsePort(const std::string &text) {
  // At most five digits keeps the sum below 100000, so it cannot overflow before the range check.
  // Port 0 passes, which lets bind() choose a free port.
  if (text.empty() || text.size() > 5)
    return std::nullopt;
  unsigned port = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return std::nullopt;
    port = port * 10 + static_cast<unsigned>(c - '0');
  }
  if (port > 65535)
    return std::nullopt;
  return port;
}

} // namespace

std::optional<SocketAddress> parseSocketAddress(const std::string &text) {
  SocketAddress address;
  if (!text.empty() && text.front() == '[') {
    auto close = text.find(']');
    // In "[::1]:53" close is 4, so the address is the three characters from index 1 and the port
    // starts at index 6.
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
      return std::nullopt;
    auto port = parsePort(text.substr(close + 2));
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    if (!port || inet_pton(AF_INET6, text.substr(1, close - 1).c_str(), &in6.sin6_addr) != 1)
      return std::nullopt;
    in6.sin6_port = htons(static_cast<std::uint16_t>(*port));
    std::memcpy(&address.storage, &in6, sizeof in6);
    address.length = sizeof in6;
    return address;
  }
  auto colon = text.rfind(':');
  if (colon == std::string::npos)
    return std::nullopt;
  auto port = parsePort(text.substr(colon + 1));
  sockaddr_in in4{};
  in4.sin_family = AF_INET;
  // inet_pton wants four decimal parts here, so host names and IPv6 text without brackets are
  // refused.
  if (!port || inet_pton(AF_INET, text.substr(0, colon).c_str(), &in4.sin_addr) != 1)
    return std::nullopt;
  in4.sin_port = htons(static_cast<std::uint16_t>(*port));
  std::memcpy(&address.storage, &in4, sizeof in4);
  address.length = sizeof in4;
  return address;
}

std::string formatSocketAddress(const SocketAddress &address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.storage.ss_family == AF_INET6) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, &address.storage, sizeof in6);
    inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    return "[" + std::string(text) + "]:" + std::to_string(ntohs(in6.sin6_port));
  }
  sockaddr_in in4{};
  std::memcpy(&in4, &address.storage, sizeof in4);
  inet_ntop(AF_INET, &in4.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(in4.sin_port));
}

std::optional<std::string> canonicalAddress(const std::string &text) {
  auto address = parseSocketAddress(text);
  if (!address)
    return std::nullopt;
  return formatSocketAddress(*address);
}

} // namespace name_server
