#pragma once

// A scripted Transport: each exchange takes the next step of its script (a reply built from the
// query, or a failure) and is recorded with the query bytes, the server and the protocol.

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "spf/dns/transport.h"
#include "support/dns_message.h"

namespace spf::test {

using spf::dns::Protocol;
using spf::dns::TransportFailure;
using ExchangeResult = spf::Result<Bytes, TransportFailure>;

// "udp" or "tcp"; a switch without default, so that a new protocol fails the build here too.
inline const char *protocolName(Protocol protocol) {
  switch (protocol) {
  case Protocol::Udp:
    return "udp";
  case Protocol::Tcp:
    return "tcp";
  }
  return "?";
}

struct Exchange {
  Bytes query;
  std::uint16_t id = 0;
  std::string server;
  Protocol protocol = Protocol::Udp;
  std::chrono::steady_clock::duration timeLimit{}; // The deadline, seen from the call's start.

  // "udp 192.0.2.1:53 a.example."
  std::string summary() const {
    return std::string(protocolName(protocol)) + " " + server + " " + questionName(query);
  }
};

using Step = std::function<ExchangeResult(const spf::dns::Query &, const Exchange &)>;

inline Step answer(Reply reply) {
  return [reply](const spf::dns::Query &query, const Exchange &) -> ExchangeResult {
    return build(reply, query.bytes);
  };
}

inline Step rawBytes(Bytes bytes) {
  return [bytes](const spf::dns::Query &, const Exchange &) -> ExchangeResult { return bytes; };
}

inline Step failure(TransportFailure failure) {
  return [failure](const spf::dns::Query &, const Exchange &) -> ExchangeResult {
    return spf::fail(failure);
  };
}

// What a silent server gives: the read times out.
inline Step silence() {
  return [](const spf::dns::Query &, const Exchange &call) -> ExchangeResult {
    return spf::fail(TransportFailure{.kind = TransportFailure::Kind::TimedOut,
                                      .operation = spf::dns::TransportOperation::Read,
                                      .protocol = call.protocol,
                                      .call = {},
                                      .error = 0,
                                      .local = "192.0.2.100:40000",
                                      .remote = call.server});
  };
}

inline Step rcode(std::uint16_t code, std::uint16_t flags = kQr | kRd | kRa) {
  Reply reply;
  reply.flags = static_cast<std::uint16_t>(flags | code);
  return answer(reply);
}

inline Step txtAnswer(std::initializer_list<std::string_view> strings) {
  Reply reply;
  reply.answers = {txt(strings)};
  return answer(reply);
}

class FakeTransport final : public spf::dns::Transport {
public:
  explicit FakeTransport(std::vector<Step> script) : script_(script.begin(), script.end()) {}

  ExchangeResult exchange(const spf::dns::Query &query, const spf::dns::Server &server,
                          Protocol protocol, spf::dns::Deadline deadline) override {
    Exchange call{.query = query.bytes,
                  .id = query.id,
                  .server = server.text,
                  .protocol = protocol,
                  .timeLimit = deadline - std::chrono::steady_clock::now()};
    exchanges.push_back(call);
    if (script_.empty())
      return silence()(query, call);
    Step step = std::move(script_.front());
    script_.pop_front();
    return step(query, call);
  }

  std::vector<std::string> summaries() const {
    std::vector<std::string> out;
    for (const Exchange &e : exchanges)
      out.push_back(e.summary());
    return out;
  }

  std::vector<Exchange> exchanges;

private:
  std::deque<Step> script_;
};

} // namespace spf::test
