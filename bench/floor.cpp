// bench_floor: the least that a sequential, uncached TXT client can do for a list of names, the
// floor that txtwalk is measured against. For each name, in order: a fresh connected UDP socket,
// one query (the same TXT/IN question with the same EDNS(0) OPT record offering 1232 bytes), one
// poll-bounded wait for the reply with the query's ID; and when that reply is truncated, the same
// query once more over a fresh TCP connection. Nothing of the reply is looked at beyond its ID
// and its TC bit, and nothing is printed.
//
//   bench_floor SERVER_IPV4 NAME_LIST      (one name per line, as sent: "a.example.")
//
// Exit status 0 when every name got its reply, 1 with a message on standard error otherwise.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/dns_message.h"

namespace {

constexpr int kWaitMs = 5000; // Per wait, as txtwalk's default time limit per try.
constexpr std::size_t kUdpBufferSize = 1232;
constexpr std::uint16_t kFlagTruncated = 0x0200;

[[noreturn]] void fatal(const std::string &what) {
  std::fprintf(stderr, "bench_floor: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

std::string readWholeFile(const char *path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    fatal(std::string("open ") + path);
  std::string text;
  std::array<char, 65536> buffer{};
  for (;;) {
    ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      fatal("read");
    if (n == 0)
      break;
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
  close(fd);
  return text;
}

// RFC 1035 4.1 with an RFC 6891 OPT record: header (ID, RD, one question, one additional), the
// name in labels, TXT, IN, then the OPT record; framed by its two-byte TCP length.
std::vector<std::uint8_t> encodeQuery(std::uint16_t id, std::string_view name) {
  spf::test::Message query;
  query.header(spf::test::kRd, 1, 0, 0, 1, id).question(name).opt(0, 0);
  spf::test::Message framed;
  return framed.u16(static_cast<std::uint16_t>(query.size())).raw(query.bytes()).bytes();
}

void waitFor(int fd, short events) {
  pollfd entry{fd, events, 0};
  int ready = 0;
  do
    ready = poll(&entry, 1, kWaitMs);
  while (ready < 0 && errno == EINTR);
  if (ready <= 0)
    fatal("poll (time-out)");
}

class Socket {
public:
  explicit Socket(int type) : fd_(socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
    if (fd_ < 0)
      fatal("socket");
  }
  Socket(const Socket &) = delete;
  Socket &operator=(const Socket &) = delete;
  ~Socket() { close(fd_); }
  int get() const { return fd_; }

private:
  int fd_;
};

void connectTo(int fd, const sockaddr_in &server) {
  // The socket calls take the generic address type.
  if (connect(fd, reinterpret_cast<const sockaddr *>(&server), sizeof server) == 0)
    return;
  if (errno != EINPROGRESS)
    fatal("connect");
  waitFor(fd, POLLOUT);
}

void sendAll(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n >= 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(n));
      continue;
    }
    if (errno != EAGAIN && errno != EINTR)
      fatal("send");
    waitFor(fd, POLLOUT);
  }
}

void receiveAll(int fd, std::span<std::uint8_t> buffer) {
  while (!buffer.empty()) {
    waitFor(fd, POLLIN);
    ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
    if (n == 0)
      fatal("recv (closed early)");
    if (n < 0 && errno != EAGAIN && errno != EINTR)
      fatal("recv");
    if (n > 0)
      buffer = buffer.subspan(static_cast<std::size_t>(n));
  }
}

// The UDP exchange; true when the reply came back truncated.
bool exchangeUdp(const sockaddr_in &server, std::span<const std::uint8_t> query, std::uint16_t id) {
  Socket socket(SOCK_DGRAM);
  connectTo(socket.get(), server);
  sendAll(socket.get(), query);
  std::array<std::uint8_t, kUdpBufferSize> reply{};
  for (;;) {
    waitFor(socket.get(), POLLIN);
    ssize_t n = recv(socket.get(), reply.data(), reply.size(), 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
      continue;
    if (n < 0)
      fatal("recv");
    if (n >= 4 && ((reply[0] << 8) | reply[1]) == id)
      return (((reply[2] << 8) | reply[3]) & kFlagTruncated) != 0;
  }
}

void exchangeTcp(const sockaddr_in &server, std::span<const std::uint8_t> framedQuery) {
  Socket socket(SOCK_STREAM);
  connectTo(socket.get(), server);
  sendAll(socket.get(), framedQuery);
  std::array<std::uint8_t, 2> prefix{};
  receiveAll(socket.get(), prefix);
  std::vector<std::uint8_t> message(static_cast<std::size_t>((prefix[0] << 8) | prefix[1]));
  receiveAll(socket.get(), message);
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_floor SERVER_IPV4 NAME_LIST\n");
    return 1;
  }
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(53);
  if (inet_pton(AF_INET, argv[1], &server.sin_addr) != 1) {
    std::fprintf(stderr, "bench_floor: bad server address %s\n", argv[1]);
    return 1;
  }
  std::string names = readWholeFile(argv[2]);
  std::uint16_t id = static_cast<std::uint16_t>(getpid());
  std::string_view rest = names;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view name = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (name.empty())
      continue;
    id = static_cast<std::uint16_t>(id * 75 + 74); // Any sequence will do; the server echoes it.
    std::vector<std::uint8_t> framed = encodeQuery(id, name);
    std::span<const std::uint8_t> query(framed);
    if (exchangeUdp(server, query.subspan(2), id))
      exchangeTcp(server, framed);
  }
  return 0;
}
