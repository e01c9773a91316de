#pragma once

// Processes for the end-to-end tests: the txtwalk binary run with captured output, a pipeline
// into a reader that quits early, and the test name server started and stopped around a test.

#include <sys/types.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

namespace e2e {

struct RunOptions {
  std::set<int> closedDescriptors; // Closed in the child before exec; their output is not read.
  bool ignoreSigpipe = false;      // SIGPIPE set to SIG_IGN before exec.
  std::chrono::seconds timeout{20};
  long addressSpaceBytes = 0; // RLIMIT_AS in the child, when not 0.
};

struct RunResult {
  std::string out;
  std::string err;
  int waitStatus = 0;
  bool timedOut = false;
  double seconds = 0;
};

// Runs argv[0] with the arguments; kills it when the time-out passes.
RunResult run(const std::vector<std::string> &argv, const RunOptions &options = {});

struct PipelineResult {
  int writerStatus = 0;
  int readerStatus = 0;
  std::string readerOut;
  std::string writerErr;
  bool timedOut = false;
};

// Runs `writer | reader` over a pipe of one page, so that the writer blocks early and meets the
// closed pipe instead of finishing inside the pipe's buffer.
PipelineResult runPipeline(const std::vector<std::string> &writer,
                           const std::vector<std::string> &reader, bool writerIgnoresSigpipe);

// One query as the server logged it: the line without its hex field, and the hex.
struct LoggedQuery {
  std::string line;
  std::string hex;
};

// The line with its "id=0x...." replaced by "id=*".
std::string withoutId(const std::string &line);

// The "id=0x...." value of a line, or -1.
int idOf(const std::string &line);

class NameServer {
public:
  NameServer() = default;
  NameServer(const NameServer &) = delete;
  NameServer &operator=(const NameServer &) = delete;
  ~NameServer();

  // Starts the server in `directory` with the scenario text, listening on each address, and
  // waits for its ready file. Returns an empty string or what went wrong.
  std::string start(const std::string &directory, const std::string &scenario,
                    const std::vector<std::string> &listens);

  // Stops the server and returns the queries it logged, in order.
  std::vector<LoggedQuery> stop();

  bool running() const { return pid_ > 0; }

  // The wait status of the server's last stop: exit 0 when it ended cleanly on SIGTERM.
  int lastWaitStatus() const { return lastWaitStatus_; }

private:
  pid_t pid_ = -1;
  int lastWaitStatus_ = 0;
  std::string logPath_;
};

// Writes a file; aborts the test binary on failure.
void writeFile(const std::string &path, const std::string &text);
std::string readFile(const std::string &path);

} // namespace e2e
