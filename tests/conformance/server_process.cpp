/*
 * Runs a name server program as a child process, with a temporary folder as the only channel
 * between the two. The constructor writes the scenario there, forks, and polls for the ready file.
 * The log readers reopen the log on each call, so they see what the child has written by then. The
 * destructor stops and reaps the child before it removes the folder.
 */
#include "server_process.h"

#include <net/if.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace conformance {

namespace {

using namespace std::chrono_literals;

// Polls with WNOHANG because waitpid has no time limit of its own. An error from waitpid also
// counts as exited: there is no child left to wait for.
bool waitForExit(pid_t pid, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid || done < 0)
      return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

std::vector<std::string> readLines(const std::string &path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// The space put before the key makes it match only at the start of a word, so a line's first word
// is never found. For the last field the inner find gives npos, and substr stops at the line's
// end.
std::string fieldAfter(const std::string &line, const std::string &key) {
  std::size_t at = line.find(" " + key);
  if (at == std::string::npos)
    return "";
  at += key.size() + 1;
  return line.substr(at, line.find(' ', at) - at);
}

} // namespace

bool inPrivateNetwork() {
  struct if_nameindex *interfaces = if_nameindex();
  if (interfaces == nullptr)
    return false;
  bool onlyLoopback = true;
  for (struct if_nameindex *i = interfaces; i->if_index != 0; ++i)
    if (std::string(i->if_name) != "lo")
      onlyLoopback = false;
  if_freenameindex(interfaces);
  return onlyLoopback;
}

ServerProcess::ServerProcess(const std::vector<std::string> &listens, const std::string &scenario) {
  std::string pattern = "/tmp/txtwalk-server-XXXXXX";
  if (char *made = mkdtemp(pattern.data()))
    folder_ = made;
  // The temporary stream closes at the end of this statement, so the scenario is on file before
  // the child starts.
  std::ofstream(folder_ + "/scenario") << scenario;

  std::vector<std::string> args = {
      TEST_NAME_SERVER, "--scenario",       folder_ + "/scenario", "--log", folder_ + "/log",
      "--ready-file",   folder_ + "/ready", "--max-seconds",       "120"};
  for (const std::string &listen : listens) {
    args.push_back("--listen");
    args.push_back(listen);
  }
  // These pointers lead into the strings of args, so args must not grow from here on.
  std::vector<char *> argv;
  for (std::string &arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_ = fork();
  if (pid_ == 0) {
    execv(argv[0], argv.data());
    // _exit skips the exit handlers and stream buffers copied from the test process.
    _exit(127);
  }
  if (pid_ < 0)
    return;
  auto until = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < until) {
    struct stat info {};
    if (stat((folder_ + "/ready").c_str(), &info) == 0) {
      ready_ = true;
      return;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child is already reaped; clearing the pid keeps the destructor from signalling a
      // number the system may have reused.
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(5ms);
  }
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    if (!waitForExit(pid_, 3000ms)) {
      kill(pid_, SIGKILL);
      waitForExit(pid_, 3000ms);
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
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

} // namespace conformance
