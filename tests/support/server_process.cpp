#include "server_process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "process.h"

#ifndef TEST_NAME_SERVER
#error "TEST_NAME_SERVER must name the test name server"
#endif

namespace spf::test {

namespace {

using namespace std::chrono_literals;

// How long the server runs before it ends itself.
constexpr std::chrono::seconds kMaxSeconds{120};

std::vector<std::string> readLines(const std::string &path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// The value after " KEY" up to the next space, and where it starts; npos when there is none.
std::size_t fieldStart(const std::string &line, const std::string &key) {
  std::size_t at = line.find(" " + key);
  return at == std::string::npos ? at : at + key.size() + 1;
}

std::string fieldAfter(const std::string &line, const std::string &key) {
  std::size_t at = fieldStart(line, key);
  if (at == std::string::npos)
    return "";
  return line.substr(at, line.find(' ', at) - at);
}

} // namespace

ServerProcess::ServerProcess(const std::vector<std::string> &listens, const std::string &scenario) {
  std::string pattern = "/tmp/txtwalk-server-XXXXXX";
  if (char *made = mkdtemp(pattern.data()))
    folder_ = made;
  std::ofstream(folder_ + "/scenario") << scenario;

  std::vector<std::string> args = {TEST_NAME_SERVER,      "--scenario",
                                   folder_ + "/scenario", "--log",
                                   folder_ + "/log",      "--log-hex",
                                   "--ready-file",        folder_ + "/ready",
                                   "--max-seconds",       std::to_string(kMaxSeconds.count())};
  for (const std::string &listen : listens) {
    args.push_back("--listen");
    args.push_back(listen);
  }
  pid_ = startChild(args);
  if (pid_ < 0) {
    problem_ = "fork failed";
    return;
  }
  // Ready once it has written the file, which may take long in a slow build and for a large
  // scenario: the wait ends on that or on its exit, and it exits by itself after --max-seconds.
  // The bound below is only a last guard should it hang before its clock starts.
  auto until = std::chrono::steady_clock::now() + 2 * kMaxSeconds;
  while (std::chrono::steady_clock::now() < until) {
    struct stat info {};
    if (stat((folder_ + "/ready").c_str(), &info) == 0)
      return;
    if (std::optional<int> status = waitUntil(pid_, std::chrono::steady_clock::now())) {
      waitStatus_ = *status;
      pid_ = -1;
      problem_ = "the name server exited with status " + std::to_string(waitStatus_);
      return;
    }
    std::this_thread::sleep_for(5ms);
  }
  stop();
  problem_ = "the name server did not become ready";
}

ServerProcess::~ServerProcess() {
  stop();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

int ServerProcess::stop() {
  if (pid_ > 0) {
    waitStatus_ = stopChild(pid_, 3000ms);
    pid_ = -1;
  }
  return waitStatus_;
}

std::vector<std::string> ServerProcess::logLines() const { return readLines(folder_ + "/log"); }

std::vector<std::string> ServerProcess::queries() const {
  std::vector<std::string> out;
  for (const std::string &line : logLines()) {
    std::size_t second = line.find(' ', line.find(' ') + 1);
    out.push_back(line.substr(0, second) + " q=" + fieldAfter(line, "q="));
  }
  return out;
}

int idOf(const std::string &logLine) {
  std::string id = fieldAfter(logLine, "id=0x");
  return id.empty() ? -1 : static_cast<int>(std::strtol(id.c_str(), nullptr, 16));
}

std::string withoutId(const std::string &logLine) {
  std::string line = logLine.substr(0, logLine.find(" hex="));
  std::size_t id = fieldStart(line, "id=0x");
  if (id == std::string::npos)
    return line;
  std::size_t end = line.find(' ', id);
  return line.substr(0, id - 2) + "*" + (end == std::string::npos ? "" : line.substr(end));
}

std::string hexOf(const std::string &logLine) { return fieldAfter(logLine, "hex="); }

} // namespace spf::test
