// The four operations of spf.h over the host's own wiring: /etc/resolv.conf, as the program
// reads it, and the host name. Each test bind-mounts a resolv.conf naming 127.0.0.2, where the
// test name server listens (the defaults would ask 127.0.0.1 and find nobody), inside a private
// network, mount and UTS namespace. Started on the host, the program runs itself again through
// scripts/lib/in_netns.sh; where that cannot be, every test is skipped with the reason.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "spf/spf.h"
#include "spf/spf_resolver.h"
#include "support/private_namespace_main.h"
#include "support/process.h"
#include "support/server_process.h"
#include "support/temp_file.h"

#ifndef IN_NETNS
#error "IN_NETNS must name scripts/lib/in_netns.sh"
#endif

namespace spf::test {
namespace {

// Set by main when the tests cannot have a private namespace.
std::string skipReason;

// The run inside the namespace carries this in its environment, so it never starts another.
constexpr const char *kInsideMarker = "TXTWALK_HOST_WIRING_INSIDE";

const std::string kZone = R"(
name d.example
 txt "v=spf1 ip4:192.0.2.7 ip6:2001:db8::7 a:mx.d.example include:w.example redirect=r.example -all"
name w.example
 txt "google-site-verification=abc"
 txt "v=spf1 ip4:192.0.2.1 include:i.example -all"
name i.example
 txt "v=spf1 ip4:198.51.100.0/24 include:j.example ~all"
name j.example
 txt "v=spf1 ip4:203.0.113.9 -all"
name nospf.example
 txt "v=spf"
name loop.example
 txt "v=spf1 ip4:192.0.2.66 include:loop.example"
name broken.example
 txt "v=spf1 ip4:192.0.2.99 include:nosuch.example"
)";

const std::string kNoSuchHost = "error looking up TXT records for nosuch.example: lookup "
                                "nosuch.example on 127.0.0.2:53: no such host";

class HostWiring : public ::testing::Test {
protected:
  void SetUp() override {
    if (!skipReason.empty())
      GTEST_SKIP() << skipReason;
    ASSERT_TRUE(conf_.write("nameserver 127.0.0.2\noptions timeout:2 attempts:1\n"));
    ASSERT_TRUE(mountOverResolvConf(conf_.path())) << "bind mount over /etc/resolv.conf";
    mounted_ = true;
    server_.emplace(std::vector<std::string>{"127.0.0.2:53"}, kZone);
    ASSERT_TRUE(server_->isReady()) << server_->problem();
  }

  void TearDown() override {
    server_.reset();
    if (mounted_)
      unmountResolvConf();
  }

  // The names the server was asked, in order.
  std::vector<std::string> asked() const {
    std::vector<std::string> names;
    for (const std::string &line : server_->queries())
      names.push_back(line.substr(line.find("q=") + 2));
    return names;
  }

  TempFile conf_{"resolv.conf"};
  bool mounted_ = false;
  std::optional<ServerProcess> server_;
};

template <typename T> std::string failureOf(const Result<T, ErrorText> &result) {
  return result ? "succeeded" : result.error().text;
}

TEST_F(HostWiring, GetSpfRecord) {
  auto record = getSPFRecord("w.example");
  ASSERT_TRUE(record) << record.error().text;
  EXPECT_EQ(*record, "v=spf1 ip4:192.0.2.1 include:i.example -all");

  EXPECT_EQ(failureOf(getSPFRecord("nospf.example")), "no SPF record found for nospf.example");
  EXPECT_EQ(failureOf(getSPFRecord("nosuch.example")), kNoSuchHost);
  EXPECT_EQ(asked(), (std::vector<std::string>{"w.example.", "nospf.example.", "nosuch.example."}));
}

TEST_F(HostWiring, CollectSpfRecordDetails) {
  auto details = collectSpfRecordDetails("d.example");
  ASSERT_TRUE(details) << details.error().text;
  EXPECT_EQ(*details, (RecordDetails{{kIpv4Kind, {"192.0.2.7"}},
                                     {kIpv6Kind, {"2001:db8::7"}},
                                     {kAKind, {"mx.d.example"}},
                                     {kIncludesKind, {"w.example"}},
                                     {kRedirectsKind, {"r.example"}}}));

  EXPECT_EQ(failureOf(collectSpfRecordDetails("nospf.example")),
            "no SPF record found for nospf.example");
  EXPECT_EQ(failureOf(collectSpfRecordDetails("nosuch.example")), kNoSuchHost);
  EXPECT_EQ(asked(), (std::vector<std::string>{"d.example.", "nospf.example.", "nosuch.example."}));
}

TEST_F(HostWiring, CollectAllItemsRecursively) {
  auto includes = collectAllItemsRecursively("w.example", kIncludesKind);
  ASSERT_TRUE(includes) << includes.error().text;
  EXPECT_EQ(*includes, (std::vector<std::string>{"i.example", "j.example"}));
  EXPECT_EQ(asked(), (std::vector<std::string>{"w.example.", "i.example.", "j.example."}));

  EXPECT_EQ(failureOf(collectAllItemsRecursively("loop.example", kIncludesKind)),
            "SPF reference loop detected at loop.example");
  EXPECT_EQ(failureOf(collectAllItemsRecursively("broken.example", kIncludesKind)), kNoSuchHost);
}

TEST_F(HostWiring, GetAllSpfIps) {
  // j.example, two levels down, is expanded twice.
  auto addresses = getAllSpfIPs("w.example", kIpv4Kind);
  ASSERT_TRUE(addresses) << addresses.error().text;
  EXPECT_EQ(*addresses,
            (AddressList{"192.0.2.1", "198.51.100.0/24", "203.0.113.9", "203.0.113.9"}));

  EXPECT_EQ(failureOf(getAllSpfIPs("broken.example", kIpv4Kind)), kNoSuchHost);
  EXPECT_EQ(failureOf(getAllSpfIPs("loop.example", kIpv4Kind)),
            "SPF reference loop detected at loop.example");
}

// An SpfResolver over real sockets reads the resolv.conf it is given, not /etc/resolv.conf, and
// takes the host name from the caller: a search list from either one completes a single label.
TEST_F(HostWiring, ResolverOverACallersResolvConfAndHostName) {
  TempFile own("own.conf");
  ASSERT_TRUE(own.write("nameserver 127.0.0.2\nsearch example\noptions timeout:2 attempts:1\n"));
  SpfResolver bySearchLine(own.path(), [] { return std::optional<std::string>(); });
  auto record = bySearchLine.getSPFRecord("w");
  ASSERT_TRUE(record) << record.error().text;
  EXPECT_EQ(*record, "v=spf1 ip4:192.0.2.1 include:i.example -all");

  SpfResolver byHostName(conf_.path(), [] { return std::optional<std::string>("box.example"); });
  record = byHostName.getSPFRecord("j");
  ASSERT_TRUE(record) << record.error().text;
  EXPECT_EQ(*record, "v=spf1 ip4:203.0.113.9 -all");
  EXPECT_EQ(asked(), (std::vector<std::string>{"w.example.", "j.example."}));
}

} // namespace
} // namespace spf::test

int main(int argc, char **argv) {
  if (auto status = spf::test::enterPrivateNamespace(argc, argv, IN_NETNS, spf::test::kInsideMarker,
                                                     "host_wiring_tests", spf::test::skipReason))
    return *status;
  // A host name without a dot gives no search list, so each name is asked once.
  static const char kHostName[] = "wiring-host";
  if (sethostname(kHostName, sizeof kHostName - 1) != 0) {
    std::perror("host_wiring_tests: sethostname");
    return 1;
  }
  return RUN_ALL_TESTS();
}
