#pragma once

// One exchange of a query with one name server, over UDP or TCP, within a deadline.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "spf/dns/message.h"
#include "spf/dns/resolv_conf.h"
#include "spf/result.h"

namespace spf::dns {

enum class Protocol { Udp, Tcp };

using Deadline = std::chrono::steady_clock::time_point;

// Why an exchange brought no message. A socket failure names the operation ("dial", "read",
// "write"), the transport ("udp", "tcp"), the socket addresses and the cause ("i/o timeout", or
// the failed system call and the system's text for the error). A TCP peer that closed early gives
// EndOfFile when nothing of the length or the message had come, and UnexpectedEndOfFile partway.
struct TransportFailure {
  enum class Kind { Socket, EndOfFile, UnexpectedEndOfFile };
  Kind kind = Kind::Socket;
  std::string operation;
  std::string protocol;
  std::string local; // Empty for "dial".
  std::string remote;
  std::string cause;
};

class Transport {
public:
  virtual ~Transport() = default;
  // Over UDP: the first datagram that answers `query` (see matchReply), up to 1232 bytes; others
  // are dropped. Over TCP: the one message that follows the query.
  virtual Result<std::vector<std::uint8_t>, TransportFailure>
  exchange(const Query &query, const Server &server, Protocol protocol, Deadline deadline) = 0;
};

// Real sockets: a fresh one for every exchange, closed before it returns.
class SocketTransport final : public Transport {
public:
  Result<std::vector<std::uint8_t>, TransportFailure>
  exchange(const Query &query, const Server &server, Protocol protocol, Deadline deadline) override;
};

// The system's text for an error number, in lower case ("connection refused").
std::string errorText(int error);

} // namespace spf::dns
