// The words of a failed lookup that no lookup test reaches on its own: the system's error texts,
// and the lookup line around a reason. The words of each reason are checked in one place, the
// lookup tests (lookup_rules_test.cpp), where every reason passes through into its line.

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

TEST(FailureText, LookupLineNamesTheServerOnlyWhenOneWasAsked) {
  EXPECT_EQ(describeLookupFailure("nosuch.example", "127.0.0.1:53", ReplyError::NameNotFound),
            "lookup nosuch.example on 127.0.0.1:53: no such host");
  EXPECT_EQ(describeLookupFailure("", "", LookupProblem::NoSuchName), "lookup : no such host");
}

} // namespace
} // namespace spf::dns
