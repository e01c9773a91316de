// The table of the depth limit and the budgets: every one the code lists has its row here, with
// its number and its line, and every row names one the code lists. The expansion tests show each
// one's check at work; the docs checks walk the same list.

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "spf/budgets.h"

namespace spf {
namespace {

struct BudgetRow {
  Budget budget;
  std::size_t limit;
  std::string line; // For the domain "DOMAIN".
};

const BudgetRow kRows[] = {
    {Budget::Depth, 64, "SPF reference chain too deep at DOMAIN"},
    {Budget::Lookups, 100000, "SPF expansion exceeds 100000 lookups at DOMAIN"},
    {Budget::Addresses, 1000000, "SPF expansion exceeds 1000000 addresses at DOMAIN"},
    {Budget::AddressBytes, 33554432, "SPF expansion exceeds 33554432 bytes of addresses at DOMAIN"},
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
  }
  for (const BudgetRow &row : kRows)
    EXPECT_EQ(listed.count(row.budget), 1u) << "not in allBudgets(): " << row.line;
}

} // namespace
} // namespace spf
