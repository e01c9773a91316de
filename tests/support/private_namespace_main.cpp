#include "support/private_namespace_main.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "support/process.h"

namespace spf::test {

namespace {

// Why a private namespace cannot be had here, or "" when it can: unshare(1) is tried as
// scripts/lib/in_netns.sh will use it.
std::string namespaceProblem() {
  std::vector<std::string> probe = {"unshare", "--net", "--mount", "--uts"};
  if (geteuid() != 0)
    probe.insert(probe.begin() + 1, "--map-root-user");
  probe.push_back("true");
  pid_t pid = startChild(probe, [] { std::freopen("/dev/null", "w", stderr); });
  if (pid < 0)
    return "fork failed";
  Reaped probed = reap(pid, ProcessClock::now() + std::chrono::seconds(30));
  if (!probed.killed && WIFEXITED(probed.status) && WEXITSTATUS(probed.status) == 0)
    return "";
  return "no private network and mount namespace here (unshare --net --mount --uts failed)";
}

} // namespace

std::optional<int> enterPrivateNamespace(int &argc, char **argv, const char *inNetns,
                                         const char *insideMarker, const std::string &program,
                                         std::string &skipReason) {
  // The arguments as given, gtest's own among them, for the run inside.
  std::vector<char *> again = {const_cast<char *>(inNetns)};
  again.insert(again.end(), argv, argv + argc);
  again.push_back(nullptr);
  ::testing::InitGoogleTest(&argc, argv);
  if (std::getenv(insideMarker) == nullptr) {
    skipReason = namespaceProblem();
    if (!skipReason.empty())
      return RUN_ALL_TESTS();
    setenv(insideMarker, "1", 1);
    execv(inNetns, again.data());
    std::perror((program + ": exec " + inNetns).c_str());
    return 1;
  }
  if (!inPrivateNamespace(program))
    return 1;
  return std::nullopt;
}

} // namespace spf::test
