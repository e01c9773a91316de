#pragma once

// The kind keys of RecordDetails, one for each pattern of the term scanner (term_scanner.h).
// Callers name a kind through these: collectAllItemsRecursively(domain, kIncludesKind).

namespace spf {
inline namespace v0 {

inline constexpr const char *kIpv4Kind = "ipv4";           // ip4:
inline constexpr const char *kIpv6Kind = "ipv6";           // ip6:
inline constexpr const char *kIncludesKind = "includes";   // include:
inline constexpr const char *kRedirectsKind = "redirects"; // redirect=
inline constexpr const char *kAKind = "a";                 // a:

} // namespace v0
} // namespace spf
