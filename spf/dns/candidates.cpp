/*
 * Checks a domain's spelling in one pass over its bytes, and builds the ordered list of rooted
 * names to query from a domain and the resolver settings. The two steps are independent:
 * candidateNames does not run the check itself. Each name it builds passes through one filter,
 * which may drop it, while ndots decides only the order.
 */
#include "spf/dns/candidates.h"

#include <algorithm>

#include "spf/base/ascii.h"
#include "spf/dns/wire.h"

namespace spf::dns {

namespace {

constexpr std::size_t kMaxDottedLength = 253;
constexpr std::size_t kMaxCandidateLength = 254;

// RFC 7686: names under .onion are never sent to the DNS.
bool isOnionName(std::string_view candidate) {
  if (!candidate.empty() && candidate.back() == '.')
    candidate.remove_suffix(1);
  constexpr std::string_view kOnion = ".onion";
  if (candidate.size() < kOnion.size())
    return false;
  // The size test above keeps this subtraction from wrapping below zero.
  auto tail = candidate.substr(candidate.size() - kOnion.size());
  return std::equal(tail.begin(), tail.end(), kOnion.begin(),
                    [](char a, char b) { return toAsciiLower(a) == b; });
}

} // namespace

bool isValidDomainName(std::string_view domain) {
  // The root needs its own case, as the loop below refuses a leading dot.
  if (domain == ".")
    return true;
  std::size_t limit =
      (!domain.empty() && domain.back() == '.') ? kMaxDottedLength + 1 : kMaxDottedLength;
  if (domain.empty() || domain.size() > limit)
    return false;

  bool nonNumeric = false;
  // Starting as if after a dot makes a leading "." or "-" fail like one inside the name.
  char previous = '.';
  std::size_t labelLength = 0;
  for (char c : domain) {
    if (isAsciiLetter(c) || c == '_') {
      nonNumeric = true;
      ++labelLength;
    } else if (isAsciiDigit(c)) {
      ++labelLength;
    } else if (c == '-') {
      if (previous == '.')
        return false; // A label may not begin with "-".
      nonNumeric = true;
      ++labelLength;
    } else if (c == '.') {
      if (previous == '.' || previous == '-')
        return false; // An empty label, or one that ends with "-".
      labelLength = 0;
    } else {
      return false;
    }
    if (labelLength > kMaxLabelLength)
      return false;
    previous = c;
  }
  return previous != '-' && nonNumeric;
}

std::vector<std::string> candidateNames(const std::string &domain,
                                        const ResolverSettings &settings) {
  std::vector<std::string> names;
  auto add = [&names](std::string name, bool suffixed) {
    if (suffixed && name.size() > kMaxCandidateLength)
      return;
    if (isOnionName(name))
      return;
    names.push_back(std::move(name));
  };

  if (!domain.empty() && domain.back() == '.') {
    add(domain, false);
    return names;
  }
  std::string rooted = domain + ".";
  auto dots = static_cast<int>(std::count(domain.begin(), domain.end(), '.'));
  // With ndots 2, "a.b" holds one dot, so the search entries go first.
  bool rootedFirst = dots >= settings.ndots;
  // The usual case, a name with a dot and no search list: the one candidate takes the string.
  if (rootedFirst && settings.search.empty()) {
    add(std::move(rooted), false);
    return names;
  }
  if (rootedFirst)
    add(rooted, false);
  for (const std::string &entry : settings.search)
    add(rooted + entry, true);
  if (!rootedFirst)
    add(rooted, false);
  return names;
}

} // namespace spf::dns
