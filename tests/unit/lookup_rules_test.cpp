// The TXT lookup's rules, one group per rule, over a scripted transport: every failure reason
// with its exact line and next step, which server and candidate each try goes to, TC to TCP, TCP
// only, the query flags, the time limit, rotate, and settings taken anew.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "fake_transport.h"
#include "spf/dns/txt_lookup.h"
#include "support/lookup_rig.h"
#include "support/temp_file.h"

namespace spf::test {
namespace {

using namespace std::chrono_literals;

// Each test gives a lookup some resolv.conf text and a list of scripted replies, then compares two
// things: the outcome as one line, and the recorded exchanges as "protocol server name" strings.
// These small builders write the expected strings. Most rules are rows of a table run by runCases.
// The query ID tests swap in a scripted random source, and the last group keeps one rig across
// several lookups and moves its clock by hand. Once a script runs out, the fake transport times
// out each further exchange, so an empty script means that every try fails.
std::string server(int n) { return "192.0.2." + std::to_string(n) + ":53"; }
std::string udp(int n, const std::string &name) { return "udp " + server(n) + " " + name; }
std::string tcp(int n, const std::string &name) { return "tcp " + server(n) + " " + name; }

// The usual settings: two servers, one pass, no search list.
const std::string kTwoServers = "nameserver 192.0.2.1\nnameserver 192.0.2.2\noptions attempts:1\n";
// The second options line adds to the first and does not replace it: attempts:1 still holds, so
// the cases that use this text see one TCP try for each server.
const std::string kTwoServersTcp = kTwoServers + "options use-vc\n";
const std::string kThreeServers =
    "nameserver 192.0.2.1\nnameserver 192.0.2.2\nnameserver 192.0.2.3\n";

// A row of a test table. The expected line is "ok|" and the texts joined by "|", or the full error
// line. The exchanges are the complete list in order, so one query too many fails a case just as a
// missing one does.
struct LookupCase {
  std::string name;
  std::string conf;
  std::string domain;
  std::vector<Step> script;
  std::string expected;
  std::vector<std::string> exchanges;
};

// One lookup per case, each with fresh settings and transport.
void runCases(const std::vector<LookupCase> &cases) {
  for (const LookupCase &c : cases) {
    SCOPED_TRACE(c.name);
    // The transport is declared before the rig that uses it, so it outlives the rig, and its
    // record can still be read after the run.
    FakeTransport transport(c.script);
    LookupRig rig(c.conf, transport);
    EXPECT_EQ(rig.run(c.domain), c.expected);
    EXPECT_EQ(transport.summaries(), c.exchanges);
  }
}

Reply withAnswers(std::vector<Bytes> answers) {
  Reply reply;
  reply.answers = std::move(answers);
  return reply;
}

// The flags argument replaces the default of rcode(), so QR, RD and RA have to be given again
// beside TC. Without QR the message would not be a response at all.
Step truncated() { return rcode(0, kQr | kTc | kRd | kRa); }

// An end of file is reported as "EOF" or "unexpected EOF" alone, with no operation, protocol or
// address, so the other fields are fillers. That is why the same value serves for tries made over
// UDP.
TransportFailure endOfFile(TransportFailure::Kind kind) {
  return {.kind = kind,
          .operation = spf::dns::TransportOperation::Read,
          .protocol = Protocol::Tcp,
          .call = {},
          .error = 0,
          .local = "",
          .remote = ""};
}

// Flipping the top bit gives an ID that differs from the query's whatever that is: 0x1011 becomes
// 0x9011. A fixed wrong ID could match a random one now and then. The answer itself is good, so
// only the ID can cause the rejection.
Step wrongId() {
  return [](const spf::dns::Query &query, const Exchange &) -> ExchangeResult {
    Reply reply = withAnswers({txt({"v=spf1"})});
    reply.id = static_cast<std::uint16_t>(query.id ^ 0x8000);
    return build(reply, query.bytes);
  };
}

// ---- The reasons, one row for each way a try ends ----
// Which replies give which error is the reply tests' table; here each error gets its text and the
// lookup's next step: the next candidate, the next server, TCP, or the end of the lookup.

TEST(FailureReasons, NameCheckSendsNothing) {
  // The script and the exchange list are both empty, and the error line has no "on server" part,
  // because the name is refused before a server is chosen.
  runCases({
      {"dotted IPv4 address", kTwoServers, "192.0.2.1", {}, "lookup 192.0.2.1: no such host", {}},
      {"every candidate under .onion",
       kTwoServers,
       "hidden.onion",
       {},
       "lookup hidden.onion: no such host",
       {}},
  });
}

// Two servers are set, but only the first is asked: a name not found is taken as final for that
// candidate, and here there is no other candidate.
TEST(FailureReasons, NotFoundEndsTheCandidate) {
  runCases({
      {"rcode 3",
       kTwoServers,
       "a.example",
       {rcode(3)},
       "lookup a.example on 192.0.2.1:53: no such host",
       {udp(1, "a.example.")}},
  });
}

TEST(FailureReasons, NextServer) {
  // Both servers get the same step, so the lookup runs out of tries on the second one. The
  // reported line is that of the last try, which is why onSecond names 192.0.2.2.
  auto both = [](const Step &step) { return std::vector<Step>{step, step}; };
  auto onSecond = [](const std::string &reason) {
    return "lookup a.example on 192.0.2.2:53: " + reason;
  };
  std::vector<std::string> twoTries = {udp(1, "a.example."), udp(2, "a.example.")};
  std::vector<std::string> twoTcpTries = {tcp(1, "a.example."), tcp(2, "a.example.")};
  // The header announces one answer while no record follows it, so the count alone makes the
  // message unreadable.
  Reply announcedMissing;
  announcedMissing.answerCount = 1;
  // The label length says nine bytes but only two follow, so the name in the question runs past
  // its end.
  Reply unreadableQuestion;
  unreadableQuestion.question = Bytes{0x09, 'a', 'b'};

  // The last row needs four steps for two servers: each one truncates over UDP, is asked again
  // over TCP and truncates there too. Only then does the lookup move on, as a truncated TCP reply
  // leaves no other protocol to try.
  runCases({
      {"lame referral", kTwoServers, "a.example", both(rcode(0, kQr)), onSecond("lame referral"),
       twoTries},
      {"rcode 2", kTwoServers, "a.example", both(rcode(2)), onSecond("server misbehaving"),
       twoTries},
      {"answer count beyond the message", kTwoServers, "a.example", both(answer(announcedMissing)),
       onSecond("cannot unmarshal DNS message"), twoTries},
      {"two questions", kTwoServers, "a.example", both([] {
         // The reply holds a usable TXT record, so the doubled question is the only thing wrong
         // with it.
         Reply reply = withAnswers({txt({"v=spf1"})});
         reply.questionCopies = 2;
         return answer(reply);
       }()),
       onSecond("invalid DNS response"), twoTries},
      {"TCP: unreadable question", kTwoServersTcp, "a.example", both(answer(unreadableQuestion)),
       onSecond("cannot unmarshal DNS message"), twoTcpTries},
      {"TCP: another ID", kTwoServersTcp, "a.example", both(wrongId()),
       onSecond("invalid DNS response"), twoTcpTries},
      // No question to compare: unreadable, not a mismatch.
      {"TCP: no question", kTwoServersTcp, "a.example", both([] {
         Reply reply;
         reply.questionCopies = 0;
         return answer(reply);
       }()),
       onSecond("cannot unmarshal DNS message"), twoTcpTries},
      {"TCP only: truncated", kTwoServersTcp, "a.example", both(truncated()),
       onSecond("no answer from DNS server"), twoTcpTries},
      {"truncated over UDP and then over TCP",
       kTwoServers,
       "a.example",
       {truncated(), truncated(), truncated(), truncated()},
       onSecond("no answer from DNS server"),
       {udp(1, "a.example."), tcp(1, "a.example."), udp(2, "a.example."), tcp(2, "a.example.")}},
  });
}

// The record claims 60 bytes of data, but "v=spf1" takes 7: a length byte and six characters. The
// reply has already been accepted when its data is read, so the second server is not asked.
// Compare the answer count row in NextServer, which has the same error text but does move on.
TEST(FailureReasons, AfterAcceptanceTheLookupFailsAtOnce) {
  std::string atOnce = "lookup a.example on 192.0.2.1:53: cannot unmarshal DNS message";
  std::vector<std::string> oneTry = {udp(1, "a.example.")};
  runCases({
      {"TXT data past the end",
       kTwoServers,
       "a.example",
       {answer(withAnswers({record(toQuestion(), 16, txtData({"v=spf1"}), 60)}))},
       atOnce,
       oneTry},
  });
}

TEST(FailureReasons, CannotMarshal) {
  // A DNS label holds at most 63 bytes, so 64 is the shortest length that cannot be encoded.
  std::string longLabel(64, 'l');
  std::string overlong = kTwoServers + "search " + longLabel + ".test\n";
  runCases({
      {"the last candidate cannot be encoded: nothing sent for it",
       overlong,
       "a.example",
       {rcode(3)},
       "lookup a.example on 192.0.2.2:53: cannot marshal DNS message",
       {udp(1, "a.example.")}},
      {"an earlier candidate cannot be encoded",
       overlong,
       "host",
       {rcode(3)},
       "lookup host on 192.0.2.1:53: no such host",
       {udp(1, "host.")}},
      // "domain ." is kept as a search entry: "x.." cannot be encoded on either server, then
      // "x." is asked.
      {"domain \".\"",
       kTwoServers + "domain .\n",
       "x",
       {txtAnswer({"v=spf1"})},
       "ok|v=spf1",
       {udp(1, "x.")}},
      {"an empty label in a search entry",
       kTwoServers + "search a..test\n",
       "a.example",
       {rcode(3)},
       "lookup a.example on 192.0.2.2:53: cannot marshal DNS message",
       {udp(1, "a.example.")}},
  });
}

TEST(FailureReasons, TransportTextsPassThrough) {
  using Kind = TransportFailure::Kind;
  using spf::dns::SystemCall;
  using spf::dns::TransportOperation;
  auto both = [](const TransportFailure &f) { return std::vector<Step>{failure(f), failure(f)}; };
  std::vector<std::string> twoTries = {udp(1, "a.example."), udp(2, "a.example.")};
  runCases({
      {"dial", kTwoServers, "a.example",
       both({.kind = Kind::SystemError,
             .operation = TransportOperation::Dial,
             .protocol = Protocol::Udp,
             .call = SystemCall::Connect,
             .error = ECONNREFUSED,
             .local = "",
             .remote = "192.0.2.2:53"}),
       "lookup a.example on 192.0.2.2:53: dial udp 192.0.2.2:53: connect: connection refused",
       twoTries},
      {"dial time-out", kTwoServers, "a.example",
       both({.kind = Kind::TimedOut,
             .operation = TransportOperation::Dial,
             .protocol = Protocol::Tcp,
             .call = SystemCall::Socket,
             .error = 0,
             .local = "",
             .remote = "127.0.0.1:53"}),
       "lookup a.example on 192.0.2.2:53: dial tcp 127.0.0.1:53: i/o timeout", twoTries},
      {"socket", kTwoServers, "a.example",
       both({.kind = Kind::SystemError,
             .operation = TransportOperation::Dial,
             .protocol = Protocol::Udp,
             .call = SystemCall::Socket,
             .error = EMFILE,
             .local = "",
             .remote = "127.0.0.1:53"}),
       "lookup a.example on 192.0.2.2:53: dial udp 127.0.0.1:53: socket: too many open files",
       twoTries},
      {"read, system error", kTwoServers, "a.example",
       both({.kind = Kind::SystemError,
             .operation = TransportOperation::Read,
             .protocol = Protocol::Udp,
             .call = SystemCall::Read,
             .error = ENOPROTOOPT,
             .local = "[::1]:4000",
             .remote = "[::1]:53"}),
       "lookup a.example on 192.0.2.2:53: read udp [::1]:4000->[::1]:53: read: protocol not "
       "available",
       twoTries},
      {"read", kTwoServers, "a.example",
       both({.kind = Kind::TimedOut,
             .operation = TransportOperation::Read,
             .protocol = Protocol::Udp,
             .call = {},
             .error = 0,
             .local = "192.0.2.9:4000",
             .remote = "192.0.2.2:53"}),
       "lookup a.example on 192.0.2.2:53: read udp 192.0.2.9:4000->192.0.2.2:53: i/o timeout",
       twoTries},
      {"write, IPv6", kTwoServers, "a.example",
       both({.kind = Kind::SystemError,
             .operation = TransportOperation::Write,
             .protocol = Protocol::Tcp,
             .call = SystemCall::Write,
             .error = EPIPE,
             .local = "[::1]:4000",
             .remote = "[::1]:53"}),
       "lookup a.example on 192.0.2.2:53: write tcp [::1]:4000->[::1]:53: write: broken pipe",
       twoTries},
      {"EOF", kTwoServers, "a.example", both(endOfFile(Kind::EndOfFile)),
       "lookup a.example on 192.0.2.2:53: EOF", twoTries},
      {"unexpected EOF", kTwoServers, "a.example", both(endOfFile(Kind::UnexpectedEndOfFile)),
       "lookup a.example on 192.0.2.2:53: unexpected EOF", twoTries},
  });
}

// ---- What a successful reply gives ----

TEST(Answers, TextsInAnswerOrder) {
  // In the first row the order b, a, b would change if the texts were sorted or repeats were
  // dropped.
  std::vector<std::string> oneTry = {udp(1, "a.example.")};
  runCases({
      {"every record, repeats kept",
       kTwoServers,
       "a.example",
       {answer(withAnswers({txt({"b"}), txt({"a"}), txt({"b"})}))},
       "ok|b|a|b",
       oneTry},
      {"TC over UDP, then TCP answers",
       kTwoServers,
       "a.example",
       {truncated(), txtAnswer({"v=spf1"})},
       "ok|v=spf1",
       {udp(1, "a.example."), tcp(1, "a.example.")}},
  });
}

// ---- Tries: passes × servers × candidates ----

TEST(Tries, PassesOverServers) {
  std::string timeoutOn3 =
      "lookup a.example on 192.0.2.3:53: read udp 192.0.2.100:40000->192.0.2.3:53: i/o timeout";
  std::string name = "a.example.";
  // kThreeServers sets no attempts, so the default of two passes applies: 2 × 3 = 6 tries. In the
  // second row the three servers fail in three different ways, and the fourth step answers on
  // server 1 again. After a TCP failure the next server is asked over UDP first: the switch to TCP
  // holds for one server's try only.
  runCases({
      {"two passes over three servers, in order",
       kThreeServers,
       "a.example",
       {},
       timeoutOn3,
       {udp(1, name), udp(2, name), udp(3, name), udp(1, name), udp(2, name), udp(3, name)}},
      {"answered in the second pass",
       kThreeServers,
       "a.example",
       {silence(), rcode(2), rcode(0, kQr), txtAnswer({"v=spf1"})},
       "ok|v=spf1",
       {udp(1, name), udp(2, name), udp(3, name), udp(1, name)}},
      {"attempts:3 with one server",
       "nameserver 192.0.2.3\noptions attempts:3\n",
       "a.example",
       {},
       timeoutOn3,
       {udp(3, name), udp(3, name), udp(3, name)}},
      {"TC, TCP ends early: next server",
       kTwoServers,
       "a.example",
       {truncated(), failure(endOfFile(TransportFailure::Kind::EndOfFile)), txtAnswer({"v=spf1"})},
       "ok|v=spf1",
       {udp(1, name), tcp(1, name), udp(2, name)}},
      {"TCP only: use-vc",
       kTwoServers + "options use-vc\n",
       "a.example",
       {},
       "lookup a.example on 192.0.2.2:53: read tcp 192.0.2.100:40000->192.0.2.2:53: i/o timeout",
       {tcp(1, name), tcp(2, name)}},
  });
}

TEST(Tries, Candidates) {
  std::string search = "nameserver 192.0.2.1\noptions attempts:1\nsearch s1.test s2.test\n";
  std::string twoSearch = kTwoServers + "search s1.test\n";
  // Candidates are the outer loop, passes and servers the inner ones. "host" has no dot, so the
  // search entries come before the bare name. With attempts:2 and two servers a candidate could
  // take four tries, but a not-found reply ends it after one. The error reported belongs to the
  // last candidate, whatever the earlier ones met.
  runCases({
      {"search entries first below ndots, the name last",
       search,
       "host",
       {rcode(3), rcode(3), rcode(3)},
       "lookup host on 192.0.2.1:53: no such host",
       {udp(1, "host.s1.test."), udp(1, "host.s2.test."), udp(1, "host.")}},
      {"not found ends the candidate, not the lookup",
       twoSearch,
       "host",
       {rcode(3), txtAnswer({"v=spf1"})},
       "ok|v=spf1",
       {udp(1, "host.s1.test."), udp(1, "host.")}},
      {"not found ends the candidate in every pass",
       twoSearch + "options attempts:2\n",
       "host",
       {rcode(3), rcode(3)},
       "lookup host on 192.0.2.1:53: no such host",
       {udp(1, "host.s1.test."), udp(1, "host.")}},
      {"the last candidate's not-found is reported",
       twoSearch,
       "host",
       {rcode(2), rcode(2), rcode(3)},
       "lookup host on 192.0.2.1:53: no such host",
       {udp(1, "host.s1.test."), udp(2, "host.s1.test."), udp(1, "host.")}},
      {"the last candidate's last try is reported",
       twoSearch,
       "host",
       {rcode(3), rcode(5), rcode(0, kQr)},
       "lookup host on 192.0.2.2:53: lame referral",
       {udp(1, "host.s1.test."), udp(1, "host."), udp(2, "host.")}},
  });
}

// ---- The query and its time limit ----

TEST(LookupQuery, TruncatedReplyRepeatsTheSameQueryOverTcp) {
  // Two steps are enough: the truncated UDP reply and the TCP answer both come from the first
  // server, so the second is never reached.
  FakeTransport transport({truncated(), txtAnswer({"v=spf1"})});
  LookupRig rig(kTwoServers, transport);
  ASSERT_EQ(rig.run("a.example"), "ok|v=spf1");
  ASSERT_EQ(transport.exchanges.size(), 2u);
  const Exchange &udpTry = transport.exchanges[0];
  const Exchange &tcpTry = transport.exchanges[1];
  EXPECT_EQ(tcpTry.protocol, Protocol::Tcp);
  EXPECT_EQ(tcpTry.server, udpTry.server);
  EXPECT_EQ(tcpTry.id, udpTry.id);
  // The whole query is compared, so the TCP try must resend the same bytes and not build a new
  // message with a new ID.
  EXPECT_EQ(tcpTry.query, udpTry.query);
  // The TCP exchange gets a fresh time limit of its own.
  EXPECT_GT(tcpTry.timeLimit, 4900ms);
}

// Query IDs: getrandom(2), retried when interrupted or busy; the device when it fails for good;
// and no query at all when neither gives bytes.
struct RandomScript {
  std::vector<int> errors; // errno for each call before the calls that succeed; 0 succeeds.
  // Lowering this to 1 makes each successful call a short read, so the caller has to go on asking
  // until its block is full.
  std::size_t bytesPerCall = 4096;
  // Counts failed and successful calls alike, so a test can check the number of retries
  // afterwards.
  int calls = 0;
};

// The returned source keeps a reference to the script, so the script must outlive every QueryIds
// or rig built on it.
spf::dns::RandomSource scriptedRandom(RandomScript &script, std::string device) {
  return {[&script](std::span<std::uint8_t> bytes) -> ssize_t {
            std::size_t call = static_cast<std::size_t>(script.calls++);
            // Calls beyond the end of the list succeed, so a script lists only the failures that
            // come first.
            if (call < script.errors.size() && script.errors[call] != 0) {
              errno = script.errors[call];
              return -1;
            }
            std::size_t n = std::min(bytes.size(), script.bytesPerCall);
            // The pattern starts again at 0x10 in each call, which shows how a block was filled.
            // One full read begins 0x10 0x11 and gives the ID 0x1011; single-byte reads give 0x10
            // each time and so 0x1010.
            for (std::size_t i = 0; i < n; ++i)
              bytes[i] = static_cast<std::uint8_t>(0x10 + i);
            return static_cast<ssize_t>(n);
          },
          std::move(device)};
}

// 128 bytes of 0xAB 0xCD: a fake random device with enough for one block of 64 IDs.
std::string idDeviceBytes() {
  std::string pairs;
  for (int i = 0; i < 64; ++i)
    pairs += "\xAB\xCD";
  return pairs;
}

TEST(LookupQuery, IdsFromGetrandomOrTheDevice) {
  TempFile device;
  device.write(idDeviceBytes());
  TempFile shortDevice;
  // Two bytes would be enough for one ID, but a refill takes a whole block or nothing, so this
  // device gives no ID at all.
  shortDevice.write("\xAB\xCD");
  const std::string folder = std::filesystem::path(device.path()).parent_path().string();
  struct Case {
    const char *name;
    std::vector<int> errors;
    std::size_t bytesPerCall;
    std::string device;
    std::optional<std::uint16_t> first;
  };
  // The first ID tells which source was used: 0x1011 or 0x1010 comes from the scripted getrandom,
  // 0xABCD from the device file. The 1000 EINTR failures stand for a call that never recovers,
  // which has to end at the device and not in an endless loop.
  const Case cases[] = {
      {"getrandom", {}, 4096, device.path(), 0x1011},
      {"short reads are continued", {}, 1, device.path(), 0x1010},
      {"EINTR and EAGAIN are retried", {EINTR, EAGAIN, EINTR}, 4096, device.path(), 0x1011},
      {"ENOSYS: the device", {ENOSYS}, 4096, device.path(), 0xABCD},
      {"EPERM: the device", {EPERM}, 4096, device.path(), 0xABCD},
      {"retried without end: the device", std::vector<int>(1000, EINTR), 4096, device.path(),
       0xABCD},
      {"no device", {ENOSYS}, 4096, "/nonexistent/urandom", std::nullopt},
      {"a device that ends early", {ENOSYS}, 4096, shortDevice.path(), std::nullopt},
      {"a folder in the device's place", {ENOSYS}, 4096, folder, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RandomScript script{c.errors, c.bytesPerCall};
    spf::dns::QueryIds ids(scriptedRandom(script, c.device));
    EXPECT_EQ(ids.next(), c.first);
  }
}

TEST(LookupQuery, NoRandomIdMeansNothingIsSent) {
  // A good answer is ready, so the lookup would succeed if any query were sent. The error line
  // names no server, since none was asked.
  FakeTransport transport({txtAnswer({"v=spf1"})});
  RandomScript script{{ENOSYS}};
  LookupRig rig(kTwoServers, transport, RigClock::Manual,
                scriptedRandom(script, "/nonexistent/urandom"));
  EXPECT_EQ(rig.run("a.example"), "lookup a.example: no random source for query IDs");
  EXPECT_TRUE(transport.exchanges.empty());
}

// A device that has some bytes and nothing more yet, as a FIFO whose writer is still there gives:
// its reads that find nothing (EAGAIN) are retried up to the bound, and then there is no ID rather
// than a wait for ever. A device that keeps its bytes coming is read to the end of the block.
TEST(LookupQuery, ADeviceWithNothingMoreToReadGivesNoIdInTime) {
  TempFile fifo("urandom");
  // mkfifo fails when the path already exists, so nothing may be written through the TempFile
  // before this call.
  ASSERT_EQ(mkfifo(fifo.path().c_str(), 0600), 0);
  struct Case {
    const char *name;
    std::string written;
    std::optional<std::uint16_t> first;
  };
  const Case cases[] = {
      {"a few bytes, then nothing", "\xAB\xCD", std::nullopt},
      {"nothing at all", "", std::nullopt},
      {"the whole block", idDeviceBytes(), 0xABCD},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Opened for reading and writing, the FIFO has a writer without waiting for a reader.
    int writer = open(fifo.path().c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    // The bytes, at most 128, fit in the FIFO's buffer, so the write completes although nobody
    // reads yet.
    ASSERT_EQ(write(writer, c.written.data(), c.written.size()),
              static_cast<ssize_t>(c.written.size()));
    RandomScript script{{ENOSYS}};
    spf::dns::QueryIds ids(scriptedRandom(script, fifo.path()));
    // The writer must still be open here. Without one, an empty FIFO would report end of file and
    // not EAGAIN, and the retry bound would not be tested.
    EXPECT_EQ(ids.next(), c.first);
    // Once the last descriptor is closed the FIFO drops any unread bytes, so the next case starts
    // empty.
    close(writer);
  }
}

// getrandom(2) is called once and then retried up to kMaxRandomRetries times while it fails with
// EINTR or EAGAIN; the failure after that, or any other, sends the refill to the device.
TEST(LookupQuery, GetrandomRetriesAreBounded) {
  using spf::dns::kMaxRandomRetries;
  TempFile device;
  device.write(idDeviceBytes());
  auto failures = [](std::size_t count, int error) { return std::vector<int>(count, error); };
  // Alternating the two errors shows that they share one bound: with a count for each, twice as
  // many failures would be let through.
  std::vector<int> mixed;
  for (int i = 0; i < kMaxRandomRetries; ++i)
    mixed.push_back(i % 2 == 0 ? EINTR : EAGAIN);
  // The other error comes while one retry is still allowed. If it were retried, the next call
  // would succeed and the first ID would be 0x1011.
  std::vector<int> thenOther = failures(kMaxRandomRetries - 1, EINTR);
  thenOther.push_back(EIO);
  constexpr auto kBound = static_cast<std::size_t>(kMaxRandomRetries);
  struct Case {
    const char *name;
    std::vector<int> errors;
    std::uint16_t first;
    int calls;
  };
  // The first call is not a retry, so the most calls is the bound plus one. With a bound of 3,
  // three failures are followed by a fourth call that succeeds; a fourth failure also makes four
  // calls, but then the device is used. The first ID tells these two apart, as the call count
  // cannot.
  const Case cases[] = {
      {"EINTR, as often as the bound allows", failures(kBound, EINTR), 0x1011,
       kMaxRandomRetries + 1},
      {"EAGAIN, as often as the bound allows", failures(kBound, EAGAIN), 0x1011,
       kMaxRandomRetries + 1},
      {"both, as often as the bound allows", mixed, 0x1011, kMaxRandomRetries + 1},
      {"EINTR once more: the device", failures(kBound + 1, EINTR), 0xABCD, kMaxRandomRetries + 1},
      {"EAGAIN once more: the device", failures(kBound + 1, EAGAIN), 0xABCD, kMaxRandomRetries + 1},
      {"another error is not retried", thenOther, 0xABCD, kMaxRandomRetries},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RandomScript script{c.errors};
    spf::dns::QueryIds ids(scriptedRandom(script, device.path()));
    EXPECT_EQ(ids.next(), c.first);
    EXPECT_EQ(script.calls, c.calls);
  }
  EXPECT_EQ(spf::dns::systemRandomSource().fallbackDevice, "/dev/urandom");
}

// Opening /proc/self/fd takes a descriptor that is counted as well. It is there in every count, so
// it cancels out when two counts are compared.
std::size_t openDescriptorCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

// With getrandom(2) failing for good every block of IDs comes from the device, opened for that
// refill alone: 200 lookups draw four blocks and leave no descriptor open.
TEST(LookupQuery, TheDeviceIsClosedAfterEachRefill) {
  // Each lookup sends one query and takes one ID. With 64 IDs in a block, 200 lookups use up three
  // blocks (192) and start a fourth.
  std::vector<Step> script(200, txtAnswer({"v=spf1"}));
  FakeTransport transport(script);
  spf::dns::RandomSource failing{[](std::span<std::uint8_t>) -> ssize_t {
                                   errno = ENOSYS;
                                   return -1;
                                 },
                                 "/dev/urandom"};
  LookupRig rig(kTwoServers, transport, RigClock::Manual, failing);
  // Counted after the rig is built, so that only descriptors left open by the lookups can make a
  // difference.
  std::size_t before = openDescriptorCount();
  for (int i = 0; i < 200; ++i)
    ASSERT_EQ(rig.run("a.example"), "ok|v=spf1") << "lookup " << i + 1;
  EXPECT_EQ(openDescriptorCount(), before);
}

TEST(LookupQuery, FlagsAndTimeLimit) {
  struct Case {
    std::string name;
    std::string options;
    std::uint16_t flags;
    std::chrono::milliseconds timeLimit;
  };
  const std::vector<Case> cases = {
      {"defaults", "", 0x0100, 5000ms},
      {"trust-ad sets AD", "options trust-ad\n", 0x0120, 5000ms},
      {"timeout:3", "options timeout:3\n", 0x0100, 3000ms},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Only the first step is scripted. The TCP try and the second server's UDP try then time out,
    // so one lookup shows the flags and limit of all three kinds of try.
    FakeTransport transport({truncated()});
    LookupRig rig(kTwoServers + c.options, transport);
    (void)rig.lookup.lookup("a.example");
    ASSERT_EQ(transport.exchanges.size(), 3u); // UDP, TCP after TC, then the second server.
    for (const Exchange &e : transport.exchanges) {
      // 0x0100 is the RD bit, and trust-ad adds AD, 0x0020, which makes 0x0120.
      EXPECT_EQ(flagsOf(e.query), c.flags);
      EXPECT_LE(e.timeLimit, c.timeLimit);
      // The fake measures the limit a moment after the lookup has set the deadline, so the value
      // is a little below the full one. The 100 ms leave room for a slow machine.
      EXPECT_GT(e.timeLimit, c.timeLimit - 100ms);
    }
  }
}

// A call's deadline caps every try, the TCP one after a truncated reply too, and a try that
// fails once it has passed is the last: no further server, pass or candidate is tried.
TEST(LookupQuery, DeadlineCapsEveryTryAndEndsTheTries) {
  {
    SCOPED_TRACE("the deadline before the tries' own limits");
    FakeTransport transport({truncated()});
    LookupRig rig(kTwoServers, transport);
    (void)rig.lookup.lookup("a.example", std::chrono::steady_clock::now() + 1500ms);
    // The fake's time-outs return at once, so the 1500 ms have not really passed and all three
    // tries still take place; just their limits are cut.
    ASSERT_EQ(transport.exchanges.size(), 3u); // UDP, TCP after TC, then the second server.
    for (const Exchange &e : transport.exchanges)
      EXPECT_LE(e.timeLimit, 1500ms);
  }
  {
    SCOPED_TRACE("a deadline after the tries' own limits leaves them");
    FakeTransport transport({truncated()});
    LookupRig rig(kTwoServers, transport);
    (void)rig.lookup.lookup("a.example", std::chrono::steady_clock::now() + 1h);
    ASSERT_EQ(transport.exchanges.size(), 3u);
    for (const Exchange &e : transport.exchanges) {
      EXPECT_LE(e.timeLimit, 5000ms);
      EXPECT_GT(e.timeLimit, 4900ms);
    }
  }
  {
    SCOPED_TRACE("the deadline passed: one try, and its failure is the line");
    FakeTransport transport({});
    // Without a deadline this would make eight tries: two candidates, two default passes and two
    // servers. The single exchange below shows that all three loops stop.
    LookupRig rig("nameserver 192.0.2.1\nnameserver 192.0.2.2\nsearch s.example\n", transport);
    // The deadline is the current time, so it has passed when the first try fails. That try is
    // still made, which gives the error a server and a reason.
    EXPECT_EQ(rig.lookup.lookup("a.example", std::chrono::steady_clock::now()).error().text,
              "lookup a.example on 192.0.2.1:53: read udp 192.0.2.100:40000->192.0.2.1:53: "
              "i/o timeout");
    EXPECT_EQ(transport.summaries(), (std::vector<std::string>{udp(1, "a.example.")}));
  }
  {
    SCOPED_TRACE("the deadline passed after a name not found: no next candidate");
    FakeTransport transport({rcode(3)});
    // The search entry offers a.example.s.example as a next candidate, which a not-found reply
    // would otherwise lead to.
    LookupRig rig("nameserver 192.0.2.1\nsearch s.example\n", transport);
    EXPECT_EQ(rig.lookup.lookup("a.example", std::chrono::steady_clock::now()).error().text,
              "lookup a.example on 192.0.2.1:53: no such host");
    EXPECT_EQ(transport.summaries(), (std::vector<std::string>{udp(1, "a.example.")}));
  }
}

// ---- rotate, and the settings read anew ----

class SettingsOverTime : public ::testing::Test {
protected:
  // The servers of the next lookup's tries, all of which time out.
  std::vector<std::string> serversOfLookup(const std::string &domain) {
    // The transport records the exchanges of the whole test, so the ones that belong to this
    // lookup start at the old size.
    std::size_t before = transport_.exchanges.size();
    (void)rig_.lookup.lookup(domain);
    std::vector<std::string> servers;
    for (std::size_t i = before; i < transport_.exchanges.size(); ++i)
      servers.push_back(transport_.exchanges[i].server);
    return servers;
  }

  // The order of these members matters: the rig is built on the transport, and the two references
  // below are bound to parts of the rig.
  FakeTransport transport_{std::vector<Step>{}};
  LookupRig rig_{"", transport_};
  TempFile &conf_ = rig_.conf;
  ManualClock &clock_ = rig_.clock;
};

TEST_F(SettingsOverTime, RotateCountsCandidatesAndRestartsWithNewSettings) {
  std::string rotate = kThreeServers + "options rotate attempts:2\nsearch s.test\n";
  conf_.write(rotate, 1000);
  std::string s1 = server(1), s2 = server(2), s3 = server(3);
  struct Event {
    std::string name;
    std::function<void()> before;
    std::string domain;
    std::vector<std::string> servers;
  };
  // The events share one rig and must stay in this order. The start is the candidate count modulo
  // 3: the first two lookups take 0 and 1, and the two candidates of "a.example" take 2 and 3, so
  // they start at s3 and s1. The refused address takes none, so the next lookup has 4 and starts
  // at s2. A trailing dot in a name keeps it to one candidate.
  const std::vector<Event> events = {
      {"first lookup starts at 0", [] {}, "a.example.", {s1, s2, s3, s1, s2, s3}},
      {"next lookup at 1", [] {}, "a.example.", {s2, s3, s1, s2, s3, s1}},
      {"two candidates: 2, then 0",
       [] {},
       "a.example",
       {s3, s1, s2, s3, s1, s2, s1, s2, s3, s1, s2, s3}},
      {"failed name check: no count", [] {}, "192.0.2.1", {}},
      {"5 s later, the same file: the count goes on",
       [this] { clock_.advance(5000ms); },
       "a.example.",
       {s2, s3, s1, s2, s3, s1}},
      {"the file changed, 5 s later: read anew, back to 0",
       [this, rotate] {
         // The text is the same as before and only the second argument differs, so the count goes
         // back to 0 because the file was read anew, not because a setting changed.
         conf_.write(rotate, 2000);
         clock_.advance(5000ms);
       },
       "a.example.",
       {s1, s2, s3, s1, s2, s3}},
  };
  for (const Event &event : events) {
    SCOPED_TRACE(event.name);
    event.before();
    EXPECT_EQ(serversOfLookup(event.domain), event.servers);
  }
}

// When the file is read again is the settings loader's rule, tested with it; here each lookup
// takes the settings as the loader has them.
TEST_F(SettingsOverTime, EachLookupTakesTheSettingsAsLoaded) {
  conf_.remove();
  // Without a file there are two local servers, IPv4 and IPv6, and two passes over them, hence
  // four tries.
  std::vector<std::string> defaults = {"127.0.0.1:53", "[::1]:53", "127.0.0.1:53", "[::1]:53"};
  std::string conf1 = "nameserver 192.0.2.1\noptions attempts:1\n";
  std::string conf2 = "nameserver 192.0.2.2\noptions attempts:1\n";
  struct Event {
    std::string name;
    std::function<void()> before;
    std::vector<std::string> servers;
  };
  // Each event builds on the state left by the one before. Both the new file and the changed one
  // need the clock moved by 5 s before a lookup sees them. With attempts:1 and one server, the
  // single recorded address tells which text was in force.
  const std::vector<Event> events = {
      {"no file: the defaults", [] {}, defaults},
      {"the file appears, read 5 s later",
       [&] {
         conf_.write(conf1, 1000);
         clock_.advance(5000ms);
       },
       {server(1)}},
      {"changed, read 5 s later",
       [&] {
         conf_.write(conf2, 2000);
         clock_.advance(5000ms);
       },
       {server(2)}},
  };
  for (const Event &event : events) {
    SCOPED_TRACE(event.name);
    event.before();
    EXPECT_EQ(serversOfLookup("a.example."), event.servers);
  }
}

} // namespace
} // namespace spf::test
