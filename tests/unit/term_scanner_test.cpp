// The five term patterns, applied to whole records: every kind is checked in every case, so a
// stray match of another pattern shows up too.

#include <gtest/gtest.h>

#include "spf/term_scanner.h"

namespace spf {
namespace {

struct ScanCase {
  const char *name;
  std::string record;
  RecordDetails expected;
};

TEST(TermScanner, ExtractsEachKindAsTheByteScanSays) {
  const ScanCase cases[] = {
      // The value set decides where a value ends.
      {"prefix length kept", "v=spf1 ip4:192.0.2.0/24 -all", {{"ipv4", {"192.0.2.0/24"}}}},
      {"a port ends the value", "ip4:192.0.2.1:25", {{"ipv4", {"192.0.2.1"}}}},
      {"not checked as an address", "ip4:999.1.2", {{"ipv4", {"999.1.2"}}}},
      {"value at the very end", "v=spf1 ip4:192.0.2.1", {{"ipv4", {"192.0.2.1"}}}},
      {"a non-ASCII byte ends a value",
       "ip4:192.0.2.1\xC3\xA9 ip4:\xC3\xA9",
       {{"ipv4", {"192.0.2.1"}}}},
      {"an upper-case letter ends a name", "include:_spf.Example.com", {{"includes", {"_spf."}}}},

      // A prefix needs at least one value byte after it.
      {"prefix alone", "v=spf1 ip4:", {}},
      {"prefix before a space", "v=spf1 ip4: 192.0.2.1", {}},
      {"no case folding of the prefix", "v=spf1 IP4:192.0.2.1", {}},
      {"no value byte after include:", "include:Example.com", {}},

      // Where the scan resumes.
      {"prefix followed by a prefix", "ip4:ip4:192.0.2.1", {{"ipv4", {"192.0.2.1"}}}},
      {"values back to back",
       "ip4:192.0.2.1ip4:198.51.100.7",
       {{"ipv4", {"192.0.2.1", "198.51.100.7"}}}},
      {"resumes after the value, not inside it", "v=spf1 a:a:b", {{"a", {"a"}}}},
      {"include:include:", "include:include:example.org", {{"includes", {"include"}}}},
      {"a prefix inside a value", "include:a.include:b", {{"includes", {"a.include"}}}},

      // Nothing is required in front of a prefix.
      {"qualifier", "v=spf1 -ip4:192.0.2.1 ~all", {{"ipv4", {"192.0.2.1"}}}},
      {"inside a longer word", "xinclude:example.org", {{"includes", {"example.org"}}}},
      {"a: inside an ip6 value", "ip6:fe80::a:1", {{"ipv6", {"fe80::a:1"}}, {"a", {"1"}}}},

      // Lists keep record order and repeats; kinds without a match have no entry.
      {"repeats kept", "ip4:192.0.2.1 ip4:192.0.2.1", {{"ipv4", {"192.0.2.1", "192.0.2.1"}}}},
      {"all five kinds",
       "v=spf1 ip4:192.0.2.1 ip6:2001:db8::/32 a:mail.example include:_spf.example "
       "redirect=other.example ip4:198.51.100.0/24",
       {{"ipv4", {"192.0.2.1", "198.51.100.0/24"}},
        {"ipv6", {"2001:db8::/32"}},
        {"a", {"mail.example"}},
        {"includes", {"_spf.example"}},
        {"redirects", {"other.example"}}}},
      {"no terms at all", "v=spf1", {}},
      {"upper-case ip6 digits", "ip6:FE80::1", {}},
  };
  for (const ScanCase &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(extractTerms(c.record), c.expected);
  }
}

} // namespace
} // namespace spf
