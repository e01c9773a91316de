#include "spf/dns/failure_text.h"

#include <cstring>

#include "spf/base/ascii.h"
#include "spf/base/unreachable.h"

namespace spf::dns {

namespace {

template <typename... Handlers> struct Overloaded : Handlers... { using Handlers::operator()...; };
template <typename... Handlers> Overloaded(Handlers...) -> Overloaded<Handlers...>;

// Each switch below names every value and has no default, so that a new value fails the
// developer build (-Wswitch) until it has its words.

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
  unreachable();
}

const char *problemWords(LookupProblem problem) {
  switch (problem) {
  case LookupProblem::NoSuchName:
    return "no such host";
  case LookupProblem::CannotMarshal:
    return "cannot marshal DNS message";
  case LookupProblem::NoRandomQueryId:
    return "no random source for query IDs";
  }
  unreachable();
}

const char *operationWord(TransportOperation operation) {
  switch (operation) {
  case TransportOperation::Dial:
    return "dial";
  case TransportOperation::Read:
    return "read";
  case TransportOperation::Write:
    return "write";
  }
  unreachable();
}

const char *callWord(SystemCall call) {
  switch (call) {
  case SystemCall::Socket:
    return "socket";
  case SystemCall::Connect:
    return "connect";
  case SystemCall::Read:
    return "read";
  case SystemCall::Write:
    return "write";
  }
  unreachable();
}

const char *protocolWord(Protocol protocol) {
  switch (protocol) {
  case Protocol::Udp:
    return "udp";
  case Protocol::Tcp:
    return "tcp";
  }
  unreachable();
}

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
    cause = std::string(callWord(failure.call)) + ": " + systemErrorText(failure.error);
    break;
  }
  std::string text = operationWord(failure.operation);
  text += ' ';
  text += protocolWord(failure.protocol);
  text += ' ';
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
      Overloaded{[](ReplyError error) -> std::string { return replyReason(error); },
                 [](const TransportFailure &failure) { return transportText(failure); },
                 [](LookupProblem problem) -> std::string { return problemWords(problem); }},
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
