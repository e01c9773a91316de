#pragma once

// The checks of the limit and the budgets of one top-level call, and their lines: each one's
// check and line live here and nowhere else, its number in limits.h (public).

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "spf/base/result.h"
#include "spf/error_text.h"
#include "spf/limits.h"
#include "spf/record_details.h"
#include "spf/record_source.h"

namespace spf {

// Every one of them, in the order of limits.h.
std::span<const Budget> allBudgets();

// The line that says a call went past it at `domain`:
// "SPF reference chain too deep at DOMAIN", "SPF expansion exceeds 100000 lookups at DOMAIN",
// "SPF expansion exceeds 1000000 addresses at DOMAIN",
// "SPF expansion exceeds 33554432 bytes of addresses at DOMAIN".
ErrorText budgetExceeded(Budget budget, const std::string &domain);

// The depth check: fails when a reference to `next` would put it `level` levels below the domain
// given (that domain is level 0).
[[nodiscard]] std::optional<ErrorText> refuseDepth(std::size_t level, const std::string &next);

// What one top-level call has spent, and the checks of the budgets against it. The expansion
// (expansion.h) keeps one for each call.
class Spending {
public:
  // One record through `source`; the lookup that would go past the budget is not made.
  Result<RecordDetails, ErrorText> lookUp(const RecordSource &source, const std::string &domain);

  // Counts a visit's own addresses and their text; fails when they would take either total past
  // its budget, the count checked first.
  [[nodiscard]] std::optional<ErrorText> addAddresses(const std::vector<std::string> &own,
                                                      const std::string &domain);

private:
  std::size_t lookups_ = 0;
  std::size_t addresses_ = 0;
  std::size_t addressBytes_ = 0;
};

} // namespace spf
