#pragma once

// The one type every failure of the SPF layers travels in. Each layer words its own lines: the
// record reader (record_reader.h), the expansion (expansion.h), the budgets and limits
// (budgets.h); the lookup's own words come from spf/dns/failure_text.h or from the caller's lookup.

#include <string>

namespace spf {
inline namespace v0 {

// Every failure is one line of text; it travels up unchanged.
struct ErrorText {
  std::string text;
};

} // namespace v0
} // namespace spf
