/*
 * Starts child programs with their standard streams redirected into pipes, collects what they
 * write under a deadline, and turns the outcome into a result struct. The three runners share one
 * sequence: make the pipes, start the child with a callback that redirects its descriptors, close
 * the parent's write ends, drain the read ends, then reap. Draining comes before reaping because a
 * child blocked on a full pipe would not exit. A failed system call in the parent's setup aborts
 * the whole test program, while a child that overruns is killed and reported through timedOut.
 */
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "support/process.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const char *what) {
  std::perror(what);
  std::abort();
}

// Close-on-exec keeps the original descriptors out of the executed programs. The copies that dup2
// puts on 0, 1 and 2 lack the flag and survive. Without it a child could keep a spare write end
// open and the reader would not see end of file.
void makePipe(int fds[2]) {
  if (pipe2(fds, O_CLOEXEC) != 0)
    die("pipe2");
}

pid_t start(const std::vector<std::string> &argv, const std::function<void()> &prepare) {
  pid_t pid = spf::test::startChild(argv, prepare);
  if (pid < 0)
    die("fork");
  return pid;
}

// Reads every given descriptor to its end, or until the deadline. Returns false on time-out.
bool drain(std::vector<std::pair<int, std::string *>> sources, Clock::time_point deadline) {
  while (!sources.empty()) {
    // Rounded down to whole milliseconds, so a remainder under 1 ms already counts as a time-out.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0)
      return false;
    std::vector<pollfd> fds;
    for (const auto &source : sources)
      fds.push_back({source.first, POLLIN, 0});
    int ready = poll(fds.data(), fds.size(), static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR)
      die("poll");
    // Goes backwards so that erasing entry i leaves the lower indices of fds and sources matched.
    for (std::size_t i = fds.size(); i-- > 0;) {
      // Tests for any event, not just POLLIN: a hang-up without data must reach read, whose 0 ends
      // that source. After an interrupted poll the entries are still 0 and are skipped.
      if (fds[i].revents == 0)
        continue;
      char buffer[65536];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sources[i].second->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
  return true;
}

// Waits for the child until the deadline, then kills it. Returns the wait status.
int reap(pid_t pid, Clock::time_point deadline, bool &timedOut) {
  spf::test::Reaped reaped = spf::test::reap(pid, deadline);
  // Accumulates, so a second reap cannot clear a time-out noted by the first.
  timedOut = timedOut || reaped.killed;
  return reaped.status;
}

} // namespace

RunResult run(const std::vector<std::string> &argv, const RunOptions &options) {
  RunResult result;
  int out[2] = {-1, -1}, err[2] = {-1, -1};
  bool captureOut = !options.closedDescriptors.count(1) && !options.stdoutFile;
  bool captureErr = !options.closedDescriptors.count(2);
  if (captureOut)
    makePipe(out);
  if (captureErr)
    makePipe(err);
  std::vector<int> closed(options.closedDescriptors.begin(), options.closedDescriptors.end());
  auto startedAt = Clock::now();
  pid_t pid = start(argv, [&] {
    if (options.ignoreSigpipe)
      signal(SIGPIPE, SIG_IGN);
    if (captureOut)
      dup2(out[1], 1);
    if (options.stdoutFile) {
      int fd = open(options.stdoutFile->path.c_str(), options.stdoutFile->flags, 0600);
      // A file that cannot be opened shows up as exit status 126 in waitStatus.
      if (fd < 0 || dup2(fd, 1) < 0)
        _exit(126);
      // If descriptor 1 was free, open may return 1 itself; closing it then would undo the
      // redirection.
      if (fd != 1)
        close(fd);
    }
    if (captureErr)
      dup2(err[1], 2);
    for (int fd : closed)
      close(fd);
    if (options.addressSpaceBytes != 0) {
      rlimit limit{static_cast<rlim_t>(options.addressSpaceBytes),
                   static_cast<rlim_t>(options.addressSpaceBytes)};
      setrlimit(RLIMIT_AS, &limit);
    }
  });
  std::vector<std::pair<int, std::string *>> sources;
  if (captureOut) {
    close(out[1]);
    sources.push_back({out[0], &result.out});
  }
  if (captureErr) {
    close(err[1]);
    sources.push_back({err[0], &result.err});
  }
  auto deadline = startedAt + options.timeout;
  // Output is read to its end while the child runs, so a full pipe never blocks it.
  if (!drain(sources, deadline)) {
    // The child is not yet reaped, so its pid cannot have been reused. The second drain has one
    // more second to collect output still in the pipes.
    kill(pid, SIGKILL);
    drain(sources, Clock::now() + std::chrono::seconds(1));
  }
  result.waitStatus = reap(pid, deadline, result.timedOut);
  result.seconds = std::chrono::duration<double>(Clock::now() - startedAt).count();
  return result;
}

PipelineResult runPipeline(const std::vector<std::string> &writer,
                           const std::vector<std::string> &reader, bool writerIgnoresSigpipe) {
  PipelineResult result;
  int link[2], readerOut[2], writerErr[2];
  makePipe(link);
  makePipe(readerOut);
  makePipe(writerErr);
  if (fcntl(link[0], F_SETPIPE_SZ, 4096) < 0)
    die("F_SETPIPE_SZ");
  pid_t writerPid = start(writer, [&] {
    if (writerIgnoresSigpipe)
      signal(SIGPIPE, SIG_IGN);
    dup2(link[1], 1);
    dup2(writerErr[1], 2);
  });
  pid_t readerPid = start(reader, [&] {
    dup2(link[0], 0);
    dup2(readerOut[1], 1);
  });
  // Only the two children may hold the pipe between them, or the writer would never see it close.
  close(link[0]);
  close(link[1]);
  close(readerOut[1]);
  close(writerErr[1]);
  auto deadline = Clock::now() + std::chrono::seconds(20);
  if (!drain({{readerOut[0], &result.readerOut}, {writerErr[0], &result.writerErr}}, deadline)) {
    kill(writerPid, SIGKILL);
    kill(readerPid, SIGKILL);
  }
  result.readerStatus = reap(readerPid, deadline, result.timedOut);
  result.writerStatus = reap(writerPid, deadline, result.timedOut);
  return result;
}

RunResult runIntoFullPipe(const std::vector<std::string> &argv,
                          std::chrono::milliseconds readerDelay) {
  RunResult result;
  int out[2], err[2];
  makePipe(out);
  makePipe(err);
  // One page: a longer line can only go out in parts, one write for each page drained.
  if (fcntl(out[0], F_SETPIPE_SZ, 4096) < 0)
    die("F_SETPIPE_SZ");
  // The filling loop below depends on this too: with nobody reading yet, a blocking write to the
  // full pipe would hang.
  if (fcntl(out[1], F_SETFL, fcntl(out[1], F_GETFL) | O_NONBLOCK) != 0)
    die("fcntl O_NONBLOCK");
  // The filler: the pipe's whole capacity, in a pattern the child's output cannot have.
  std::string filler;
  for (;;) {
    static const char kChunk[] = "~filler~";
    ssize_t n = write(out[1], kChunk, sizeof kChunk - 1);
    if (n < 0 && errno == EAGAIN)
      break;
    if (n < 0)
      die("write filler");
    // With a capacity of 4096 bytes, 512 writes of 8 bytes fit and the next one fails with EAGAIN.
    filler.append(kChunk, static_cast<std::size_t>(n));
  }
  auto startedAt = Clock::now();
  pid_t pid = start(argv, [&] {
    dup2(out[1], 1);
    dup2(err[1], 2);
  });
  close(out[1]);
  close(err[1]);
  // The reader starts late: the child finds the pipe full and must wait for room.
  poll(nullptr, 0, static_cast<int>(readerDelay.count()));
  std::string all;
  // Counted from after the delay, whereas seconds includes it.
  auto deadline = Clock::now() + std::chrono::seconds(20);
  if (!drain({{out[0], &all}, {err[0], &result.err}}, deadline))
    kill(pid, SIGKILL);
  result.waitStatus = reap(pid, deadline, result.timedOut);
  result.seconds = std::chrono::duration<double>(Clock::now() - startedAt).count();
  // Output shorter than the filler also compares unequal, so substr is reached only when the whole
  // prefix is there.
  if (all.compare(0, filler.size(), filler) != 0)
    result.err += "[the filler did not come back intact]";
  else
    result.out = all.substr(filler.size());
  return result;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string readFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

} // namespace e2e
