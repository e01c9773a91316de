// The recursive expansion over a scripted lookup: results, the exact order of lookups, failures
// that stop everything, and the guards against reference loops and endless chains.

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scripted_lookup.h"
#include "spf/expansion.h"
#include "spf/record_reader.h"

namespace spf {
namespace {

using test::ScriptedLookup;
using Names = std::vector<std::string>;

// A policy with two includes, one of which includes a third domain that the policy also reaches
// directly: c.example is reached along two separate paths.
class FourDomains : public ::testing::Test {
protected:
  FourDomains() {
    dns.answer("demo.example", {"v=spf1 ip4:192.0.2.1 include:a.example include:b.example -all"});
    dns.answer("a.example", {"v=spf1 ip4:198.51.100.0/24 include:c.example ~all"});
    dns.answer("b.example", {"v=spf1 ip4:203.0.113.5 -all"});
    dns.answer("c.example", {"v=spf1 ip4:203.0.113.9 -all"});
  }
  ScriptedLookup dns;
  SpfResolver resolver{dns.function()};
};

TEST_F(FourDomains, IncludesDirectValuesFirstThenEachOnesResult) {
  auto includes = resolver.collectAllItemsRecursively("demo.example", "includes");
  ASSERT_TRUE(includes) << includes.error().text;
  EXPECT_EQ(*includes, (Names{"a.example", "b.example", "c.example"}));
  EXPECT_EQ(dns.asked(), (Names{"demo.example", "a.example", "c.example", "b.example"}));

  auto redirects = resolver.collectAllItemsRecursively("demo.example", "redirects");
  ASSERT_TRUE(redirects);
  EXPECT_TRUE(redirects->empty());
}

TEST_F(FourDomains, AddressesAndEveryLookupInOrder) {
  auto addresses = resolver.getAllSpfIPs("demo.example", "ipv4");
  ASSERT_TRUE(addresses) << addresses.error().text;
  EXPECT_EQ(*addresses,
            (Names{"192.0.2.1", "198.51.100.0/24", "203.0.113.9", "203.0.113.5", "203.0.113.9"}));
  const Names expected = {
      // The domain's redirects, its includes, then its record once more.
      "demo.example", "demo.example", "a.example", "c.example", "b.example", "demo.example",
      // getAllSpfIPs(a.example), with c.example below it.
      "a.example", "a.example", "c.example", "a.example", "c.example", "c.example", "c.example",
      // getAllSpfIPs(b.example) and getAllSpfIPs(c.example).
      "b.example", "b.example", "b.example", "c.example", "c.example", "c.example"};
  EXPECT_EQ(dns.asked(), expected);
}

TEST_F(FourDomains, FailureAtTheFifthLookupStopsEverything) {
  dns.answer("b.example", {"site-verification=abc"});
  auto addresses = resolver.getAllSpfIPs("demo.example", "ipv4");
  ASSERT_FALSE(addresses);
  EXPECT_EQ(addresses.error().text, "no SPF record found for b.example");
  EXPECT_EQ(dns.asked(),
            (Names{"demo.example", "demo.example", "a.example", "c.example", "b.example"}));
}

TEST_F(FourDomains, LookupFailureTravelsUpUnchanged) {
  dns.failWith("c.example", "lookup c.example on 127.0.0.1:53: server misbehaving");
  for (const char *kind : {"includes", "ipv4"}) {
    SCOPED_TRACE(kind);
    auto result = std::string(kind) == "ipv4"
                      ? resolver.getAllSpfIPs("demo.example", "ipv4")
                      : resolver.collectAllItemsRecursively("demo.example", "includes");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "error looking up TXT records for c.example: "
                                   "lookup c.example on 127.0.0.1:53: server misbehaving");
  }
}

TEST(Expansion, RedirectChainRepeatsTheLastLink) {
  ScriptedLookup dns;
  dns.answer("d.example", {"v=spf1 ip4:192.0.2.1 redirect=r1.example"});
  dns.answer("r1.example", {"v=spf1 ip4:192.0.2.2 redirect=r2.example"});
  dns.answer("r2.example", {"v=spf1 ip4:192.0.2.3 -all"});
  auto addresses = SpfResolver(dns.function()).getAllSpfIPs("d.example", "ipv4");
  ASSERT_TRUE(addresses) << addresses.error().text;
  EXPECT_EQ(*addresses, (Names{"192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.3"}));
}

TEST(Expansion, RedirectTargetsComeBeforeIncludeTargets) {
  ScriptedLookup dns;
  dns.answer("d.example", {"v=spf1 include:i.example redirect=r.example ip4:192.0.2.1"});
  dns.answer("i.example", {"v=spf1 ip4:192.0.2.2"});
  dns.answer("r.example", {"v=spf1 ip4:192.0.2.3"});
  auto addresses = SpfResolver(dns.function()).getAllSpfIPs("d.example", "ipv4");
  ASSERT_TRUE(addresses) << addresses.error().text;
  EXPECT_EQ(*addresses, (Names{"192.0.2.1", "192.0.2.3", "192.0.2.2"}));
}

TEST(Expansion, PolicyWithoutTermsIsEmptyNotAFailure) {
  ScriptedLookup dns;
  dns.answer("empty.example", {"v=spf1 -all"});
  auto addresses = SpfResolver(dns.function()).getAllSpfIPs("empty.example", "ipv4");
  ASSERT_TRUE(addresses) << addresses.error().text;
  EXPECT_TRUE(addresses->empty());
  EXPECT_EQ(dns.asked(), (Names{"empty.example", "empty.example", "empty.example"}));
}

TEST(Expansion, IpVersionKeySelectsTheTerms) {
  ScriptedLookup dns;
  dns.answer("d.example", {"v=spf1 ip4:192.0.2.1 ip6:2001:db8::1 include:i.example"});
  dns.answer("i.example", {"v=spf1 ip6:2001:db8::/48"});
  auto addresses = SpfResolver(dns.function()).getAllSpfIPs("d.example", "ipv6");
  ASSERT_TRUE(addresses) << addresses.error().text;
  EXPECT_EQ(*addresses, (Names{"2001:db8::1", "2001:db8::/48"}));
}

// The expansion reads records through any source: here terms given directly, no TXT texts, and a
// failure in the source's own words, which travels up unchanged.
TEST(Expansion, OverARecordSourceOfItsOwn) {
  const std::map<std::string, RecordDetails> records = {
      {"top.example", {{"ipv4", {"192.0.2.1"}}, {"includes", {"a.example"}}}},
      {"a.example", {{"ipv4", {"192.0.2.2"}}}},
      {"broken.example", {{"includes", {"a.example", "gone.example"}}}},
  };
  Names asked;
  RecordSource source = [&](const std::string &domain) -> Result<RecordDetails, ErrorText> {
    asked.push_back(domain);
    if (auto found = records.find(domain); found != records.end())
      return found->second;
    return fail(ErrorText{"no record for " + domain});
  };
  auto addresses = expandAddresses(source, "top.example", "ipv4");
  ASSERT_TRUE(addresses) << addresses.error().text;
  EXPECT_EQ(*addresses, (Names{"192.0.2.1", "192.0.2.2"}));
  EXPECT_EQ(asked, (Names{"top.example", "top.example", "a.example", "top.example", "a.example",
                          "a.example", "a.example"}));

  asked.clear();
  auto includes = expandItems(source, "broken.example", "includes");
  ASSERT_FALSE(includes);
  EXPECT_EQ(includes.error().text, "no record for gone.example");
  EXPECT_EQ(asked, (Names{"broken.example", "a.example", "gone.example"}));
}

// Reference loops -------------------------------------------------------------------------------

enum class Operation { Includes, Redirects, Addresses };

// The operation a case names, from `start`.
Result<std::vector<std::string>, ErrorText> runOperation(SpfResolver &resolver, Operation operation,
                                                         const std::string &start) {
  switch (operation) {
  case Operation::Includes:
    return resolver.collectAllItemsRecursively(start, "includes");
  case Operation::Redirects:
    return resolver.collectAllItemsRecursively(start, "redirects");
  case Operation::Addresses:
    return resolver.getAllSpfIPs(start, "ipv4");
  }
  return fail(ErrorText{"no such operation"});
}

struct LoopCase {
  const char *name;
  std::vector<std::pair<std::string, std::string>> records;
  std::string start;
  Operation operation;
  std::string expected;
  Names asked;
};

TEST(Expansion, ReferenceLoopIsReportedBeforeTheRepeatedLookup) {
  const LoopCase cases[] = {
      {"self-include",
       {{"self.example", "v=spf1 include:self.example"}},
       "self.example",
       Operation::Includes,
       "SPF reference loop detected at self.example",
       {"self.example"}},
      {"self-redirect",
       {{"self.example", "v=spf1 redirect=self.example"}},
       "self.example",
       Operation::Redirects,
       "SPF reference loop detected at self.example",
       {"self.example"}},
      {"self-include through getAllSpfIPs",
       {{"self.example", "v=spf1 ip4:192.0.2.1 include:self.example"}},
       "self.example",
       Operation::Addresses,
       "SPF reference loop detected at self.example",
       {"self.example", "self.example"}},
      {"two domains",
       {{"a.example", "v=spf1 include:b.example"}, {"b.example", "v=spf1 include:a.example"}},
       "a.example",
       Operation::Includes,
       "SPF reference loop detected at a.example",
       {"a.example", "b.example"}},
      // The chain runs through both kinds: e.example's include list is walked below d.example,
      // so its include of d.example is refused before it is looked up again.
      {"redirect out, include back",
       {{"d.example", "v=spf1 redirect=e.example"}, {"e.example", "v=spf1 include:d.example"}},
       "d.example",
       Operation::Addresses,
       "SPF reference loop detected at d.example",
       {"d.example", "e.example", "d.example", "d.example", "e.example", "e.example"}},
      {"name compared without case and final dot, reported as captured",
       {{"Loop.Example", "v=spf1 include:mid.example"},
        {"mid.example", "v=spf1 include:loop.example."}},
       "Loop.Example",
       Operation::Includes,
       "SPF reference loop detected at loop.example.",
       {"Loop.Example", "mid.example"}},
  };
  for (const LoopCase &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedLookup dns;
    for (const auto &[domain, record] : c.records)
      dns.answer(domain, {record});
    SpfResolver resolver(dns.function());
    auto result = runOperation(resolver, c.operation, c.start);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, c.expected);
    EXPECT_EQ(dns.asked(), c.asked);
  }
}

TEST(Expansion, SameDomainAlongSeparatePathsIsNoLoop) {
  ScriptedLookup dns;
  dns.answer("top.example", {"v=spf1 include:left.example include:right.example"});
  dns.answer("left.example", {"v=spf1 include:shared.example"});
  dns.answer("right.example", {"v=spf1 include:shared.example."});
  dns.answer("shared.example", {"v=spf1 ip4:192.0.2.7"});
  dns.answer("shared.example.", {"v=spf1 ip4:192.0.2.7"});
  SpfResolver resolver(dns.function());

  auto includes = resolver.collectAllItemsRecursively("top.example", "includes");
  ASSERT_TRUE(includes) << includes.error().text;
  EXPECT_EQ(*includes,
            (Names{"left.example", "right.example", "shared.example", "shared.example."}));

  auto addresses = resolver.getAllSpfIPs("top.example", "ipv4");
  ASSERT_TRUE(addresses) << addresses.error().text;
  // shared.example is expanded below each side, and for each of its two places in the list.
  EXPECT_EQ(*addresses, Names(4, "192.0.2.7"));
}

// Depth ------------------------------------------------------------------------------------------

constexpr int kDeepestLevel = 64;

// "level<k>.example" for k = 0, 1, ...; a number that the name does not hold gives -1.
int levelOf(const std::string &name) {
  constexpr std::string_view kPrefix = "level";
  constexpr std::string_view kSuffix = ".example";
  if (name.size() <= kPrefix.size() + kSuffix.size() || name.rfind(kPrefix, 0) != 0 ||
      name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
    return -1;
  return std::stoi(name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size()));
}

std::string levelName(int level) { return "level" + std::to_string(level) + ".example"; }

// A server that invents a new domain below every one it is asked for, up to `last` (or without
// end when `last` is negative). `linkFor(k)` is the reference from level k to level k + 1.
ScriptedLookup::Generator chainOfLevels(int last, std::function<std::string(int)> linkFor) {
  return [last, linkFor](const std::string &name) -> std::optional<Names> {
    int level = levelOf(name);
    if (level < 0)
      return std::nullopt;
    std::string record =
        "v=spf1 ip4:10.0." + std::to_string(level / 256) + "." + std::to_string(level % 256);
    if (last < 0 || level < last)
      record += " " + linkFor(level) + levelName(level + 1);
    return Names{record};
  };
}

TEST(Expansion, ChainOfOneKindMayGoSixtyFourLevelsDeep) {
  for (const char *kind : {"includes", "redirects"}) {
    SCOPED_TRACE(kind);
    std::string link = std::string(kind) == "includes" ? "include:" : "redirect=";
    ScriptedLookup dns;
    dns.generateWith(chainOfLevels(kDeepestLevel, [link](int) { return link; }));
    auto items = SpfResolver(dns.function()).collectAllItemsRecursively(levelName(0), kind);
    ASSERT_TRUE(items) << items.error().text;
    Names expected;
    for (int level = 1; level <= kDeepestLevel; ++level)
      expected.push_back(levelName(level));
    EXPECT_EQ(*items, expected);
  }
}

TEST(Expansion, ChainOfOneKindFailsAtLevelSixtyFive) {
  for (const char *kind : {"includes", "redirects"}) {
    SCOPED_TRACE(kind);
    std::string link = std::string(kind) == "includes" ? "include:" : "redirect=";
    ScriptedLookup dns;
    dns.generateWith(chainOfLevels(-1, [link](int) { return link; }));
    auto items = SpfResolver(dns.function()).collectAllItemsRecursively(levelName(0), kind);
    ASSERT_FALSE(items);
    EXPECT_EQ(items.error().text, "SPF reference chain too deep at " + levelName(65));
    // Level 65 itself is never looked up.
    ASSERT_EQ(dns.asked().size(), static_cast<std::size_t>(kDeepestLevel + 1));
    EXPECT_EQ(dns.asked().back(), levelName(kDeepestLevel));
  }
}

// getAllSpfIPs expands a chain of one kind 2^(k-1) times at level k, far too often to go 64 levels
// deep. A chain that alternates redirect= and include: keeps every transitive list one name long,
// so each level costs four lookups while the chain of getAllSpfIPs calls still grows by one.
std::string alternatingLink(int level) { return level % 2 == 0 ? "redirect=" : "include:"; }

TEST(Expansion, AddressChainMayGoSixtyFourLevelsDeep) {
  ScriptedLookup dns;
  dns.generateWith(chainOfLevels(kDeepestLevel, alternatingLink));
  auto addresses = SpfResolver(dns.function()).getAllSpfIPs(levelName(0), "ipv4");
  ASSERT_TRUE(addresses) << addresses.error().text;
  Names expected;
  for (int level = 0; level <= kDeepestLevel; ++level)
    expected.push_back("10.0.0." + std::to_string(level));
  EXPECT_EQ(*addresses, expected);
  EXPECT_EQ(dns.asked().size(), static_cast<std::size_t>(4 * kDeepestLevel + 3));
}

TEST(Expansion, AddressChainFailsAtLevelSixtyFive) {
  ScriptedLookup dns;
  dns.generateWith(chainOfLevels(-1, alternatingLink));
  auto addresses = SpfResolver(dns.function()).getAllSpfIPs(levelName(0), "ipv4");
  ASSERT_FALSE(addresses);
  EXPECT_EQ(addresses.error().text, "SPF reference chain too deep at " + levelName(65));
}

// Depth counts along the whole chain from the domain given, across kinds: level0 redirects to
// level1, and from there a chain of includes goes on. Counting afresh in each transitive list
// would let the chain reach level 66.
TEST(Expansion, DepthCountsFromTheDomainGivenAcrossKinds) {
  ScriptedLookup dns;
  dns.generateWith(
      chainOfLevels(-1, [](int level) { return level == 0 ? "redirect=" : "include:"; }));
  auto addresses = SpfResolver(dns.function()).getAllSpfIPs(levelName(0), "ipv4");
  ASSERT_FALSE(addresses);
  EXPECT_EQ(addresses.error().text, "SPF reference chain too deep at " + levelName(65));
  EXPECT_EQ(dns.asked().back(), levelName(64));
}

// Budgets ----------------------------------------------------------------------------------------
// Each budget's bound from both sides, at small limits of the call's own; budgets_test.cpp goes
// past each one at today's numbers.

// The expansion over `dns` through the record reader, as SpfResolver reads it.
RecordSource recordsOf(ScriptedLookup &dns) {
  return [lookup = dns.function()](const std::string &domain) {
    return readRecordDetails(domain, lookup(domain));
  };
}

CallLimits withBudget(Budget budget, std::size_t limit) {
  CallLimits limits;
  limits.budgets.at(static_cast<std::size_t>(budget)) = limit;
  return limits;
}

Result<std::vector<std::string>, ErrorText> runWithin(const RecordSource &source,
                                                      Operation operation, const std::string &start,
                                                      const CallLimits &limits) {
  switch (operation) {
  case Operation::Includes:
    return expandItems(source, start, "includes", limits);
  case Operation::Redirects:
    return expandItems(source, start, "redirects", limits);
  case Operation::Addresses:
    return expandAddresses(source, start, "ipv4", limits);
  }
  return fail(ErrorText{"no such operation"});
}

// "v=spf1 include:l0.example ... include:l<count - 1>.example"; the leaves are generated.
std::string includesOfLeaves(int count) {
  std::string record = "v=spf1";
  for (int i = 0; i < count; ++i)
    record += " include:l" + std::to_string(i) + ".example";
  return record;
}

// Every name under "l" is a leaf with no terms.
std::optional<Names> leaf(const std::string &name) {
  if (name.rfind('l', 0) != 0)
    return std::nullopt;
  return Names{"v=spf1 -all"};
}

TEST(Expansion, OneCallMakesAtMostItsLookupBudget) {
  struct Case {
    const char *name;
    Operation operation;
    int leaves;
    std::size_t lookups;  // Lookups made.
    std::string lastLeaf; // The domain of the lookup refused, or empty when the call succeeds.
  };
  constexpr std::size_t kBudget = 12;
  // collectAllItemsRecursively: the top, then each leaf once. getAllSpfIPs: the top three times
  // and each leaf once in its include list, then three times when it is expanded: 3 + 4n lookups.
  const Case cases[] = {
      {"includes: the 12th lookup is made", Operation::Includes, 11, 12, ""},
      {"includes: the 13th is not", Operation::Includes, 12, 12, "l11.example"},
      {"addresses: within the budget", Operation::Addresses, 2, 11, ""},
      // 3 + 4 * 3 = 15: the 13th lookup is the first of l2.example's three.
      {"addresses: past the budget", Operation::Addresses, 3, 12, "l2.example"},
  };
  const CallLimits limits = withBudget(Budget::Lookups, kBudget);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedLookup dns;
    dns.answer("top.example", {includesOfLeaves(c.leaves)});
    dns.generateWith(leaf);
    RecordSource source = recordsOf(dns);
    auto result = runWithin(source, c.operation, "top.example", limits);
    if (c.lastLeaf.empty()) {
      EXPECT_TRUE(result) << result.error().text;
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().text, "SPF expansion exceeds 12 lookups at " + c.lastLeaf);
    }
    EXPECT_EQ(dns.asked().size(), c.lookups);
    // The budget belongs to one call: the next one starts afresh.
    EXPECT_TRUE(runWithin(source, Operation::Includes, "l0.example", limits));
  }
}

// "v=spf1 ip4:10.0.0.1 ... " with `count` terms.
std::string addressTerms(std::size_t count) {
  std::string record = "v=spf1";
  for (std::size_t i = 0; i < count; ++i)
    record += " ip4:10.0.0.1";
  return record;
}

TEST(Expansion, ResultHoldsAtMostItsAddressBudget) {
  struct Case {
    const char *name;
    std::size_t inSecond;
    std::string expected; // Empty: the call succeeds.
  };
  const Case cases[] = {
      {"exactly ten", 4, ""},
      {"one more, counted against the visit that brings it", 5,
       "SPF expansion exceeds 10 addresses at second.example"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedLookup dns;
    dns.answer("top.example", {"v=spf1 include:first.example include:second.example"});
    dns.answer("first.example", {addressTerms(6)});
    dns.answer("second.example", {addressTerms(c.inSecond)});
    auto addresses =
        expandAddresses(recordsOf(dns), "top.example", "ipv4", withBudget(Budget::Addresses, 10));
    if (c.expected.empty()) {
      ASSERT_TRUE(addresses) << addresses.error().text;
      EXPECT_EQ(addresses->size(), 10u);
    } else {
      ASSERT_FALSE(addresses);
      EXPECT_EQ(addresses.error().text, c.expected);
    }
  }
}

// " ip4:" and `bytes` digits: one address of `bytes` bytes of text.
std::string longTerm(std::size_t bytes) { return " ip4:" + std::string(bytes, '7'); }

TEST(Expansion, ResultHoldsAtMostItsBudgetOfAddressText) {
  constexpr std::size_t kBytes = 100;
  constexpr std::size_t kAddresses = 10;
  // Nine one-byte addresses and one long one: ten addresses and exactly 100 bytes of text.
  std::string bothAtTheirLimit = "v=spf1";
  for (int i = 0; i < 9; ++i)
    bothAtTheirLimit += " ip4:1";
  bothAtTheirLimit += longTerm(kBytes - 9);
  struct Case {
    const char *name;
    std::string top, first, second;
    std::string expected; // Empty: the call succeeds.
  };
  const std::string both = "v=spf1 include:first.example include:second.example";
  const Case cases[] = {
      {"exactly 100 bytes, line feeds not counted", both, "v=spf1" + longTerm(kBytes - 10),
       "v=spf1" + longTerm(10), ""},
      {"one byte more, counted against the visit that brings it", both,
       "v=spf1" + longTerm(kBytes - 10), "v=spf1" + longTerm(11),
       "SPF expansion exceeds 100 bytes of addresses at second.example"},
      {"a domain visited twice counts twice", "v=spf1 include:first.example include:first.example",
       "v=spf1" + longTerm(kBytes / 2) + " ip4:1", "",
       "SPF expansion exceeds 100 bytes of addresses at first.example"},
      {"both budgets reached exactly", both, bothAtTheirLimit, "v=spf1 -all", ""},
      {"both budgets passed: the count is checked first", both, bothAtTheirLimit, "v=spf1 ip4:1",
       "SPF expansion exceeds 10 addresses at second.example"},
  };
  CallLimits limits = withBudget(Budget::AddressBytes, kBytes);
  limits.budgets.at(static_cast<std::size_t>(Budget::Addresses)) = kAddresses;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedLookup dns;
    dns.answer("top.example", {c.top});
    dns.answer("first.example", {c.first});
    dns.answer("second.example", {c.second});
    auto addresses = expandAddresses(recordsOf(dns), "top.example", "ipv4", limits);
    if (c.expected.empty()) {
      ASSERT_TRUE(addresses) << addresses.error().text;
      std::size_t bytes = 0;
      for (const std::string &address : *addresses)
        bytes += address.size();
      EXPECT_EQ(bytes, kBytes);
    } else {
      ASSERT_FALSE(addresses);
      EXPECT_EQ(addresses.error().text, c.expected);
    }
  }
}

TEST(Expansion, ChainMayGoAsDeepAsItsDepthBudget) {
  for (Operation operation : {Operation::Includes, Operation::Addresses}) {
    SCOPED_TRACE(operation == Operation::Includes ? "includes" : "addresses");
    for (int last : {3, -1}) {
      ScriptedLookup dns;
      dns.generateWith(chainOfLevels(last, [operation](int level) {
        return operation == Operation::Includes ? "include:" : alternatingLink(level);
      }));
      auto result =
          runWithin(recordsOf(dns), operation, levelName(0), withBudget(Budget::Depth, 3));
      if (last == 3) {
        EXPECT_TRUE(result) << result.error().text;
      } else {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text, "SPF reference chain too deep at " + levelName(4));
      }
    }
  }
}

// Deadline ---------------------------------------------------------------------------------------
// Real time is not waited for: the record source moves the call's deadline to the moment it is
// asked for a domain, as if that lookup had taken all the time that was left.

TEST(Expansion, DeadlineIsCheckedBeforeEachLookupAndAfterAFailedOne) {
  struct Case {
    const char *name;
    std::string slow; // The domain whose lookup reaches the deadline; empty: none does.
    bool pastAtStart;
    std::string expected; // Empty: the call succeeds.
    Names asked;
  };
  const Case cases[] = {
      {"a deadline that is not reached changes nothing",
       "",
       false,
       "",
       {"top.example", "top.example", "a.example", "top.example", "a.example", "a.example",
        "a.example"}},
      {"past at the start: no lookup is made",
       "",
       true,
       "SPF expansion exceeds its deadline of 250 ms at top.example",
       {}},
      {"reached during a lookup that succeeds: the next one is not made",
       "a.example",
       false,
       "SPF expansion exceeds its deadline of 250 ms at top.example",
       {"top.example", "top.example", "a.example"}},
      {"reached during a lookup that fails: its line is the deadline's",
       "gone.example",
       false,
       "SPF expansion exceeds its deadline of 250 ms at gone.example",
       {"top.example", "top.example", "a.example", "gone.example"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedLookup dns;
    dns.answer("top.example", {"v=spf1 ip4:192.0.2.1 include:a.example"});
    dns.answer("a.example",
               {c.slow == "gone.example" ? "v=spf1 include:gone.example" : "v=spf1 ip4:192.0.2.2"});
    CallLimits limits;
    limits.deadline = std::chrono::milliseconds(250);
    limits.until = c.pastAtStart ? std::chrono::steady_clock::now()
                                 : std::chrono::steady_clock::now() + std::chrono::hours(1);
    RecordSource records = recordsOf(dns);
    RecordSource source = [&](const std::string &domain) {
      if (domain == c.slow)
        limits.until = std::chrono::steady_clock::now();
      return records(domain);
    };
    auto addresses = expandAddresses(source, "top.example", "ipv4", limits);
    if (c.expected.empty()) {
      ASSERT_TRUE(addresses) << addresses.error().text;
      EXPECT_EQ(*addresses, (Names{"192.0.2.1", "192.0.2.2"}));
    } else {
      ASSERT_FALSE(addresses);
      EXPECT_EQ(addresses.error().text, c.expected);
    }
    EXPECT_EQ(dns.asked(), c.asked);
  }
}

} // namespace
} // namespace spf
