// End-to-end tests of the txtwalk binary against the test name server. They run inside a private
// network, mount and UTS namespace (scripts/lib/in_netns.sh): each test bind-mounts its own
// resolv.conf over /etc/resolv.conf and serves its zone on loopback addresses only.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

#include "harness.h"
#include "support/host_name.h"
#include "support/process.h"
#include "support/server_process.h"
#include "support/temp_file.h"

#ifndef TXTWALK_BINARY
#error "TXTWALK_BINARY must name the binary under test"
#endif
#ifndef PEAK_RSS_BINARY
#error "PEAK_RSS_BINARY must name the program that measures the peak resident set"
#endif
#ifndef DEMO_SCENARIO
#error "DEMO_SCENARIO must name the demo zone's scenario file"
#endif

namespace e2e {
namespace {

using spf::test::idOf;
using spf::test::withoutId;

// A failed expansion prints one "Error:" line and exits with this status.
constexpr int kErrorStatus = 1;

// The line the server logs for the product's query of `name` (as sent, with its final dot).
std::string query(const std::string &name, const std::string &via = "udp 127.0.0.1:53") {
  return via + " id=* flags=0x0100 qd=1 an=0 ns=0 ar=1 q=" + name +
         " type=16 class=1 opt=udp:1232,ttl:0x00000000,rdlen:0";
}

std::vector<std::string> queries(std::initializer_list<const char *> names) {
  std::vector<std::string> out;
  for (const char *name : names)
    out.push_back(query(name));
  return out;
}

std::vector<std::string> linesWithoutIds(const std::vector<LoggedQuery> &logged) {
  std::vector<std::string> out;
  for (const auto &entry : logged)
    out.push_back(withoutId(entry.line));
  return out;
}

std::string exitText(int waitStatus) {
  if (WIFEXITED(waitStatus))
    return "exit " + std::to_string(WEXITSTATUS(waitStatus));
  if (WIFSIGNALED(waitStatus))
    return "signal " + std::to_string(WTERMSIG(waitStatus));
  return "status " + std::to_string(waitStatus);
}

std::string exitWith(int code) { return "exit " + std::to_string(code); }

// The demo zone's expansion of demo.example: output and the 19 lookups in order.
const std::string kDemoOutput = "192.0.2.1\n198.51.100.0/24\n203.0.113.9\n203.0.113.5\n"
                                "203.0.113.9\n";
const std::vector<std::string> kDemoQueries =
    queries({"demo.example.", "demo.example.", "a.example.", "c.example.", "b.example.",
             "demo.example.", "a.example.", "a.example.", "c.example.", "a.example.", "c.example.",
             "c.example.", "c.example.", "b.example.", "b.example.", "b.example.", "c.example.",
             "c.example.", "c.example."});

class EndToEnd : public ::testing::Test {
protected:
  void SetUp() override { resolvConf("nameserver 127.0.0.1\n"); }

  void TearDown() override {
    server_.reset();
    if (mounted_)
      spf::test::unmountResolvConf();
  }

  // The resolver settings txtwalk sees. The file stays bind-mounted; rewriting it in place
  // changes what the mount shows.
  void resolvConf(const std::string &text) {
    ASSERT_TRUE(conf_.write(text)) << conf_.path();
    if (!mounted_) {
      ASSERT_TRUE(spf::test::mountOverResolvConf(conf_.path()))
          << "bind mount over /etc/resolv.conf";
      mounted_ = true;
    }
  }

  void serve(const std::string &scenario,
             const std::vector<std::string> &listens = {"127.0.0.1:53"}) {
    server_.emplace(listens, scenario);
    ASSERT_TRUE(server_->isReady()) << server_->problem();
  }

  // Stops the server and returns the queries it logged, in order; it must have stayed up,
  // whatever it was sent.
  std::vector<LoggedQuery> stopServer() {
    EXPECT_EQ(exitText(server_->stop()), exitWith(0)) << "the name server";
    std::vector<LoggedQuery> logged;
    for (const std::string &line : server_->logLines())
      logged.push_back({line.substr(0, line.find(" hex=")), spf::test::hexOf(line)});
    server_.reset();
    return logged;
  }

  static RunResult txtwalk(const std::vector<std::string> &args, RunOptions options = {}) {
    std::vector<std::string> argv = {TXTWALK_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult result = run(argv, options);
    EXPECT_FALSE(result.timedOut) << "txtwalk did not finish";
    return result;
  }

  spf::test::TempFile conf_{"resolv.conf"};
  bool mounted_ = false;
  std::optional<spf::test::ServerProcess> server_;
};

std::string demoScenario() { return readFile(DEMO_SCENARIO); }

// --- The demo zone ------------------------------------------------------------------------

TEST_F(EndToEnd, DemoZoneExpandsWithNineteenLookupsInOrder) {
  serve(demoScenario());
  RunResult result = txtwalk({"demo.example"});
  auto logged = stopServer();

  EXPECT_EQ(result.out, kDemoOutput);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(exitText(result.waitStatus), exitWith(0));
  EXPECT_EQ(linesWithoutIds(logged), kDemoQueries);

  // The query bytes after the ID: flags RD; counts 1, 0, 0, 1; the question; then the OPT
  // record: root owner, type 41, class 1232, TTL 0, no data.
  ASSERT_FALSE(logged.empty());
  std::string expected = "0100 0001 0000 0000 0001 "
                         "0464656d6f076578616d706c6500 0010 0001 "
                         "00 0029 04d0 00000000 0000";
  expected.erase(std::remove(expected.begin(), expected.end(), ' '), expected.end());
  EXPECT_EQ(logged[0].hex.substr(4), expected);
  // The IDs are drawn, not fixed: the queries do not all carry the same one. (Random 16-bit IDs
  // repeat by chance now and then, so all distinct would be a flaky check.)
  std::set<int> ids;
  for (const auto &entry : logged)
    ids.insert(idOf(entry.line));
  EXPECT_GT(ids.size(), 1u);
}

// --- Arguments and error lines ------------------------------------------------------------

const std::string kZone = R"(
name demo.example
  txt "v=spf1 ip4:192.0.2.1 include:a.example include:b.example -all"
name a.example
  txt "v=spf1 ip4:198.51.100.0/24 include:c.example ~all"
name c.example
  txt "v=spf1 ip4:203.0.113.9 -all"
name b.example
  txt "v=spf1 ip4:203.0.113.5 -all"
name nospf.example
  txt "google-site-verification=abc"
  txt " v=spf1 ip4:192.0.2.1"
  txt "V=SPF1 ip4:192.0.2.2"
  txt "v=spf"
name badref.example
  txt "v=spf1 ip4:192.0.2.1 include:a.example include:nospf.example -all"
name empty.example
  txt "v=spf1 -all"
name loop.example
  txt "v=spf1 ip4:192.0.2.1 include:loop.example"
name x.example
  txt "v=spf1 include:y.example"
name y.example
  txt "v=spf1 include:x.example"
)";

// Policies d0.example to d<length-1>.example, each including the next.
std::string chainScenario(int length) {
  std::string text;
  for (int i = 0; i < length; ++i)
    text += "name d" + std::to_string(i) + ".example\n  txt \"v=spf1 ip4:10.0.0." +
            std::to_string(i) + " include:d" + std::to_string(i + 1) + ".example\"\n";
  return text;
}

// The lookups for d0 of a chain that fails below d63: d0 for its redirects, then d0 to d64 for
// its includes.
std::vector<std::string> chainQueries() {
  std::vector<std::string> out = {query("d0.example.")};
  for (int i = 0; i <= 64; ++i)
    out.push_back(query("d" + std::to_string(i) + ".example."));
  return out;
}

TEST_F(EndToEnd, ArgumentsAndFailuresGiveOneLine) {
  struct Case {
    const char *name;
    std::string scenario;
    std::vector<std::string> args;
    std::string out;
    int status;
    std::optional<std::vector<std::string>> queries; // Checked when given.
  } cases[] = {
      {"no argument prints the usage line",
       kZone,
       {},
       "Usage: txtwalk <domain>\n",
       0,
       std::vector<std::string>{}},
      {"further arguments are ignored",
       kZone,
       {"b.example", "c.example", "--help"},
       "203.0.113.5\n",
       0,
       queries({"b.example.", "b.example.", "b.example."})},
      {"the empty argument fails the name check, nothing is sent",
       kZone,
       {""},
       "Error: error looking up TXT records for : lookup : no such host\n",
       kErrorStatus,
       std::vector<std::string>{}},
      {"a dotted IPv4 address fails the name check",
       kZone,
       {"192.0.2.1"},
       "Error: error looking up TXT records for 192.0.2.1: lookup 192.0.2.1: no such host\n",
       kErrorStatus,
       std::vector<std::string>{}},
      {"a name that does not exist",
       kZone,
       {"nosuch.example"},
       "Error: error looking up TXT records for nosuch.example: lookup nosuch.example on "
       "127.0.0.1:53: no such host\n",
       kErrorStatus,
       queries({"nosuch.example."})},
      {"TXT records without an SPF record",
       kZone,
       {"nospf.example"},
       "Error: no SPF record found for nospf.example\n",
       kErrorStatus,
       queries({"nospf.example."})},
      {"a referenced domain without an SPF record stops everything at once",
       kZone,
       {"badref.example"},
       "Error: no SPF record found for nospf.example\n",
       kErrorStatus,
       queries(
           {"badref.example.", "badref.example.", "a.example.", "c.example.", "nospf.example."})},
      {"a policy without terms prints nothing",
       kZone,
       {"empty.example"},
       "",
       0,
       queries({"empty.example.", "empty.example.", "empty.example."})},
      {"a policy that includes itself",
       kZone,
       {"loop.example"},
       "Error: SPF reference loop detected at loop.example\n",
       kErrorStatus,
       std::nullopt},
      {"two policies that include each other",
       kZone,
       {"x.example"},
       "Error: SPF reference loop detected at x.example\n",
       kErrorStatus,
       std::nullopt},
      // d63 includes d64, which has no record: the lookup 64 levels down is made.
      {"64 levels below the domain are looked up",
       chainScenario(64),
       {"d0.example"},
       "Error: error looking up TXT records for d64.example: lookup d64.example on "
       "127.0.0.1:53: no such host\n",
       kErrorStatus,
       chainQueries()},
      // d64 includes d65: refused before its lookup.
      {"the 65th level is too deep",
       chainScenario(65),
       {"d0.example"},
       "Error: SPF reference chain too deep at d65.example\n",
       kErrorStatus,
       chainQueries()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    serve(c.scenario);
    RunResult result = txtwalk(c.args);
    auto logged = stopServer();
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(exitText(result.waitStatus), exitWith(c.status));
    if (c.queries) {
      EXPECT_EQ(linesWithoutIds(logged), *c.queries);
    }
  }
}

// --- What a record looks like on the wire -------------------------------------------------

TEST_F(EndToEnd, RecordsAreReadAsSent) {
  struct Case {
    const char *name;
    std::string scenario;
    std::string domain;
    std::string out;
    std::string firstQuestion;
  } cases[] = {
      {"character-strings of one record are joined",
       "name s.example\n txt \"v=sp\" \"f1 ip4:192.0.\" \"2.1 -all\"", "s.example", "192.0.2.1\n",
       "s.example."},
      {"the first SPF record wins",
       "name s.example\n txt \"hello\"\n txt \"v=spf1 ip4:192.0.2.1\"\n"
       " txt \"v=spf1 ip4:192.0.2.2\"",
       "s.example", "192.0.2.1\n", "s.example."},
      {"a CNAME ahead of the TXT record",
       "name alias.example\n cname target.example\n txt \"v=spf1 ip4:192.0.2.7 -all\"",
       "alias.example", "192.0.2.7\n", "alias.example."},
      {"a byte of 0x80 or above ends a value",
       "name s.example\n txt \"v=spf1 ip4:192.0.2.9\\128x\"", "s.example", "192.0.2.9\n",
       "s.example."},
      {"a redirect contributes its target's terms after the record's own",
       "name r.example\n txt \"v=spf1 redirect=t.example ip4:192.0.2.8\"\n"
       "name t.example\n txt \"v=spf1 ip4:192.0.2.80\"",
       "r.example", "192.0.2.8\n192.0.2.80\n", "r.example."},
      {"the name is sent with its case as typed", "name s.example\n txt \"v=spf1 ip4:192.0.2.3\"",
       "S.Example", "192.0.2.3\n", "S.Example."},
      {"a final dot is kept, not doubled", "name s.example\n txt \"v=spf1 ip4:192.0.2.4\"",
       "s.example.", "192.0.2.4\n", "s.example."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    serve(c.scenario);
    RunResult result = txtwalk({c.domain});
    auto logged = stopServer();
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(exitText(result.waitStatus), exitWith(0));
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(withoutId(logged[0].line), query(c.firstQuestion));
  }
}

// --- Tries: time-out, truncation, the next server -------------------------------------------

TEST_F(EndToEnd, SilentServerTimesOutAfterOneTry) {
  resolvConf("nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
  serve("name slow.example\n silent");
  RunResult result = txtwalk({"slow.example"});
  auto logged = stopServer();

  static const std::regex kLine(
      "Error: error looking up TXT records for slow\\.example: lookup slow\\.example on "
      "127\\.0\\.0\\.1:53: read udp 127\\.0\\.0\\.1:[0-9]{1,5}->127\\.0\\.0\\.1:53: i/o timeout\n");
  EXPECT_TRUE(std::regex_match(result.out, kLine)) << result.out;
  EXPECT_EQ(exitText(result.waitStatus), exitWith(kErrorStatus));
  EXPECT_GE(result.seconds, 0.9);
  EXPECT_LE(result.seconds, 3.0);
  EXPECT_EQ(linesWithoutIds(logged), queries({"slow.example."}));
}

TEST_F(EndToEnd, TruncatedReplyIsRetriedOverTcpWithTheSameId) {
  serve("name tc.example udp\n flags aa tc\n"
        "name tc.example tcp\n txt \"v=spf1 ip4:192.0.2.10 -all\"");
  RunResult result = txtwalk({"tc.example"});
  auto logged = stopServer();

  EXPECT_EQ(result.out, "192.0.2.10\n");
  EXPECT_EQ(exitText(result.waitStatus), exitWith(0));
  // Three lookups (redirects, includes, the record), each UDP then TCP.
  ASSERT_EQ(logged.size(), 6u);
  for (std::size_t i = 0; i < logged.size(); i += 2) {
    SCOPED_TRACE(i);
    EXPECT_EQ(withoutId(logged[i].line), query("tc.example.", "udp 127.0.0.1:53"));
    EXPECT_EQ(withoutId(logged[i + 1].line), query("tc.example.", "tcp 127.0.0.1:53"));
    EXPECT_EQ(idOf(logged[i].line), idOf(logged[i + 1].line));
    EXPECT_EQ(logged[i].hex, logged[i + 1].hex);
  }
}

TEST_F(EndToEnd, FailingServerIsFollowedByTheNext) {
  const std::string record = " txt \"v=spf1 ip4:203.0.113.5 -all\"\n";
  struct Case {
    const char *name;
    std::string resolvConf;
    std::vector<std::string> listens;
    std::string scenario;
    std::vector<std::string> order; // Where each lookup's two tries go.
  } cases[] = {
      {"no nameserver line: 127.0.0.1 then ::1",
       "options attempts:1\n",
       {"127.0.0.1:53", "[::1]:53"},
       "name b.example listen=127.0.0.1:53\n rcode servfail\nname b.example\n" + record,
       {"udp 127.0.0.1:53", "udp [::1]:53"}},
      {"servers in file order",
       "nameserver 127.0.0.2\nnameserver 127.0.0.1\n",
       {"127.0.0.1:53", "127.0.0.2:53"},
       "name b.example listen=127.0.0.2:53\n rcode refused\nname b.example\n" + record,
       {"udp 127.0.0.2:53", "udp 127.0.0.1:53"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    resolvConf(c.resolvConf);
    serve(c.scenario, c.listens);
    RunResult result = txtwalk({"b.example"});
    auto logged = stopServer();
    EXPECT_EQ(result.out, "203.0.113.5\n");
    EXPECT_EQ(exitText(result.waitStatus), exitWith(0));
    std::vector<std::string> expected;
    for (int lookup = 0; lookup < 3; ++lookup)
      for (const auto &via : c.order)
        expected.push_back(query("b.example.", via));
    EXPECT_EQ(linesWithoutIds(logged), expected);
  }
}

// --- The process: broken pipe, closed descriptors ---------------------------------------------

// A rule for `name` whose one TXT record is "v=spf1" and the `count` terms that `term` gives, split
// into character-strings; too large for UDP, it comes over TCP.
std::string largePolicyRule(const std::string &name, int count,
                            const std::function<std::string(int)> &term) {
  std::string text = "name " + name + " udp\n flags aa tc\nname " + name + " tcp\n txt";
  std::string chunk = "v=spf1";
  for (int i = 0; i < count; ++i) {
    std::string next = " " + term(i);
    if (!chunk.empty() && chunk.size() + next.size() > 255) {
      text += " \"" + chunk + "\"";
      chunk.clear();
    }
    // A term longer than a string goes on in the next ones: the strings are joined as they are.
    while (next.size() > 255) {
      text += " \"" + next.substr(0, 255) + "\"";
      next.erase(0, 255);
    }
    chunk += next;
  }
  return text + " \"" + chunk + "\"\n";
}

// One policy of 3000 ip4 terms, far more output than a pipe holds.
std::string manyTermsScenario() {
  return largePolicyRule("many.example", 3000, [](int i) {
    return "ip4:10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256);
  });
}

TEST_F(EndToEnd, BrokenPipeEndsTheProcessBySigpipe) {
  struct Case {
    const char *name;
    bool ignoredByParent;
  } cases[] = {
      {"SIGPIPE at its default", false},
      {"SIGPIPE ignored when txtwalk starts", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    serve(manyTermsScenario());
    PipelineResult result =
        runPipeline({TXTWALK_BINARY, "many.example"}, {"head", "-n", "1"}, c.ignoredByParent);
    stopServer();
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.readerOut, "10.0.0.0\n");
    EXPECT_EQ(exitText(result.readerStatus), exitWith(0));
    EXPECT_EQ(exitText(result.writerStatus), "signal " + std::to_string(SIGPIPE));
    EXPECT_EQ(result.writerErr, "");
  }
}

TEST_F(EndToEnd, ClosedStandardDescriptorsAreHarmless) {
  struct Case {
    const char *name;
    std::set<int> closed;
    std::string domain;
    std::string out; // When standard output is open.
    int status;
    std::vector<std::string> queries;
  } cases[] = {
      {"stdout closed", {1}, "demo.example", "", 0, kDemoQueries},
      {"stdout closed, failing lookup",
       {1},
       "nosuch.example",
       "",
       kErrorStatus,
       queries({"nosuch.example."})},
      {"stdin closed", {0}, "demo.example", kDemoOutput, 0, kDemoQueries},
      {"stderr closed", {2}, "demo.example", kDemoOutput, 0, kDemoQueries},
      {"all three closed", {0, 1, 2}, "demo.example", "", 0, kDemoQueries},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    serve(demoScenario());
    RunOptions options;
    options.closedDescriptors = c.closed;
    RunResult result = txtwalk({c.domain}, options);
    auto logged = stopServer();
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(exitText(result.waitStatus), exitWith(c.status));
    // Were a socket to take a closed descriptor's number, the output would reach the server.
    EXPECT_EQ(linesWithoutIds(logged), c.queries);
  }
}

// --- The output: a write that fails ----------------------------------------------------------

// A failed write ends the output and the run with this status; nothing goes to standard error.
constexpr int kOutputFailedStatus = 2;

TEST_F(EndToEnd, FailedWriteEndsTheRunWithStatusTwo) {
  struct Case {
    const char *name;
    std::vector<std::string> args;
    const char *file; // Opened as standard output with `flags`.
    int flags;
    std::vector<std::string> queries;
  } cases[] = {
      {"usage line to /dev/full", {}, "/dev/full", O_WRONLY, {}},
      {"address lines to /dev/full", {"demo.example"}, "/dev/full", O_WRONLY, kDemoQueries},
      {"error line to /dev/full",
       {"nosuch.example"},
       "/dev/full",
       O_WRONLY,
       queries({"nosuch.example."})},
      // EBADF: the descriptor is open, but not for writing.
      {"usage line to a read-only descriptor", {}, "/dev/null", O_RDONLY, {}},
      {"address lines to a read-only descriptor",
       {"demo.example"},
       "/dev/null",
       O_RDONLY,
       kDemoQueries},
      {"error line to a read-only descriptor",
       {"nosuch.example"},
       "/dev/null",
       O_RDONLY,
       queries({"nosuch.example."})},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    serve(demoScenario());
    RunOptions options;
    options.stdoutFile = OutputFile{c.file, c.flags};
    RunResult result = txtwalk(c.args, options);
    auto logged = stopServer();
    EXPECT_EQ(exitText(result.waitStatus), exitWith(kOutputFailedStatus));
    EXPECT_EQ(result.err, "");
    // The expansion ran to its end before the first line was written.
    EXPECT_EQ(linesWithoutIds(logged), c.queries);
  }
}

// A tmpfs of the given size on a fresh folder, in the test's own mount namespace; unmounted and
// removed at the end.
class SmallDisk {
public:
  explicit SmallDisk(const std::string &size) {
    std::string pattern = "/tmp/txtwalk-disk-XXXXXX";
    if (char *made = mkdtemp(pattern.data()))
      folder_ = made;
    std::string data = "size=" + size;
    mounted_ =
        !folder_.empty() && mount("txtwalk-disk", folder_.c_str(), "tmpfs", 0, data.c_str()) == 0;
  }
  SmallDisk(const SmallDisk &) = delete;
  SmallDisk &operator=(const SmallDisk &) = delete;
  ~SmallDisk() {
    if (mounted_)
      umount2(folder_.c_str(), MNT_DETACH);
    if (!folder_.empty())
      rmdir(folder_.c_str());
  }

  bool mounted() const { return mounted_; }
  std::string file(const std::string &name) const { return folder_ + "/" + name; }

private:
  std::string folder_;
  bool mounted_ = false;
};

TEST_F(EndToEnd, FullDiskKeepsAPrefixOfTheList) {
  // The whole list, some 33 KB, as a pipe receives it.
  serve(manyTermsScenario());
  RunResult whole = txtwalk({"many.example"});
  ASSERT_EQ(exitText(whole.waitStatus), exitWith(0));
  ASSERT_EQ(std::count(whole.out.begin(), whole.out.end(), '\n'), 3000);

  struct Case {
    const char *name;
    std::string size;
    int status;
  } cases[] = {
      {"a disk with room gets the whole list", "1m", 0},
      {"a disk of two pages fills up", "8k", kOutputFailedStatus},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SmallDisk disk(c.size);
    ASSERT_TRUE(disk.mounted()) << "mount -t tmpfs -o size=" << c.size;
    RunOptions options;
    options.stdoutFile = OutputFile{disk.file("out"), O_WRONLY | O_CREAT | O_TRUNC};
    RunResult result = txtwalk({"many.example"}, options);
    EXPECT_EQ(exitText(result.waitStatus), exitWith(c.status));
    EXPECT_EQ(result.err, "");
    std::string written = readFile(disk.file("out"));
    if (c.status == 0) {
      EXPECT_EQ(written, whole.out);
    } else {
      // What reached the disk is the start of the list, no line missing before its end.
      EXPECT_FALSE(written.empty());
      EXPECT_LT(written.size(), whole.out.size());
      EXPECT_EQ(whole.out.substr(0, written.size()), written);
    }
  }
  stopServer();
}

// --- The output: lines of every length, a pipe that would block ---------------------------

// `count` decimal digits, 0123456789 over and over: an ip4: term's text of that length.
std::string digitRun(std::size_t count) {
  std::string text;
  for (std::size_t k = 0; k < count; ++k)
    text += static_cast<char>('0' + k % 10);
  return text;
}

// A policy of `name` whose one long term, of `length` bytes, sits between two short ones; the
// rule serves it over TCP, the long term split across character-strings.
std::string longLineRule(const std::string &name, std::size_t length) {
  const std::string terms[] = {"ip4:192.0.2.0", "ip4:" + digitRun(length), "ip4:192.0.2.1"};
  return largePolicyRule(name, 3, [&](int i) { return terms[i]; });
}

// The line lengths the output must carry whole: one byte, around 1024, a page, and a term as
// long as one TCP reply allows.
const std::size_t kLineLengths[] = {1, 1023, 1024, 1025, 4096, 60000};

std::string longLinesScenario() {
  std::string text;
  for (std::size_t length : kLineLengths)
    text += longLineRule("l" + std::to_string(length) + ".example", length);
  return text;
}

// What txtwalk prints for longLineRule's policy: three lines, each with its one line feed.
std::string longLineOutput(std::size_t length) {
  return "192.0.2.0\n" + digitRun(length) + "\n192.0.2.1\n";
}

// The output's lines by length ("10 1024 10"), and "+N bytes without a line feed" for a rest, so
// that a failure shows where lines were cut or ran together without printing 60000 digits.
std::string lineLengths(const std::string &out) {
  std::string shape;
  std::size_t start = 0;
  for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
    shape += (shape.empty() ? "" : " ") + std::to_string(end - start);
  if (start < out.size())
    shape += " +" + std::to_string(out.size() - start) + " bytes without a line feed";
  return shape;
}

// Exact bytes, reported by their line lengths.
void expectOutput(const std::string &out, const std::string &expected) {
  EXPECT_EQ(lineLengths(out), lineLengths(expected));
  EXPECT_TRUE(out == expected) << "the output's bytes differ";
}

TEST_F(EndToEnd, LinesOfEveryLengthArriveWhole) {
  serve(longLinesScenario());
  for (std::size_t length : kLineLengths) {
    SCOPED_TRACE("a line of " + std::to_string(length) + " bytes");
    RunResult result = txtwalk({"l" + std::to_string(length) + ".example"});
    expectOutput(result.out, longLineOutput(length));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(exitText(result.waitStatus), exitWith(0));
  }
  stopServer();
}

// Standard output a SOCK_SEQPACKET socket: each write request arrives as one record, so each
// record must be one whole line with its line feed, the long ones too.
TEST_F(EndToEnd, EachLineIsOneWriteRequest) {
  serve(demoScenario() + longLineRule("l60000.example", 60000));
  struct Case {
    const char *name;
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {"the demo's list", {"demo.example"}, kDemoOutput},
      {"a line of 60000 bytes", {"l60000.example"}, longLineOutput(60000)},
      {"the error line",
       {"nosuch.example"},
       "Error: error looking up TXT records for nosuch.example: lookup nosuch.example on "
       "127.0.0.1:53: no such host\n"},
      {"the usage line", {}, "Usage: txtwalk <domain>\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
    // Room for the longest line in one record.
    int room = 1 << 18;
    ASSERT_EQ(setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &room, sizeof room), 0);
    std::vector<std::string> argv = {TXTWALK_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    pid_t pid = spf::test::startChild(argv, [&] { dup2(pair[0], 1); });
    ASSERT_GT(pid, 0);
    close(pair[0]);
    std::vector<std::string> records;
    std::vector<char> buffer(1 << 17);
    for (ssize_t n; (n = recv(pair[1], buffer.data(), buffer.size(), MSG_TRUNC)) > 0;)
      records.emplace_back(buffer.data(), static_cast<std::size_t>(n));
    close(pair[1]);
    spf::test::Reaped reaped =
        spf::test::reap(pid, spf::test::ProcessClock::now() + std::chrono::seconds(20));
    EXPECT_FALSE(reaped.killed);
    std::vector<std::string> expected;
    for (std::size_t start = 0, end; (end = c.out.find('\n', start)) != std::string::npos;
         start = end + 1)
      expected.push_back(c.out.substr(start, end - start + 1));
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < records.size(); ++i)
      EXPECT_TRUE(records[i] == expected[i])
          << "record " << i << ": " << lineLengths(records[i]) << " bytes";
  }
  stopServer();
}

// Standard output a non-blocking pipe, full when txtwalk starts, read a second late: every write
// first meets EAGAIN, and the long line goes out in parts as room appears.
TEST_F(EndToEnd, NonBlockingFullPipeGetsEveryLine) {
  serve(manyTermsScenario() + longLinesScenario() + kZone);
  RunResult whole = txtwalk({"many.example"});
  ASSERT_EQ(exitText(whole.waitStatus), exitWith(0));
  ASSERT_EQ(std::count(whole.out.begin(), whole.out.end(), '\n'), 3000);

  struct Case {
    const char *name;
    std::vector<std::string> args;
    std::string out;
    int status;
  } cases[] = {
      {"3000 address lines", {"many.example"}, whole.out, 0},
      {"a line of 60000 bytes", {"l60000.example"}, longLineOutput(60000), 0},
      {"the error line",
       {"nosuch.example"},
       "Error: error looking up TXT records for nosuch.example: lookup nosuch.example on "
       "127.0.0.1:53: no such host\n",
       kErrorStatus},
      {"the usage line", {}, "Usage: txtwalk <domain>\n", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = {TXTWALK_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunResult result = runIntoFullPipe(argv, std::chrono::seconds(1));
    EXPECT_FALSE(result.timedOut);
    expectOutput(result.out, c.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(exitText(result.waitStatus), exitWith(c.status));
  }
  stopServer();
}

// --- Host settings: the host name, a resolv.conf that is not a file ---------------------------

TEST_F(EndToEnd, LongestHostNameGivesTheSearchList) {
  // 64 bytes, the most Linux allows: "h." and a 62-byte domain.
  const std::string domain = std::string(54, 's') + ".example";
  spf::test::ScopedHostName host("h." + domain);
  ASSERT_TRUE(host.isSet());
  serve(kZone);
  RunResult result = txtwalk({"demo"});
  auto logged = stopServer();
  EXPECT_EQ(result.out, "Error: error looking up TXT records for demo: lookup demo on "
                        "127.0.0.1:53: no such host\n");
  EXPECT_EQ(linesWithoutIds(logged),
            (std::vector<std::string>{query("demo." + domain + "."), query("demo.")}));
}

// A FIFO whose writer holds it open, with settings waiting in it that name another server, and
// a device without end: neither is read, and the defaults hold.
TEST_F(EndToEnd, ResolvConfThatIsNotAFileGivesTheDefaults) {
  const std::string fifo = conf_.path() + ".fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opened for reading and writing, the FIFO has a writer without waiting for a reader.
  int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const std::string waiting = "nameserver 127.0.0.2\n";
  ASSERT_EQ(write(writer, waiting.data(), waiting.size()), static_cast<ssize_t>(waiting.size()));
  ASSERT_TRUE(spf::test::unmountResolvConf());
  mounted_ = false;
  for (const std::string &source : {fifo, std::string("/dev/zero")}) {
    SCOPED_TRACE(source);
    ASSERT_TRUE(spf::test::mountOverResolvConf(source));
    serve(demoScenario());
    RunResult result = txtwalk({"demo.example"}, RunOptions{{}, false, std::chrono::seconds(10)});
    auto logged = stopServer();
    spf::test::unmountResolvConf();
    // The defaults: 127.0.0.1:53 first, and the answers come from there.
    EXPECT_EQ(result.out, kDemoOutput);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(exitText(result.waitStatus), exitWith(0));
    EXPECT_LT(result.seconds, 5.0);
    EXPECT_EQ(linesWithoutIds(logged), kDemoQueries);
  }
  close(writer);
}

// --- Memory ----------------------------------------------------------------------------------

// d0 to d8 each include the next; d9 holds 2500 terms, over TCP, and is expanded 2^8 times: 640000
// addresses, some 60 MB of strings, within the address budget.
std::string wideResultScenario() {
  std::string text;
  for (int i = 0; i < 9; ++i)
    text += "name d" + std::to_string(i) + ".example\n txt \"v=spf1 include:d" +
            std::to_string(i + 1) + ".example\"\n";
  return text + largePolicyRule("d9.example", 2500, [](int i) {
           return "ip4:198.51." + std::to_string(100 + i / 256) + "." + std::to_string(i % 256) +
                  "/32";
         });
}

TEST_F(EndToEnd, OutOfMemoryIsOneErrorLine) {
#ifdef TXTWALK_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve far more address space than the limit";
#endif
  serve(wideResultScenario());
  RunResult whole = txtwalk({"d0.example"});
  EXPECT_EQ(exitText(whole.waitStatus), exitWith(0));
  EXPECT_EQ(std::count(whole.out.begin(), whole.out.end(), '\n'), 640000);

  // 48 MiB of address space: the start-up fits, the result does not.
  RunResult limited =
      txtwalk({"d0.example"}, RunOptions{{}, false, std::chrono::seconds(20), 48L << 20});
  EXPECT_EQ(limited.out, "Error: out of memory\n");
  EXPECT_EQ(limited.err, "");
  EXPECT_EQ(exitText(limited.waitStatus), exitWith(kErrorStatus));

  // Nor can that line be written: the failed write decides the status.
  RunResult unwritten = txtwalk(
      {"d0.example"},
      RunOptions{{}, false, std::chrono::seconds(20), 48L << 20, {{"/dev/full", O_WRONLY}}});
  stopServer();
  EXPECT_EQ(unwritten.err, "");
  EXPECT_EQ(exitText(unwritten.waitStatus), exitWith(kOutputFailedStatus));
}

// The memory kept in reserve is small: a limit that leaves room for the demo's short list, but
// not for tens of MiB more, still gives the list (a reserve of 64 MiB would make it "Error: out
// of memory"). The sanitizers reserve terabytes of address space, so there the same limit is one
// on each allocation, in the sanitizers' own allocator: 1 MiB, which the demo never needs at once.
TEST_F(EndToEnd, ALimitThatLeavesRoomForTheDemoGivesItsList) {
  serve(demoScenario());
  RunOptions limited{{}, false, std::chrono::seconds(20), 48L << 20};
#ifdef TXTWALK_SANITIZED
  limited.addressSpaceBytes = 0;
  const char *inherited = std::getenv("ASAN_OPTIONS");
  const std::string saved = inherited ? inherited : "";
  const std::string options =
      saved + (saved.empty() ? "" : ":") + "allocator_may_return_null=1:max_allocation_size_mb=1";
  ASSERT_EQ(setenv("ASAN_OPTIONS", options.c_str(), 1), 0);
#endif
  RunResult result = txtwalk({"demo.example"}, limited);
#ifdef TXTWALK_SANITIZED
  if (inherited)
    setenv("ASAN_OPTIONS", saved.c_str(), 1);
  else
    unsetenv("ASAN_OPTIONS");
#endif
  auto logged = stopServer();
  EXPECT_EQ(result.out, kDemoOutput);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(exitText(result.waitStatus), exitWith(0));
  EXPECT_EQ(linesWithoutIds(logged), kDemoQueries);
}

// The largest lists the budgets let through, and the longest terms. Each shape holds the most
// memory its budget allows: a full list of addresses, a list handed up to one that already holds
// an address (both are alive for a moment), and addresses as long as a reply.
// scripts/lib/memory_bounds.sh runs this test on the packaged binary, named in
// TXTWALK_MEASURED_BINARY, and tabulates the "[ peak RSS ]" lines.
constexpr long kPeakRssLimitKiB = 128 * 1024;

// 198.A.B.C/32, A, B and C from 100 to 255: 18 bytes, each n its own address.
std::string longAddress(int n) {
  return "198." + std::to_string(100 + n / 24336) + "." + std::to_string(100 + n / 156 % 156) +
         "." + std::to_string(100 + n % 156) + "/32";
}

// `top` includes leaf0 ... leaf<leaves - 1>, through mid.example when it holds `own` terms of its
// own; each leaf holds `terms` terms, the n-th of them all `address(n)`.
std::string includesOfLeaves(const std::string &top, const std::string &own, int leaves, int terms,
                             const std::function<std::string(int)> &address) {
  std::string text =
      own.empty() ? "" : "name " + top + "\n txt \"v=spf1 " + own + " include:mid.example\"\n";
  text += largePolicyRule(own.empty() ? top : "mid.example", leaves,
                          [](int i) { return "include:leaf" + std::to_string(i) + ".example"; });
  for (int i = 0; i < leaves; ++i)
    text += largePolicyRule("leaf" + std::to_string(i) + ".example", terms,
                            [&](int j) { return "ip4:" + address(i * terms + j); });
  return text;
}

TEST_F(EndToEnd, PeakMemoryStaysWithin128MiBAtTheBudgets) {
#ifdef TXTWALK_SANITIZED
  GTEST_SKIP() << "the sanitizers' own memory would swamp the figure";
#endif
  auto digits = [](int n) {
    std::string text = std::to_string(n);
    return std::string(33 - text.size(), '0') + text;
  };
  std::string longLeaf;
  for (int i = 0; i < 11; ++i)
    longLeaf += "name l" + std::to_string(i) + ".example\n txt \"v=spf1 include:l" +
                std::to_string(i + 1) + ".example\"\n";
  longLeaf += largePolicyRule("l11.example", 1, [](int) {
    std::string term = "ip4:";
    for (int k = 0; k < 60000; ++k)
      term += static_cast<char>('0' + k % 10);
    return term;
  });

  struct Case {
    const char *key; // The case's name in the figures.
    const char *name;
    std::string scenario;
    std::string domain;
    std::size_t lines;
    std::string lastLine;
    int status;
  };
  const Case cases[] = {
      // 512 x 1953 = 999936 addresses, the list printed.
      {"wide", "a list just under the count budget",
       includesOfLeaves("top.example", "", 512, 1953, longAddress), "top.example", 999936,
       longAddress(999935), 0},
      // mid.example's 999900 addresses of 33 bytes reach top.example's list of one; the first
      // leaf, a target of top.example too, is then one visit too many.
      {"handed-up", "a list of long addresses handed up",
       includesOfLeaves("top.example", "ip4:1.1.1.1", 606, 1650, digits), "top.example", 1,
       "Error: SPF expansion exceeds 1000000 addresses at leaf0.example", kErrorStatus},
      // l11.example, 11 levels down, is reached 1024 times; 559 visits of its 60000 digits fit in
      // 32 MiB, the 560th does not.
      {"long", "terms of 60000 digits", longLeaf, "l0.example", 1,
       "Error: SPF expansion exceeds 33554432 bytes of addresses at l11.example", kErrorStatus},
  };
  const char *measured = std::getenv("TXTWALK_MEASURED_BINARY");
  const std::string binary = measured != nullptr ? measured : TXTWALK_BINARY;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    serve(c.scenario);
    spf::test::TempFile rssFile("peak_rss"); // A fresh folder; the file gets the figure.
    RunResult result = run({PEAK_RSS_BINARY, rssFile.path(), binary, c.domain});
    EXPECT_FALSE(result.timedOut);
    auto logged = stopServer();
    auto sentOver = [&logged](const char *protocol) {
      return std::count_if(logged.begin(), logged.end(), [protocol](const LoggedQuery &query) {
        return query.line.rfind(protocol, 0) == 0;
      });
    };
    long peakRssKiB = std::atol(readFile(rssFile.path()).c_str());
    EXPECT_GT(peakRssKiB, 0);
    EXPECT_EQ(exitText(result.waitStatus), exitWith(c.status));
    EXPECT_EQ(static_cast<std::size_t>(std::count(result.out.begin(), result.out.end(), '\n')),
              c.lines);
    std::string last = result.out.substr(0, result.out.empty() ? 0 : result.out.size() - 1);
    last = last.substr(last.rfind('\n') == std::string::npos ? 0 : last.rfind('\n') + 1);
    EXPECT_EQ(last, c.lastLine);
    EXPECT_LE(peakRssKiB, kPeakRssLimitKiB);
    std::printf("[ peak RSS ] %s status=%d lines=%zu bytes=%zu udp=%td tcp=%td seconds=%.2f "
                "kib=%ld\n",
                c.key, WIFEXITED(result.waitStatus) ? WEXITSTATUS(result.waitStatus) : -1,
                static_cast<std::size_t>(std::count(result.out.begin(), result.out.end(), '\n')),
                result.out.size(), sentOver("udp "), sentOver("tcp "), result.seconds, peakRssKiB);
  }
}

} // namespace
} // namespace e2e

int main(int argc, char **argv) {
  if (!spf::test::inPrivateNamespace("e2e_tests"))
    std::abort();
  // A host name without a dot gives an empty search list, so each name is sent once.
  static const char kHostName[] = "e2e-host";
  if (sethostname(kHostName, sizeof kHostName - 1) != 0) {
    std::perror("e2e_tests: sethostname");
    std::abort();
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
