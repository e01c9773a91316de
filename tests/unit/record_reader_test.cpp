// Choosing the SPF record among a domain's TXT texts, and the two failures the reader composes.

#include <gtest/gtest.h>

#include "scripted_lookup.h"

namespace spf {
namespace {

using test::ScriptedLookup;

// The expected error text in the test below spells this name out, so changing it here means
// changing that literal too.
constexpr const char *kDomain = "spf.example";

struct SelectionCase {
  const char *name;
  std::vector<std::string> texts;
  std::optional<std::string> record; // Nothing: "no SPF record found for spf.example".
};

// Each row scripts the texts of one TXT answer in order and states which one getSPFRecord must
// return. In "other texts passed over", the first two texts lack the prefix, the third is
// returned, and the fourth, though it matches too, does not count.
TEST(RecordSelection, FirstTextStartingWithTheExactPrefix) {
  const SelectionCase cases[] = {
      {"exactly the prefix", {"v=spf1"}, "v=spf1"},
      {"only six bytes are compared", {"v=spf10 ip4:192.0.2.1"}, "v=spf10 ip4:192.0.2.1"},
      {"a leading space", {" v=spf1 ip4:192.0.2.1"}, std::nullopt},
      {"upper case", {"V=SPF1 ip4:192.0.2.1"}, std::nullopt},
      {"shorter than the prefix", {"v=spf"}, std::nullopt},
      {"empty text", {""}, std::nullopt},
      {"first of two", {"v=spf1 ip4:192.0.2.1", "v=spf1 ip4:198.51.100.7"}, "v=spf1 ip4:192.0.2.1"},
      {"other texts passed over",
       {"site-verification=abc", "", "v=spf1 -all", "v=spf1 +all"},
       "v=spf1 -all"},
      {"no SPF text among several", {"site-verification=abc", "spf1"}, std::nullopt},
  };
  for (const SelectionCase &c : cases) {
    SCOPED_TRACE(c.name);
    // A new lookup for each row keeps asked() down to that row's own queries, which the last check
    // of the loop relies on.
    ScriptedLookup dns;
    dns.answer(kDomain, c.texts);
    auto record = SpfResolver(dns.function()).getSPFRecord(kDomain);
    if (c.record) {
      // ASSERT rather than EXPECT, because the next line dereferences the result. A failure here
      // ends the whole test, so later rows do not run.
      ASSERT_TRUE(record) << record.error().text;
      EXPECT_EQ(*record, *c.record);
    } else {
      ASSERT_FALSE(record);
      EXPECT_EQ(record.error().text, "no SPF record found for spf.example");
    }
    // Exactly one query, whether or not a record was found: a missing record leads to no second
    // lookup.
    EXPECT_EQ(dns.asked(), std::vector<std::string>{kDomain});
  }
}

TEST(RecordSelection, DetailsOfTheChosenRecord) {
  ScriptedLookup dns;
  dns.answer("bare.example", {"v=spf1"});
  // The lookup hands over the character-strings of one record already joined.
  dns.answer("joined.example", {"v=spf1 ip4:192.0.2.1 -all"});
  SpfResolver resolver(dns.function());

  auto bare = resolver.collectSpfRecordDetails("bare.example");
  ASSERT_TRUE(bare);
  // A record without terms is a success with no details, distinct from the error given when no
  // record exists.
  EXPECT_TRUE(bare->empty());

  auto joined = resolver.collectSpfRecordDetails("joined.example");
  ASSERT_TRUE(joined);
  // Only the ip4 term leaves an entry, filed under "ipv4"; "-all" adds none.
  EXPECT_EQ(*joined, (RecordDetails{{"ipv4", {"192.0.2.1"}}}));
}

TEST(RecordSelection, FailuresNameTheDomainAsGiven) {
  ScriptedLookup dns;
  dns.failWith("Nosuch.Example.", "lookup Nosuch.Example. on 127.0.0.1:53: no such host");
  dns.answer("Texts.Example", {"hello"});
  SpfResolver resolver(dns.function());

  auto failed = resolver.collectSpfRecordDetails("Nosuch.Example.");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, "error looking up TXT records for Nosuch.Example.: "
                                 "lookup Nosuch.Example. on 127.0.0.1:53: no such host");

  // Here the lookup itself succeeds, but "hello" lacks the prefix, so the message carries no
  // lookup error after the domain.
  auto none = resolver.collectSpfRecordDetails("Texts.Example");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text, "no SPF record found for Texts.Example");

  // The domain reaches the lookup unchanged: no case folding, no dot added or removed.
  EXPECT_EQ(dns.asked(), (std::vector<std::string>{"Nosuch.Example.", "Texts.Example"}));
}

} // namespace
} // namespace spf
