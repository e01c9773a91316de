#include "spf/dns/failure_text.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "spf/base/ascii.h"

namespace spf::dns {

namespace {

template <typename... Handlers> struct Overloaded : Handlers... { using Handlers::operator()...; };
template <typename... Handlers> Overloaded(Handlers...) -> Overloaded<Handlers...>;

const char *replyReason(ReplyError error) {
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

// The words of an enum's values, in the order of its declaration.
template <typename Enum, std::size_t N>
const char *wordFor(Enum value, const std::array<const char *, N> &words) {
  return words.at(static_cast<std::size_t>(value));
}

constexpr std::array<const char *, 3> kProblemWords = {
    "no such host",                   // NoSuchName
    "cannot marshal DNS message",     // CannotMarshal
    "no random source for query IDs", // NoRandomQueryId
};
constexpr std::array<const char *, 3> kOperationWords = {"dial", "read", "write"};
constexpr std::array<const char *, 4> kCallWords = {"socket", "connect", "read", "write"};

// "read udp 127.0.0.1:40512->127.0.0.1:53: i/o timeout", "dial tcp [::1]:53: connect: connection
// refused", "EOF".
std::string transportText(const TransportFailure &failure) {
  std::string cause;
  switch (failure.kind) {
  case TransportFailure::Kind::EndOfFile:
    return "EOF";
  case TransportFailure::Kind::UnexpectedEndOfFile:
    return "unexpected EOF";
  case TransportFailure::Kind::TimedOut:
    cause = "i/o timeout";
    break;
  case TransportFailure::Kind::SystemError:
    cause = std::string(wordFor(failure.call, kCallWords)) + ": " + systemErrorText(failure.error);
    break;
  }
  std::string text = wordFor(failure.operation, kOperationWords);
  text += failure.protocol == Protocol::Udp ? " udp " : " tcp ";
  if (failure.operation != TransportOperation::Dial)
    text += failure.local + "->";
  return text + failure.remote + ": " + cause;
}

} // namespace

std::string systemErrorText(int error) {
  // The program never sets a locale, so these are the C locale's texts.
  std::string text = std::strerror(error);
  if (!text.empty())
    text[0] = toAsciiLower(text[0]);
  return text;
}

std::string describeReason(const FailureReason &reason) {
  return std::visit(
      Overloaded{
          [](ReplyError error) -> std::string { return replyReason(error); },
          [](const TransportFailure &failure) { return transportText(failure); },
          [](LookupProblem problem) -> std::string { return wordFor(problem, kProblemWords); }},
      reason);
}

std::string describeLookupFailure(const std::string &domain, const std::string &server,
                                  const FailureReason &reason) {
  std::string line = "lookup " + domain;
  if (!server.empty())
    line += " on " + server;
  return line + ": " + describeReason(reason);
}

} // namespace spf::dns
