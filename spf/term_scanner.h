#pragma once

// The five term patterns of an SPF record and the byte scan that applies them.
//
// The patterns deliberately ignore RFC 7208's grammar, and must stay so: a prefix needs nothing
// before it ("xinclude:" matches, and so does "a:" inside "ip6:fe80::a:1"), matching is lower case
// only ("IP4:" does not match, and an upper-case letter ends a value), and values are never
// checked as addresses or names.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "spf/record_details.h"
#include "spf/term_kinds.h"

namespace spf {

// A literal prefix followed by one or more bytes of a fixed ASCII set; the run is the value.
struct TermPattern {
  std::string_view kind;
  std::string_view prefix;
  std::array<bool, 256> isValueByte;
};

// The kinds of term_kinds.h with their prefixes: "ipv4" ip4:, "ipv6" ip6:, "includes" include:,
// "redirects" redirect=, "a" a:.
const std::array<TermPattern, 5> &termPatterns();

// Every value of `pattern` in `record`, in order: leftmost-first, greedy, non-overlapping.
// The values are non-empty substrings of `record`.
std::vector<std::string_view> scanTerms(std::string_view record, const TermPattern &pattern);

// All five patterns over the record; kinds without a match have no entry.
RecordDetails extractTerms(std::string_view record);

} // namespace spf
