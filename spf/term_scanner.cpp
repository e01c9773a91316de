#include "spf/term_scanner.h"

namespace spf {

namespace {

constexpr std::array<bool, 256> byteSet(std::string_view members) {
  std::array<bool, 256> set{};
  for (char c : members)
    set.at(static_cast<unsigned char>(c)) = true;
  return set;
}

constexpr std::string_view kNameBytes = "abcdefghijklmnopqrstuvwxyz0123456789.-_";

} // namespace

const std::array<TermPattern, 5> &termPatterns() {
  static constexpr std::array<TermPattern, 5> kPatterns{{
      {kIpv4Kind, "ip4:", byteSet("0123456789./")},
      {kIpv6Kind, "ip6:", byteSet("0123456789abcdef:/")},
      {kIncludesKind, "include:", byteSet(kNameBytes)},
      {kRedirectsKind, "redirect=", byteSet(kNameBytes)},
      {kAKind, "a:", byteSet(kNameBytes)},
  }};
  return kPatterns;
}

namespace {

// Appends every value of `pattern` in `record` to `values`, in order.
void appendValues(std::string_view record, const TermPattern &pattern,
                  std::vector<std::string_view> &values) {
  auto isValue = [&pattern](char c) {
    return pattern.isValueByte.at(static_cast<unsigned char>(c));
  };
  std::size_t position = 0;
  for (;;) {
    std::size_t found = record.find(pattern.prefix, position);
    if (found == std::string_view::npos)
      return;
    std::size_t start = found + pattern.prefix.size();
    std::size_t end = start;
    while (end < record.size() && isValue(record[end]))
      ++end;
    if (end == start) {
      // The prefix is not followed by a value: look for the next occurrence one byte on.
      position = found + 1;
      continue;
    }
    values.push_back(record.substr(start, end - start));
    position = end;
  }
}

} // namespace

std::vector<std::string_view> scanTerms(std::string_view record, const TermPattern &pattern) {
  std::vector<std::string_view> values;
  appendValues(record, pattern, values);
  return values;
}

RecordDetails extractTerms(std::string_view record) {
  RecordDetails details;
  // One list of views for all five patterns; each kind's list is then made at its final size.
  std::vector<std::string_view> values;
  for (const TermPattern &pattern : termPatterns()) {
    values.clear();
    appendValues(record, pattern, values);
    if (values.empty())
      continue;
    auto &list = details[std::string(pattern.kind)];
    list.reserve(values.size());
    for (std::string_view value : values)
      list.emplace_back(value);
  }
  return details;
}

} // namespace spf
