// The check a domain must pass before anything is sent, and the candidate names built from it.

#include <gtest/gtest.h>

#include "spf/dns/candidates.h"

namespace spf::dns {
namespace {

// Labels of the given lengths joined with dots, each filled with its own letter.
std::string labels(std::initializer_list<std::size_t> lengths) {
  std::string name;
  // The letter moves on once per label, so labels({63, 7}) is 63 times "a", a dot and 7 times "b".
  // Filling with letters keeps the names clear of the digits-only rule, so in the length cases
  // only the length decides.
  char fill = 'a';
  for (std::size_t length : lengths) {
    // The dot goes between labels only, and a case that wants a final one adds it itself. The
    // total is therefore the sum of the lengths plus one less than their number: {63, 63, 63, 61}
    // gives 250 + 3 = 253 bytes.
    if (!name.empty())
      name += '.';
    name += std::string(length, fill++);
  }
  return name;
}

struct NameCase {
  const char *name;
  // A std::string rather than a C string, so that the NUL case keeps all three of its bytes; a C
  // string would end at "a" and pass as a valid name.
  std::string domain;
  bool valid;
};

TEST(NameCheck, ValidAndInvalidDomains) {
  // Length limits are tried from both sides, and the final dot is not charged to the name: 253
  // bytes pass with or without it, 254 fail either way.
  const NameCase cases[] = {
      {"root", ".", true},
      {"plain", "example.org", true},
      {"final dot", "example.org.", true},
      {"upper case", "Example.ORG", true},
      {"one label", "localhost", true},
      {"underscore", "_spf.example", true},
      {"inner hyphen", "a-b.example", true},
      {"digits with a hyphen", "1-2", true},
      {"digits with one letter", "192.0.2.a", true},
      {"empty", "", false},

      // Lengths: 253 bytes, or 254 with a final dot.
      {"253 bytes", labels({63, 63, 63, 61}), true},
      {"254 bytes", labels({63, 63, 63, 62}), false},
      {"254 bytes with the final dot", labels({63, 63, 63, 61}) + ".", true},
      {"255 bytes with the final dot", labels({63, 63, 63, 62}) + ".", false},
      {"63-byte label", labels({63, 7}), true},
      {"64-byte label", labels({64, 7}), false},
      {"64-byte last label before the dot", labels({7, 64}) + ".", false},

      // Hyphens at label edges.
      {"leading hyphen", "-a.example", false},
      {"trailing hyphen in a label", "a-.example", false},
      {"trailing hyphen at the end", "a.example-", false},
      {"leading hyphen of a later label", "a.-b", false},
      {"hyphen alone", "-", false},

      // Empty labels.
      {"leading dot", ".example", false},
      {"two dots", "a..example", false},
      {"two final dots", "example..", false},
      {"two dots alone", "..", false},

      // At least one letter, "_" or "-".
      {"digits only", "123", false},
      {"dotted IPv4", "192.0.2.1", false},
      {"dotted IPv4 with a final dot", "192.0.2.1.", false},

      // Bytes outside the set.
      {"space", "a b.example", false},
      {"trailing space", "example.org ", false},
      {"asterisk", "*.example", false},
      {"non-ASCII", "ex\xC3\xA4mple.org", false},
      {"NUL", std::string("a\0b", 3), false},
  };
  for (const NameCase &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isValidDomainName(c.domain), c.valid);
  }
}

struct CandidateCase {
  const char *name;
  std::string domain;
  int ndots;
  std::vector<std::string> search;
  // In the order of asking, since comparing vectors checks order as well as content. An empty list
  // means that no name is left to ask.
  std::vector<std::string> expected;
};

TEST(Candidates, OrderAndDroppedNames) {
  const std::vector<std::string> search = {"a.example.", "b.example."};
  // With a final dot, 246 bytes; a 9-byte suffix makes 255, an 8-byte one 254.
  const std::string long245 = labels({63, 63, 63, 53});
  // The onion rule looks at each finished name, not at the domain given: "hidden.onion" is dropped
  // alone but kept below "example.", while "www" loses only the candidate made with "onion.".
  const CandidateCase cases[] = {
      {"fewer dots than ndots: search first",
       "www",
       1,
       search,
       {"www.a.example.", "www.b.example.", "www."}},
      {"as many dots as ndots: name first",
       "www.corp",
       1,
       search,
       {"www.corp.", "www.corp.a.example.", "www.corp.b.example."}},
      {"ndots 2",
       "www.corp",
       2,
       search,
       {"www.corp.a.example.", "www.corp.b.example.", "www.corp."}},
      {"ndots 0", "www", 0, search, {"www.", "www.a.example.", "www.b.example."}},
      {"no search list", "www", 1, {}, {"www."}},
      {"final dot stands alone", "www.corp.", 1, search, {"www.corp."}},
      {"final dot, fewer dots than ndots", "www.", 5, search, {"www."}},
      {"case unchanged", "WWW.Corp", 1, {"Sub.Example."}, {"WWW.Corp.", "WWW.Corp.Sub.Example."}},
      {"suffixed over 254 bytes dropped",
       long245,
       1,
       {"abcdefgh.", "abcdefg."},
       {long245 + ".", long245 + ".abcdefg."}},

      // Names under .onion are never sent.
      {"onion alone", "hidden.onion", 1, {}, {}},
      {"onion with final dot", "hidden.onion.", 1, search, {}},
      {"onion in upper case", "Hidden.ONION", 1, {}, {}},
      {"onion with a search suffix kept",
       "hidden.onion",
       1,
       {"example."},
       {"hidden.onion.example."}},
      {"a search entry under onion",
       "www",
       1,
       {"onion.", "a.example."},
       {"www.a.example.", "www."}},
      {"onion as a whole name", "onion", 1, {}, {"onion."}},
      {"onion inside a label", "x.myonion", 1, {}, {"x.myonion."}},
  };
  for (const CandidateCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each row, so that no search list or ndots carries over to the next.
    ResolverSettings settings;
    settings.ndots = c.ndots;
    settings.search = c.search;
    EXPECT_EQ(candidateNames(c.domain, settings), c.expected);
  }
}

} // namespace
} // namespace spf::dns
