#include "spf/dns/failure_text.h"

#include <algorithm>
#include <cstring>

#include "spf/base/ascii.h"
#include "spf/base/enum_list.h"

namespace spf::dns {

namespace {

template <typename... Handlers> struct Overloaded : Handlers... { using Handlers::operator()...; };
template <typename... Handlers> Overloaded(Handlers...) -> Overloaded<Handlers...>;

// Which numbers are values of each enum, for the compile-time checks below alone, so that none of
// this is in the program. Each switch names every value, so -Wswitch asks for a new one here too.
constexpr bool isEnumerator(ReplyError error) {
  switch (error) {
  case ReplyError::Unreadable:
  case ReplyError::Mismatch:
  case ReplyError::ExtraQuestions:
  case ReplyError::Truncated:
  case ReplyError::NameNotFound:
  case ReplyError::LameReferral:
  case ReplyError::ServerFailure:
  case ReplyError::BadAnswer:
  case ReplyError::BadAcceptedAnswer:
    return true;
  }
  return false;
}

constexpr bool isEnumerator(LookupProblem problem) {
  switch (problem) {
  case LookupProblem::NoSuchName:
  case LookupProblem::CannotMarshal:
  case LookupProblem::NoRandomQueryId:
    return true;
  }
  return false;
}

constexpr bool isEnumerator(TransportOperation operation) {
  switch (operation) {
  case TransportOperation::Dial:
  case TransportOperation::Read:
  case TransportOperation::Write:
    return true;
  }
  return false;
}

constexpr bool isEnumerator(SystemCall call) {
  switch (call) {
  case SystemCall::Socket:
  case SystemCall::Connect:
  case SystemCall::Read:
  case SystemCall::Write:
    return true;
  }
  return false;
}

constexpr bool isEnumerator(Protocol protocol) {
  switch (protocol) {
  case Protocol::Udp:
  case Protocol::Tcp:
    return true;
  }
  return false;
}

constexpr auto kIsEnumerator = [](auto value) { return isEnumerator(value); };
// Every value listed once, each with its words; a words function that lacks a value's case stops
// the compiler at its unreachable().
constexpr auto kHasReasonWords = [](auto value) { return !reasonWords(value).empty(); };
static_assert(listsEveryValue(kAllReplyErrors, kIsEnumerator, kHasReasonWords));
static_assert(listsEveryValue(kAllLookupProblems, kIsEnumerator, kHasReasonWords));
static_assert(listsEveryValue(kAllTransportOperations, kIsEnumerator,
                              [](TransportOperation op) { return !operationWord(op).empty(); }));
static_assert(listsEveryValue(kAllSystemCalls, kIsEnumerator,
                              [](SystemCall call) { return !callWord(call).empty(); }));
static_assert(listsEveryValue(kAllProtocols, kIsEnumerator,
                              [](Protocol protocol) { return !protocolWord(protocol).empty(); }));

// The end-of-stream kinds are the kinds with words, each listed once.
consteval bool listsEveryEndOfStreamKind() {
  const auto &listed = TransportFailure::kEndOfStreamKinds;
  for (int number = 0; number < kBeyondEveryEnum; ++number) {
    auto kind = static_cast<TransportFailure::Kind>(number);
    if (std::count(listed.begin(), listed.end(), kind) != (endOfStreamWords(kind).empty() ? 0 : 1))
      return false;
  }
  return true;
}
static_assert(listsEveryEndOfStreamKind());

// The words of the end-of-stream kinds, in the order of kEndOfStreamKinds.
consteval auto endOfStreamReasons() {
  std::array<std::string_view, TransportFailure::kEndOfStreamKinds.size()> reasons{};
  for (std::size_t i = 0; i < reasons.size(); ++i)
    reasons.at(i) = endOfStreamWords(TransportFailure::kEndOfStreamKinds.at(i));
  return reasons;
}
constexpr auto kEndOfStreamReasons = endOfStreamReasons();

// "read udp 127.0.0.1:40512->127.0.0.1:53: i/o timeout", "dial tcp [::1]:53: connect: connection
// refused", "EOF".
std::string describeTransport(const TransportFailure &failure) {
  std::string cause;
  switch (failure.kind) {
  case TransportFailure::Kind::EndOfFile:
    return std::string(endOfStreamWords(TransportFailure::Kind::EndOfFile));
  case TransportFailure::Kind::UnexpectedEndOfFile:
    return std::string(endOfStreamWords(TransportFailure::Kind::UnexpectedEndOfFile));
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
  for (std::string_view words : kEndOfStreamReasons)
    add(words);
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
