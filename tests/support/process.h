#pragma once

// Child processes for the tests: one way to start a program (the signal state reset, the
// arguments and environment built before fork) and one way to wait for it within a deadline;
// and the private namespace the tests that send DNS run in: its guard and its resolv.conf.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace spf::test {

using ProcessClock = std::chrono::steady_clock;

// Starts argv[0] (looked up in PATH when it holds no "/") in a child process. The child gets an
// empty signal mask and SIGPIPE's default disposition, whatever the test changed, then `prepare`
// runs in it (dup2, close, signal, setrlimit: async-signal-safe calls only, the parent may have
// threads), then exec. With `environment`, that is the child's whole environment. Everything exec
// needs is built before fork, so the child never touches the allocator. A child whose exec fails
// exits with status 127. The child's pid, or -1 when fork fails.
pid_t startChild(const std::vector<std::string> &argv, const std::function<void()> &prepare = {},
                 const std::vector<std::string> *environment = nullptr);

// Waits for the child until `deadline`: its wait status once it has ended (-1 when it cannot be
// waited for), nothing when the deadline came first. With `usage`, the child's resource use.
std::optional<int> waitUntil(pid_t pid, ProcessClock::time_point deadline, rusage *usage = nullptr);

struct Reaped {
  int status = 0;
  bool killed = false; // The deadline passed and the child was killed with SIGKILL.
};

// Waits for the child until `deadline`, then kills it with SIGKILL and waits for that.
Reaped reap(pid_t pid, ProcessClock::time_point deadline, rusage *usage = nullptr);

// Asks the child to end with SIGTERM, kills it with SIGKILL when it has not ended after `grace`,
// and returns its wait status.
int stopChild(pid_t pid, std::chrono::milliseconds grace);

// True inside a private namespace, by the one rule of scripts/lib/netns_guard.sh, which this runs:
// loopback the only network interface, and a mount namespace that is not the host's. Otherwise
// the script has said why on standard error, naming `program`.
bool inPrivateNamespace(const std::string &program);

// Bind-mounts `file` over /etc/resolv.conf, which then shows the file's contents, rewritten in
// place or not; unmountResolvConf() takes the mount away again. Only inside a private namespace.
bool mountOverResolvConf(const std::string &file);
bool unmountResolvConf();

} // namespace spf::test
