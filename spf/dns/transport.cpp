#include "spf/dns/transport.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <span>
#include <type_traits>

#include "spf/base/unreachable.h"

namespace spf::dns {

namespace {

// Owns one socket; closes it when dropped.
class FileDescriptor {
public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor &) = delete;
  FileDescriptor &operator=(const FileDescriptor &) = delete;
  FileDescriptor(FileDescriptor &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileDescriptor &operator=(FileDescriptor &&other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  ~FileDescriptor() { reset(); }
  int get() const { return fd_; }
  bool isOpen() const { return fd_ >= 0; }

private:
  void reset() {
    if (fd_ >= 0)
      close(fd_);
    fd_ = -1;
  }
  int fd_;
};

// The socket calls take the generic address type, and sockaddr_storage is made to be cast to it
// (POSIX): the one cast of the transport.
template <typename Storage> auto *asGeneric(Storage *storage) {
  using Generic = std::conditional_t<std::is_const_v<Storage>, const sockaddr, sockaddr>;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
  return reinterpret_cast<Generic *>(storage);
}

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
  int family() const { return storage.ss_family; }
  const sockaddr *get() const { return asGeneric(&storage); }
};

// The zone of a link-local IPv6 literal: an interface name or its number.
std::uint32_t zoneIndex(const std::string &zone) {
  if (zone.empty())
    return 0;
  if (unsigned index = if_nametoindex(zone.c_str()); index != 0)
    return index;
  return zoneNumber(zone).value.value_or(0);
}

[[nodiscard]] std::optional<SocketAddress> toSocketAddress(const Server &server) {
  SocketAddress result;
  const std::string &address = server.address;
  if (address.find(':') == std::string::npos) {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(kDnsPort);
    if (inet_pton(AF_INET, address.c_str(), &v4.sin_addr) != 1)
      return std::nullopt;
    std::memcpy(&result.storage, &v4, sizeof v4);
    result.length = sizeof v4;
    return result;
  }
  ZonedAddress zoned = splitZone(address);
  std::string bare(zoned.address);
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(kDnsPort);
  if (inet_pton(AF_INET6, bare.c_str(), &v6.sin6_addr) != 1)
    return std::nullopt;
  if (zoned.zone)
    v6.sin6_scope_id = zoneIndex(std::string(*zoned.zone));
  std::memcpy(&result.storage, &v6, sizeof v6);
  result.length = sizeof v6;
  return result;
}

// address:port, an IPv6 address in brackets with its zone.
std::string formatSocketAddress(const sockaddr_storage &storage) {
  std::array<char, INET6_ADDRSTRLEN> text{};
  if (storage.ss_family == AF_INET) {
    sockaddr_in v4{};
    std::memcpy(&v4, &storage, sizeof v4);
    inet_ntop(AF_INET, &v4.sin_addr, text.data(), text.size());
    return std::string(text.data()) + ":" + std::to_string(ntohs(v4.sin_port));
  }
  sockaddr_in6 v6{};
  std::memcpy(&v6, &storage, sizeof v6);
  inet_ntop(AF_INET6, &v6.sin6_addr, text.data(), text.size());
  std::string host = text.data();
  if (v6.sin6_scope_id != 0) {
    std::array<char, IF_NAMESIZE> name{};
    host += "%";
    host += if_indextoname(v6.sin6_scope_id, name.data()) ? std::string(name.data())
                                                          : std::to_string(v6.sin6_scope_id);
  }
  return "[" + host + "]:" + std::to_string(ntohs(v6.sin6_port));
}

std::string localAddressOf(int fd) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (getsockname(fd, asGeneric(&storage), &length) != 0)
    return "";
  return formatSocketAddress(storage);
}

int socketType(Protocol protocol) {
  switch (protocol) {
  case Protocol::Udp:
    return SOCK_DGRAM;
  case Protocol::Tcp:
    return SOCK_STREAM;
  }
  unreachable();
}

// One exchange's socket, and its failures as values; failure_text.cpp gives them their words.
class Exchange {
public:
  Exchange(const Server &server, Protocol protocol, Deadline deadline)
      : server_(server), protocol_(protocol), deadline_(deadline), fd_(-1) {}

  TransportFailure dialFailure(SystemCall call, int error) const {
    return failure(TransportOperation::Dial, TransportFailure::Kind::SystemError, call, error);
  }
  TransportFailure dialTimeout() const {
    return failure(TransportOperation::Dial, TransportFailure::Kind::TimedOut, {}, 0);
  }
  TransportFailure ioFailure(TransportOperation operation, SystemCall call, int error) const {
    return failure(operation, TransportFailure::Kind::SystemError, call, error);
  }
  TransportFailure ioTimeout(TransportOperation operation) const {
    return failure(operation, TransportFailure::Kind::TimedOut, {}, 0);
  }

  // Opens and connects the socket; a TCP connect waits within the deadline.
  [[nodiscard]] std::optional<TransportFailure> dial() {
    auto address = toSocketAddress(server_);
    if (!address)
      return dialFailure(SystemCall::Socket, EINVAL);
    fd_ = FileDescriptor(
        socket(address->family(), socketType(protocol_) | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd_.isOpen())
      return dialFailure(SystemCall::Socket, errno);
    if (connect(fd_.get(), address->get(), address->length) == 0)
      return std::nullopt;
    if (errno != EINPROGRESS)
      return dialFailure(SystemCall::Connect, errno);
    if (!waitFor(POLLOUT))
      return dialTimeout();
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd_.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
      error = errno;
    if (error != 0)
      return dialFailure(SystemCall::Connect, error);
    return std::nullopt;
  }

  // Writes all of `bytes`. MSG_NOSIGNAL: a peer that has gone must not raise SIGPIPE here.
  [[nodiscard]] std::optional<TransportFailure> sendAll(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
      ssize_t n = send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n >= 0) {
        bytes = bytes.subspan(static_cast<std::size_t>(n));
        continue;
      }
      if (errno == EINTR)
        continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK)
        return ioFailure(TransportOperation::Write, SystemCall::Write, errno);
      if (!waitFor(POLLOUT))
        return ioTimeout(TransportOperation::Write);
    }
    return std::nullopt;
  }

  // Reads up to `buffer.size()` bytes once something arrives: the count, 0 at end of stream.
  Result<std::size_t, TransportFailure> receiveSome(std::span<std::uint8_t> buffer) {
    for (;;) {
      if (!waitFor(POLLIN))
        return fail(ioTimeout(TransportOperation::Read));
      ssize_t n = recv(fd_.get(), buffer.data(), buffer.size(), 0);
      if (n >= 0)
        return static_cast<std::size_t>(n);
      if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
        return fail(ioFailure(TransportOperation::Read, SystemCall::Read, errno));
    }
  }

  // Fills `buffer` from the stream.
  [[nodiscard]] std::optional<TransportFailure> receiveExactly(std::span<std::uint8_t> buffer) {
    std::size_t got = 0;
    while (got < buffer.size()) {
      auto n = receiveSome(buffer.subspan(got));
      if (!n)
        return n.error();
      if (*n == 0) {
        auto kind = got == 0 ? TransportFailure::Kind::EndOfFile
                             : TransportFailure::Kind::UnexpectedEndOfFile;
        return failure(TransportOperation::Read, kind, {}, 0);
      }
      got += *n;
    }
    return std::nullopt;
  }

private:
  TransportFailure failure(TransportOperation operation, TransportFailure::Kind kind,
                           SystemCall call, int error) const {
    std::string local =
        operation == TransportOperation::Dial ? std::string() : localAddressOf(fd_.get());
    return {kind, operation, protocol_, call, error, std::move(local), server_.text};
  }

  // Waits until the socket is ready for `events` or the deadline passes (false). The time left is
  // taken anew before every wait, so interruptions and stray wake-ups never stretch the try.
  bool waitFor(short events) {
    for (;;) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ -
                                                               std::chrono::steady_clock::now());
      if (left.count() <= 0)
        return false;
      int timeout = left.count() > INT_MAX ? INT_MAX : static_cast<int>(left.count());
      pollfd entry{fd_.get(), events, 0};
      int ready = poll(&entry, 1, timeout);
      if (ready > 0)
        return true;
      if (ready < 0 && errno != EINTR)
        return true; // Let the next call on the socket report what is wrong.
    }
  }

  const Server &server_;
  Protocol protocol_;
  Deadline deadline_;
  FileDescriptor fd_;
};

Result<std::vector<std::uint8_t>, TransportFailure> exchangeUdp(Exchange &exchange,
                                                                const Query &query) {
  if (auto failure = exchange.dial())
    return fail(*failure);
  if (auto failure = exchange.sendAll(query.bytes))
    return fail(*failure);
  // Datagrams that are not the reply (spoofed, late answers to other queries, garbage) are
  // dropped and the wait goes on until the deadline.
  // Left uninitialised: only the bytes that recv(2) wrote are ever read, and clearing 1232 bytes
  // on every try costs more than the rest of the wait's bookkeeping.
  std::array<std::uint8_t, kUdpPayloadSize> buffer;
  for (;;) {
    auto n = exchange.receiveSome(buffer);
    if (!n)
      return fail(n.error());
    std::span<const std::uint8_t> datagram(buffer.data(), *n);
    if (!replyMismatch(datagram, query))
      return std::vector<std::uint8_t>(datagram.begin(), datagram.end());
  }
}

Result<std::vector<std::uint8_t>, TransportFailure> exchangeTcp(Exchange &exchange,
                                                                const Query &query) {
  if (auto failure = exchange.dial())
    return fail(*failure);
  // RFC 1035 4.2.2: the message is prefixed with a two byte length field.
  std::vector<std::uint8_t> framed;
  framed.reserve(query.bytes.size() + 2);
  framed.push_back(static_cast<std::uint8_t>(query.bytes.size() >> 8));
  framed.push_back(static_cast<std::uint8_t>(query.bytes.size() & 0xFF));
  framed.insert(framed.end(), query.bytes.begin(), query.bytes.end());
  if (auto failure = exchange.sendAll(framed))
    return fail(*failure);

  std::array<std::uint8_t, 2> prefix{};
  if (auto failure = exchange.receiveExactly(prefix))
    return fail(*failure);
  std::vector<std::uint8_t> message(static_cast<std::size_t>((prefix[0] << 8) | prefix[1]));
  if (auto failure = exchange.receiveExactly(message))
    return fail(*failure);
  return message;
}

} // namespace

Result<std::vector<std::uint8_t>, TransportFailure> SocketTransport::exchange(const Query &query,
                                                                              const Server &server,
                                                                              Protocol protocol,
                                                                              Deadline deadline) {
  Exchange exchange(server, protocol, deadline);
  switch (protocol) {
  case Protocol::Udp:
    return exchangeUdp(exchange, query);
  case Protocol::Tcp:
    return exchangeTcp(exchange, query);
  }
  unreachable();
}

} // namespace spf::dns
