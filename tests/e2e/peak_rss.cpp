// peak_rss FILE PROGRAM [ARG...]: runs PROGRAM with the descriptors it was given, writes the
// child's peak resident set in KiB to FILE, and ends as the child did (its exit status, or the
// same signal).
//
// A child forked from a large process reports that process's resident set as its own peak:
// ru_maxrss keeps the high-water mark of the memory it had before exec(2). Forked from this small
// program instead, the figure is the child's own.

#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "support/process.h"

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: peak_rss FILE PROGRAM [ARG...]\n");
    return 125;
  }
  pid_t pid = spf::test::startChild(std::vector<std::string>(argv + 2, argv + argc));
  if (pid < 0) {
    std::perror("peak_rss: fork");
    return 125;
  }
  // No limit of its own: whoever runs this bounds it.
  rusage usage{};
  int status = spf::test::reap(pid, spf::test::ProcessClock::time_point::max(), &usage).status;
  if (status == -1) {
    std::perror("peak_rss: wait4");
    return 125;
  }
  if (std::FILE *out = std::fopen(argv[1], "w")) {
    std::fprintf(out, "%ld\n", usage.ru_maxrss);
    std::fclose(out);
  }
  if (WIFSIGNALED(status)) {
    std::signal(WTERMSIG(status), SIG_DFL);
    std::raise(WTERMSIG(status));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 125;
}
