#pragma once

// The TXT lookup the SPF layers read records through: the host's own over sockets
// (host_wiring.h), or one of the caller's (SpfResolver's second constructor).

#include <functional>
#include <string>
#include <vector>

#include "spf/base/result.h"

namespace spf {
inline namespace v0 {

// Why a lookup gave no texts, as one line: "lookup DOMAIN on SERVER: REASON" from the host's
// lookup, whatever the caller's own lookup says otherwise. The record reader puts it after
// "error looking up TXT records for DOMAIN: ".
struct LookupFailure {
  std::string text;
};

// The name's TXT texts in answer order (each record's character-strings joined), or the failure.
// It is called on the thread that called the operation, once for each visit of a name. What a
// caller's lookup throws passes through the operations unchanged (spf_resolver.h).
using TxtLookupResult = Result<std::vector<std::string>, LookupFailure>;
using TxtLookupFunction = std::function<TxtLookupResult(const std::string &name)>;

} // namespace v0
} // namespace spf
