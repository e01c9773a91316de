#include "cmd/line_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <string_view>

namespace txtwalk {

namespace {

[[noreturn]] void dieOfSigpipe() {
  restoreDefaultSigpipe();
  raise(SIGPIPE);
  _exit(128 + SIGPIPE); // Not reached: SIGPIPE's default action ends the process.
}

} // namespace

void restoreDefaultSigpipe() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
  sigset_t pipeOnly;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &pipeOnly, nullptr);
}

void openClosedStandardDescriptors() {
  // open(2) gives the lowest free descriptor: this one, those below it being open already (or,
  // should open have failed for one of them, that one, which is as good). It stays open.
  for (int fd = 0; fd <= 2; ++fd)
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF)
      open("/dev/null", O_RDWR);
}

namespace {

// Waits until `fd` takes more output; false when poll(2) itself fails.
bool waitUntilWritable(int fd) {
  pollfd entry{fd, POLLOUT, 0};
  while (poll(&entry, 1, -1) < 0)
    if (errno != EINTR)
      return false;
  return true;
}

} // namespace

bool writeLine(int fd, std::string_view line) { return writeLine(fd, line, writev); }

bool writeLine(int fd, std::string_view line, WriteParts writeParts) {
  // The line and its line feed as one write request, from where they are: nothing is copied or
  // allocated, so "out of memory" can still be written, and a line of any length too.
  std::array<std::string_view, 2> rest{line, "\n"};
  while (!rest.back().empty()) {
    std::array<iovec, 2> parts{};
    std::size_t count = 0;
    for (std::string_view part : rest)
      if (!part.empty())
        parts.at(count++) = iovec{const_cast<char *>(part.data()), part.size()};
    ssize_t written = writeParts(fd, parts.data(), static_cast<int>(count));
    if (written < 0) {
      if (errno == EINTR)
        continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (!waitUntilWritable(fd))
          return false;
        continue;
      }
      if (errno == EPIPE)
        dieOfSigpipe();
      return false;
    }
    // A partial write: drop what went out, from the line first.
    auto left = static_cast<std::size_t>(written);
    for (std::string_view &part : rest) {
      std::size_t done = std::min(left, part.size());
      part.remove_prefix(done);
      left -= done;
    }
  }
  return true;
}

} // namespace txtwalk
