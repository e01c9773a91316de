#pragma once

// What kind of failure a line is: whether the same call is worth making again later. Read from
// the line itself, by the same tables that word the library's lines (doc/errors.md lists each
// line with its kind).

#include "spf/error_text.h"
#include "spf/export.h"

namespace spf {
inline namespace v0 {

// The numbers are those of the C interface's txtwalk_spf_failure_kind.
enum class FailureKind {
  NoPolicy = 1,  // No SPF policy at that name: the name does not exist, or has no "v=spf1" text.
  TryLater = 2,  // A server, the way to it, the memory or the deadline failed.
  Permanent = 3, // The records or the settings: a loop, a chain too deep, a budget, a name
                 // refused; the same line comes back until they change.
  Unknown = 4,   // A line the library did not word: a caller's own lookup's.
};

// The kind of `failure`, a line as an operation gives it (or as the command prints it after
// "Error: "). A domain whose name holds a reason's words does not change it.
TXTWALK_SPF_API FailureKind failureKind(const ErrorText &failure) noexcept;

// "no-policy", "try-later", "permanent" or "unknown"; nullptr for a number that is no kind.
TXTWALK_SPF_API const char *failureKindName(FailureKind kind) noexcept;

} // namespace v0
} // namespace spf
