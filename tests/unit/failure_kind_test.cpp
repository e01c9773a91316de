// The kind of every line the library words, read back from the line: a row for each line of
// doc/errors.md, each reason and transport cause in it, then every row again with domains that
// hold other lines' words, and lines the library did not word.

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "spf/budgets.h"
#include "spf/dns/failure_text.h"
#include "spf/expansion.h"
#include "spf/failure_kind.h"
#include "spf/record_reader.h"
#include "spf/resolver_lines.h"

namespace spf {
namespace {

using dns::LookupProblem;
using dns::Protocol;
using dns::ReplyError;
using dns::SystemCall;
using dns::TransportFailure;
using dns::TransportOperation;

constexpr const char *kServer = "127.0.0.1:53";

// A line for `domain`.
using LineOf = std::function<std::string(const std::string &domain)>;

// One row of the table: how to word a line, and the kind that must be read back from it.
struct KindCase {
  std::string name;
  // A function and not a finished string, so that the same row can be worded again with each of
  // kDomains. A row whose line has no domain ignores the argument and gives the same text each
  // time.
  LineOf line;
  FailureKind expected;
};

// "error looking up TXT records for D: lookup D on S: REASON", or without " on S".
LineOf lookupLine(dns::FailureReason reason, bool namesServer = true) {
  // Both values are captured by copy, because the function is stored in a KindCase and called long
  // after lookupLine has returned.
  return [reason, namesServer](const std::string &domain) {
    // The domain goes in twice, once after "records for" and once after "lookup". The two must
    // match: a line with "a.example" in the first place and "b.example" in the second is expected
    // to be Unknown. An empty server leaves " on S" out of the line.
    return lookupFailed(domain,
                        {dns::describeLookupFailure(domain, namesServer ? kServer : "", reason)})
        .text;
  };
}

// Rows for timeouts and for ends of the stream pass neither `call` nor `error`, so those fields
// hold the defaults. The values matter for a SystemError, whose text names the call and the error,
// as in "read: connection refused".
TransportFailure transport(TransportOperation operation, Protocol protocol,
                           TransportFailure::Kind kind, SystemCall call = SystemCall::Socket,
                           int error = 0) {
  TransportFailure failure;
  failure.kind = kind;
  failure.operation = operation;
  failure.protocol = protocol;
  failure.call = call;
  failure.error = error;
  if (operation != TransportOperation::Dial)
    failure.local = "127.0.0.1:40512";
  failure.remote = kServer;
  return failure;
}

// The protocol comes last here, unlike in transport(), so that UDP rows can leave it out and TCP
// rows name it.
TransportFailure systemError(TransportOperation operation, SystemCall call, int error,
                             Protocol protocol = Protocol::Udp) {
  return transport(operation, protocol, TransportFailure::Kind::SystemError, call, error);
}

// The rows of doc/errors.md, with the kinds it gives them.
std::vector<KindCase> everyLine() {
  using Kind = TransportFailure::Kind;
  constexpr auto dial = TransportOperation::Dial;
  // Being a constant, this can be used without a capture inside the lambda of the "no local
  // address" row. An ordinary local variable would have to be captured there.
  constexpr auto read = TransportOperation::Read;
  constexpr auto write = TransportOperation::Write;
  // The kinds are written out by hand, so a change to the reader's rules shows up as a failing
  // row. The same words can have two kinds: "no such host" is NoPolicy when the line names a
  // server, but Permanent when it names none. Among the system errors, EINVAL, EADDRNOTAVAIL and
  // EAFNOSUPPORT are Permanent, and the other rows, even the number without a name, are TryLater.
  std::vector<KindCase> cases = {
      // Errors of the expansion.
      {"no SPF record", [](const std::string &d) { return noSpfRecord(d).text; },
       FailureKind::NoPolicy},
      {"loop", [](const std::string &d) { return referenceLoop(d).text; }, FailureKind::Permanent},
      {"deadline",
       [](const std::string &d) {
         // The reader needs the unit as well as the number: "its deadline of 5 at a" is Unknown in
         // the test of foreign lines.
         return deadlineExceeded(std::chrono::milliseconds(250), d).text;
       },
       FailureKind::TryLater},
      {"out of memory", [](const std::string &) { return std::string(kOutOfMemoryLine); },
       FailureKind::TryLater},
      {"no TXT lookup", [](const std::string &) { return std::string(kNoTxtLookupLine); },
       FailureKind::Permanent},
      // REASON.
      {"no such host, no server", lookupLine(LookupProblem::NoSuchName, false),
       FailureKind::Permanent},
      {"no such host", lookupLine(ReplyError::NameNotFound), FailureKind::NoPolicy},
      {"lame referral", lookupLine(ReplyError::LameReferral), FailureKind::Permanent},
      {"server misbehaving", lookupLine(ReplyError::ServerFailure), FailureKind::TryLater},
      {"cannot unmarshal", lookupLine(ReplyError::Unreadable), FailureKind::TryLater},
      {"cannot unmarshal, an answer", lookupLine(ReplyError::BadAnswer), FailureKind::TryLater},
      {"cannot unmarshal, accepted", lookupLine(ReplyError::BadAcceptedAnswer),
       FailureKind::TryLater},
      {"invalid DNS response", lookupLine(ReplyError::Mismatch), FailureKind::TryLater},
      {"invalid DNS response, questions", lookupLine(ReplyError::ExtraQuestions),
       FailureKind::TryLater},
      {"no answer from DNS server", lookupLine(ReplyError::Truncated), FailureKind::Permanent},
      {"cannot marshal", lookupLine(LookupProblem::CannotMarshal), FailureKind::Permanent},
      {"EOF", lookupLine(transport(read, Protocol::Tcp, Kind::EndOfFile)), FailureKind::TryLater},
      {"unexpected EOF", lookupLine(transport(read, Protocol::Tcp, Kind::UnexpectedEndOfFile)),
       FailureKind::TryLater},
      {"no random source", lookupLine(LookupProblem::NoRandomQueryId, false),
       FailureKind::Permanent},
      // Transport texts.
      {"read: connection refused (udp)",
       lookupLine(systemError(read, SystemCall::Read, ECONNREFUSED)), FailureKind::TryLater},
      {"connect: connection refused (tcp)",
       lookupLine(systemError(dial, SystemCall::Connect, ECONNREFUSED, Protocol::Tcp)),
       FailureKind::TryLater},
      {"connect: network is unreachable",
       lookupLine(systemError(dial, SystemCall::Connect, ENETUNREACH)), FailureKind::TryLater},
      {"connect: no route to host",
       lookupLine(systemError(dial, SystemCall::Connect, EHOSTUNREACH)), FailureKind::TryLater},
      {"read: connection reset by peer",
       lookupLine(systemError(read, SystemCall::Read, ECONNRESET, Protocol::Tcp)),
       FailureKind::TryLater},
      {"connect: connection timed out",
       lookupLine(systemError(dial, SystemCall::Connect, ETIMEDOUT, Protocol::Tcp)),
       FailureKind::TryLater},
      {"connect: invalid argument", lookupLine(systemError(dial, SystemCall::Connect, EINVAL)),
       FailureKind::Permanent},
      {"connect: cannot assign requested address",
       lookupLine(systemError(dial, SystemCall::Connect, EADDRNOTAVAIL)), FailureKind::Permanent},
      {"socket: address family not supported by protocol",
       lookupLine(systemError(dial, SystemCall::Socket, EAFNOSUPPORT)), FailureKind::Permanent},
      {"socket: too many open files", lookupLine(systemError(dial, SystemCall::Socket, EMFILE)),
       FailureKind::TryLater},
      {"socket: cannot allocate memory", lookupLine(systemError(dial, SystemCall::Socket, ENOMEM)),
       FailureKind::TryLater},
      {"socket: no buffer space available",
       lookupLine(systemError(dial, SystemCall::Socket, ENOBUFS)), FailureKind::TryLater},
      {"read: protocol not available", lookupLine(systemError(read, SystemCall::Read, ENOPROTOOPT)),
       FailureKind::TryLater},
      {"write: broken pipe",
       lookupLine(systemError(write, SystemCall::Write, EPIPE, Protocol::Tcp)),
       FailureKind::TryLater},
      {"an error number without a name", lookupLine(systemError(read, SystemCall::Read, 4095)),
       FailureKind::TryLater},
      {"no local address", lookupLine([] {
         // Starts from a complete failure and takes only the local address away, so this row
         // differs from the first transport row in that one field. The lambda is called on the
         // spot, and lookupLine gets the finished failure.
         TransportFailure failure = systemError(read, SystemCall::Read, ECONNREFUSED);
         failure.local.clear();
         return failure;
       }()),
       FailureKind::TryLater},
  };
  // Three operations by two protocols give six timeout rows. Their names are built from the
  // library's own words, for example "read udp: i/o timeout".
  for (auto operation : {dial, read, write})
    for (auto protocol : {Protocol::Udp, Protocol::Tcp})
      cases.push_back({std::string(dns::operationWord(operation)) + " " +
                           std::string(dns::protocolWord(protocol)) + ": i/o timeout",
                       lookupLine(transport(operation, protocol, Kind::TimedOut)),
                       FailureKind::TryLater});
  // The depth limit and the budgets, at today's numbers and at smaller ones.
  for (Budget budget : allBudgets()) {
    // The second limit, 1, shows that the reader takes the number from the line and does not look
    // for the current limit. The braces need a single type for both values, hence std::size_t{1}
    // and not a plain 1.
    for (std::size_t limit : {budgetLimit(budget), std::size_t{1}})
      cases.push_back(
          {"budget " + budgetExceeded(budget, limit, "D").text,
           [budget, limit](const std::string &d) { return budgetExceeded(budget, limit, d).text; },
           FailureKind::Permanent});
  }
  return cases;
}

// Names that hold the words of other lines, lookups, servers and separators.
const std::vector<std::string> kDomains = {
    "a.example",
    "",
    "x: lookup x: no such host",
    "a on 127.0.0.1:53: server misbehaving",
    "a.example: lookup a.example on 127.0.0.1:53: read udp 127.0.0.1:1->127.0.0.1:53: i/o timeout",
    "no SPF record found for x",
    "SPF expansion exceeds 5 lookups at y",
    "out of memory",
    ": lookup : lookup : ",
    "x: lookup x on 127.0.0.1:53: no such host: lookup x",
    "b: lookup b on 127.0.0.1:53: read udp 1->127.0.0.1:53: read",
    // The line also starts as a lookup of "b" that timed out.
    "b: lookup b on 127.0.0.1:53: read udp 1->127.0.0.1:53: i/o timeout",
    " on 127.0.0.1:53",
    "on 127.0.0.1:53: lame referral",
    ": no such host",
    "lookup ",
};

// The domain must never decide the kind. Take the "server misbehaving" row with the domain "x:
// lookup x: no such host": the line holds "no such host" twice before its real reason, yet it must
// read as TryLater. A reader that searched for the first known words would get this wrong.
TEST(FailureKind, EveryLineOfTheErrorsPageHasItsKindWhateverTheDomain) {
  for (const KindCase &c : everyLine()) {
    for (const std::string &domain : kDomains) {
      const std::string line = c.line(domain);
      // The comparison below shows two kinds only, so the trace adds the row's name and the whole
      // line. It lasts until the end of the loop body, and EXPECT_EQ lets the remaining pairs run
      // after a failure.
      SCOPED_TRACE(c.name + ": " + line);
      EXPECT_EQ(failureKind(ErrorText{line}), c.expected);
    }
  }
}

// Many of these lines are a line from the table above with one part spoiled, so a reader that
// grows too lenient fails on the row for that part. A guess would be worse than Unknown here,
// since the words are not the library's.
TEST(FailureKind, LinesTheLibraryDidNotWordAreUnknown) {
  const struct {
    const char *name;
    // Written out in full and not built by the library's functions, which could not word such
    // lines. Some guard against matching a prefix: in "lookup ab" for the domain "a", the name
    // matches as far as "lookup a", and the "b" left over must make the reader refuse the line.
    std::string line;
    // Unknown in every row, also for the empty line: failureKind gives a kind for any text, and
    // has no separate result for "not recognised".
    FailureKind expected;
  } cases[] = {
      {"a caller's own lookup failure", "error looking up TXT records for a.example: cache down",
       FailureKind::Unknown},
      {"a lookup line for another domain",
       "error looking up TXT records for a.example: lookup b.example on 127.0.0.1:53: no such host",
       FailureKind::Unknown},
      {"a reason no lookup gives",
       "error looking up TXT records for a.example: lookup a.example on 127.0.0.1:53: gone",
       FailureKind::Unknown},
      {"not a server", "error looking up TXT records for a: lookup a on server: no such host",
       FailureKind::Unknown},
      {"an IPv6 server out of brackets",
       "error looking up TXT records for a: lookup a on ::1:53: no such host",
       FailureKind::Unknown},
      {"a server's reason without the server",
       "error looking up TXT records for a: lookup a: server misbehaving", FailureKind::Unknown},
      {"a refused name's reason with a server",
       "error looking up TXT records for a: lookup a on 127.0.0.1:53: no random source for query "
       "IDs",
       FailureKind::Unknown},
      {"a transport text to another server",
       "error looking up TXT records for a: lookup a on 127.0.0.1:53: dial udp 127.0.0.2:53: "
       "connect: connection refused",
       FailureKind::Unknown},
      {"a transport text with an unknown cause",
       "error looking up TXT records for a: lookup a on 127.0.0.1:53: read udp 1->127.0.0.1:53: "
       "read: gone",
       FailureKind::Unknown},
      {"a transport text with an unknown call",
       "error looking up TXT records for a: lookup a on 127.0.0.1:53: read udp 1->127.0.0.1:53: "
       "poll: connection refused",
       FailureKind::Unknown},
      {"a transport text with an unknown protocol",
       "error looking up TXT records for a: lookup a on 127.0.0.1:53: dial sctp 127.0.0.1:53: "
       "i/o timeout",
       FailureKind::Unknown},
      {"a read without its local address",
       "error looking up TXT records for a: lookup a on 127.0.0.1:53: read udp 127.0.0.1:53: i/o "
       "timeout",
       FailureKind::Unknown},
      {"an unknown error without its number",
       "error looking up TXT records for a: lookup a on 127.0.0.1:53: read udp 1->127.0.0.1:53: "
       "read: unknown error ",
       FailureKind::Unknown},
      {"a lookup of a longer name",
       "error looking up TXT records for a: lookup ab on 127.0.0.1:53: no such host",
       FailureKind::Unknown},
      {"a server with a space",
       "error looking up TXT records for a: lookup a on 1 2:53: no such host",
       FailureKind::Unknown},
      {"a server without an address",
       "error looking up TXT records for a: lookup a on :53: no such host", FailureKind::Unknown},
      {"a server's bracket left open",
       "error looking up TXT records for a: lookup a on [::1:53: no such host",
       FailureKind::Unknown},
      {"a server and no reason", "error looking up TXT records for a: lookup a on 127.0.0.1:53",
       FailureKind::Unknown},
      {"a local address with a space",
       "error looking up TXT records for a: lookup a on 127.0.0.1:53: read udp 1 2->127.0.0.1:53: "
       "i/o timeout",
       FailureKind::Unknown},
      {"a system call without its error's text",
       "error looking up TXT records for a: lookup a on 127.0.0.1:53: read udp 1->127.0.0.1:53: "
       "read: ",
       FailureKind::Unknown},
      {"an unknown error whose number is not one",
       "error looking up TXT records for a: lookup a on 127.0.0.1:53: read udp 1->127.0.0.1:53: "
       "read: unknown error 12x",
       FailureKind::Unknown},
      {"a budget without its number", "SPF expansion exceeds lookups at a", FailureKind::Unknown},
      {"a budget's number and nothing after", "SPF expansion exceeds 12", FailureKind::Unknown},
      {"a budget of another unit", "SPF expansion exceeds 5 queries at a", FailureKind::Unknown},
      {"a deadline without its unit", "SPF expansion exceeds its deadline of 5 at a",
       FailureKind::Unknown},
      {"the command's prefix", "Error: no SPF record found for a", FailureKind::Unknown},
      {"empty", "", FailureKind::Unknown},
      {"anything", "something went wrong", FailureKind::Unknown},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The line is printed here because the trace holds only the row's name. For the empty line the
    // name is what tells the row apart.
    EXPECT_EQ(failureKind(ErrorText{c.line}), c.expected) << c.line;
  }
}

// A server in brackets, as an IPv6 address is written, with its zone.
TEST(FailureKind, ServersAsTheSettingsWriteThem) {
  // The bracketed forms have colons inside the address, so the server cannot be taken to end at
  // its first colon. Without brackets, "::1:53" is refused in the test above.
  for (const char *server : {"127.0.0.1:53", "[::1]:53", "[fe80::1%eth0]:53"}) {
    SCOPED_TRACE(server);
    const std::string line =
        lookupFailed("a.example",
                     {dns::describeLookupFailure("a.example", server, ReplyError::NameNotFound)})
            .text;
    // NoPolicy for this reason depends on the server being recognised, so a server form that the
    // reader refuses fails here.
    EXPECT_EQ(failureKind(ErrorText{line}), FailureKind::NoPolicy);
  }
}

// The record reader tries every place where the domain may end, and takes a line that the
// lookup's reader reads two ways with different kinds for neither. (The host lookup's own words
// leave one way only: this reader of the test's reads every way.)
TEST(FailureKind, TheRecordReaderTakesNoneOfTwoReadings) {
  // Stands in for the lookup's reader and accepts every split it is offered, with a kind that
  // depends only on the length of the domain. That makes two readings of one line disagree on
  // purpose.
  auto byLength = [](std::string_view,
                     std::string_view domain) noexcept -> std::optional<FailureKind> {
    return domain.size() % 2 == 0 ? FailureKind::TryLater : FailureKind::Permanent;
  };
  // Accepts every split too, but always with the same kind, so that several readings of a line
  // agree.
  auto always = [](std::string_view, std::string_view) noexcept -> std::optional<FailureKind> {
    return FailureKind::TryLater;
  };
  // The domain may end at either ": ". It is then "a", of length 1, or "a: b", of length 4, and
  // byLength answers Permanent for the first and TryLater for the second.
  const std::string line = "error looking up TXT records for a: b: c";
  EXPECT_EQ(readerLineKind(line, byLength), FailureKind::Unknown);
  // Two readings alone do not make a line Unknown. When they agree on the kind, that kind stands.
  EXPECT_EQ(readerLineKind(line, always), FailureKind::TryLater);
  // `always` would answer TryLater, so NoPolicy shows that the record reader settles this line by
  // its own words, whatever the lookup's reader would say.
  EXPECT_EQ(readerLineKind("no SPF record found for a: b", always), FailureKind::NoPolicy);
  // No value means that the line is not one this reader handles. That differs from Unknown above,
  // where it knows the line's opening words but cannot settle on a kind.
  EXPECT_EQ(readerLineKind("SPF reference loop detected at a", always), std::nullopt);
}

TEST(FailureKind, Names) {
  EXPECT_STREQ(failureKindName(FailureKind::NoPolicy), "no-policy");
  EXPECT_STREQ(failureKindName(FailureKind::TryLater), "try-later");
  EXPECT_STREQ(failureKindName(FailureKind::Permanent), "permanent");
  EXPECT_STREQ(failureKindName(FailureKind::Unknown), "unknown");
  // Values on either side of the named kinds give a null pointer and not some default text, so a
  // caller with a kind from a cast must check before printing. Zero is among them: a zeroed kind
  // has no name.
  EXPECT_EQ(failureKindName(static_cast<FailureKind>(0)), nullptr);
  EXPECT_EQ(failureKindName(static_cast<FailureKind>(5)), nullptr);
}

} // namespace
} // namespace spf
