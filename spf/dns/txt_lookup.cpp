#include "spf/dns/txt_lookup.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "spf/dns/candidates.h"

namespace spf::dns {

std::uint16_t QueryIds::next() {
  if (used_ == block_.size()) {
    std::array<std::uint8_t, sizeof block_> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
      ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0)
        break;
      filled += static_cast<std::size_t>(n);
    }
    std::memcpy(block_.data(), bytes.data(), bytes.size());
    used_ = 0;
  }
  return block_[used_++];
}

namespace {

enum class TryEnd { Answered, NameNotFound, NextServer, LookupFails };

} // namespace

struct TxtLookup::TryResult {
  TryEnd end;
  std::vector<std::string> texts;
  std::string reason;
};

std::string describeReplyError(ReplyError error) {
  switch (error) {
  case ReplyError::Unreadable:
  case ReplyError::BadAnswer:
  case ReplyError::BadAcceptedAnswer:
    return "cannot unmarshal DNS message";
  case ReplyError::Mismatch:
  case ReplyError::ExtraQuestions:
    return "invalid DNS response";
  case ReplyError::Truncated:
    // Only reported for the last transport tried: a truncated UDP reply goes on to TCP.
    return "no answer from DNS server";
  case ReplyError::NameNotFound:
    return "no such host";
  case ReplyError::LameReferral:
    return "lame referral";
  case ReplyError::ServerFailure:
    return "server misbehaving";
  }
  return "server misbehaving";
}

std::string describeTransportFailure(const TransportFailure &failure) {
  switch (failure.kind) {
  case TransportFailure::Kind::EndOfFile:
    return "EOF";
  case TransportFailure::Kind::UnexpectedEndOfFile:
    return "unexpected EOF";
  case TransportFailure::Kind::Socket:
    break;
  }
  std::string text = failure.operation + " " + failure.protocol + " ";
  if (!failure.local.empty())
    text += failure.local + "->";
  return text + failure.remote + ": " + failure.cause;
}

TxtLookup::TxtLookup(ResolvConfLoader &settings, Transport &transport)
    : settings_(settings), transport_(transport) {}

TxtLookup::TryResult TxtLookup::tryServer(const std::string &candidate, const Server &server,
                                          const ResolverSettings &settings) {
  auto ad = settings.trustAd ? AuthenticData::Set : AuthenticData::Clear;
  auto query = buildQuery(ids_.next(), candidate, ad);
  if (!query)
    return {TryEnd::NextServer, {}, "cannot marshal DNS message"};

  auto protocol = settings.tcpOnly ? Protocol::Tcp : Protocol::Udp;
  auto timeout = std::chrono::seconds(settings.timeoutSeconds);
  for (;;) {
    auto reply =
        transport_.exchange(*query, server, protocol, std::chrono::steady_clock::now() + timeout);
    if (!reply)
      return {TryEnd::NextServer, {}, describeTransportFailure(reply.error())};
    auto texts = parseReply(*reply, *query);
    if (texts)
      return {TryEnd::Answered, std::move(*texts), ""};
    ReplyError error = texts.error();
    // A truncated UDP reply: the same query, same ID, again over TCP under a fresh time limit.
    if (error == ReplyError::Truncated && protocol == Protocol::Udp) {
      protocol = Protocol::Tcp;
      continue;
    }
    TryEnd end = TryEnd::NextServer;
    if (error == ReplyError::NameNotFound)
      end = TryEnd::NameNotFound;
    else if (error == ReplyError::BadAcceptedAnswer)
      end = TryEnd::LookupFails;
    return {end, {}, describeReplyError(error)};
  }
}

Result<std::vector<std::string>, std::string> TxtLookup::lookup(const std::string &domain) {
  // Only a failure is worded; a lookup that succeeds builds no text.
  auto prefix = [&domain] { return "lookup " + domain; };
  if (!isValidDomainName(domain))
    return fail(prefix() + ": no such host");

  const ResolverSettings &settings = settings_.current();
  if (settings_.generation() != generationSeen_) {
    generationSeen_ = settings_.generation();
    rotation_ = 0;
  }
  auto candidates = candidateNames(domain, settings);
  if (candidates.empty())
    return fail(prefix() + ": no such host");

  const std::vector<Server> &servers = settings.servers;
  std::string failure;
  for (const std::string &candidate : candidates) {
    std::size_t offset = settings.rotate ? static_cast<std::size_t>(rotation_ % servers.size()) : 0;
    ++rotation_;
    bool candidateDone = false;
    for (std::int64_t pass = 0; pass < settings.attempts && !candidateDone; ++pass) {
      for (std::size_t i = 0; i < servers.size(); ++i) {
        const Server &server = servers[(offset + i) % servers.size()];
        TryResult result = tryServer(candidate, server, settings);
        if (result.end == TryEnd::Answered)
          return std::move(result.texts);
        failure = prefix() + " on " + server.text + ": " + result.reason;
        if (result.end == TryEnd::LookupFails)
          return fail(failure);
        if (result.end == TryEnd::NameNotFound) {
          candidateDone = true;
          break;
        }
      }
    }
  }
  return fail(failure);
}

} // namespace spf::dns
