#pragma once

// Listen addresses: "127.0.0.1:53", "[::1]:53", optionally restricted with "/udp" or "/tcp".

#include <netinet/in.h>
#include <sys/socket.h>

#include <optional>
#include <string>

namespace name_server {

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

// Parses "A.B.C.D:PORT" or "[IPV6]:PORT"; nullopt for anything else.
std::optional<SocketAddress> parseSocketAddress(const std::string &text);

// The canonical text of an address: "127.0.0.1:53", "[::1]:53".
std::string formatSocketAddress(const SocketAddress &address);

// The canonical text of "ADDR:PORT", or nullopt when it does not parse.
std::optional<std::string> canonicalAddress(const std::string &text);

} // namespace name_server
