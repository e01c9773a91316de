#pragma once

// The limit on the depth of a chain of references and the budgets of one top-level call: each
// one's number, its check and its line live here and nowhere else. Every visit doubles the work
// of the level below it, so a hostile zone could otherwise demand astronomically many lookups (a
// chain of 40 levels means 2^40) or addresses, and one address term may be as long as a reply
// (some 64 KiB); the budgets are far beyond any policy that keeps to RFC 7208's limit of 10
// lookups.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "spf/base/result.h"
#include "spf/base/unreachable.h"
#include "spf/error_text.h"
#include "spf/record_details.h"

namespace spf {

// How many levels a chain of references may go below the domain it started from.
inline constexpr std::size_t kMaxDepth = 64;
// The budgets of one top-level call: records looked up, address terms collected, and the bytes
// of those terms' captured text, line feeds not counted (32 MiB).
inline constexpr std::size_t kMaxLookups = 100000;
inline constexpr std::size_t kMaxAddresses = 1000000;
inline constexpr std::size_t kMaxAddressBytes = 33554432;

// The limit and the budgets as values, for the tables that walk them (tests, docs checks).
enum class Budget { Depth, Lookups, Addresses, AddressBytes };

// Each one's number.
constexpr std::size_t budgetLimit(Budget budget) {
  switch (budget) {
  case Budget::Depth:
    return kMaxDepth;
  case Budget::Lookups:
    return kMaxLookups;
  case Budget::Addresses:
    return kMaxAddresses;
  case Budget::AddressBytes:
    return kMaxAddressBytes;
  }
  unreachable();
}

// Every one of them, in the order above.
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
