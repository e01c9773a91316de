#include "spf/dns/failure_text.h"

#include <algorithm>
#include <cstring>

#include "spf/base/ascii.h"

namespace spf::dns {

namespace {

template <typename... Handlers> struct Overloaded : Handlers... { using Handlers::operator()...; };
template <typename... Handlers> Overloaded(Handlers...) -> Overloaded<Handlers...>;

// True when `listed` holds every value of Enum that has words, each once, and nothing else.
// Enumerators are numbered from 0 without gaps; numbers far past the last have no words.
template <typename Enum, std::size_t N, typename Words>
constexpr bool listsEveryWordedValue(const std::array<Enum, N> &listed, Words words) {
  constexpr int kBeyondEveryEnum = 64;
  for (int number = 0; number < kBeyondEveryEnum; ++number) {
    auto value = static_cast<Enum>(number);
    auto times = std::count(listed.begin(), listed.end(), value);
    if (times != (words(value).empty() ? 0 : 1))
      return false;
  }
  return true;
}

static_assert(listsEveryWordedValue(kAllReplyErrors, [](ReplyError e) { return reasonWords(e); }));
static_assert(listsEveryWordedValue(kAllLookupProblems,
                                    [](LookupProblem p) { return reasonWords(p); }));
static_assert(listsEveryWordedValue(TransportFailure::kEndOfStreamKinds, endOfStreamWords));
static_assert(listsEveryWordedValue(kAllTransportOperations, operationWord));
static_assert(listsEveryWordedValue(kAllSystemCalls, callWord));
static_assert(listsEveryWordedValue(kAllProtocols, protocolWord));

// "read udp 127.0.0.1:40512->127.0.0.1:53: i/o timeout", "dial tcp [::1]:53: connect: connection
// refused", "EOF".
std::string describeTransport(const TransportFailure &failure) {
  std::string cause;
  switch (failure.kind) {
  case TransportFailure::Kind::EndOfFile:
  case TransportFailure::Kind::UnexpectedEndOfFile:
    return std::string(endOfStreamWords(failure.kind));
  case TransportFailure::Kind::TimedOut:
    cause = kTimeoutCause;
    break;
  case TransportFailure::Kind::SystemError:
    cause = std::string(callWord(failure.call)) + ": " + systemErrorText(failure.error);
    break;
  }
  return transportText(failure.operation, protocolWord(failure.protocol), failure.local,
                       failure.remote, cause);
}

} // namespace

std::vector<std::string_view> everyFixedReason() {
  std::vector<std::string_view> reasons;
  auto add = [&](std::string_view words) {
    if (std::find(reasons.begin(), reasons.end(), words) == reasons.end())
      reasons.push_back(words);
  };
  for (ReplyError error : kAllReplyErrors)
    add(reasonWords(error));
  for (LookupProblem problem : kAllLookupProblems)
    add(reasonWords(problem));
  for (TransportFailure::Kind kind : TransportFailure::kEndOfStreamKinds)
    add(endOfStreamWords(kind));
  return reasons;
}

std::string transportText(TransportOperation operation, std::string_view protocol,
                          std::string_view local, std::string_view remote, std::string_view cause) {
  std::string text(operationWord(operation));
  text += ' ';
  text += protocol;
  text += ' ';
  if (operation != TransportOperation::Dial) {
    text += local;
    text += "->";
  }
  text += remote;
  text += ": ";
  text += cause;
  return text;
}

std::string systemErrorText(int error) {
  // The program never sets a locale, so these are the C locale's texts.
  std::string text = std::strerror(error);
  if (!text.empty())
    text[0] = toAsciiLower(text[0]);
  return text;
}

std::string describeReason(const FailureReason &reason) {
  return std::visit(
      Overloaded{[](ReplyError error) { return std::string(reasonWords(error)); },
                 [](const TransportFailure &failure) { return describeTransport(failure); },
                 [](LookupProblem problem) { return std::string(reasonWords(problem)); }},
      reason);
}

std::string lookupLine(std::string_view domain, std::string_view server, std::string_view reason) {
  std::string line = "lookup ";
  line += domain;
  if (!server.empty()) {
    line += " on ";
    line += server;
  }
  line += ": ";
  line += reason;
  return line;
}

std::string describeLookupFailure(const std::string &domain, const std::string &server,
                                  const FailureReason &reason) {
  return lookupLine(domain, server, describeReason(reason));
}

} // namespace spf::dns
