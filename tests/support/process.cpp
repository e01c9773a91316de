/*
 * Starts test programs with fork and exec and collects their wait statuses by polling. Each pid
 * from startChild should be waited for until one call returns its status; after that the pid is no
 * longer the caller's to signal. reap and stopChild both build on waitUntil and add the kill, and
 * inPrivateNamespace runs its guard script through the same pair of start and reap.
 */
#include "process.h"

#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#ifndef NETNS_GUARD
#error "NETNS_GUARD must name scripts/lib/netns_guard.sh"
#endif

namespace spf::test {

namespace {

// The pointers borrow the strings' storage, so `strings` must outlive the result unchanged; exec
// needs the closing null.
std::vector<char *> pointersTo(const std::vector<std::string> &strings) {
  std::vector<char *> out;
  for (const std::string &s : strings)
    out.push_back(const_cast<char *>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

} // namespace

pid_t startChild(const std::vector<std::string> &argv, const std::function<void()> &prepare,
                 const std::vector<std::string> *environment) {
  std::vector<char *> args = pointersTo(argv);
  std::vector<char *> envp;
  if (environment != nullptr)
    envp = pointersTo(*environment);
  pid_t pid = fork();
  if (pid != 0)
    return pid;
  sigset_t none;
  sigemptyset(&none);
  // A blocked signal stays blocked across exec, so an inherited mask could keep stopChild's
  // SIGTERM from ending the child.
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGPIPE, SIG_DFL);
  if (prepare)
    prepare();
  if (environment != nullptr)
    execvpe(args[0], args.data(), envp.data());
  else
    execvp(args[0], args.data());
  // _exit skips the exit handlers and stdio buffers copied from the parent.
  _exit(127);
}

std::optional<int> waitUntil(pid_t pid, ProcessClock::time_point deadline, rusage *usage) {
  for (;;) {
    int status = 0;
    pid_t done = wait4(pid, &status, WNOHANG, usage);
    if (done == pid)
      return status;
    if (done < 0 && errno != EINTR)
      return -1;
    // Checked after wait4, so a deadline already past still polls once.
    if (ProcessClock::now() >= deadline)
      return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

Reaped reap(pid_t pid, ProcessClock::time_point deadline, rusage *usage) {
  if (std::optional<int> status = waitUntil(pid, deadline, usage))
    return {*status, false};
  kill(pid, SIGKILL);
  int status = 0;
  while (wait4(pid, &status, 0, usage) < 0 && errno == EINTR) {
  }
  return {status, true};
}

int stopChild(pid_t pid, std::chrono::milliseconds grace) {
  kill(pid, SIGTERM);
  std::optional<int> status = waitUntil(pid, ProcessClock::now() + grace);
  if (status)
    return *status;
  return reap(pid, ProcessClock::now()).status;
}

bool inPrivateNamespace(const std::string &program) {
  pid_t pid = startChild({NETNS_GUARD, program});
  if (pid < 0)
    return false;
  Reaped guard = reap(pid, ProcessClock::now() + std::chrono::seconds(30));
  // A status of -1 from a failed wait does not count as exited, so it gives false too.
  return !guard.killed && WIFEXITED(guard.status) && WEXITSTATUS(guard.status) == 0;
}

bool mountOverResolvConf(const std::string &file) {
  return mount(file.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
}

bool unmountResolvConf() { return umount2("/etc/resolv.conf", 0) == 0; }

} // namespace spf::test
