// test_name_server: a programmable DNS name server for tests, on UDP and TCP. It answers from a
// scenario file and logs every query it receives, one line each, flushed at once.
//
//   test_name_server --listen ADDR:PORT[/udp|/tcp]... [--scenario FILE] [--log FILE] [--log-hex]
//                    [--ready-file FILE] [--max-seconds N]
//
// It exits with status 0 on SIGTERM or SIGINT, 2 once --max-seconds (default 120) have passed,
// and 1 on a usage, scenario or socket error.

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <list>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "address.h"
#include "responder.h"
#include "scenario.h"
#include "wire.h"

namespace name_server {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxConnections = 64;
// The length prefix of DNS over TCP has two bytes and cannot express more.
constexpr std::size_t kMaxTcpMessage = 65535;
constexpr auto kIdleLimit = std::chrono::seconds(30);

int signalPipe[2] = {-1, -1};

// write() may be called from a signal handler, unlike stdio or the allocator. The byte makes the
// pipe readable, poll returns, and run() ends with status 0.
extern "C" void onSignal(int) {
  char byte = 1;
  // Nothing can be done about a failed write here; the pipe only wakes the loop.
  [[maybe_unused]] auto written = write(signalPipe[1], &byte, 1);
}

// With both flags left true, one option opens two sockets, one for each transport.
struct ListenOption {
  SocketAddress address;
  bool udp = true;
  bool tcp = true;
};

struct Options {
  std::vector<ListenOption> listens;
  std::string scenarioPath;
  std::string logPath;
  std::string readyPath;
  bool logHex = false;
  unsigned maxSeconds = 120;
};

// The address is read back after bind(), so a request for port 0 shows the port really taken. This
// text goes into the ready file and the log, and the responder gets it for matching.
struct Listener {
  int fd = -1;
  Transport transport = Transport::Udp;
  std::string address; // Canonical text of the bound address.
};

// One accepted TCP client. Bytes wait in "in" until they form a whole frame, and in "out" until
// the socket takes them. There is no destructor that closes fd, so whoever erases the entry must
// close it first.
struct Connection {
  int fd = -1;
  std::string listen;
  Bytes in;
  Bytes out;
  bool closeWhenFlushed = false;
  Clock::time_point lastActivity;
};

// A planned reply, sent at once or held until due. UDP uses udpFd and peer. TCP uses the
// connection's id rather than a pointer, because the client may be gone by the time the reply is
// due.
struct Pending {
  Clock::time_point due;
  Transport transport = Transport::Udp;
  int udpFd = -1;
  SocketAddress peer;
  std::uint64_t connection = 0;
  Plan plan;
};

[[noreturn]] void usage(const std::string &problem) {
  std::fprintf(stderr,
               "test_name_server: %s\nusage: test_name_server --listen ADDR:PORT[/udp|/tcp]... "
               "[--scenario FILE] [--log FILE] [--log-hex] [--ready-file FILE] "
               "[--max-seconds N]\n",
               problem.c_str());
  std::exit(1);
}

Options parseOptions(int argc, char **argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Moves i past the value, so that the loop does not take it for the next option.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc)
        usage(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--listen") {
      std::string text = value();
      ListenOption listenOption;
      auto slash = text.rfind('/');
      if (slash != std::string::npos) {
        std::string only = text.substr(slash + 1);
        if (only != "udp" && only != "tcp")
          usage("bad listen address " + text);
        listenOption.udp = only == "udp";
        listenOption.tcp = only == "tcp";
        text.resize(slash);
      }
      auto address = parseSocketAddress(text);
      if (!address)
        usage("bad listen address " + text);
      listenOption.address = *address;
      options.listens.push_back(listenOption);
    } else if (arg == "--scenario") {
      options.scenarioPath = value();
    } else if (arg == "--log") {
      options.logPath = value();
    } else if (arg == "--log-hex") {
      options.logHex = true;
    } else if (arg == "--ready-file") {
      options.readyPath = value();
    } else if (arg == "--max-seconds") {
      std::string text = value();
      char *end = nullptr;
      unsigned long n = std::strtoul(text.c_str(), &end, 10);
      // strtoul accepts a minus sign and wraps, so "-1" arrives as a huge number and is caught by
      // the upper limit of one day. Checking *end refuses trailing text such as "5s".
      if (text.empty() || *end != '\0' || n == 0 || n > 86400)
        usage("bad --max-seconds " + text);
      options.maxSeconds = static_cast<unsigned>(n);
    } else {
      usage("unknown argument " + arg);
    }
  }
  if (options.listens.empty())
    usage("no --listen address");
  return options;
}

[[noreturn]] void fatal(const std::string &what) {
  std::fprintf(stderr, "test_name_server: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

void setNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
    fatal("fcntl");
}

Listener openListener(const SocketAddress &address, Transport transport) {
  int family = address.storage.ss_family;
  int fd = socket(family, transport == Transport::Udp ? SOCK_DGRAM : SOCK_STREAM, 0);
  if (fd < 0)
    fatal("socket");
  int one = 1;
  if (family == AF_INET6)
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
  // Lets a new server take the port while connections of an earlier run are still in TIME_WAIT.
  if (transport == Transport::Tcp)
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(fd, reinterpret_cast<const sockaddr *>(&address.storage), address.length) < 0)
    fatal("bind " + formatSocketAddress(address));
  if (transport == Transport::Tcp && listen(fd, 16) < 0)
    fatal("listen");
  // poll() may report a datagram or client that is gone when it is fetched. A blocking call would
  // then stall the whole loop.
  setNonBlocking(fd);
  SocketAddress bound;
  bound.length = sizeof bound.storage;
  if (getsockname(fd, reinterpret_cast<sockaddr *>(&bound.storage), &bound.length) < 0)
    fatal("getsockname");
  return Listener{fd, transport, formatSocketAddress(bound)};
}

// Runs everything on one thread. Each round sends the replies that are due, closes idle
// connections and then waits in pollOnce. Messages from both transports meet in handleMessage,
// which logs them, gets a plan from the responder and executes it or parks it in pending_.
// Executing, flushing or reading can erase a connection, so after such a call its id has to be
// looked up again before the connection is used.
class Server {
public:
  Server(Options options, Scenario scenario)
      : options_(std::move(options)), responder_(std::move(scenario)) {}

  int run() {
    if (!options_.logPath.empty()) {
      log_ = std::fopen(options_.logPath.c_str(), "w");
      if (!log_)
        fatal("open " + options_.logPath);
    }
    for (const auto &listenOption : options_.listens) {
      if (listenOption.udp)
        listeners_.push_back(openListener(listenOption.address, Transport::Udp));
      if (listenOption.tcp)
        listeners_.push_back(openListener(listenOption.address, Transport::Tcp));
    }
    // Comes after all sockets are bound and listening, so a test that sees the file can send its
    // queries at once.
    writeReadyFile();
    auto deadline = Clock::now() + std::chrono::seconds(options_.maxSeconds);
    for (;;) {
      auto now = Clock::now();
      if (now >= deadline) {
        std::fprintf(stderr, "test_name_server: --max-seconds reached, exiting\n");
        return 2;
      }
      // Due replies go before the idle check: sending one renews lastActivity, so a connection is
      // not closed in the very round its reply goes out.
      runPending(now);
      closeIdle(now);
      if (!pollOnce(deadline))
        return 0;
    }
  }

private:
  void writeReadyFile() {
    if (options_.readyPath.empty())
      return;
    // Placed next to the target because rename() cannot cross file systems.
    std::string temporary = options_.readyPath + ".tmp";
    {
      std::ofstream out(temporary, std::ios::trunc);
      for (const auto &listener : listeners_)
        out << (listener.transport == Transport::Udp ? "udp " : "tcp ") << listener.address << '\n';
      if (!out)
        fatal("write " + temporary);
    }
    // The rename makes the file appear whole, so a waiting test never reads half of it.
    if (std::rename(temporary.c_str(), options_.readyPath.c_str()) != 0)
      fatal("rename " + temporary);
  }

  void logLine(const std::string &line, const Bytes &message) {
    if (!log_)
      return;
    std::string text = line;
    if (options_.logHex)
      text += " hex=" + toHex(message);
    text += '\n';
    std::fputs(text.c_str(), log_);
    std::fflush(log_);
  }

  // Returns false when a signal asked the server to stop.
  bool pollOnce(Clock::time_point deadline) {
    std::vector<pollfd> fds;
    // Slot 0 is the signal pipe, then come the listeners, then the connections in the order of
    // ids. The loops after poll() find their results by this layout, so a new kind of descriptor
    // must shift their offsets.
    fds.push_back({signalPipe[0], POLLIN, 0});
    for (const auto &listener : listeners_)
      fds.push_back({listener.fd, POLLIN, 0});
    std::vector<std::uint64_t> ids;
    for (const auto &[id, connection] : connections_) {
      // POLLOUT is asked for only when output is waiting. A socket with room to write is ready all
      // the time, and poll() would return at once in every round.
      short events = POLLIN;
      if (!connection.out.empty())
        events |= POLLOUT;
      fds.push_back({connection.fd, events, 0});
      ids.push_back(id);
    }
    // Sleeps until the earliest of the server's deadline, a delayed reply falling due and a
    // connection reaching its idle limit.
    auto wakeAt = deadline;
    for (const auto &pending : pending_)
      wakeAt = std::min(wakeAt, pending.due);
    for (const auto &[id, connection] : connections_)
      wakeAt = std::min(wakeAt, connection.lastActivity + kIdleLimit);
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - Clock::now());
    // The cast drops fractions, so one millisecond is added: with 2.7 ms left the wait is 3 ms,
    // not 2. Otherwise the loop would spin with a timeout of 0 through the last fraction. A time
    // already past gives 1.
    int timeout = static_cast<int>(std::max<long long>(0, wait.count()) + 1);
    int ready = poll(fds.data(), fds.size(), timeout);
    if (ready < 0) {
      // If SIGTERM or SIGINT broke the wait, its byte is in the pipe and the next round stops the
      // server.
      if (errno == EINTR)
        return true;
      fatal("poll");
    }
    if (fds[0].revents & POLLIN)
      return false;
    for (std::size_t i = 0; i < listeners_.size(); ++i) {
      if (!(fds[i + 1].revents & POLLIN))
        continue;
      if (listeners_[i].transport == Transport::Udp)
        receiveDatagram(listeners_[i]);
      else
        acceptConnection(listeners_[i]);
    }
    // Goes by the ids gathered before poll(). A connection accepted just above is already in the
    // map but has no slot in fds.
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const auto &entry = fds[1 + listeners_.size() + i];
      if (entry.revents == 0 || !connections_.count(ids[i]))
        continue;
      if (entry.revents & POLLOUT)
        flush(ids[i]);
      // flush may have dropped the connection, hence the second lookup. Hang-ups and errors are
      // sent to the read as well, where recv() reports them and the connection is dropped.
      if (connections_.count(ids[i]) && (entry.revents & (POLLIN | POLLHUP | POLLERR)))
        readConnection(ids[i]);
    }
    return true;
  }

  void receiveDatagram(const Listener &listener) {
    // Larger than any UDP payload, so a datagram is not cut short.
    Bytes buffer(65536);
    SocketAddress peer;
    peer.length = sizeof peer.storage;
    ssize_t n = recvfrom(listener.fd, buffer.data(), buffer.size(), 0,
                         reinterpret_cast<sockaddr *>(&peer.storage), &peer.length);
    // An empty datagram gives 0, not an error, and goes on to be logged as malformed.
    if (n < 0)
      return;
    buffer.resize(static_cast<std::size_t>(n));
    Pending pending;
    pending.transport = Transport::Udp;
    pending.udpFd = listener.fd;
    pending.peer = peer;
    handleMessage(buffer, listener.address, pending);
  }

  void acceptConnection(const Listener &listener) {
    int fd = accept(listener.fd, nullptr, nullptr);
    if (fd < 0)
      return;
    // The client is accepted and closed rather than left in the queue, where it would keep the
    // listener readable and the loop busy.
    if (connections_.size() >= kMaxConnections) {
      close(fd);
      return;
    }
    setNonBlocking(fd);
    Connection connection;
    connection.fd = fd;
    connection.listen = listener.address;
    connection.lastActivity = Clock::now();
    // Ids only count up. A late reply therefore cannot reach a newer client that happens to have
    // the same descriptor number.
    connections_.emplace(++lastConnectionId_, std::move(connection));
  }

  void readConnection(std::uint64_t id) {
    Connection &connection = connections_.at(id);
    std::uint8_t buffer[16384];
    ssize_t n = recv(connection.fd, buffer, sizeof buffer, 0);
    // Only "nothing to read yet" keeps the connection. A result of 0 means the client has closed
    // its side, and is treated like an error.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
      return;
    if (n <= 0) {
      drop(id);
      return;
    }
    connection.lastActivity = Clock::now();
    connection.in.insert(connection.in.end(), buffer, buffer + n);
    // Each complete frame is taken off at once, so the buffer never holds more than one frame.
    while (connections_.count(id)) {
      // Looked up again each time round, because handling the previous message may have dropped
      // the connection.
      Connection &current = connections_.at(id);
      if (current.in.size() < 2)
        break;
      // The prefix is big-endian: 00 1d announces 29 bytes, so the frame is complete once 31 are
      // buffered. A partial frame stays for the next read.
      std::size_t length = (std::size_t{current.in[0]} << 8) | current.in[1];
      if (current.in.size() < 2 + length)
        break;
      Bytes message(current.in.begin() + 2,
                    current.in.begin() + 2 + static_cast<std::ptrdiff_t>(length));
      // Removed before the message is handled, since handling it may destroy the connection and
      // this buffer.
      current.in.erase(current.in.begin(),
                       current.in.begin() + 2 + static_cast<std::ptrdiff_t>(length));
      Pending pending;
      pending.transport = Transport::Tcp;
      pending.connection = id;
      handleMessage(message, current.listen, pending);
    }
  }

  void handleMessage(const Bytes &message, const std::string &listen, Pending pending) {
    std::string prefix =
        std::string(pending.transport == Transport::Udp ? "udp " : "tcp ") + listen + " ";
    std::string reason;
    auto query = parseQuery(message, reason);
    if (!query) {
      // A malformed query is recorded and never answered.
      logLine(prefix + "malformed reason=" + reason + " len=" + std::to_string(message.size()),
              message);
      return;
    }
    // Logged before the reply goes out, so a client that has its answer will find its query in the
    // log.
    logLine(prefix + describeQuery(*query), message);
    pending.plan = responder_.respond(*query, pending.transport, listen);
    pending.due = Clock::now() + std::chrono::milliseconds(pending.plan.delayMs);
    // A delayed reply is parked instead of slept on, so other clients are served meanwhile and a
    // later query may be answered first. For TCP, listen refers to a string inside the connection,
    // which execute may drop, so it must not be used after this.
    if (pending.plan.delayMs == 0)
      execute(pending);
    else
      pending_.push_back(std::move(pending));
  }

  void runPending(Clock::time_point now) {
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (it->due <= now) {
        // Moved out and erased first, so the iterator already stands on the next entry when
        // execute runs. execute does not change pending_.
        Pending pending = std::move(*it);
        it = pending_.erase(it);
        execute(pending);
      } else {
        ++it;
      }
    }
  }

  void execute(const Pending &pending) {
    const Plan &plan = pending.plan;
    if (pending.transport == Transport::Udp) {
      // Each message is a datagram of its own, sent in plan order; an empty plan sends nothing.
      // tcpAction has no effect here.
      for (const auto &message : plan.messages)
        sendto(pending.udpFd, message.data(), message.size(), 0,
               reinterpret_cast<const sockaddr *>(&pending.peer.storage), pending.peer.length);
      return;
    }
    auto found = connections_.find(pending.connection);
    // The client may have left, or closeIdle may have closed the connection, while the reply was
    // waiting.
    if (found == connections_.end())
      return;
    Connection &connection = found->second;
    Bytes stream;
    for (const auto &message : plan.messages) {
      if (message.size() > kMaxTcpMessage) {
        std::fprintf(stderr, "test_name_server: reply of %zu bytes too long for TCP\n",
                     message.size());
        continue;
      }
      putU16(stream, static_cast<std::uint16_t>(message.size()));
      stream.insert(stream.end(), message.begin(), message.end());
    }
    // Close and Reset return without sending the stream built above. The other actions break out
    // of the switch and have their bytes queued and flushed.
    switch (plan.tcpAction) {
    case TcpAction::Answer:
      break;
    case TcpAction::Close:
      drop(pending.connection);
      return;
    case TcpAction::Reset: {
      // A zero linger time makes close() send a reset instead of an orderly shutdown.
      linger hard{1, 0};
      setsockopt(connection.fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      drop(pending.connection);
      return;
    }
    // Announces the last message without sending it: for a reply of 300 bytes only 01 2c goes out,
    // then the connection closes.
    case TcpAction::PrefixOnly: {
      std::size_t length = plan.messages.empty() ? 0 : plan.messages.back().size();
      stream.clear();
      putU16(stream, static_cast<std::uint16_t>(length & 0xffff));
      connection.closeWhenFlushed = true;
      break;
    }
    // The limit counts the length prefixes too, so 10 sends one prefix and 8 bytes of the message.
    // With 0 nothing is added, and flush closes the connection once earlier output is gone.
    case TcpAction::CloseAfter:
      if (stream.size() > plan.tcpCloseAfter)
        stream.resize(plan.tcpCloseAfter);
      connection.closeWhenFlushed = true;
      break;
    }
    // Appended behind output that is still waiting, so that the frames of two replies do not mix.
    connection.out.insert(connection.out.end(), stream.begin(), stream.end());
    flush(pending.connection);
  }

  // Sends until the buffer is empty or the socket is full, and may drop the connection on an error
  // or after the last byte. Callers must not use a reference to it afterwards.
  void flush(std::uint64_t id) {
    Connection &connection = connections_.at(id);
    while (!connection.out.empty()) {
      ssize_t n = send(connection.fd, connection.out.data(), connection.out.size(), MSG_NOSIGNAL);
      if (n < 0) {
        // What is left stays in out, and pollOnce watches for POLLOUT until it has gone.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
          return;
        drop(id);
        return;
      }
      connection.out.erase(connection.out.begin(), connection.out.begin() + n);
      connection.lastActivity = Clock::now();
    }
    if (connection.closeWhenFlushed)
      drop(id);
  }

  // Erases here instead of calling drop, because the loop needs the iterator that erase returns.
  void closeIdle(Clock::time_point now) {
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (now - it->second.lastActivity >= kIdleLimit) {
        close(it->second.fd);
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Closes the descriptor and forgets the client, along with any unsent output. An unknown id is
  // ignored. Parked replies stay in pending_ and come to nothing when they fall due.
  void drop(std::uint64_t id) {
    auto found = connections_.find(id);
    if (found == connections_.end())
      return;
    close(found->second.fd);
    connections_.erase(found);
  }

  Options options_;
  Responder responder_;
  std::FILE *log_ = nullptr;
  std::vector<Listener> listeners_;
  // References into a map survive the adding or erasing of other entries, so only dropping the
  // same id invalidates one.
  std::map<std::uint64_t, Connection> connections_;
  std::uint64_t lastConnectionId_ = 0;
  std::list<Pending> pending_;
};

std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    fatal("open " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

} // namespace
} // namespace name_server

int main(int argc, char **argv) {
  using namespace name_server;
  Options options = parseOptions(argc, argv);
  Scenario scenario;
  if (!options.scenarioPath.empty()) {
    std::string error;
    auto parsed = parseScenario(readFile(options.scenarioPath), error);
    if (!parsed) {
      std::fprintf(stderr, "test_name_server: %s: %s\n", options.scenarioPath.c_str(),
                   error.c_str());
      return 1;
    }
    scenario = std::move(*parsed);
  }
  // The pipe has to exist before the handlers are installed, as onSignal writes to it.
  if (pipe(signalPipe) != 0)
    fatal("pipe");
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  // Writing to a pipe or socket whose reader has gone then returns an error instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);
  return Server(std::move(options), std::move(scenario)).run();
}
