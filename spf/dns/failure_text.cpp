#include "spf/dns/failure_text.h"

#include <algorithm>
#include <cstring>

#include "spf/base/ascii.h"
#include "spf/base/enum_list.h"

namespace spf::dns {

namespace {

// The parts of "lookup DOMAIN on SERVER: REASON", for lookupLine and its reader alike.
constexpr std::string_view kLookupWord = "lookup ";
constexpr std::string_view kOnWord = " on ";
constexpr std::string_view kReasonSeparator = ": ";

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

// Reasons that share words share their kind too, so that the words alone tell it.
consteval bool wordsTellTheKind() {
  for (ReplyError a : kAllReplyErrors)
    for (ReplyError b : kAllReplyErrors)
      if (reasonWords(a) == reasonWords(b) && reasonKind(a) != reasonKind(b))
        return false;
  for (LookupProblem a : kAllLookupProblems)
    for (LookupProblem b : kAllLookupProblems)
      if (reasonWords(a) == reasonWords(b) && namesServer(a) == namesServer(b) &&
          reasonKind(a) != reasonKind(b))
        return false;
  for (ReplyError a : kAllReplyErrors)
    for (LookupProblem b : kAllLookupProblems)
      if (reasonWords(a) == reasonWords(b) && namesServer(b) && reasonKind(a) != reasonKind(b))
        return false;
  return true;
}
static_assert(wordsTellTheKind());

// The error numbers whose texts a transport text may hold, beyond the system's own range only
// "unknown error N".
constexpr int kErrorNumbers = 256;

// Whether `text` is the system's text for `error` as systemErrorText words it (its first letter
// lowered), compared without allocating.
bool isSystemErrorText(std::string_view text, int error) {
  std::string_view words = std::strerror(error);
  return !text.empty() && text.size() == words.size() && text[0] == toAsciiLower(words[0]) &&
         text.substr(1) == words.substr(1);
}

// The kind of a system call's error text; nothing when no error number gives it.
std::optional<ReasonKind> systemErrorTextKind(std::string_view text) {
  for (int error = 1; error < kErrorNumbers; ++error)
    if (isSystemErrorText(text, error))
      return reasonKind(TransportFailure::Kind::SystemError, error);
  constexpr std::string_view kUnknown = "unknown error ";
  if (text.starts_with(kUnknown) && text.size() > kUnknown.size() &&
      std::all_of(text.begin() + kUnknown.size(), text.end(), isAsciiDigit))
    return ReasonKind::TryLater;
  return std::nullopt;
}

// Takes `word` followed by `after` off the front of `text`.
bool consume(std::string_view &text, std::string_view word, std::string_view after = {}) {
  if (!text.starts_with(word) || !text.substr(word.size()).starts_with(after))
    return false;
  text.remove_prefix(word.size() + after.size());
  return true;
}

// The kind of a transport text's cause: the time-out, or a system call and its error's text.
std::optional<ReasonKind> causeKind(std::string_view cause) {
  if (cause == kTimeoutCause)
    return reasonKind(TransportFailure::Kind::TimedOut, 0);
  for (SystemCall call : kAllSystemCalls)
    if (consume(cause, callWord(call), ": "))
      return systemErrorTextKind(cause);
  return std::nullopt;
}

// The kind of a transport text over `server`, as describeTransport words it.
std::optional<ReasonKind> transportTextKind(std::string_view text, std::string_view server) {
  for (TransportOperation operation : kAllTransportOperations) {
    if (!consume(text, operationWord(operation), " "))
      continue;
    for (Protocol protocol : kAllProtocols) {
      if (!consume(text, protocolWord(protocol), " "))
        continue;
      if (operation != TransportOperation::Dial) {
        std::size_t arrow = text.find("->");
        if (arrow == std::string_view::npos || text.substr(0, arrow).find(' ') != text.npos)
          return std::nullopt;
        text.remove_prefix(arrow + 2);
      }
      // The remote end is the server the line names.
      if (!consume(text, server, ": "))
        return std::nullopt;
      return causeKind(text);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// The kind of a reason's words, given whether the line named a server.
std::optional<ReasonKind> reasonTextKind(std::string_view reason, std::string_view server) {
  bool named = !server.empty();
  for (ReplyError error : kAllReplyErrors)
    if (named && reason == reasonWords(error))
      return reasonKind(error);
  for (LookupProblem problem : kAllLookupProblems)
    if (named == namesServer(problem) && reason == reasonWords(problem))
      return reasonKind(problem);
  if (!named)
    return std::nullopt;
  for (std::size_t i = 0; i < kEndOfStreamReasons.size(); ++i)
    if (reason == kEndOfStreamReasons.at(i))
      return reasonKind(TransportFailure::kEndOfStreamKinds.at(i), 0);
  return transportTextKind(reason, server);
}

// A server as the settings write it: "ADDRESS:53", an address with a ":" in brackets.
bool looksLikeServer(std::string_view text) {
  constexpr std::string_view kPort = ":53";
  if (!text.ends_with(kPort) || text.find(' ') != text.npos)
    return false;
  std::string_view host = text.substr(0, text.size() - kPort.size());
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    return host.find(':') != host.npos;
  return !host.empty() && host.find(':') == host.npos;
}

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
  std::string line(kLookupWord);
  line += domain;
  if (!server.empty()) {
    line += kOnWord;
    line += server;
  }
  line += kReasonSeparator;
  line += reason;
  return line;
}

std::string describeLookupFailure(const std::string &domain, const std::string &server,
                                  const FailureReason &reason) {
  return lookupLine(domain, server, describeReason(reason));
}

ReasonKind systemErrorKind(int error) {
  return std::find(kLastingSystemErrors.begin(), kLastingSystemErrors.end(), error) !=
                 kLastingSystemErrors.end()
             ? ReasonKind::Permanent
             : ReasonKind::TryLater;
}

ReasonKind reasonKind(TransportFailure::Kind kind, int error) {
  switch (kind) {
  case TransportFailure::Kind::TimedOut:
  case TransportFailure::Kind::EndOfFile:
  case TransportFailure::Kind::UnexpectedEndOfFile:
    return ReasonKind::TryLater;
  case TransportFailure::Kind::SystemError:
    return systemErrorKind(error);
  }
  unreachable();
}

std::optional<ReasonKind> lookupLineKind(std::string_view line, std::string_view domain) noexcept {
  if (!consume(line, kLookupWord, domain))
    return std::nullopt;
  std::string_view server;
  if (consume(line, kOnWord)) {
    std::size_t end = line.find(kReasonSeparator);
    if (end == std::string_view::npos || !looksLikeServer(line.substr(0, end)))
      return std::nullopt;
    server = line.substr(0, end);
    line.remove_prefix(end);
  }
  if (!consume(line, kReasonSeparator))
    return std::nullopt;
  return reasonTextKind(line, server);
}

} // namespace spf::dns
