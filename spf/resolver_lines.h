#pragma once

// The two lines that the resolver words itself, rather than the record reader, the expansion or
// the lookup. Internal: doc/errors.md lists them, with their kinds.

namespace spf {

// An operation ran out of memory (the command prints the same line).
inline constexpr const char *kOutOfMemoryLine = "out of memory";
// An SpfResolver made over an empty TxtLookupFunction, or moved from.
inline constexpr const char *kNoTxtLookupLine = "SPF resolver has no TXT lookup";

} // namespace spf
