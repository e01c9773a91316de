// Resolvers in threads: two threads, each with a resolver of its own over a settings file of its
// own, expand two zones served by two test name servers at the same time, round after round,
// and every result is exact; each server hears only its own zone's names. The free functions do
// the same over the host's settings, and each thread keeps one resolver of its own for all its
// calls. Runs only inside a private network namespace (scripts/lib/in_netns.sh), where it may bind
// port 53; scripts/test.sh runs it under ThreadSanitizer too.

#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "spf/spf.h"
#include "spf/spf_resolver.h"
#include "support/host_name.h"
#include "support/process.h"
#include "support/server_process.h"
#include "support/temp_file.h"

namespace spf::test {
namespace {

constexpr int kRounds = 20;

// A host name without a dot gives no search list: each name is asked once, as given.
std::optional<std::string> threadsHostName() { return "threads-test"; }

// The resolver over one settings file.
std::unique_ptr<SpfResolver> resolverOver(const std::string &path) {
  return std::make_unique<SpfResolver>(path, threadsHostName);
}

// The addresses joined by "|", or the error line.
std::string render(const Result<AddressList, ErrorText> &result) {
  if (!result)
    return "Error: " + result.error().text;
  std::string out;
  for (const std::string &address : *result)
    out += (out.empty() ? "" : "|") + address;
  return out;
}

struct Expansion {
  std::string domain;
  std::string expected;
};

// One zone, its server's address and the expansions asked of it, successes and failures. A
// domain reached along several paths is listed once for each (z.one.example four times).
struct Zone {
  std::string suffix;
  std::string address;
  std::string scenario;
  std::vector<Expansion> expansions;
};

const Zone kZoneOne = {
    ".one.example.",
    "127.0.0.1",
    "name one.example\n"
    " txt \"v=spf1 ip4:10.1.0.1 include:x.one.example include:y.one.example -all\"\n"
    "name x.one.example\n txt \"v=spf1 ip4:10.1.1.0/24 include:z.one.example -all\"\n"
    "name y.one.example\n txt \"v=spf1 ip4:10.1.2.1 include:z.one.example ~all\"\n"
    "name z.one.example\n txt \"v=spf1 ip4:10.1.3.1 -all\"\n",
    {{"one.example", "10.1.0.1|10.1.1.0/24|10.1.3.1|10.1.2.1|10.1.3.1|10.1.3.1|10.1.3.1"},
     {"missing.one.example", "Error: error looking up TXT records for missing.one.example: lookup "
                             "missing.one.example on 127.0.0.1:53: no such host"}},
};

const Zone kZoneTwo = {
    ".two.example.",
    "127.0.0.2",
    "name two.example\n"
    " txt \"v=spf1 ip4:10.2.0.1 include:p.two.example include:q.two.example -all\"\n"
    "name p.two.example\n txt \"v=spf1 ip4:10.2.1.1 ip4:10.2.1.2 -all\"\n"
    "name q.two.example\n txt \"v=spf1 ip4:10.2.2.0/23 include:p.two.example -all\"\n"
    "name loop.two.example\n txt \"v=spf1 include:loop.two.example -all\"\n",
    {{"two.example", "10.2.0.1|10.2.1.1|10.2.1.2|10.2.2.0/23|10.2.1.1|10.2.1.2|10.2.1.1|10.2.1.2"},
     {"loop.two.example", "Error: SPF reference loop detected at loop.two.example"}},
};

// Runs `expand` over every expansion of `zone`, kRounds times, in a thread of its own that starts
// when every thread is ready; the outcomes, in order, land in `outcomes`.
template <typename Expand>
std::thread expandingThread(const Zone &zone, std::latch &start, std::vector<std::string> &outcomes,
                            Expand expand) {
  return std::thread([&zone, &start, &outcomes, expand] {
    start.arrive_and_wait();
    for (int round = 0; round < kRounds; ++round)
      for (const Expansion &expansion : zone.expansions)
        outcomes.push_back(render(expand(expansion.domain)));
  });
}

// Asserted in the main thread, after the threads have ended.
void expectExact(const Zone &zone, const std::vector<std::string> &outcomes) {
  ASSERT_EQ(outcomes.size(), kRounds * zone.expansions.size());
  for (std::size_t i = 0; i < outcomes.size(); ++i)
    EXPECT_EQ(outcomes[i], zone.expansions[i % zone.expansions.size()].expected) << "outcome " << i;
}

void expectOnlyOwnNames(const ServerProcess &server, const Zone &zone) {
  std::vector<std::string> queries = server.queries();
  EXPECT_FALSE(queries.empty());
  const std::string prefix = "udp " + zone.address + ":53 q=";
  for (const std::string &query : queries) {
    EXPECT_EQ(query.rfind(prefix, 0), 0U) << query;
    EXPECT_TRUE(query.ends_with(zone.suffix) || query == prefix + zone.suffix.substr(1)) << query;
  }
}

TEST(Threads, ResolversOfTheirOwnExpandDifferentZonesAtOnce) {
  ServerProcess serverOne({kZoneOne.address + ":53"}, kZoneOne.scenario);
  ServerProcess serverTwo({kZoneTwo.address + ":53"}, kZoneTwo.scenario);
  ASSERT_TRUE(serverOne.isReady()) << serverOne.problem();
  ASSERT_TRUE(serverTwo.isReady()) << serverTwo.problem();
  TempFile confOne("resolv.conf");
  TempFile confTwo("resolv.conf");
  ASSERT_TRUE(confOne.write("nameserver " + kZoneOne.address + "\noptions attempts:1\n"));
  ASSERT_TRUE(confTwo.write("nameserver " + kZoneTwo.address + "\noptions attempts:1\n"));

  std::vector<std::string> outcomesOne;
  std::vector<std::string> outcomesTwo;
  {
    std::latch start(2);
    std::thread one = expandingThread(
        kZoneOne, start, outcomesOne,
        [resolver = std::shared_ptr(resolverOver(confOne.path()))](const std::string &domain) {
          return resolver->getAllSpfIPs(domain, kIpv4Kind);
        });
    std::thread two = expandingThread(
        kZoneTwo, start, outcomesTwo,
        [resolver = std::shared_ptr(resolverOver(confTwo.path()))](const std::string &domain) {
          return resolver->getAllSpfIPs(domain, kIpv4Kind);
        });
    one.join();
    two.join();
  }
  expectExact(kZoneOne, outcomesOne);
  expectExact(kZoneTwo, outcomesTwo);
  expectOnlyOwnNames(serverOne, kZoneOne);
  expectOnlyOwnNames(serverTwo, kZoneTwo);
}

// The free functions of spf.h from two threads at once, over the host's settings (here a file of
// the test's own mounted over /etc/resolv.conf, one server for both zones). Disabled while the
// free functions share one resolver between threads; enabled once each thread gets its own.
TEST(Threads, FreeFunctionsFromTwoThreadsAtOnce) {
  Zone one = kZoneOne;
  Zone two = kZoneTwo;
  one.address = two.address = "127.0.0.3";
  one.expansions[1].expected = "Error: error looking up TXT records for missing.one.example: "
                               "lookup missing.one.example on 127.0.0.3:53: no such host";
  ServerProcess server({"127.0.0.3:53"}, one.scenario + two.scenario);
  ASSERT_TRUE(server.isReady()) << server.problem();
  TempFile conf("resolv.conf");
  ASSERT_TRUE(conf.write("nameserver 127.0.0.3\noptions attempts:1\n"));
  ASSERT_TRUE(mountOverResolvConf(conf.path()));
  ScopedHostName hostName("threads-test");
  ASSERT_TRUE(hostName.isSet());

  std::vector<std::string> outcomesOne;
  std::vector<std::string> outcomesTwo;
  {
    auto expand = [](const std::string &domain) { return getAllSpfIPs(domain, kIpv4Kind); };
    std::latch start(2);
    std::thread first = expandingThread(one, start, outcomesOne, expand);
    std::thread second = expandingThread(two, start, outcomesTwo, expand);
    first.join();
    second.join();
  }
  EXPECT_TRUE(unmountResolvConf());
  expectExact(one, outcomesOne);
  expectExact(two, outcomesTwo);
}

// The free functions keep one resolver for each thread, for all of its calls, and a new thread
// gets a new one. Three servers answer r.example; each step runs in a thread of its own, one after
// another, and names the server it must reach:
//   T1, settings "rotate" over .4 and .5: its second call goes on to .5 (a resolver made afresh
//       for each call would start at .4 again);
//   the file then names .6: T2's resolver, new, reads it at once (a resolver shared by every
//       thread would not read it again within 5 s, and would go on rotating over .4 and .5);
//   T3 asks .6, the file names .4 and .5 again, and T3's second call, within 5 s, still asks .6.
TEST(Threads, EachThreadKeepsOneResolverForItsCalls) {
  ServerProcess server({"127.0.0.4:53", "127.0.0.5:53", "127.0.0.6:53"},
                       "name r.example\n txt \"v=spf1 ip4:10.4.0.1\"\n");
  ASSERT_TRUE(server.isReady()) << server.problem();
  const std::string rotating = "nameserver 127.0.0.4\nnameserver 127.0.0.5\n"
                               "options rotate attempts:1\n";
  const std::string third = "nameserver 127.0.0.6\noptions attempts:1\n";
  TempFile conf("resolv.conf");
  ASSERT_TRUE(conf.write(rotating));
  ASSERT_TRUE(mountOverResolvConf(conf.path()));
  ScopedHostName hostName("threads-test");
  ASSERT_TRUE(hostName.isSet());

  std::vector<std::string> records;
  auto ask = [&records] {
    auto record = getSPFRecord("r.example");
    records.push_back(record ? *record : "Error: " + record.error().text);
  };
  std::thread([&] {
    ask();
    ask();
  }).join();
  // Each write gives the file a modification time of its own: a look at it sees the change.
  ASSERT_TRUE(conf.write(third, 2'000'000));
  std::thread(ask).join();
  bool rewritten = false;
  std::thread([&] {
    ask();
    rewritten = conf.write(rotating, 3'000'000);
    ask();
  }).join();
  EXPECT_TRUE(rewritten);
  EXPECT_TRUE(unmountResolvConf());

  EXPECT_EQ(records, std::vector<std::string>(5, "v=spf1 ip4:10.4.0.1"));
  EXPECT_EQ(server.queries(), (std::vector<std::string>{
                                  "udp 127.0.0.4:53 q=r.example.", "udp 127.0.0.5:53 q=r.example.",
                                  "udp 127.0.0.6:53 q=r.example.", "udp 127.0.0.6:53 q=r.example.",
                                  "udp 127.0.0.6:53 q=r.example."}));
}

} // namespace
} // namespace spf::test

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!spf::test::inPrivateNamespace("threads_tests"))
    return 1;
  return RUN_ALL_TESTS();
}
