// The table of the depth limit and the budgets: every one the code lists has its row here, with
// its number, its line and a zone that goes past it, and every row names one the code lists. So a
// budget added to the list but not checked by the expansion fails here too. The expansion tests
// show each one's bound from both sides; the docs checks walk the same list.

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "scripted_lookup.h"
#include "spf/budgets.h"
#include "spf/spf_resolver.h"

namespace spf {
namespace {

using test::ScriptedLookup;

// A zone for `dns`; gives the domain at which the expansion from "top.example" must stop.
using PastTheBudget = std::function<std::string(ScriptedLookup &dns)>;

struct BudgetRow {
  Budget budget;
  std::size_t limit;
  std::string line; // For the domain "DOMAIN".
  PastTheBudget zone;
};

std::string repeated(const std::string &term, std::size_t times) {
  std::string record = "v=spf1";
  for (std::size_t i = 0; i < times; ++i)
    record += term;
  return record;
}

// top.example, then l1.example, l2.example, ... alternately redirected to and included without end.
std::string endlessChain(ScriptedLookup &dns) {
  dns.generateWith([](const std::string &name) -> std::optional<std::vector<std::string>> {
    if (name == "top.example")
      return std::vector<std::string>{"v=spf1 redirect=l1.example"};
    int level = std::stoi(name.substr(1));
    return std::vector<std::string>{std::string("v=spf1 ") +
                                    (level % 2 == 0 ? "redirect=" : "include:") + "l" +
                                    std::to_string(level + 1) + ".example"};
  });
  return "l65.example";
}

// top.example includes 25000 leaves: 3 + 4 * 25000 lookups in all.
std::string manyLeaves(ScriptedLookup &dns) {
  std::string record = "v=spf1";
  for (int i = 0; i < 25000; ++i)
    record += " include:l" + std::to_string(i) + ".example";
  dns.answer("top.example", {record});
  dns.generateWith(
      [](const std::string &) { return std::optional<std::vector<std::string>>{{"v=spf1 -all"}}; });
  return "l24999.example";
}

// top.example includes first.example and second.example, whose own terms together go one past.
PastTheBudget twoHalves(std::string first, std::string second) {
  return [first, second](ScriptedLookup &dns) {
    dns.answer("top.example", {"v=spf1 include:first.example include:second.example"});
    dns.answer("first.example", {first});
    dns.answer("second.example", {second});
    return std::string("second.example");
  };
}

const BudgetRow kRows[] = {
    {Budget::Depth, 64, "SPF reference chain too deep at DOMAIN", endlessChain},
    {Budget::Lookups, 100000, "SPF expansion exceeds 100000 lookups at DOMAIN", manyLeaves},
    {Budget::Addresses, 1000000, "SPF expansion exceeds 1000000 addresses at DOMAIN",
     twoHalves(repeated(" ip4:1", 600000), repeated(" ip4:1", 400001))},
    {Budget::AddressBytes, 33554432, "SPF expansion exceeds 33554432 bytes of addresses at DOMAIN",
     twoHalves("v=spf1 ip4:" + std::string(33554432 - 10, '7'),
               "v=spf1 ip4:" + std::string(11, '7'))},
};

TEST(Budgets, EveryBudgetHasItsRowAndEveryRowItsBudget) {
  std::set<Budget> listed;
  for (Budget budget : allBudgets()) {
    EXPECT_TRUE(listed.insert(budget).second) << "listed twice: " << static_cast<int>(budget);
    const std::string line = budgetExceeded(budget, "DOMAIN").text;
    const BudgetRow *row = nullptr;
    for (const BudgetRow &candidate : kRows)
      if (candidate.budget == budget)
        row = &candidate;
    if (row == nullptr) {
      ADD_FAILURE() << "no row in kRows for the budget whose line is \"" << line << "\"";
      continue;
    }
    SCOPED_TRACE(row->line);
    EXPECT_EQ(budgetLimit(budget), row->limit);
    EXPECT_EQ(line, row->line);
    // The expansion keeps to it.
    ScriptedLookup dns;
    const std::string stoppedAt = row->zone(dns);
    auto addresses = SpfResolver(dns.function()).getAllSpfIPs("top.example", "ipv4");
    ASSERT_FALSE(addresses) << "the expansion went past it";
    EXPECT_EQ(addresses.error().text, budgetExceeded(budget, stoppedAt).text);
  }
  for (const BudgetRow &row : kRows)
    EXPECT_EQ(listed.count(row.budget), 1u) << "not in allBudgets(): " << row.line;
}

// A resolver's own budgets and deadline reach each of its calls, and each call starts afresh.
TEST(Budgets, AResolversOptionsReachItsCalls) {
  ScriptedLookup dns;
  dns.answer("top.example", {"v=spf1 ip4:192.0.2.1 include:a.example"});
  dns.answer("a.example", {"v=spf1 ip4:192.0.2.2"});
  SpfResolver resolver(dns.function());
  ASSERT_TRUE(resolver.setBudget(Budget::Lookups, 2));
  auto items = resolver.collectAllItemsRecursively("top.example", "includes");
  ASSERT_TRUE(items) << items.error().text;
  auto addresses = resolver.getAllSpfIPs("top.example", "ipv4");
  ASSERT_FALSE(addresses);
  EXPECT_EQ(addresses.error().text, "SPF expansion exceeds 2 lookups at a.example");
  ASSERT_TRUE(resolver.setBudget(Budget::Lookups, kMaxLookups));

  // A lookup that takes longer than the whole deadline: the call stops after it.
  SpfResolver slow([&dns](const std::string &name) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return dns.function()(name);
  });
  slow.setDeadline(std::chrono::milliseconds(1));
  for (int call = 0; call < 2; ++call) {
    auto late = slow.getAllSpfIPs("top.example", "ipv4");
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().text, "SPF expansion exceeds its deadline of 1 ms at top.example");
  }
  dns.failWith("gone.example", "lookup gone.example on 192.0.2.1:53: server misbehaving");
  auto gone = slow.getSPFRecord("gone.example");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().text, "SPF expansion exceeds its deadline of 1 ms at gone.example");
  auto goneDetails = slow.collectSpfRecordDetails("gone.example");
  ASSERT_FALSE(goneDetails);
  EXPECT_EQ(goneDetails.error().text, gone.error().text);
  slow.setDeadline(std::chrono::milliseconds(0));
  EXPECT_TRUE(slow.getAllSpfIPs("top.example", "ipv4"));
}

} // namespace
} // namespace spf
