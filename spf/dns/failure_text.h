#pragma once

// Every word a failed lookup says: the reasons a reply gives no texts, the transport texts, the
// end-of-stream kinds, and the line "lookup D on S: R". The rest of spf/dns/ deals in typed values
// only; this is the one place to change a text.
//
// Each words function below names every value of its enum and has no default, so that a new
// value fails the developer build (-Wswitch) until it has its words; a number outside the enum
// stops the program (spf::unreachable). failure_text.cpp checks at compile time that each kAll...
// array lists every value once and that each has words, so the lists that the tests and the
// documentation check walk cannot leave one out.

#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "spf/base/unreachable.h"
#include "spf/dns/message.h"
#include "spf/dns/transport.h"

namespace spf::dns {

// Why a lookup failed before or without a reply to judge.
enum class LookupProblem {
  NoSuchName,      // The name failed the name check, or only .onion candidates were left.
  CannotMarshal,   // The candidate cannot be encoded.
  NoRandomQueryId, // No random source gave bytes for a query ID.
};
inline constexpr std::array kAllLookupProblems{
    LookupProblem::NoSuchName, LookupProblem::CannotMarshal, LookupProblem::NoRandomQueryId};

using FailureReason = std::variant<ReplyError, TransportFailure, LookupProblem>;

constexpr std::string_view reasonWords(ReplyError error) {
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

constexpr std::string_view reasonWords(LookupProblem problem) {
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

// The whole reason for a TCP stream that ended early; nothing for the kinds that are the cause
// of a transport text. For constant kinds only (consteval): the transport text's switch picks the
// kind, so no other kind ever comes here.
consteval std::string_view endOfStreamWords(TransportFailure::Kind kind) {
  switch (kind) {
  case TransportFailure::Kind::EndOfFile:
    return "EOF";
  case TransportFailure::Kind::UnexpectedEndOfFile:
    return "unexpected EOF";
  case TransportFailure::Kind::TimedOut:
  case TransportFailure::Kind::SystemError:
    return {};
  }
  return {};
}

// The cause of a transport text when the try's time ran out.
inline constexpr std::string_view kTimeoutCause = "i/o timeout";

constexpr std::string_view operationWord(TransportOperation operation) {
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

constexpr std::string_view callWord(SystemCall call) {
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

constexpr std::string_view protocolWord(Protocol protocol) {
  switch (protocol) {
  case Protocol::Udp:
    return "udp";
  case Protocol::Tcp:
    return "tcp";
  }
  unreachable();
}

// What a failed lookup says about asking again; spf/failure_kind.h gives these their public names.
enum class ReasonKind {
  NameNotFound, // A server said the name has no TXT record or does not exist.
  TryLater,     // A server or the way to it failed; it may work in a minute.
  Permanent,    // The same failure comes back until the name, the settings or a server's set-up
                // change.
};

// Each reason's kind, beside its words.
constexpr ReasonKind reasonKind(ReplyError error) {
  switch (error) {
  case ReplyError::NameNotFound:
    return ReasonKind::NameNotFound;
  case ReplyError::LameReferral:
  case ReplyError::Truncated:
    // The server's set-up: it does not recurse, or cannot send large replies over TCP.
    return ReasonKind::Permanent;
  case ReplyError::Unreadable:
  case ReplyError::BadAnswer:
  case ReplyError::BadAcceptedAnswer:
  case ReplyError::Mismatch:
  case ReplyError::ExtraQuestions:
  case ReplyError::ServerFailure:
    return ReasonKind::TryLater;
  }
  unreachable();
}

constexpr ReasonKind reasonKind(LookupProblem problem) {
  switch (problem) {
  case LookupProblem::NoSuchName:
  case LookupProblem::CannotMarshal:
  case LookupProblem::NoRandomQueryId:
    return ReasonKind::Permanent;
  }
  unreachable();
}

// Whether the line of a lookup that fails for `problem` names a server: only a candidate that
// cannot be encoded was on its way to one; for the others nothing was sent.
constexpr bool namesServer(LookupProblem problem) {
  switch (problem) {
  case LookupProblem::CannotMarshal:
    return true;
  case LookupProblem::NoSuchName:
  case LookupProblem::NoRandomQueryId:
    return false;
  }
  unreachable();
}

// The error numbers of a failed system call that come back until the settings change: an
// address that cannot be used as it stands, IPv6 turned off or missing. Every other one, and a
// time-out or a stream that ended early, is worth trying again later.
inline constexpr std::array kLastingSystemErrors{EINVAL, EADDRNOTAVAIL, EAFNOSUPPORT};
ReasonKind systemErrorKind(int error);
// A transport failure's kind: by its error number for a failed system call (`error`).
ReasonKind reasonKind(TransportFailure::Kind kind, int error);

// The kind of `line` when it is a line describeLookupFailure gives for `domain`, read by its
// parts: "lookup DOMAIN on SERVER: REASON" or "lookup DOMAIN: REASON", the reason one of the
// words above or a transport text over SERVER. Nothing for any other line. Allocates nothing.
std::optional<ReasonKind> lookupLineKind(std::string_view line, std::string_view domain) noexcept;

// Every reason with words of its own, each once, in the order of the enums above: the reply
// errors, the lookup problems, the end-of-stream kinds. The other reasons are transport texts.
std::vector<std::string_view> everyFixedReason();

// A transport text: "OPERATION PROTOCOL LOCAL->REMOTE: CAUSE", without "LOCAL->" for a dial.
std::string transportText(TransportOperation operation, std::string_view protocol,
                          std::string_view local, std::string_view remote, std::string_view cause);

// "lookup DOMAIN on SERVER: REASON", or "lookup DOMAIN: REASON" when `server` is empty (nothing
// was sent).
std::string lookupLine(std::string_view domain, std::string_view server, std::string_view reason);
std::string describeLookupFailure(const std::string &domain, const std::string &server,
                                  const FailureReason &reason);

// The reason words alone.
std::string describeReason(const FailureReason &reason);

// The C library's description of an error number with its first letter lowered, as the transport
// texts word it: "connection refused".
std::string systemErrorText(int error);

} // namespace spf::dns
