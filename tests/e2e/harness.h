#pragma once

// Processes for the end-to-end tests: the txtwalk binary run with captured output, and a pipeline
// into a reader that quits early.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace e2e {

// A file that standard output is opened on, with the open(2) flags: O_WRONLY for /dev/full,
// O_RDONLY for a descriptor that cannot be written.
struct OutputFile {
  std::string path;
  int flags = 0;
};

struct RunOptions {
  std::set<int> closedDescriptors; // Closed in the child before exec; their output is not read.
  bool ignoreSigpipe = false;      // SIGPIPE set to SIG_IGN before exec.
  std::chrono::seconds timeout{20};
  long addressSpaceBytes = 0; // RLIMIT_AS in the child, when not 0.
  // When given, standard output is opened on this file and not read back.
  std::optional<OutputFile> stdoutFile = std::nullopt;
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

// Runs argv[0] with standard output a pipe of one page whose write end is non-blocking
// (O_NONBLOCK on the file description the child inherits), filled to the brim before the child
// starts, so that its first write fails with EAGAIN and a longer line is written in parts. Nothing
// is read until `readerDelay` has passed; then everything is. `out` is what the child wrote, after
// the filler, which must have come back intact (`err` says so otherwise).
RunResult runIntoFullPipe(const std::vector<std::string> &argv,
                          std::chrono::milliseconds readerDelay);

// One query as the server logged it: the line without its hex field, and the hex.
struct LoggedQuery {
  std::string line;
  std::string hex;
};

std::string readFile(const std::string &path);

} // namespace e2e
