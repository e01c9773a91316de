#include "spf/budgets.h"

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

std::string exceedsLine(Budget budget, const std::string &what, const std::string &domain) {
  return "SPF expansion exceeds " + std::to_string(budgetLimit(budget)) + " " + what + " at " +
         domain;
}

} // namespace

std::span<const Budget> allBudgets() { return kAllBudgets; }

ErrorText budgetExceeded(Budget budget, const std::string &domain) {
  switch (budget) {
  case Budget::Depth:
    return {"SPF reference chain too deep at " + domain};
  case Budget::Lookups:
    return {exceedsLine(budget, "lookups", domain)};
  case Budget::Addresses:
    return {exceedsLine(budget, "addresses", domain)};
  case Budget::AddressBytes:
    return {exceedsLine(budget, "bytes of addresses", domain)};
  }
  unreachable();
}

std::optional<ErrorText> refuseDepth(std::size_t level, const std::string &next) {
  if (level > kMaxDepth)
    return budgetExceeded(Budget::Depth, next);
  return std::nullopt;
}

Result<RecordDetails, ErrorText> Spending::lookUp(const RecordSource &source,
                                                  const std::string &domain) {
  if (lookups_ == kMaxLookups)
    return fail(budgetExceeded(Budget::Lookups, domain));
  ++lookups_;
  return source(domain);
}

std::optional<ErrorText> Spending::addAddresses(const std::vector<std::string> &own,
                                                const std::string &domain) {
  if (own.size() > kMaxAddresses - addresses_)
    return budgetExceeded(Budget::Addresses, domain);
  std::size_t bytes = 0;
  for (const std::string &address : own)
    bytes += address.size();
  if (bytes > kMaxAddressBytes - addressBytes_)
    return budgetExceeded(Budget::AddressBytes, domain);
  addresses_ += own.size();
  addressBytes_ += bytes;
  return std::nullopt;
}

} // namespace spf
