/*
 * Names failure kinds with string literals, which callers never free.
 */
#include "spf/failure_kind.h"

namespace spf {
inline namespace v0 {

FailureKind failureKind(const ErrorText & /*failure*/) noexcept { return FailureKind::Unknown; }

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
  // Reached only by a number cast to the enum that matches no enumerator.
  return nullptr;
}

} // namespace v0
} // namespace spf
