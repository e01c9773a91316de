#include "cmd/line_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <string>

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

bool writeAll(int fd, std::string_view rest) {
  while (!rest.empty()) {
    ssize_t written = write(fd, rest.data(), rest.size());
    if (written >= 0) {
      rest.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (errno == EINTR)
      continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd entry{fd, POLLOUT, 0};
      while (poll(&entry, 1, -1) < 0 && errno == EINTR) {
      }
      continue;
    }
    if (errno == EPIPE)
      dieOfSigpipe();
    return false;
  }
  return true;
}

} // namespace

bool writeLine(int fd, std::string_view line) {
  // Address and error lines fit on the stack, so that "out of memory" can still be written.
  std::array<char, 1024> small;
  if (line.size() < small.size()) {
    std::copy(line.begin(), line.end(), small.begin());
    small.at(line.size()) = '\n';
    return writeAll(fd, std::string_view(small.data(), line.size() + 1));
  }
  std::string buffer;
  buffer.reserve(line.size() + 1);
  buffer.append(line);
  buffer.push_back('\n');
  return writeAll(fd, buffer);
}

} // namespace txtwalk
