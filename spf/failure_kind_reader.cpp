// failureKind and failureKindName of failure_kind.h. They sit at the top of the stack, apart from
// the header, which the layers below include for the kinds of their own lines: each line's kind
// is read back here through the table of the layer that words it.

#include "spf/failure_kind.h"

#include <optional>
#include <string_view>

#include "spf/base/unreachable.h"
#include "spf/budgets.h"
#include "spf/dns/failure_text.h"
#include "spf/expansion.h"
#include "spf/record_reader.h"
#include "spf/resolver_lines.h"

namespace spf {
inline namespace v0 {

namespace {

// The public names of the lookup's kinds of reason.
constexpr FailureKind kindOf(dns::ReasonKind kind) {
  switch (kind) {
  case dns::ReasonKind::NameNotFound:
    return FailureKind::NoPolicy;
  case dns::ReasonKind::TryLater:
    return FailureKind::TryLater;
  case dns::ReasonKind::Permanent:
    return FailureKind::Permanent;
  }
  unreachable();
}

// The host lookup's line for `domain`, read by the lookup's own words.
std::optional<FailureKind> hostLookupLineKind(std::string_view line,
                                              std::string_view domain) noexcept {
  if (auto kind = dns::lookupLineKind(line, domain))
    return kindOf(*kind);
  return std::nullopt;
}

// The resolver's own two lines: memory may be there at the next call; a resolver without a
// lookup stays without one.
std::optional<FailureKind> resolverLineKind(std::string_view line) {
  if (line == kOutOfMemoryLine)
    return FailureKind::TryLater;
  if (line == kNoTxtLookupLine)
    return FailureKind::Permanent;
  return std::nullopt;
}

} // namespace

// Each line starts with words of its own before any domain, so the first reader that knows the
// line's start is the one that worded it.
FailureKind failureKind(const ErrorText &failure) noexcept {
  std::string_view line = failure.text;
  if (auto kind = readerLineKind(line, hostLookupLineKind))
    return *kind;
  if (auto kind = expansionLineKind(line))
    return *kind;
  if (auto kind = budgetLineKind(line))
    return *kind;
  if (auto kind = resolverLineKind(line))
    return *kind;
  return FailureKind::Unknown;
}

const char *failureKindName(FailureKind kind) noexcept {
  switch (kind) {
  case FailureKind::NoPolicy:
    return "no-policy";
  case FailureKind::TryLater:
    return "try-later";
  case FailureKind::Permanent:
    return "permanent";
  case FailureKind::Unknown:
    return "unknown";
  }
  return nullptr;
}

} // namespace v0
} // namespace spf
