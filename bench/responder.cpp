// bench_responder: a small, fast authoritative name server for the end-to-end benchmark. It
// answers TXT/IN queries from a zone held in memory, over UDP and TCP on one IPv4 address, with
// each RRset encoded once at start-up, so that a query costs one hash lookup and one copy. Both
// txtwalk and the floor client talk to the same instance, so whatever it costs is paid by both.
//
//   bench_responder --zone FILE [--listen ADDR] [--port N] [--log FILE] [--ready-file FILE]
//                   [--max-seconds N]
//
// Zone file: one TXT record per line, "NAME TEXT": the name, one blank, and the record's text up
// to the end of the line, cut into character-strings of at most 255 bytes. Lines of the same name
// form one RRset, in file order. Empty lines and lines starting with "#" are skipped.
//
// Replies: NOERROR with AA and the RRset for a known name, its owner a pointer to the question;
// NXDOMAIN for an unknown one; no records for another type. A UDP reply that would exceed the
// client's EDNS payload size (512 without OPT) goes out with TC set and no records. The log, when
// asked for, holds "udp NAME" or "tcp NAME" per query, in arrival order, and is written at exit.
// The server exits with status 0 on SIGTERM or SIGINT, 2 after --max-seconds (default 600).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "support/dns_message.h"

namespace {

using spf::test::Bytes;
using spf::test::Message;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kHeaderLength = 12;
constexpr std::uint16_t kTypeTxt = 16;
constexpr std::uint16_t kTypeOpt = 41;
constexpr std::uint16_t kFlagResponse = 0x8000;
constexpr std::uint16_t kFlagAuthoritative = 0x0400;
constexpr std::uint16_t kFlagTruncated = 0x0200;
constexpr std::uint16_t kFlagRecursionDesired = 0x0100;
constexpr std::uint16_t kRcodeNameError = 3;
constexpr std::size_t kPlainUdpLimit = 512;
constexpr int kTcpWaitMs = 2000;

volatile sig_atomic_t stopRequested = 0;

extern "C" void onStopSignal(int) { stopRequested = 1; }

[[noreturn]] void fatal(const std::string &what) {
  std::fprintf(stderr, "bench_responder: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

[[noreturn]] void usage(const std::string &problem) {
  std::fprintf(stderr,
               "bench_responder: %s\nusage: bench_responder --zone FILE [--listen ADDR] "
               "[--port N] [--log FILE] [--ready-file FILE] [--max-seconds N]\n",
               problem.c_str());
  std::exit(1);
}

std::uint16_t getU16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The lookup key of a name: its labels in wire form, ASCII letters folded.
std::optional<std::string> keyOfDotted(std::string_view dotted) {
  if (!dotted.empty() && dotted.back() == '.')
    dotted.remove_suffix(1);
  std::string key;
  while (!dotted.empty()) {
    std::size_t dot = dotted.find('.');
    std::string_view label = dotted.substr(0, dot);
    if (label.empty() || label.size() > 63)
      return std::nullopt;
    key.push_back(static_cast<char>(label.size()));
    for (char c : label)
      key.push_back(lower(c));
    dotted = dot == std::string_view::npos ? std::string_view() : dotted.substr(dot + 1);
  }
  key.push_back('\0');
  return key;
}

// One name's TXT RRset, encoded once: the answer records with their owner a pointer to the
// question name at offset 12.
struct RecordSet {
  Bytes answers;
  std::uint16_t count = 0;
};

using Zone = std::unordered_map<std::string, RecordSet>;

void appendTxtRecord(RecordSet &set, std::string_view text) {
  Bytes data = spf::test::txtDataOf(text);
  if (data.size() > 0xFFFF)
    usage("a TXT record longer than 65535 bytes");
  Bytes record = spf::test::record(spf::test::toQuestion(), kTypeTxt, data);
  set.answers.insert(set.answers.end(), record.begin(), record.end());
  ++set.count;
}

Zone loadZone(const std::string &path) {
  std::ifstream in(path);
  if (!in)
    fatal("open " + path);
  Zone zone;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#')
      continue;
    std::size_t blank = line.find(' ');
    if (blank == std::string::npos)
      usage(path + ":" + std::to_string(number) + ": no text after the name");
    auto key = keyOfDotted(std::string_view(line).substr(0, blank));
    if (!key)
      usage(path + ":" + std::to_string(number) + ": bad name");
    appendTxtRecord(zone[*key], std::string_view(line).substr(blank + 1));
  }
  return zone;
}

// The parts of a query that the reply needs.
struct Query {
  std::uint16_t id = 0;
  bool recursionDesired = false;
  std::span<const std::uint8_t> question; // QNAME, QTYPE, QCLASS as received.
  std::string key;
  std::string dotted;
  std::uint16_t type = 0;
  bool hasOpt = false;
  std::size_t payloadLimit = kPlainUdpLimit;
};

// RFC 1035 4.1: a header with one question in uncompressed labels, then possibly an OPT record.
std::optional<Query> parseQuery(std::span<const std::uint8_t> message) {
  if (message.size() < kHeaderLength || getU16(message, 4) != 1)
    return std::nullopt;
  Query query;
  query.id = getU16(message, 0);
  query.recursionDesired = (getU16(message, 2) & kFlagRecursionDesired) != 0;
  std::size_t at = kHeaderLength;
  for (;;) {
    if (at >= message.size())
      return std::nullopt;
    std::uint8_t length = message[at];
    if (length > 63 || message.size() - at - 1 < length)
      return std::nullopt;
    query.key.push_back(static_cast<char>(length));
    if (length == 0) {
      ++at;
      break;
    }
    for (std::size_t i = 1; i <= length; ++i) {
      auto c = static_cast<char>(message[at + i]);
      query.key.push_back(lower(c));
      query.dotted.push_back(c);
    }
    query.dotted.push_back('.');
    at += 1 + length;
  }
  if (query.dotted.empty())
    query.dotted.push_back('.');
  if (message.size() - at < 4)
    return std::nullopt;
  query.type = getU16(message, at);
  at += 4;
  query.question = message.subspan(kHeaderLength, at - kHeaderLength);
  // RFC 6891 6.1.2: a root owner, TYPE 41, and the requestor's payload size in CLASS.
  if (getU16(message, 10) >= 1 && message.size() - at >= 11 && message[at] == 0 &&
      getU16(message, at + 1) == kTypeOpt) {
    query.hasOpt = true;
    query.payloadLimit = std::max<std::size_t>(kPlainUdpLimit, getU16(message, at + 3));
  }
  return query;
}

// The reply goes into one buffer that every query reuses, so that a reply costs no allocation.
void buildReply(const Zone &zone, const Query &query, bool overUdp, Message &reply) {
  std::uint16_t flags = kFlagResponse | kFlagAuthoritative;
  if (query.recursionDesired)
    flags |= kFlagRecursionDesired;
  auto found = zone.find(query.key);
  const RecordSet *records = nullptr;
  if (found == zone.end())
    flags |= kRcodeNameError;
  else if (query.type == kTypeTxt)
    records = &found->second;
  std::size_t optLength = query.hasOpt ? 11 : 0;
  if (records && overUdp &&
      kHeaderLength + query.question.size() + records->answers.size() + optLength >
          query.payloadLimit) {
    flags |= kFlagTruncated;
    records = nullptr;
  }
  reply.clear()
      .header(flags, 1, records ? records->count : 0, 0, query.hasOpt ? 1 : 0, query.id)
      .raw(query.question);
  if (records)
    reply.raw(records->answers);
  if (query.hasOpt)
    reply.opt(0, 0); // Offering 1232 bytes.
}

int openListener(const sockaddr_in &address, int type) {
  int fd = socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0)
    fatal("socket");
  int one = 1;
  if (type == SOCK_STREAM)
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The socket calls take the generic address type.
  if (bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
    fatal("bind");
  if (type == SOCK_STREAM && listen(fd, 64) != 0)
    fatal("listen");
  return fd;
}

bool waitReady(int fd, short events) {
  pollfd entry{fd, events, 0};
  int ready = 0;
  do
    ready = poll(&entry, 1, kTcpWaitMs);
  while (ready < 0 && errno == EINTR);
  return ready > 0;
}

// Reads exactly `buffer.size()` bytes from a connection, each wait bounded.
bool readFully(int fd, std::span<std::uint8_t> buffer) {
  std::size_t got = 0;
  while (got < buffer.size()) {
    ssize_t n = recv(fd, buffer.data() + got, buffer.size() - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0 || (errno != EAGAIN && errno != EINTR) || !waitReady(fd, POLLIN))
      return false;
  }
  return true;
}

bool writeFully(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n >= 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(n));
      continue;
    }
    if ((errno != EAGAIN && errno != EINTR) || !waitReady(fd, POLLOUT))
      return false;
  }
  return true;
}

class Server {
public:
  Server(Zone zone, bool logging) : zone_(std::move(zone)), logging_(logging) {}

  void serveDatagrams(int fd) {
    std::array<std::uint8_t, 4096> buffer{};
    for (;;) {
      sockaddr_in peer{};
      socklen_t peerLength = sizeof peer;
      ssize_t n = recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr *>(&peer),
                           &peerLength);
      if (n < 0)
        return; // EAGAIN: nothing more for now.
      auto query = parseQuery(std::span<const std::uint8_t>(buffer.data(), std::size_t(n)));
      if (!query)
        continue;
      note("udp ", *query);
      buildReply(zone_, *query, true, reply_);
      sendto(fd, reply_.bytes().data(), reply_.size(), 0, reinterpret_cast<const sockaddr *>(&peer),
             peerLength);
    }
  }

  // One query per connection: the client closes after its reply, and so do we.
  void serveConnection(int listener) {
    int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
      return;
    std::array<std::uint8_t, 2> prefix{};
    Bytes message;
    if (readFully(fd, prefix)) {
      message.resize(static_cast<std::size_t>((prefix[0] << 8) | prefix[1]));
      if (readFully(fd, message)) {
        if (auto query = parseQuery(message)) {
          note("tcp ", *query);
          buildReply(zone_, *query, false, reply_);
          Message framed;
          framed.u16(static_cast<std::uint16_t>(reply_.size())).raw(reply_.bytes());
          writeFully(fd, framed.bytes());
        }
      }
    }
    close(fd);
  }

  const std::string &log() const { return log_; }

private:
  void note(const char *transport, const Query &query) {
    if (!logging_)
      return;
    log_ += transport;
    log_ += query.dotted;
    log_ += '\n';
  }

  Zone zone_;
  bool logging_;
  std::string log_;
  Message reply_;
};

struct Options {
  std::string zonePath;
  std::string listen = "127.0.0.1";
  std::uint16_t port = 53;
  std::string logPath;
  std::string readyPath;
  unsigned maxSeconds = 600;
};

unsigned long parseNumber(const std::string &text, unsigned long max) {
  char *end = nullptr;
  unsigned long n = std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || n == 0 || n > max)
    usage("bad number " + text);
  return n;
}

Options parseOptions(int argc, char **argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc)
      usage(arg + " needs a value");
    std::string value = argv[++i];
    if (arg == "--zone")
      options.zonePath = value;
    else if (arg == "--listen")
      options.listen = value;
    else if (arg == "--port")
      options.port = static_cast<std::uint16_t>(parseNumber(value, 65535));
    else if (arg == "--log")
      options.logPath = value;
    else if (arg == "--ready-file")
      options.readyPath = value;
    else if (arg == "--max-seconds")
      options.maxSeconds = static_cast<unsigned>(parseNumber(value, 86400));
    else
      usage("unknown argument " + arg);
  }
  if (options.zonePath.empty())
    usage("no --zone");
  return options;
}

} // namespace

int main(int argc, char **argv) {
  Options options = parseOptions(argc, argv);
  Server server(loadZone(options.zonePath), !options.logPath.empty());

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(options.port);
  if (inet_pton(AF_INET, options.listen.c_str(), &address.sin_addr) != 1)
    usage("bad --listen " + options.listen);
  int udp = openListener(address, SOCK_DGRAM);
  int tcp = openListener(address, SOCK_STREAM);

  // The stop signals stay blocked except inside ppoll, so none is missed between two waits.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  sigset_t duringWait;
  sigprocmask(SIG_BLOCK, nullptr, &duringWait);
  sigdelset(&duringWait, SIGTERM);
  sigdelset(&duringWait, SIGINT);

  if (!options.readyPath.empty()) {
    std::ofstream ready(options.readyPath);
    ready << "ready\n";
  }

  auto deadline = Clock::now() + std::chrono::seconds(options.maxSeconds);
  int status = 0;
  while (!stopRequested) {
    auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) {
      std::fprintf(stderr, "bench_responder: --max-seconds reached, exiting\n");
      status = 2;
      break;
    }
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    timespec timeout{
        seconds.count(),
        static_cast<long>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count())};
    std::array<pollfd, 2> fds{{{udp, POLLIN, 0}, {tcp, POLLIN, 0}}};
    int ready = ppoll(fds.data(), fds.size(), &timeout, &duringWait);
    if (ready < 0 && errno != EINTR)
      fatal("ppoll");
    if (ready <= 0)
      continue;
    if (fds[0].revents & POLLIN)
      server.serveDatagrams(udp);
    if (fds[1].revents & POLLIN)
      server.serveConnection(tcp);
  }

  if (!options.logPath.empty()) {
    std::ofstream log(options.logPath);
    log << server.log();
  }
  return status;
}
