#pragma once

// Chooses the rule for a query and builds what is sent back.

#include <string>
#include <vector>

#include "scenario.h"
#include "wire.h"

namespace name_server {

// What to send for one query: the messages in order (decoys first), each framed separately
// over TCP, then what to do with a TCP connection.
struct Plan {
  std::vector<Bytes> messages;
  unsigned delayMs = 0;
  TcpAction tcpAction = TcpAction::Answer;
  std::size_t tcpCloseAfter = 0;
  int ruleLine = 0; // 0: no rule matched, the default reply.
};

class Responder {
public:
  explicit Responder(Scenario scenario);

  // The plan for a parsed query that arrived over `transport` on the listen address `listen`
  // (canonical "ADDR:PORT"). A query without a question gets no reply.
  Plan respond(const Query &query, Transport transport, const std::string &listen);

private:
  Scenario scenario_;
  std::vector<unsigned> matches_; // Per rule: queries that matched its selectors but nth.
};

// The reply that `rule` gives to `query` (exposed for the unit tests).
Bytes buildReply(const Rule &rule, const Query &query);

// One log line for a query, without the transport and address prefix:
// "id=0x1a2b flags=0x0100 qd=1 an=0 ns=0 ar=1 q=NAME type=16 class=1 opt=..."
std::string describeQuery(const Query &query);

} // namespace name_server
