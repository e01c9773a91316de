// garbage_flood [--timeout N] [--attempts N]: the worst case of one lookup against a name server
// that answers every query with garbage datagrams, as fast as it can send them, and never with
// the reply. Runs the txtwalk binary once against a silent server and once against the flood,
// and prints the wall time and the peak resident set of each. Fails when the flood makes the run
// last longer than the time limits allow or grow its memory.
//
// Runs only inside a private network namespace (scripts/lib/in_netns.sh): it binds 127.0.0.1:53 and
// bind-mounts its own resolv.conf over /etc/resolv.conf there.

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/dns_message.h"
#include "support/process.h"

namespace {

using spf::test::Bytes;
using spf::test::Message;

constexpr const char *kDomain = "flood.example.";

// A fast deterministic generator; the garbage needs no quality, only speed and variety.
struct XorShift {
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
};

// One datagram that the client must drop: random bytes, or a reply near enough to the real one
// to be parsed far (the right ID with QR clear, another name, another type, another ID), some of
// them longer than the 1232 bytes the client reads.
Bytes garbage(XorShift &random, std::uint16_t id, const Bytes &question) {
  std::uint64_t r = random.next();
  Message out;
  auto fill = [&](std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
      out.u8(static_cast<std::uint8_t>(random.next()));
  };
  std::size_t length = r % 1500;
  switch ((r >> 32) % 5) {
  case 0:
    fill(length);
    return out.bytes();
  case 1: // QR clear: our own query echoed.
    out.header(0x0100, 1, 1, 0, 0, id);
    break;
  case 2: // Another ID.
    out.header(0x8180, 1, 1, 0, 0, static_cast<std::uint16_t>(id + 1 + (r >> 48) % 65535));
    break;
  default: // The right ID and QR, and a question that is not ours.
    out.header(0x8180, 1, 1, 0, 0, id);
    break;
  }
  Bytes q = question;
  if ((r >> 32) % 5 == 3 && q.size() > 5)
    q[1] ^= 0x01; // Another name.
  else if ((r >> 32) % 5 == 4 && q.size() >= 4)
    q[q.size() - 3] = 0x01; // Type A.
  out.raw(q);
  // A TXT answer padded to the length drawn.
  std::size_t text =
      length > out.size() + 12 ? std::min<std::size_t>(255, length - out.size() - 12) : 0;
  out.pointer(spf::test::kHeaderLength).fields(16, 1, 60);
  out.u16(static_cast<std::uint16_t>(text + 1)).u8(static_cast<std::uint8_t>(text));
  fill(text);
  if (out.size() < length)
    fill(length - out.size());
  return out.bytes();
}

// Answers every query on 127.0.0.1:53 with garbage until stopped, or with silence.
class Flooder {
public:
  explicit Flooder(bool flood) : flood_(flood) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(53);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (bound_)
      thread_ = std::thread([this] { run(); });
  }
  Flooder(const Flooder &) = delete;
  Flooder &operator=(const Flooder &) = delete;
  ~Flooder() {
    stop_ = true;
    if (thread_.joinable())
      thread_.join();
    if (fd_ >= 0)
      close(fd_);
  }
  bool isBound() const { return bound_; }
  std::uint64_t sent() const { return sent_; }
  std::uint64_t queries() const { return queries_; }

private:
  void run() {
    XorShift random;
    sockaddr_in client{};
    bool haveClient = false;
    std::uint16_t id = 0;
    Bytes question;
    // Bounded: the run under test ends long before this.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!stop_ && std::chrono::steady_clock::now() < until) {
      pollfd entry{fd_, POLLIN, 0};
      int timeout = haveClient && flood_ ? 0 : 10;
      if (poll(&entry, 1, timeout) > 0) {
        Bytes query(2048);
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        ssize_t n = recvfrom(fd_, query.data(), query.size(), 0,
                             reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (n >= 12) {
          query.resize(static_cast<std::size_t>(n));
          client = from;
          haveClient = true;
          id = spf::test::idOf(query);
          question = spf::test::questionOf(query);
          ++queries_;
        }
      }
      if (!haveClient || !flood_)
        continue;
      for (int i = 0; i < 64; ++i) {
        Bytes datagram = garbage(random, id, question);
        if (sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr *>(&client),
                   sizeof client) >= 0)
          ++sent_;
      }
    }
  }

  bool flood_;
  int fd_ = -1;
  bool bound_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> sent_{0};
  std::atomic<std::uint64_t> queries_{0};
  std::thread thread_;
};

struct Run {
  double seconds = 0;
  long peakKilobytes = 0;
  double cpuSeconds = 0;
  std::string output;
  int status = -1;
};

// Runs txtwalk DOMAIN with its output on a pipe; wait4 gives its own resource use.
Run runTxtwalk() {
  Run result;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0)
    return result;
  // Under AddressSanitizer freed blocks wait in a quarantine of up to 256 MiB, which a flood of
  // short-lived buffers fills: the resident set would measure the sanitizer, not the lookup.
  // The environment is built before fork() (startChild's rule): the flooder thread allocates all
  // the time, and the child may not touch the allocator before exec.
  std::vector<std::string> environment;
  std::string sanitizer = "ASAN_OPTIONS=";
  for (char **entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "ASAN_OPTIONS=", 13) == 0)
      sanitizer = std::string(*entry) + ":";
    else
      environment.emplace_back(*entry);
  }
  environment.push_back(sanitizer + "quarantine_size_mb=0:thread_local_quarantine_size_kb=0");

  auto start = std::chrono::steady_clock::now();
  pid_t child = spf::test::startChild(
      {TXTWALK_BINARY, kDomain}, [&] { dup2(pipeFds[1], STDOUT_FILENO); }, &environment);
  close(pipeFds[1]);
  if (child < 0) {
    close(pipeFds[0]);
    return result;
  }
  char buffer[4096];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    result.output.append(buffer, static_cast<std::size_t>(n));
  close(pipeFds[0]);
  rusage usage{};
  // The run ends by its own time limits, long before this.
  result.status = spf::test::reap(child, start + std::chrono::seconds(60), &usage).status;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.peakKilobytes = usage.ru_maxrss;
  auto toSeconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  result.cpuSeconds = toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
  return result;
}

bool prepareNamespace(long timeout, long attempts) {
  const std::string hostName = "flood"; // No "." in it: no search list.
  if (sethostname(hostName.data(), hostName.size()) != 0) {
    std::perror("garbage_flood: sethostname");
    return false;
  }
  char folder[] = "/tmp/txtwalk-flood-XXXXXX";
  if (mkdtemp(folder) == nullptr)
    return false;
  std::string conf = std::string(folder) + "/resolv.conf";
  std::ofstream(conf) << "nameserver 127.0.0.1\noptions timeout:" << timeout
                      << " attempts:" << attempts << "\n";
  bool mounted = spf::test::mountOverResolvConf(conf);
  if (!mounted)
    std::perror("garbage_flood: bind mount over /etc/resolv.conf");
  // The mount keeps the file's contents reachable after its name is gone.
  unlink(conf.c_str());
  rmdir(folder);
  return mounted;
}

} // namespace

int main(int argc, char **argv) {
  long timeout = 1;
  long attempts = 2;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--timeout") == 0)
      timeout = std::atol(argv[i + 1]);
    else if (std::strcmp(argv[i], "--attempts") == 0)
      attempts = std::atol(argv[i + 1]);
  }
  if (timeout < 1 || attempts < 1) {
    std::fprintf(stderr, "usage: garbage_flood [--timeout N] [--attempts N]\n");
    return 2;
  }
  if (!spf::test::inPrivateNamespace("garbage_flood"))
    return 1;
  if (!prepareNamespace(timeout, attempts))
    return 1;

  Run silent;
  Run flooded;
  std::uint64_t sent = 0;
  std::uint64_t queries = 0;
  {
    Flooder server(false);
    if (!server.isBound())
      return 1;
    silent = runTxtwalk();
  }
  {
    Flooder server(true);
    if (!server.isBound())
      return 1;
    flooded = runTxtwalk();
    sent = server.sent();
    queries = server.queries();
  }

  double limit = static_cast<double>(timeout * attempts);
  std::printf("settings: timeout:%ld attempts:%ld, one server: %.0f s of time limits\n", timeout,
              attempts, limit);
  std::printf("silent server: wall %.3f s, cpu %.3f s, peak RSS %ld KiB\n", silent.seconds,
              silent.cpuSeconds, silent.peakKilobytes);
  std::printf("garbage flood: wall %.3f s, cpu %.3f s, peak RSS %ld KiB, %llu datagrams sent to "
              "%llu tries\n",
              flooded.seconds, flooded.cpuSeconds, flooded.peakKilobytes,
              static_cast<unsigned long long>(sent), static_cast<unsigned long long>(queries));
  std::printf("output: %s", flooded.output.c_str());

  static const std::regex kExpected(
      R"(Error: error looking up TXT records for flood\.example\.: lookup flood\.example\. on )"
      R"(127\.0\.0\.1:53: read udp 127\.0\.0\.1:\d+->127\.0\.0\.1:53: i/o timeout\n)");
  bool ok = true;
  auto check = [&ok](bool condition, const char *what) {
    if (!condition) {
      std::fprintf(stderr, "garbage_flood: FAILED: %s\n", what);
      ok = false;
    }
  };
  check(std::regex_match(flooded.output, kExpected), "the flooded run ends in a time-out");
  check(std::regex_match(silent.output, kExpected), "the silent run ends in a time-out");
  check(queries == static_cast<std::uint64_t>(attempts), "one query per try");
  check(sent > 1000, "the flood reached the client");
  check(flooded.seconds >= limit - 0.05, "the tries used their time limits");
  check(flooded.seconds <= limit + 0.5, "the flood does not stretch the time limits");
  check(flooded.peakKilobytes <= silent.peakKilobytes + 4096, "the flood does not grow the memory");
  return ok ? 0 : 1;
}
