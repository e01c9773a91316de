#pragma once

// The test name server as a child process for one test, and the guard that keeps socket tests
// inside a private network namespace.

#include <sys/types.h>

#include <string>
#include <vector>

namespace conformance {

// True when loopback is the only network interface: no query can leave the machine, and
// 127.0.0.1:53 is not the host's resolver.
bool inPrivateNetwork();

// test_name_server listening on `listens` ("127.0.0.1:53", "[::1]:53", "127.0.0.1:53/udp") and
// answering from `scenario`. Started by the constructor, which waits for its ready file; stopped
// by the destructor.
class ServerProcess {
public:
  ServerProcess(const std::vector<std::string> &listens, const std::string &scenario);
  ServerProcess(const ServerProcess &) = delete;
  ServerProcess &operator=(const ServerProcess &) = delete;
  ~ServerProcess();

  bool isReady() const { return ready_; }
  // The log lines so far, each cut to "udp 127.0.0.1:53 q=NAME".
  std::vector<std::string> queries() const;
  // The log lines so far, whole.
  std::vector<std::string> logLines() const;

private:
  std::string folder_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

// The "id=0x...." value of a log line, or -1.
int idOf(const std::string &logLine);

} // namespace conformance
