// The term scanner over arbitrary record text. Each value must be what a leftmost-first, greedy,
// non-overlapping match of its pattern gives, checked here position by position.

#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "spf/term_scanner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string record(data, data + size);
  std::string_view view(record);
  spf::RecordDetails details = spf::extractTerms(view);

  for (const spf::TermPattern &pattern : spf::termPatterns()) {
    auto isValue = [&pattern](char c) {
      return pattern.isValueByte[static_cast<unsigned char>(c)];
    };
    // A prefix at `at` that the scan must take: followed by at least one value byte.
    auto matchesAt = [&](std::size_t at) {
      return view.compare(at, pattern.prefix.size(), pattern.prefix) == 0 &&
             at + pattern.prefix.size() < view.size() && isValue(view[at + pattern.prefix.size()]);
    };

    auto values = spf::scanTerms(view, pattern);
    std::size_t cursor = 0;
    for (std::string_view value : values) {
      FUZZ_CHECK(!value.empty());
      // A substring of the record itself, after the previous value.
      FUZZ_CHECK(value.data() >= view.data() &&
                 value.data() + value.size() <= view.data() + view.size());
      auto start = static_cast<std::size_t>(value.data() - view.data());
      FUZZ_CHECK(start >= cursor + pattern.prefix.size());
      std::size_t prefixAt = start - pattern.prefix.size();
      FUZZ_CHECK(matchesAt(prefixAt));
      // Leftmost: no match was passed over since the previous value.
      for (std::size_t at = cursor; at < prefixAt; ++at)
        FUZZ_CHECK(!matchesAt(at));
      // Only value bytes, and greedy: the next byte is not one.
      for (char c : value)
        FUZZ_CHECK(isValue(c));
      std::size_t end = start + value.size();
      FUZZ_CHECK(end == view.size() || !isValue(view[end]));
      cursor = end;
    }
    for (std::size_t at = cursor; at < view.size(); ++at)
      FUZZ_CHECK(!matchesAt(at));

    // extractTerms gives the same values under the pattern's kind, and no entry for none.
    auto found = details.find(std::string(pattern.kind));
    if (values.empty()) {
      FUZZ_CHECK(found == details.end());
      continue;
    }
    FUZZ_CHECK(found != details.end() && found->second.size() == values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
      FUZZ_CHECK(found->second[i] == values[i]);
  }
  FUZZ_CHECK(details.size() <= spf::termPatterns().size());
  return 0;
}
