// The lookup over real sockets against the test name server on loopback: the transport texts and
// socket address formats, what a UDP try drops and what it accepts, TCP after TC, the settings
// that pick servers and names, the settings read again in real time, and no descriptor left open.
// Runs only inside a private network namespace (scripts/lib/in_netns.sh), where it may bind
// port 53.

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <regex>
#include <thread>

#include "spf/dns/failure_text.h"
#include "spf/dns/message.h"
#include "spf/dns/resolv_conf.h"
#include "spf/dns/transport.h"
#include "spf/dns/txt_lookup.h"
#include "spf/host_wiring.h"
#include "support/dns_message.h"
#include "support/host_name.h"
#include "support/lookup_rig.h"
#include "support/process.h"
#include "support/server_process.h"
#include "support/temp_file.h"

namespace spf::test {
namespace {

using spf::dns::SocketTransport;
using spf::dns::TxtLookup;
using namespace std::chrono_literals;

// The rendered outcome with every local port, which the kernel picks, written as "P".
std::string withoutLocalPorts(const std::string &rendered) {
  static const std::regex kLocalPort(R"(((?:\d+\.){3}\d+|\[[^\]]*\]):\d+->)");
  return std::regex_replace(rendered, kLocalPort, "$1:P->");
}

template <typename Failure>
std::string renderSockets(const spf::Result<std::vector<std::string>, Failure> &result) {
  return withoutLocalPorts(render(result));
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const std::string kOneServer = "nameserver 127.0.0.1\noptions attempts:1\n";
const std::string kOneServerTcp = kOneServer + "options use-vc\n";
const std::string kTwoServers = "nameserver 127.0.0.1\nnameserver 127.0.0.2\noptions attempts:1\n";
const std::vector<std::string> kLocal = {"127.0.0.1:53"};
const std::vector<std::string> kLocalTwo = {"127.0.0.1:53", "127.0.0.2:53"};

std::string q(const std::string &transport, const std::string &server, const std::string &name) {
  return transport + " " + server + " q=" + name;
}
const std::string kUdp1 = q("udp", "127.0.0.1:53", "a.example.");
const std::string kTcp1 = q("tcp", "127.0.0.1:53", "a.example.");
const std::string kUdp2 = q("udp", "127.0.0.2:53", "a.example.");
const std::string kTcp2 = q("tcp", "127.0.0.2:53", "a.example.");

struct SocketCase {
  std::string name;
  std::vector<std::string> listens; // No server at all when empty.
  std::string scenario;
  std::string conf;
  std::string expected;
  std::vector<std::string> queries;
  double maxSeconds = 0.8;
  double minSeconds = 0;
};

void runCases(const std::vector<SocketCase> &cases, const std::string &domain = "a.example") {
  for (const SocketCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<ServerProcess> server;
    if (!c.listens.empty()) {
      server.emplace(c.listens, c.scenario);
      ASSERT_TRUE(server->isReady());
    }
    SocketTransport transport;
    LookupRig rig(c.conf, transport, RigClock::Real);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(withoutLocalPorts(rig.run(domain)), c.expected);
    double seconds = secondsSince(start);
    EXPECT_LE(seconds, c.maxSeconds);
    EXPECT_GE(seconds, c.minSeconds);
    if (server) {
      EXPECT_EQ(server->queries(), c.queries);
    }
  }
}

// ---- Transport texts and socket addresses ----

TEST(TransportTexts, RefusedUnreachableAndTimedOut) {
  runCases({
      {"UDP, nobody listening",
       {},
       "",
       kOneServer,
       "lookup a.example on 127.0.0.1:53: read udp 127.0.0.1:P->127.0.0.1:53: read: connection "
       "refused",
       {}},
      {"TCP, nobody listening",
       {},
       "",
       kOneServerTcp,
       "lookup a.example on 127.0.0.1:53: dial tcp 127.0.0.1:53: connect: connection refused",
       {}},
      {"UDP over IPv6, nobody listening",
       {},
       "",
       "nameserver ::1\noptions attempts:1\n",
       "lookup a.example on [::1]:53: read udp [::1]:P->[::1]:53: read: connection refused",
       {}},
      {"TCP over IPv6, nobody listening",
       {},
       "",
       "nameserver ::1\noptions attempts:1 tcp\n",
       "lookup a.example on [::1]:53: dial tcp [::1]:53: connect: connection refused",
       {}},
      {"UDP, no route",
       {},
       "",
       "nameserver 192.0.2.1\noptions attempts:1\n",
       "lookup a.example on 192.0.2.1:53: dial udp 192.0.2.1:53: connect: network is unreachable",
       {}},
      {"TCP, no route",
       {},
       "",
       "nameserver 192.0.2.1\noptions attempts:1 tcp\n",
       "lookup a.example on 192.0.2.1:53: dial tcp 192.0.2.1:53: connect: network is unreachable",
       {}},
      {"link-local IPv6 without a usable zone",
       {},
       "",
       "nameserver fe80::1%nosuch\noptions attempts:1\n",
       "lookup a.example on [fe80::1%nosuch]:53: dial udp [fe80::1%nosuch]:53: connect: invalid "
       "argument",
       {}},
      {"IPv4-mapped IPv6, nobody listening",
       {},
       "",
       "nameserver ::ffff:127.0.0.1\noptions attempts:1\n",
       "lookup a.example on [::ffff:127.0.0.1]:53: read udp [::ffff:127.0.0.1]:P->"
       "[::ffff:127.0.0.1]:53: read: connection refused",
       {}},
      {"TC over UDP, TCP refused",
       {"127.0.0.1:53/udp"},
       "name *\n flags aa tc\n",
       kOneServer,
       "lookup a.example on 127.0.0.1:53: dial tcp 127.0.0.1:53: connect: connection refused",
       {kUdp1}},
      {"UDP time-out while only decoys come",
       kLocal,
       "name *\n before wrong-id\n before qr-clear\n before raw 00\n silent\n",
       kOneServer + "options timeout:1\n",
       "lookup a.example on 127.0.0.1:53: read udp 127.0.0.1:P->127.0.0.1:53: i/o timeout",
       {kUdp1},
       1.5,
       0.95},
      {"TCP time-out",
       kLocal,
       "name *\n silent\n",
       kOneServerTcp + "options timeout:1\n",
       "lookup a.example on 127.0.0.1:53: read tcp 127.0.0.1:P->127.0.0.1:53: i/o timeout",
       {kTcp1},
       1.5,
       0.95},
      {"IPv6 server answers",
       {"[::1]:53"},
       "name *\n txt \"v=spf1\"\n",
       "nameserver ::1\noptions attempts:1\n",
       "ok|v=spf1",
       {q("udp", "[::1]:53", "a.example.")}},
  });
}

// A link-local server on loopback, its zone given by the interface's name and by its number: the
// socket's own address is written with the interface's name, the server's as the settings gave it.
// Whether a datagram to [fe80::1%lo]:9 comes back refused: the kernel installs a new address's
// local route a moment after "ip addr add" returns, and until then nothing answers at all.
bool linkLocalAnswers() {
  int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  sockaddr_in6 peer{};
  peer.sin6_family = AF_INET6;
  peer.sin6_port = htons(9);
  peer.sin6_scope_id = 1; // lo
  inet_pton(AF_INET6, "fe80::1", &peer.sin6_addr);
  bool refused = false;
  if (connect(fd, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) == 0 &&
      send(fd, "x", 1, 0) == 1) {
    pollfd entry{fd, POLLIN, 0};
    char byte = 0;
    refused = poll(&entry, 1, 100) == 1 && recv(fd, &byte, 1, 0) < 0 && errno == ECONNREFUSED;
  }
  close(fd);
  return refused;
}

TEST(TransportTexts, LinkLocalServerByZoneNameAndNumber) {
  auto ip = [](const char *verb) {
    pid_t pid = startChild({"ip", "-6", "addr", verb, "fe80::1/64", "dev", "lo", "nodad"});
    return pid > 0 && reap(pid, ProcessClock::now() + 10s).status == 0;
  };
  ASSERT_TRUE(ip("add")) << "ip -6 addr add fe80::1/64 dev lo";
  bool ready = false;
  for (int tries = 0; tries < 50 && !ready; ++tries)
    ready = linkLocalAnswers();
  ASSERT_TRUE(ready) << "fe80::1 on lo gives no port-unreachable after 50 tries";
  runCases({
      {"UDP, zone by name",
       {},
       "",
       "nameserver fe80::1%lo\noptions attempts:1\n",
       "lookup a.example on [fe80::1%lo]:53: read udp [fe80::1%lo]:P->[fe80::1%lo]:53: read: "
       "connection refused",
       {}},
      {"UDP, zone by number",
       {},
       "",
       "nameserver fe80::1%1\noptions attempts:1\n",
       "lookup a.example on [fe80::1%1]:53: read udp [fe80::1%lo]:P->[fe80::1%1]:53: read: "
       "connection refused",
       {}},
      {"TCP, zone by number",
       {},
       "",
       "nameserver fe80::1%1\noptions attempts:1 use-vc\n",
       "lookup a.example on [fe80::1%1]:53: dial tcp [fe80::1%1]:53: connect: connection refused",
       {}},
  });
  EXPECT_TRUE(ip("del")) << "ip -6 addr del fe80::1/64 dev lo";
}

// The transport's own checks of the literal it is handed, which the settings never give it: no
// socket for what is no address, and a link-local address with an empty zone has none.
TEST(TransportTexts, LiteralsTheSettingsSkipAreRefusedByTheTransport) {
  struct LiteralCase {
    const char *address;
    spf::dns::Protocol protocol;
    spf::dns::SystemCall call;
    int error;
  };
  const LiteralCase cases[] = {
      {"localhost", spf::dns::Protocol::Udp, spf::dns::SystemCall::Socket, EINVAL},
      {"127.0.0.1.5", spf::dns::Protocol::Tcp, spf::dns::SystemCall::Socket, EINVAL},
      {"fe80::1::2", spf::dns::Protocol::Udp, spf::dns::SystemCall::Socket, EINVAL},
      {"fe80::1%", spf::dns::Protocol::Udp, spf::dns::SystemCall::Connect, EINVAL},
  };
  auto query = spf::dns::buildQuery(1, "a.example.", spf::dns::AuthenticData::Clear);
  ASSERT_TRUE(query);
  for (const LiteralCase &c : cases) {
    SCOPED_TRACE(c.address);
    SocketTransport transport;
    auto result = transport.exchange(*query, spf::dns::serverAt(c.address), c.protocol,
                                     std::chrono::steady_clock::now() + 1s);
    ASSERT_FALSE(result.has_value());
    const spf::dns::TransportFailure &failure = result.error();
    EXPECT_EQ(failure.kind, spf::dns::TransportFailure::Kind::SystemError);
    EXPECT_EQ(failure.operation, spf::dns::TransportOperation::Dial);
    EXPECT_EQ(failure.call, c.call);
    EXPECT_EQ(failure.error, c.error);
  }
}

// With no descriptor left under RLIMIT_NOFILE the socket cannot be opened: a dial failure that
// names socket(2) and its error.
TEST(TransportTexts, NoDescriptorLeftForTheSocket) {
  auto query = spf::dns::buildQuery(1, "a.example.", spf::dns::AuthenticData::Clear);
  ASSERT_TRUE(query);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // The lowest free descriptor, which the socket would get, made the first one past the limit.
  int lowestFree = dup(0);
  ASSERT_GE(lowestFree, 0);
  close(lowestFree);
  rlimit lowered = saved;
  lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  std::vector<std::string> texts;
  for (spf::dns::Protocol protocol : {spf::dns::Protocol::Udp, spf::dns::Protocol::Tcp}) {
    SocketTransport transport;
    auto result = transport.exchange(*query, spf::dns::serverAt("127.0.0.1"), protocol,
                                     std::chrono::steady_clock::now() + 1s);
    texts.push_back(result.has_value() ? "an answer"
                                       : spf::dns::describeReason(std::move(result).error()));
  }
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(texts,
            (std::vector<std::string>{"dial udp 127.0.0.1:53: socket: too many open files",
                                      "dial tcp 127.0.0.1:53: socket: too many open files"}));
}

// A deadline further off than poll(2) can wait in one call (INT_MAX ms, some 24.8 days) is waited
// for in steps: the refusal still comes at once.
TEST(TransportTexts, DeadlineBeyondOnePoll) {
  auto query = spf::dns::buildQuery(1, "a.example.", spf::dns::AuthenticData::Clear);
  ASSERT_TRUE(query);
  SocketTransport transport;
  auto start = std::chrono::steady_clock::now();
  auto result = transport.exchange(*query, spf::dns::serverAt("127.0.0.1"), spf::dns::Protocol::Udp,
                                   start + std::chrono::hours(24 * 30));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(withoutLocalPorts(spf::dns::describeReason(std::move(result).error())),
            "read udp 127.0.0.1:P->127.0.0.1:53: read: connection refused");
  EXPECT_LE(secondsSince(start), 5.0);
}

TEST(TransportTexts, TcpPeerClosingEarly) {
  auto closing = [](const std::string &action) {
    return "name *\n txt \"v=spf1 ip4:192.0.2.1\"\n tcp " + action + "\n";
  };
  runCases({
      {"closed before anything",
       kLocal,
       closing("close"),
       kOneServerTcp,
       "lookup a.example on 127.0.0.1:53: EOF",
       {kTcp1}},
      // The length and the message are read one after the other; each read that gets nothing
      // at all ends in "EOF".
      {"the whole length, nothing of the message",
       kLocal,
       closing("prefix-only"),
       kOneServerTcp,
       "lookup a.example on 127.0.0.1:53: EOF",
       {kTcp1}},
      {"one byte of the length",
       kLocal,
       closing("close-after 1"),
       kOneServerTcp,
       "lookup a.example on 127.0.0.1:53: unexpected EOF",
       {kTcp1}},
      {"part of the message",
       kLocal,
       closing("close-after 9"),
       kOneServerTcp,
       "lookup a.example on 127.0.0.1:53: unexpected EOF",
       {kTcp1}},
      {"reset",
       kLocal,
       closing("reset"),
       kOneServerTcp,
       "lookup a.example on 127.0.0.1:53: read tcp 127.0.0.1:P->127.0.0.1:53: read: connection "
       "reset by peer",
       {kTcp1}},
      {"after TC, closed before anything",
       kLocal,
       "name * udp\n flags aa tc\nname * tcp\n tcp close\n",
       kOneServer,
       "lookup a.example on 127.0.0.1:53: EOF",
       {kUdp1, kTcp1}},
  });
}

// A TCP listener on 127.0.0.1:53 whose accept queue is full: one connection made and never
// accepted fills a backlog of 0, and the kernel drops every later SYN, so a connect neither
// succeeds nor is refused.
class FullListener {
public:
  FullListener() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto *generic = reinterpret_cast<const sockaddr *>(&address);
    int reuse = 1; // The connections of earlier tests may linger in TIME_WAIT on this port.
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0 || filler_ < 0 ||
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
        bind(listener_, generic, sizeof address) != 0 || listen(listener_, 0) != 0 ||
        connect(filler_, generic, sizeof address) != 0) {
      failure_ = std::string("cannot set up the listener: ") + std::strerror(errno);
      return;
    }
    // A connect that the kernel lets through shows that SYNs to a full queue are not dropped.
    int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0 || (connect(probe, generic, sizeof address) != 0 && errno != EINPROGRESS)) {
      failure_ = std::string("cannot start the probe: ") + std::strerror(errno);
    } else {
      pollfd entry{probe, POLLOUT, 0};
      if (poll(&entry, 1, 300) != 0)
        unsupported_ = "this kernel does not drop SYNs to a full accept queue";
    }
    if (probe >= 0)
      close(probe);
  }
  FullListener(const FullListener &) = delete;
  FullListener &operator=(const FullListener &) = delete;
  ~FullListener() {
    for (int fd : {filler_, listener_})
      if (fd >= 0)
        close(fd);
  }
  // Why the listener could not be set up; empty when it was.
  const std::string &failure() const { return failure_; }
  // Why connects to it are not left hanging on this kernel; empty when they are.
  const std::string &unsupported() const { return unsupported_; }

private:
  int listener_ = -1;
  int filler_ = -1;
  std::string failure_;
  std::string unsupported_;
};

// A TCP handshake that never completes ends the try at its time limit as a dial failure, over
// TCP alone and after a truncated UDP reply alike.
TEST(TransportTexts, TcpConnectTimesOut) {
  FullListener listener;
  ASSERT_EQ(listener.failure(), "");
  if (!listener.unsupported().empty())
    GTEST_SKIP() << listener.unsupported();
  const std::string expected =
      "lookup a.example on 127.0.0.1:53: dial tcp 127.0.0.1:53: i/o timeout";
  runCases({
      {"use-vc", {}, "", kOneServerTcp + "options timeout:1\n", expected, {}, 3.0},
      {"after TC over UDP",
       {"127.0.0.1:53/udp"},
       "name *\n flags aa tc\n",
       kOneServer + "options timeout:1\n",
       expected,
       {kUdp1},
       3.0},
  });
}

// ---- What a UDP try drops, accepts and cuts; TCP replies ----

TEST(Replies, OverTheWire) {
  std::string s255(255, 'a');
  std::string big = "name *\n txt";
  for (int i = 0; i < 5; ++i)
    big += " \"" + s255 + "\"";
  big += "\n";
  runCases({
      {"decoys dropped, the reply taken",
       kLocal,
       "name *\n before wrong-id\n before qr-clear\n before wrong-question\n before wrong-type\n"
       " before wrong-class\n before raw 00\n before raw {id}\n txt \"v=spf1 ip4:192.0.2.1\"\n",
       kOneServer,
       "ok|v=spf1 ip4:192.0.2.1",
       {kUdp1}},
      {"question name in another case",
       kLocal,
       "name *\n question A.EXAMPLE\n txt \"x\"\n",
       kOneServer,
       "ok|x",
       {kUdp1}},
      {"over 1232 bytes, cut over UDP",
       kLocal,
       big,
       kOneServer,
       "lookup a.example on 127.0.0.1:53: cannot unmarshal DNS message",
       {kUdp1}},
      {"over 1232 bytes, whole over TCP",
       kLocal,
       big,
       kOneServerTcp,
       "ok|" + std::string(5 * 255, 'a'),
       {kTcp1}},
      {"two questions",
       kLocalTwo,
       "name *\n questions 2\n txt \"x\"\n",
       kTwoServers,
       "lookup a.example on 127.0.0.2:53: invalid DNS response",
       {kUdp1, kUdp2}},
      {"TCP reply with another ID",
       kLocalTwo,
       "name *\n before wrong-id\n txt \"x\"\n",
       kTwoServers + "options tcp\n",
       "lookup a.example on 127.0.0.2:53: invalid DNS response",
       {kTcp1, kTcp2}},
      {"TC over UDP, the answer over TCP",
       kLocal,
       "name * udp\n flags aa tc\nname * tcp\n txt \"v=spf1\"\n",
       kOneServer,
       "ok|v=spf1",
       {kUdp1, kTcp1}},
      {"unreadable TCP reply",
       kLocalTwo,
       "name * tcp\n raw {id}\n",
       kTwoServers + "options tcp\n",
       "lookup a.example on 127.0.0.2:53: cannot unmarshal DNS message",
       {kTcp1, kTcp2}},
  });
}

TEST(Replies, TcpRetryCarriesTheSameIdAndTheQueryIsAsBuilt) {
  ServerProcess server(kLocal, "name * udp\n flags aa tc\nname * tcp\n txt \"v=spf1\"\n");
  ASSERT_TRUE(server.isReady());
  SocketTransport transport;
  LookupRig rig(kOneServer + "options trust-ad\n", transport, RigClock::Real);
  EXPECT_EQ(rig.run("a.example"), "ok|v=spf1");
  auto lines = server.logLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(idOf(lines[0]), idOf(lines[1]));
  const std::string query = " flags=0x0120 qd=1 an=0 ns=0 ar=1 q=a.example. type=16 class=1 "
                            "opt=udp:1232,ttl:0x00000000,rdlen:0";
  for (const std::string &line : lines)
    EXPECT_NE(line.find(query), std::string::npos) << line;
}

// The try's time limit starts again for TCP after a truncated UDP reply: with "timeout:1", the
// truncated reply comes after 0.7 s and the TCP answer 0.5 s after the query over TCP, 1.2 s
// after the try began. One time limit for both exchanges would end the try at 1 s.
TEST(Replies, TcpAfterTruncationGetsATimeLimitOfItsOwn) {
  runCases({{"truncated after 0.7 s, the answer over TCP 0.5 s later",
             kLocal,
             "name a.example udp\n flags aa tc\n delay 700\n"
             "name a.example tcp\n delay 500\n txt \"v=spf1 ip4:192.0.2.20\"\n",
             kOneServer + "options timeout:1\n",
             "ok|v=spf1 ip4:192.0.2.20",
             {kUdp1, kTcp1},
             1.9,
             1.15}});
}

// The character-strings of one TXT record with `length` bytes of data: full strings of 255 bytes,
// each of its own letter, and the rest.
std::vector<std::string> stringsFilling(std::size_t length) {
  std::vector<std::string> strings;
  for (char letter = 'a'; length > 0; ++letter) {
    std::size_t size = std::min<std::size_t>(length - 1, 255);
    strings.emplace_back(size, letter);
    length -= 1 + size;
  }
  return strings;
}

// A UDP datagram is read up to the 1232 bytes the query offers and no further, here from replies
// without an OPT record: one of 1232 bytes is read whole, a longer one is cut there, and its TXT
// record runs past the end of what was read.
TEST(Replies, UdpRepliesAtTheSizeBound) {
  // Header, question "a.example." with QTYPE and QCLASS, the record's owner (a pointer to the
  // question), TYPE, CLASS, TTL and RDLENGTH.
  constexpr std::size_t kAroundData = 12 + 15 + 2 + 10;
  const std::string cut = "lookup a.example on 127.0.0.1:53: cannot unmarshal DNS message";
  std::vector<SocketCase> cases;
  for (std::size_t size : {1231, 1232, 1233, 1234, 1500, 4000}) {
    std::vector<std::string> strings = stringsFilling(size - kAroundData);
    std::string scenario = "name *\n opt none\n txt";
    test::Message data;
    std::string text;
    for (const std::string &piece : strings) {
      scenario += " \"" + piece + "\"";
      data.string(piece);
      text += piece;
    }
    // The same reply by the tests' own writer: the size is the one intended.
    EXPECT_EQ(test::Message()
                  .header(test::kQr, 1, 1)
                  .question("a.example.")
                  .pointer(12)
                  .fields(16)
                  .data(data)
                  .size(),
              size);
    cases.push_back({std::to_string(size) + " bytes",
                     kLocal,
                     scenario + "\n",
                     kOneServer,
                     size <= 1232 ? "ok|" + text : cut,
                     {kUdp1}});
  }
  runCases(cases);
}

// A domain of `wireLength` bytes in wire form (253 bytes of text at most, 255 in wire form):
// labels of 63 letters and the rest, with a final ".".
std::string nameOfWireLength(std::size_t wireLength) {
  std::string name;
  std::size_t rest = wireLength - 2; // The text without the first length byte and the root.
  for (char letter = 'a'; rest > 0; ++letter) {
    std::size_t size = std::min<std::size_t>(rest, 63);
    if (rest - size == 1)
      --size; // A dot must not be left alone at the end.
    name += std::string(size, letter);
    rest -= size;
    if (rest > 0) {
      name += '.';
      --rest;
    }
  }
  return name + ".";
}

// RFC 1035 4.2.2: over TCP the query goes with its length in two bytes, high byte first. Sizes on
// both sides of 128 and 256 catch a length written in seven bits or in one byte. The server takes
// as the message what that length says, so its bytes equal to the UDP query's show the length
// exact; a wrong one leaves the server waiting or reading a cut message, and the lookup fails.
TEST(Queries, TcpLengthPrefixOfEverySize) {
  // Header, question name, QTYPE and QCLASS, and the OPT record's 11 bytes.
  constexpr std::size_t kAroundName = 12 + 4 + 11;
  for (std::size_t size : {38, 127, 128, 129, 255, 256, 257, 282}) {
    std::string name = nameOfWireLength(size - kAroundName);
    SCOPED_TRACE(std::to_string(size) + " bytes: " + name);
    ServerProcess server(kLocal, "name * udp\n flags aa tc\nname * tcp\n txt \"v=spf1\"\n");
    ASSERT_TRUE(server.isReady());
    SocketTransport transport;
    LookupRig rig(kOneServer + "options timeout:1\n", transport, RigClock::Real);
    EXPECT_EQ(rig.run(name), "ok|v=spf1");
    auto lines = server.logLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 4), "udp ");
    EXPECT_EQ(lines[1].substr(0, 4), "tcp ");
    EXPECT_EQ(hexOf(lines[0]).size(), 2 * size);
    EXPECT_EQ(hexOf(lines[1]), hexOf(lines[0]));
  }
}

// ---- Settings that pick the servers and the names ----

TEST(Settings, ServersAndSearchList) {
  std::string literals = "nameserver 127.0.0.02\nnameserver localhost\nnameserver 256.0.0.1\n"
                         "nameserver 127.0.0.1.5\nnameserver fe80::1%\nnameserver 127.0.0.2\n"
                         "nameserver ::1\nnameserver 127.0.0.3\nnameserver 127.0.0.4\n"
                         "options attempts:1\n";
  runCases(
      {
          {"invalid literals skipped, three taken",
           {"127.0.0.2:53", "[::1]:53", "127.0.0.3:53", "127.0.0.4:53"},
           "name *\n rcode servfail\n",
           literals,
           "lookup Host on 127.0.0.3:53: server misbehaving",
           {q("udp", "127.0.0.2:53", "Host."), q("udp", "[::1]:53", "Host."),
            q("udp", "127.0.0.3:53", "Host.")}},
          {"the last of search and domain wins, case kept",
           kLocal,
           "",
           kOneServer + "search s1.test s2.test\ndomain D.test\n",
           "lookup Host on 127.0.0.1:53: no such host",
           {q("udp", "127.0.0.1:53", "Host.D.test."), q("udp", "127.0.0.1:53", "Host.")}},
          {"search entry \".\" dropped",
           kLocal,
           "",
           kOneServer + "search . s.test\n",
           "lookup Host on 127.0.0.1:53: no such host",
           {q("udp", "127.0.0.1:53", "Host.s.test."), q("udp", "127.0.0.1:53", "Host.")}},
      },
      "Host");
}

TEST(Settings, SearchListFromTheHostName) {
  ServerProcess server(kLocal, "");
  ASSERT_TRUE(server.isReady());
  spf::test::ScopedHostName hostName("box.corp.test");
  ASSERT_TRUE(hostName.isSet());
  TempFile conf("resolv.conf");
  conf.write(kOneServer);
  auto lookup = spf::txtLookupFunction(conf.path(), spf::dns::systemHostName);
  EXPECT_EQ(renderSockets(lookup("Host")), "lookup Host on 127.0.0.1:53: no such host");
  EXPECT_EQ(server.queries(), (std::vector<std::string>{q("udp", "127.0.0.1:53", "Host.corp.test."),
                                                        q("udp", "127.0.0.1:53", "Host.")}));
}

const std::string kTwoAnswers = "name * listen=127.0.0.1:53\n txt \"one\"\n"
                                "name * listen=127.0.0.2:53\n txt \"two\"\n";

// When the file is read again is the settings loader's rule, tested with it over a clock of the
// test's own; here the loader runs on the real clock.
TEST(Settings, ReadAgainInRealTime) {
  ServerProcess server(kLocalTwo, kTwoAnswers);
  ASSERT_TRUE(server.isReady());
  TempFile conf("resolv.conf");
  conf.write("nameserver 127.0.0.1\n", 1000);
  auto lookup = spf::txtLookupFunction(conf.path(), noHostName);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(renderSockets(lookup("a.example.")), "ok|one");
  conf.write("nameserver 127.0.0.2\n", 2000);
  EXPECT_EQ(renderSockets(lookup("a.example.")), "ok|one");
  std::this_thread::sleep_until(start + 5100ms);
  EXPECT_EQ(renderSockets(lookup("a.example.")), "ok|two");
}

// ---- Nothing left open ----

// Every open descriptor of this process and what it refers to.
std::map<int, std::string> openDescriptors() {
  std::map<int, std::string> open;
  DIR *folder = opendir("/proc/self/fd");
  if (folder == nullptr)
    return open;
  int own = dirfd(folder);
  while (dirent *entry = readdir(folder)) {
    if (entry->d_name[0] == '.')
      continue;
    int fd = std::atoi(entry->d_name);
    if (fd == own)
      continue;
    std::string target(256, '\0');
    std::string path = std::string("/proc/self/fd/") + entry->d_name;
    ssize_t n = readlink(path.c_str(), target.data(), target.size());
    target.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    open[fd] = target;
  }
  closedir(folder);
  return open;
}

TEST(Resources, ManyLookupsLeaveNoDescriptorOpen) {
  ServerProcess server(kLocal, "name ok.example\n txt \"v=spf1\"\n"
                               "name tc.example udp\n flags aa tc\n"
                               "name tc.example tcp\n txt \"v=spf1\"\n"
                               "name eof.example udp\n flags aa tc\n"
                               "name eof.example tcp\n tcp close\n"
                               "name reset.example udp\n flags aa tc\n"
                               "name reset.example tcp\n tcp reset\n"
                               "name slow.example\n silent\n"
                               "name bad.example\n counts an=3\n");
  ASSERT_TRUE(server.isReady());
  SocketTransport transport;
  LookupRig served("nameserver 127.0.0.1\noptions attempts:1 timeout:1\n", transport,
                   RigClock::Real);
  LookupRig refused("nameserver 127.0.0.9\nnameserver ::1\noptions attempts:1\n", transport,
                    RigClock::Real);
  LookupRig refusedTcp("nameserver 127.0.0.9\noptions attempts:1 use-vc\n", transport,
                       RigClock::Real);
  struct Round {
    TxtLookup &lookup;
    std::string domain;
    int times;
    std::string expectedStart;
  };
  const std::vector<Round> rounds = {
      {served.lookup, "ok.example.", 40, "ok|"},
      {served.lookup, "tc.example.", 20, "ok|"},
      {served.lookup, "eof.example.", 10, "lookup eof.example. on 127.0.0.1:53: EOF"},
      {served.lookup, "reset.example.", 10, "lookup reset.example. on 127.0.0.1:53: read tcp"},
      {served.lookup, "nx.example.", 20, "lookup nx.example. on 127.0.0.1:53: no such host"},
      {served.lookup, "bad.example.", 10, "lookup bad.example. on 127.0.0.1:53: cannot unmarshal"},
      {served.lookup, "slow.example.", 2, "lookup slow.example. on 127.0.0.1:53: read udp"},
      {refused.lookup, "a.example.", 20, "lookup a.example. on [::1]:53: read udp"},
      {refusedTcp.lookup, "a.example.", 20, "lookup a.example. on 127.0.0.9:53: dial tcp"},
      {served.lookup, "192.0.2.1", 5, "lookup 192.0.2.1: no such host"},
  };
  // Settings loaded and the first ID block drawn before the count is taken.
  (void)served.lookup.lookup("ok.example.");
  auto before = openDescriptors();
  for (const Round &round : rounds) {
    SCOPED_TRACE(round.domain);
    for (int i = 0; i < round.times; ++i) {
      std::string outcome = renderSockets(round.lookup.lookup(round.domain));
      ASSERT_EQ(outcome.substr(0, round.expectedStart.size()), round.expectedStart) << outcome;
    }
  }
  EXPECT_EQ(openDescriptors(), before);
}

} // namespace
} // namespace spf::test

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!spf::test::inPrivateNamespace("sockets_tests"))
    return 1;
  return RUN_ALL_TESTS();
}
