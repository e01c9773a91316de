#pragma once

// The checks of the limit, the budgets and the deadline of one top-level call, and their lines
// with their kinds: each one's check, line and kind live here and nowhere else, its default
// number in limits.h (public).

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "spf/base/result.h"
#include "spf/error_text.h"
#include "spf/failure_kind.h"
#include "spf/limits.h"
#include "spf/record_details.h"
#include "spf/record_source.h"

namespace spf {

// Every one of them, in the order of limits.h.
std::span<const Budget> allBudgets();

// What one top-level call may spend: each budget (indexed by Budget; at most, and by default,
// its budgetLimit) and its deadline. The command keeps the defaults.
struct CallLimits {
  std::array<std::size_t, 4> budgets{kMaxDepth, kMaxLookups, kMaxAddresses, kMaxAddressBytes};
  // As the caller set it, for the line; 0 or less: none.
  std::chrono::milliseconds deadline{0};
  // When the call must end: its start plus the deadline; none without a deadline.
  std::optional<std::chrono::steady_clock::time_point> until;

  std::size_t limit(Budget budget) const { return budgets.at(static_cast<std::size_t>(budget)); }
};

// The line that says a call went past `limit` of `budget` at `domain`:
// "SPF reference chain too deep at DOMAIN", "SPF expansion exceeds LIMIT lookups at DOMAIN",
// "SPF expansion exceeds LIMIT addresses at DOMAIN",
// "SPF expansion exceeds LIMIT bytes of addresses at DOMAIN". Without `limit`, the default one.
ErrorText budgetExceeded(Budget budget, std::size_t limit, const std::string &domain);
ErrorText budgetExceeded(Budget budget, const std::string &domain);

// "SPF expansion exceeds its deadline of N ms at DOMAIN": the call reached its deadline before
// the lookup of `domain`, or during it.
ErrorText deadlineExceeded(std::chrono::milliseconds deadline, const std::string &domain);

// The deadline's line for `domain` when the call's deadline has passed; nothing before it or
// without one.
[[nodiscard]] std::optional<ErrorText> deadlineReached(const CallLimits &limits,
                                                       const std::string &domain);

// The kind of one of the lines above, whatever the domain and the number: Permanent for the
// budgets and the depth, TryLater for the deadline. Nothing for any other line. Allocates
// nothing.
std::optional<FailureKind> budgetLineKind(std::string_view line) noexcept;

// The depth check: fails when a reference to `next` would put it `level` levels below the domain
// given (that domain is level 0), past `limit`.
[[nodiscard]] std::optional<ErrorText> refuseDepth(std::size_t level, std::size_t limit,
                                                   const std::string &next);

// What one top-level call has spent, and the checks of its budgets and deadline against it. The
// expansion (expansion.h) keeps one for each call.
class Spending {
public:
  explicit Spending(const CallLimits &limits) : limits_(limits) {}

  // One record through `source`. The lookup that would go past the lookup budget is not made,
  // nor one that is due once the deadline has passed; a lookup that fails after the deadline
  // passed fails with the deadline's line.
  Result<RecordDetails, ErrorText> lookUp(const RecordSource &source, const std::string &domain);

  // Counts a visit's own addresses and their text; fails when they would take either total past
  // its budget, the count checked first.
  [[nodiscard]] std::optional<ErrorText> addAddresses(const std::vector<std::string> &own,
                                                      const std::string &domain);

private:
  const CallLimits &limits_;
  std::size_t lookups_ = 0;
  std::size_t addresses_ = 0;
  std::size_t addressBytes_ = 0;
};

} // namespace spf
