#include "spf/budgets.h"

#include "spf/base/ascii.h"
#include "spf/base/enum_list.h"
#include "spf/base/unreachable.h"

namespace spf {

namespace {

constexpr std::array kAllBudgets = {Budget::Depth, Budget::Lookups, Budget::Addresses,
                                    Budget::AddressBytes};

// Which numbers are budgets, for the compile-time check below alone (so not in the program). The
// switch names every value, so -Wswitch asks for a new one here too.
constexpr bool isBudget(Budget budget) {
  switch (budget) {
  case Budget::Depth:
  case Budget::Lookups:
  case Budget::Addresses:
  case Budget::AddressBytes:
    return true;
  }
  return false;
}

// kAllBudgets holds every budget once and nothing else, and each has a limit above 0, so that a
// budget that budgetLimit's switch lacks (and gives 0) stops the build.
static_assert(listsEveryValue(kAllBudgets, isBudget,
                              [](Budget budget) { return budgetLimit(budget) > 0; }),
              "kAllBudgets must hold every Budget, each once");

// Each line's words: `lead`, then (when `numbered`) the number, then `unit`, then the domain.
// The lines are worded from here and read back from here, so that their kinds cannot drift from
// their words.
struct LineWords {
  std::string_view lead;
  bool numbered;
  std::string_view unit;
  FailureKind kind;
};

// The records themselves go past a budget: the same line comes back until they change.
constexpr LineWords wordsOf(Budget budget) {
  switch (budget) {
  case Budget::Depth:
    return {"SPF reference chain too deep at ", false, "", FailureKind::Permanent};
  case Budget::Lookups:
    return {"SPF expansion exceeds ", true, " lookups at ", FailureKind::Permanent};
  case Budget::Addresses:
    return {"SPF expansion exceeds ", true, " addresses at ", FailureKind::Permanent};
  case Budget::AddressBytes:
    return {"SPF expansion exceeds ", true, " bytes of addresses at ", FailureKind::Permanent};
  }
  unreachable();
}

// A deadline is time, which the next call may have enough of.
constexpr LineWords kDeadlineWords{"SPF expansion exceeds its deadline of ", true, " ms at ",
                                   FailureKind::TryLater};

std::string wordLine(const LineWords &words, std::string_view number, const std::string &domain) {
  std::string line(words.lead);
  if (words.numbered)
    line += number;
  line += words.unit;
  line += domain;
  return line;
}

// Whether `line` is worded by `words`, for any number and domain.
bool isWordedBy(const LineWords &words, std::string_view line) {
  if (!line.starts_with(words.lead))
    return false;
  line.remove_prefix(words.lead.size());
  if (words.numbered) {
    std::size_t digits = 0;
    while (digits < line.size() && isAsciiDigit(line[digits]))
      ++digits;
    if (digits == 0)
      return false;
    line.remove_prefix(digits);
  }
  return line.starts_with(words.unit);
}

} // namespace

std::span<const Budget> allBudgets() { return kAllBudgets; }

ErrorText budgetExceeded(Budget budget, std::size_t limit, const std::string &domain) {
  return {wordLine(wordsOf(budget), std::to_string(limit), domain)};
}

ErrorText budgetExceeded(Budget budget, const std::string &domain) {
  return budgetExceeded(budget, budgetLimit(budget), domain);
}

ErrorText deadlineExceeded(std::chrono::milliseconds deadline, const std::string &domain) {
  return {wordLine(kDeadlineWords, std::to_string(deadline.count()), domain)};
}

std::optional<FailureKind> budgetLineKind(std::string_view line) noexcept {
  for (Budget budget : kAllBudgets)
    if (isWordedBy(wordsOf(budget), line))
      return wordsOf(budget).kind;
  if (isWordedBy(kDeadlineWords, line))
    return kDeadlineWords.kind;
  return std::nullopt;
}

std::optional<ErrorText> refuseDepth(std::size_t level, std::size_t limit,
                                     const std::string &next) {
  if (level > limit)
    return budgetExceeded(Budget::Depth, limit, next);
  return std::nullopt;
}

std::optional<ErrorText> deadlineReached(const CallLimits &limits, const std::string &domain) {
  if (limits.until && std::chrono::steady_clock::now() >= *limits.until)
    return deadlineExceeded(limits.deadline, domain);
  return std::nullopt;
}

Result<RecordDetails, ErrorText> Spending::lookUp(const RecordSource &source,
                                                  const std::string &domain) {
  if (auto late = deadlineReached(limits_, domain))
    return fail(*late);
  const std::size_t lookups = limits_.limit(Budget::Lookups);
  if (lookups_ >= lookups)
    return fail(budgetExceeded(Budget::Lookups, lookups, domain));
  ++lookups_;
  auto details = source(domain);
  // A lookup cut short by the deadline says so, rather than how its last try ended.
  if (!details)
    if (auto late = deadlineReached(limits_, domain))
      return fail(*late);
  return details;
}

std::optional<ErrorText> Spending::addAddresses(const std::vector<std::string> &own,
                                                const std::string &domain) {
  const std::size_t addresses = limits_.limit(Budget::Addresses);
  const std::size_t addressBytes = limits_.limit(Budget::AddressBytes);
  if (own.size() > addresses - addresses_)
    return budgetExceeded(Budget::Addresses, addresses, domain);
  std::size_t bytes = 0;
  for (const std::string &address : own)
    bytes += address.size();
  if (bytes > addressBytes - addressBytes_)
    return budgetExceeded(Budget::AddressBytes, addressBytes, domain);
  addresses_ += own.size();
  addressBytes_ += bytes;
  return std::nullopt;
}

} // namespace spf
