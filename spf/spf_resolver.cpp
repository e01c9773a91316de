#include "spf/spf_resolver.h"

#include <exception>
#include <new>
#include <optional>
#include <utility>

#include "spf/budgets.h"
#include "spf/expansion.h"
#include "spf/host_lookup.h"
#include "spf/record_reader.h"
#include "spf/resolver_lines.h"

namespace spf {
inline namespace v0 {

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

// The lookup, the options, and what one call has to know about the exceptions that cross it.
struct SpfResolver::State {
  // Either the host's lookup or the caller's.
  std::optional<HostLookup> host;
  TxtLookupFunction callersLookup;

  // The budgets and the deadline; its end (`until`) is set for each call at its start.
  CallLimits limits;
  // Whether the exception now on its way out came from the caller's own function, which passes
  // through unchanged, even when it is a std::bad_alloc.
  bool callerThrew = false;

  State(std::string resolvConfPath, HostNameFunction hostName)
      : host(std::in_place, std::move(resolvConfPath), marked(std::move(hostName))) {}
  explicit State(TxtLookupFunction lookup) : callersLookup(std::move(lookup)) {}

  bool hasLookup() const { return host || callersLookup; }

  TxtLookupResult lookUp(const std::string &name) {
    if (host)
      return host->lookup(name, limits.until);
    try {
      return callersLookup(name);
    } catch (...) {
      callerThrew = true;
      throw;
    }
  }

  // The expansion's records: each through this lookup and the record reader.
  RecordSource records() {
    return [this](const std::string &domain) { return readRecordDetails(domain, lookUp(domain)); };
  }

private:
  // `hostName`, marking what it throws as the caller's; an empty one stays empty (no host name).
  HostNameFunction marked(HostNameFunction hostName) {
    if (!hostName)
      return hostName;
    return [this, hostName = std::move(hostName)]() -> std::optional<std::string> {
      try {
        return hostName();
      } catch (...) {
        callerThrew = true;
        throw;
      }
    };
  }
};

namespace {

// One call of an operation over `state` (null when moved from), with the face's promise kept:
// the library's own failures, running out of memory included, come back as values; what the
// caller's functions throw passes through.
template <typename State, typename Call>
auto guarded(State *state, Call call) -> decltype(call(*state)) {
  try {
    if (state == nullptr || !state->hasLookup())
      return fail(ErrorText{kNoTxtLookupLine});
    state->callerThrew = false;
    state->limits.until.reset();
    if (state->limits.deadline.count() > 0)
      state->limits.until = Clock::now() + state->limits.deadline;
    return call(*state);
  } catch (const std::bad_alloc &) {
    if (state != nullptr && state->callerThrew)
      throw;
    return fail(ErrorText{kOutOfMemoryLine});
  }
}

} // namespace

SpfResolver::SpfResolver(std::string resolvConfPath, HostNameFunction hostName)
    : state_(std::make_unique<State>(std::move(resolvConfPath), std::move(hostName))) {}

SpfResolver::SpfResolver(TxtLookupFunction lookup)
    : state_(std::make_unique<State>(std::move(lookup))) {}

SpfResolver::SpfResolver(SpfResolver &&other) noexcept = default;
SpfResolver &SpfResolver::operator=(SpfResolver &&other) noexcept = default;
SpfResolver::~SpfResolver() = default;

void SpfResolver::setDeadline(std::chrono::milliseconds deadline) noexcept {
  if (state_)
    state_->limits.deadline = deadline.count() > 0 ? deadline : std::chrono::milliseconds(0);
}

std::chrono::milliseconds SpfResolver::deadline() const noexcept {
  return state_ ? state_->limits.deadline : std::chrono::milliseconds(0);
}

// budgetLimit gives 0 for a number that is no Budget, so no limit passes for one.
bool SpfResolver::setBudget(Budget budget, std::size_t limit) noexcept {
  if (!state_ || limit < 1 || limit > budgetLimit(budget))
    return false;
  state_->limits.budgets.at(static_cast<std::size_t>(budget)) = limit;
  return true;
}

std::size_t SpfResolver::budget(Budget budget) const noexcept {
  if (budgetLimit(budget) == 0)
    return 0;
  return state_ ? state_->limits.limit(budget) : budgetLimit(budget);
}

Result<std::string, ErrorText> SpfResolver::getSPFRecord(const std::string &domain) {
  return guarded(state_.get(), [&](State &state) -> Result<std::string, ErrorText> {
    auto record = readSpfRecord(domain, state.lookUp(domain));
    if (!record)
      if (auto late = deadlineReached(state.limits, domain))
        return fail(*late);
    return record;
  });
}

Result<RecordDetails, ErrorText> SpfResolver::collectSpfRecordDetails(const std::string &domain) {
  return guarded(state_.get(), [&](State &state) -> Result<RecordDetails, ErrorText> {
    auto details = readRecordDetails(domain, state.lookUp(domain));
    if (!details)
      if (auto late = deadlineReached(state.limits, domain))
        return fail(*late);
    return details;
  });
}

Result<std::vector<std::string>, ErrorText>
SpfResolver::collectAllItemsRecursively(const std::string &domain, const std::string &kind) {
  return guarded(state_.get(), [&](State &state) -> Result<std::vector<std::string>, ErrorText> {
    return expandItems(state.records(), domain, kind, state.limits);
  });
}

Result<AddressList, ErrorText> SpfResolver::getAllSpfIPs(const std::string &domain,
                                                         const std::string &ipVersion) {
  return guarded(state_.get(), [&](State &state) -> Result<AddressList, ErrorText> {
    return expandAddresses(state.records(), domain, ipVersion, state.limits);
  });
}

} // namespace v0
} // namespace spf
