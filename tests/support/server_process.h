#pragma once

// The test name server as a child process for one test, and the helpers that read its log lines.

#include <sys/types.h>

#include <string>
#include <vector>

namespace spf::test {

// test_name_server listening on `listens` ("127.0.0.1:53", "[::1]:53", "127.0.0.1:53/udp") and
// answering from `scenario`. Started by the constructor, which waits for its ready file; stopped
// by stop() or the destructor.
class ServerProcess {
public:
  ServerProcess(const std::vector<std::string> &listens, const std::string &scenario);
  ServerProcess(const ServerProcess &) = delete;
  ServerProcess &operator=(const ServerProcess &) = delete;
  ~ServerProcess();

  bool isReady() const { return problem_.empty(); }
  // Why the server is not ready: it did not start, exited or never wrote its ready file.
  const std::string &problem() const { return problem_; }

  // Ends the server with SIGTERM (SIGKILL when it lingers) and returns its wait status: exit 0
  // when it ended cleanly. Later calls return the same status.
  int stop();

  // The log lines so far, whole: "udp 127.0.0.1:53 id=0x.... flags=... q=NAME ... hex=...".
  std::vector<std::string> logLines() const;
  // The log lines so far, each cut to "udp 127.0.0.1:53 q=NAME".
  std::vector<std::string> queries() const;

private:
  std::string folder_;
  pid_t pid_ = -1;
  int waitStatus_ = 0;
  std::string problem_;
};

// The "id=0x...." value of a log line, or -1.
int idOf(const std::string &logLine);

// The log line with its "id=0x...." written "id=*" and its " hex=..." field cut off.
std::string withoutId(const std::string &logLine);

// The "hex=" field of a log line: the query's bytes in hexadecimal, or "".
std::string hexOf(const std::string &logLine);

} // namespace spf::test
