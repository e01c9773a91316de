#pragma once

// One exchange of a query with one name server, over UDP or TCP, within a deadline.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "spf/base/result.h"
#include "spf/dns/message.h"
#include "spf/dns/server.h"

namespace spf::dns {

enum class Protocol { Udp, Tcp };

using Deadline = std::chrono::steady_clock::time_point;

enum class TransportOperation { Dial, Read, Write };
enum class SystemCall { Socket, Connect, Read, Write };

// Every value of each, each once; failure_text.cpp checks them against the words at compile time.
inline constexpr std::array kAllProtocols{Protocol::Udp, Protocol::Tcp};
inline constexpr std::array kAllTransportOperations{
    TransportOperation::Dial, TransportOperation::Read, TransportOperation::Write};
inline constexpr std::array kAllSystemCalls{SystemCall::Socket, SystemCall::Connect,
                                            SystemCall::Read, SystemCall::Write};

// Why an exchange brought no message, as values; failure_text.h words it. A socket failure names
// the operation, the transport and the socket addresses, and either the time limit or the failed
// system call with its error number. A TCP peer that closed early gives EndOfFile when nothing of
// the length or the message had come, and UnexpectedEndOfFile partway.
struct TransportFailure {
  enum class Kind { TimedOut, SystemError, EndOfFile, UnexpectedEndOfFile };
  // The kinds that are a reason of their own, rather than the cause of a transport text.
  static constexpr std::array kEndOfStreamKinds{Kind::EndOfFile, Kind::UnexpectedEndOfFile};
  Kind kind = Kind::TimedOut;
  TransportOperation operation = TransportOperation::Dial;
  Protocol protocol = Protocol::Udp;
  SystemCall call = SystemCall::Socket; // SystemError only.
  int error = 0;                        // SystemError only: the errno value.
  std::string local;                    // address:port; empty for Dial.
  std::string remote;                   // The server, address:port.
};

class Transport {
public:
  virtual ~Transport() = default;
  // Over UDP: the first datagram that answers `query` (see replyMismatch), up to 1232 bytes; others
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

} // namespace spf::dns
