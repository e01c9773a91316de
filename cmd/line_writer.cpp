#include "cmd/line_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <span>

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
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
      continue;
    // open(2) returns the lowest free descriptor, which is this one.
    int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd)
      close(opened);
  }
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

bool writeLine(int fd, std::string_view line) {
  // The line and its line feed as one write request, from where they are: nothing is copied or
  // allocated, so "out of memory" can still be written, and a line of any length too.
  static const char kLineFeed = '\n';
  std::array<iovec, 2> parts{iovec{const_cast<char *>(line.data()), line.size()},
                             iovec{const_cast<char *>(&kLineFeed), 1}};
  std::span<iovec> rest(parts);
  while (!rest.empty()) {
    ssize_t written = writev(fd, rest.data(), static_cast<int>(rest.size()));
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
    // A partial write: drop what went out, whole parts first, then the start of the next.
    auto left = static_cast<std::size_t>(written);
    while (!rest.empty() && left >= rest.front().iov_len) {
      left -= rest.front().iov_len;
      rest = rest.subspan(1);
    }
    if (!rest.empty()) {
      rest.front().iov_base = static_cast<char *>(rest.front().iov_base) + left;
      rest.front().iov_len -= left;
    }
  }
  return true;
}

} // namespace txtwalk
