// The words of a failed lookup that no lookup test reaches on its own: the system's error texts,
// the lookup line around a reason, and the list of reasons that the documentation check walks.
// The words of each reason are checked in one place, the lookup tests (lookup_rules_test.cpp),
// where every reason passes through into its line.

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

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

// The list the documentation check walks holds each reason a lookup can give with words of its
// own, once; the other reasons are transport texts, which it does not hold.
TransportFailure failureOfKind(TransportFailure::Kind kind) {
  TransportFailure failure;
  failure.kind = kind;
  failure.operation = TransportOperation::Read;
  failure.call = SystemCall::Read;
  failure.error = ECONNREFUSED;
  failure.local = "192.0.2.2:40000";
  failure.remote = "192.0.2.1:53";
  return failure;
}

TEST(FailureText, TheListOfReasonsHoldsEveryFixedReasonOnce) {
  const std::vector<std::string_view> listed = everyFixedReason();
  auto timesListed = [&](const std::string &reason) {
    return std::count(listed.begin(), listed.end(), reason);
  };
  std::vector<FailureReason> reasons(kAllReplyErrors.begin(), kAllReplyErrors.end());
  reasons.insert(reasons.end(), kAllLookupProblems.begin(), kAllLookupProblems.end());
  for (TransportFailure::Kind kind : TransportFailure::kEndOfStreamKinds)
    reasons.emplace_back(failureOfKind(kind));
  for (const FailureReason &reason : reasons) {
    SCOPED_TRACE(describeReason(reason));
    EXPECT_EQ(timesListed(describeReason(reason)), 1);
  }
  for (auto kind : {TransportFailure::Kind::TimedOut, TransportFailure::Kind::SystemError}) {
    std::string text = describeReason(failureOfKind(kind));
    SCOPED_TRACE(text);
    EXPECT_EQ(timesListed(text), 0);
  }
  for (std::string_view reason : listed)
    EXPECT_EQ(std::count(listed.begin(), listed.end(), reason), 1) << reason;
}

} // namespace
} // namespace spf::dns
