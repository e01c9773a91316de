// The words of a failed lookup: the system's error texts, the transport texts, the reasons a reply
// gives no texts, and the lookup line around them.

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "spf/dns/failure_text.h"

namespace spf::dns {
namespace {

TEST(FailureText, SystemErrorTextsAreTheLibrarysLowered) {
  const struct {
    int error;
    const char *expected;
  } cases[] = {
      {ECONNREFUSED, "connection refused"},
      {ENETUNREACH, "network is unreachable"},
      {EHOSTUNREACH, "no route to host"},
      {ECONNRESET, "connection reset by peer"},
      // ICMP protocol-unreachable; once missing from a table of the common ones.
      {ENOPROTOOPT, "protocol not available"},
      {EPIPE, "broken pipe"},
      {4095, "unknown error 4095"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(systemErrorText(c.error), c.expected);
  }
}

TEST(FailureText, Reasons) {
  using Kind = TransportFailure::Kind;
  const struct {
    const char *name;
    FailureReason reason;
    const char *expected;
  } cases[] = {
      {"dial",
       TransportFailure{Kind::SystemError, TransportOperation::Dial, Protocol::Tcp,
                        SystemCall::Connect, ECONNREFUSED, "", "[::1]:53"},
       "dial tcp [::1]:53: connect: connection refused"},
      {"dial time-out",
       TransportFailure{Kind::TimedOut, TransportOperation::Dial, Protocol::Tcp, SystemCall::Socket,
                        0, "", "127.0.0.1:53"},
       "dial tcp 127.0.0.1:53: i/o timeout"},
      {"socket",
       TransportFailure{Kind::SystemError, TransportOperation::Dial, Protocol::Udp,
                        SystemCall::Socket, EMFILE, "", "127.0.0.1:53"},
       "dial udp 127.0.0.1:53: socket: too many open files"},
      {"read time-out",
       TransportFailure{Kind::TimedOut, TransportOperation::Read, Protocol::Udp, SystemCall::Socket,
                        0, "127.0.0.1:40512", "127.0.0.1:53"},
       "read udp 127.0.0.1:40512->127.0.0.1:53: i/o timeout"},
      {"read",
       TransportFailure{Kind::SystemError, TransportOperation::Read, Protocol::Udp,
                        SystemCall::Read, ENOPROTOOPT, "[::1]:4000", "[::1]:53"},
       "read udp [::1]:4000->[::1]:53: read: protocol not available"},
      {"write",
       TransportFailure{Kind::SystemError, TransportOperation::Write, Protocol::Tcp,
                        SystemCall::Write, EPIPE, "127.0.0.1:4000", "127.0.0.1:53"},
       "write tcp 127.0.0.1:4000->127.0.0.1:53: write: broken pipe"},
      {"EOF",
       TransportFailure{Kind::EndOfFile, TransportOperation::Read, Protocol::Tcp, {}, 0, "", ""},
       "EOF"},
      {"unexpected EOF",
       TransportFailure{
           Kind::UnexpectedEndOfFile, TransportOperation::Read, Protocol::Tcp, {}, 0, "", ""},
       "unexpected EOF"},
      {"unreadable", ReplyError::Unreadable, "cannot unmarshal DNS message"},
      {"bad answer", ReplyError::BadAnswer, "cannot unmarshal DNS message"},
      {"bad accepted answer", ReplyError::BadAcceptedAnswer, "cannot unmarshal DNS message"},
      {"mismatch", ReplyError::Mismatch, "invalid DNS response"},
      {"two questions", ReplyError::ExtraQuestions, "invalid DNS response"},
      {"truncated", ReplyError::Truncated, "no answer from DNS server"},
      {"name error", ReplyError::NameNotFound, "no such host"},
      {"lame referral", ReplyError::LameReferral, "lame referral"},
      {"server failure", ReplyError::ServerFailure, "server misbehaving"},
      {"name check", LookupProblem::NoSuchName, "no such host"},
      {"cannot marshal", LookupProblem::CannotMarshal, "cannot marshal DNS message"},
      {"no random query ID", LookupProblem::NoRandomQueryId, "no random source for query IDs"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describeReason(c.reason), c.expected);
  }
}

TEST(FailureText, LookupLineNamesTheServerOnlyWhenOneWasAsked) {
  EXPECT_EQ(describeLookupFailure("nosuch.example", "127.0.0.1:53", ReplyError::NameNotFound),
            "lookup nosuch.example on 127.0.0.1:53: no such host");
  EXPECT_EQ(describeLookupFailure("", "", LookupProblem::NoSuchName), "lookup : no such host");
}

} // namespace
} // namespace spf::dns
