// Exception safety, swept as SQLite sweeps it: allocation number K of one call fails, for every K
// from 1 until the call no longer reaches K, over the host's lookup (real sockets, against the
// test name server inside a private namespace) and over a caller's lookup, for a resolver made
// afresh for each K and for one used all along. A failure in the library's own code is the line
// "out of memory", of kind TryLater; one inside the caller's function passes through as it was
// thrown. Then the same resolver's next call gives the right answer. The same again when the
// caller's lookup or host-name function throws at its N-th call.
//
// The program replaces operator new (failing_allocation.cpp), so it is one of its own. Started on
// the host, it runs itself again through scripts/lib/in_netns.sh; where that cannot be, the host's
// tests are skipped with the reason and the caller's run as they are.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "failing_allocation.h"
#include "spf/spf.h"
#include "support/process.h"
#include "support/server_process.h"
#include "support/temp_file.h"

#ifndef IN_NETNS
#error "IN_NETNS must name scripts/lib/in_netns.sh"
#endif

namespace spf::test {
namespace {

// Set by main when the host's tests cannot have a private namespace.
std::string skipReason;
constexpr const char *kInsideMarker = "TXTWALK_EXCEPTION_SAFETY_INSIDE";

// Far beyond the allocations of one call here (a few hundred); a sweep that gets there fails.
constexpr long kMaxAllocations = 100000;

// d.example includes i.example: getAllSpfIPs makes seven lookups.
const std::map<std::string, std::vector<std::string>> kZone = {
    {"d.example", {"v=spf1 ip4:192.0.2.1 include:i.example -all"}},
    {"i.example", {"google-site-verification=abc", "v=spf1 ip4:198.51.100.0/24 -all"}},
};
const std::string kScenario = R"(
name d.example
 txt "v=spf1 ip4:192.0.2.1 include:i.example -all"
name i.example
 txt "google-site-verification=abc"
 txt "v=spf1 ip4:198.51.100.0/24 -all"
)";
const std::string kExpected = "192.0.2.1 198.51.100.0/24";

// Marks the caller's own code, so that a failure inside it is told from the library's.
class InCaller {
public:
  InCaller() { ++callerDepth; }
  InCaller(const InCaller &) = delete;
  InCaller &operator=(const InCaller &) = delete;
  ~InCaller() { --callerDepth; }
};

// A caller's lookup over kZone that throws std::runtime_error at its `throwAt`th call (0: never).
TxtLookupFunction zoneLookup(int throwAt = 0) {
  auto calls = std::make_shared<int>(0);
  return [calls, throwAt](const std::string &name) -> TxtLookupResult {
    InCaller mark;
    if (++*calls == throwAt)
      throw std::runtime_error("the caller's lookup");
    if (auto found = kZone.find(name); found != kZone.end())
      return found->second;
    return fail(LookupFailure{"lookup " + name + ": no such host"});
  };
}

// What one call gave: its addresses, or "error: " and its line. Worded once the call is over.
std::string outcome(const Result<AddressList, ErrorText> &result) {
  if (!result)
    return "error: " + result.error().text;
  std::string text;
  for (const std::string &address : *result)
    text += (text.empty() ? "" : " ") + address;
  return text;
}

using MakeResolver = std::function<SpfResolver()>;

// The call, with allocation number `k` armed to fail: whether it reached it, and what it gave or
// threw.
struct ArmedCall {
  bool reached = false;
  bool inCaller = false;
  bool threwBadAlloc = false;
  std::string result;
};

ArmedCall callWithFailureAt(SpfResolver &resolver, long k) {
  ArmedCall call;
  failureReached = false;
  failedInCaller = false;
  allocationsUntilFailure = k;
  try {
    auto addresses = resolver.getAllSpfIPs("d.example", kIpv4Kind);
    allocationsUntilFailure = 0;
    call.result = outcome(addresses);
    if (!addresses) {
      EXPECT_EQ(failureKind(addresses.error()), FailureKind::TryLater) << call.result;
    }
  } catch (const std::bad_alloc &) {
    allocationsUntilFailure = 0;
    call.threwBadAlloc = true;
  }
  call.reached = failureReached;
  call.inCaller = failedInCaller;
  return call;
}

// Every K from 1 until the call no longer reaches allocation K: a fresh resolver for each K, or
// one resolver used all along (after a first call that succeeds).
void sweepAllocations(const MakeResolver &make, bool fresh) {
  std::optional<SpfResolver> used;
  if (!fresh) {
    used.emplace(make());
    ASSERT_EQ(outcome(used->getAllSpfIPs("d.example", kIpv4Kind)), kExpected);
  }
  long failedInLibrary = 0;
  for (long k = 1; k <= kMaxAllocations; ++k) {
    std::optional<SpfResolver> own;
    if (fresh)
      own.emplace(make());
    SpfResolver &resolver = fresh ? *own : *used;
    ArmedCall call = callWithFailureAt(resolver, k);
    if (!call.reached) {
      // The whole call took fewer than k allocations: it succeeded, and the sweep is done.
      EXPECT_EQ(call.result, kExpected) << "k = " << k;
      EXPECT_GT(failedInLibrary, 0) << "no allocation of the library's failed";
      return;
    }
    SCOPED_TRACE("allocation " + std::to_string(k) + (call.inCaller ? ", in the caller's" : ""));
    if (call.inCaller) {
      EXPECT_TRUE(call.threwBadAlloc) << "the caller's std::bad_alloc did not pass through";
    } else {
      ++failedInLibrary;
      EXPECT_FALSE(call.threwBadAlloc) << "a std::bad_alloc crossed the face";
      EXPECT_EQ(call.result, "error: out of memory");
    }
    EXPECT_EQ(outcome(resolver.getAllSpfIPs("d.example", kIpv4Kind)), kExpected);
    if (::testing::Test::HasFailure())
      return;
  }
  ADD_FAILURE() << "the call still allocates after " << kMaxAllocations << " allocations";
}

// The caller's lookup, or its host-name function, throws at its N-th call, for every N until the
// call no longer reaches it: the exception passes through, and the next call is right.
void sweepCallerThrows(const std::function<SpfResolver(int throwAt)> &make) {
  for (int n = 1; n <= 1000; ++n) {
    SCOPED_TRACE("the caller's call " + std::to_string(n));
    SpfResolver resolver = make(n);
    std::string result;
    bool threw = false;
    try {
      result = outcome(resolver.getAllSpfIPs("d.example", kIpv4Kind));
    } catch (const std::runtime_error &) {
      threw = true;
    }
    if (!threw) {
      EXPECT_EQ(result, kExpected);
      EXPECT_GT(n, 1) << "the caller's function was never called";
      return;
    }
    EXPECT_EQ(outcome(resolver.getAllSpfIPs("d.example", kIpv4Kind)), kExpected);
    if (::testing::Test::HasFailure())
      return;
  }
  ADD_FAILURE() << "the caller's function is still called after 1000 calls";
}

// The caller's lookup ------------------------------------------------------------------------

TEST(ExceptionSafety, AllocationFailuresOverACallersLookup) {
  for (bool fresh : {true, false}) {
    SCOPED_TRACE(fresh ? "a fresh resolver" : "a used resolver");
    sweepAllocations([] { return SpfResolver(zoneLookup()); }, fresh);
  }
}

TEST(ExceptionSafety, TheCallersLookupThrowingAtEachCall) {
  sweepCallerThrows([](int throwAt) {
    // Throws once, at its throwAt-th call; the next operation's calls go on from there.
    return SpfResolver(zoneLookup(throwAt));
  });
}

// The host's lookup --------------------------------------------------------------------------

class HostSweep : public ::testing::Test {
protected:
  void SetUp() override {
    if (!skipReason.empty())
      GTEST_SKIP() << skipReason;
    ASSERT_TRUE(conf_.write("nameserver 127.0.0.2\noptions timeout:2 attempts:1\n"));
    server_.emplace(std::vector<std::string>{"127.0.0.2:53"}, kScenario);
    ASSERT_TRUE(server_->isReady()) << server_->problem();
  }

  // A host name short enough to need no allocation of its own; it ends in no search list.
  SpfResolver::HostNameFunction hostName(int throwAt = 0) {
    auto calls = std::make_shared<int>(0);
    return [calls, throwAt]() -> std::optional<std::string> {
      InCaller mark;
      if (++*calls == throwAt)
        throw std::runtime_error("the caller's host name");
      return std::optional<std::string>("box");
    };
  }

  TempFile conf_{"resolv.conf"};
  std::optional<ServerProcess> server_;
};

TEST_F(HostSweep, AllocationFailuresOverTheHostsLookup) {
  for (bool fresh : {true, false}) {
    SCOPED_TRACE(fresh ? "a fresh resolver" : "a used resolver");
    sweepAllocations([this] { return SpfResolver(conf_.path(), hostName()); }, fresh);
  }
}

TEST_F(HostSweep, TheHostNameThrowingAtEachCall) {
  // The host name is asked for when the settings are read, at a fresh resolver's first lookup.
  sweepCallerThrows([this](int throwAt) { return SpfResolver(conf_.path(), hostName(throwAt)); });
}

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
} // namespace spf::test

int main(int argc, char **argv) {
  // The arguments as given, gtest's own among them, for the run inside.
  std::vector<char *> again = {const_cast<char *>(IN_NETNS)};
  again.insert(again.end(), argv, argv + argc);
  again.push_back(nullptr);
  ::testing::InitGoogleTest(&argc, argv);
  if (std::getenv(spf::test::kInsideMarker) == nullptr) {
    spf::test::skipReason = spf::test::namespaceProblem();
    if (!spf::test::skipReason.empty())
      return RUN_ALL_TESTS();
    setenv(spf::test::kInsideMarker, "1", 1);
    execv(IN_NETNS, again.data());
    std::perror("exception_safety_tests: exec " IN_NETNS);
    return 1;
  }
  if (!spf::test::inPrivateNamespace("exception_safety_tests"))
    return 1;
  return RUN_ALL_TESTS();
}
