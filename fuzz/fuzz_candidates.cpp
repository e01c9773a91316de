// The domain name check and the candidate names: the input up to its first line feed is the
// domain, the rest is a resolv.conf that gives the search list and ndots.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "spf/dns/candidates.h"
#include "spf/dns/message.h"
#include "spf/dns/resolv_conf.h"

namespace {

// The name check written out plainly, label by label, to hold the product's scan against.
bool plainlyValid(std::string_view domain) {
  if (domain == ".")
    return true;
  if (domain.empty())
    return false;
  std::string_view body = domain;
  if (body.back() == '.')
    body.remove_suffix(1);
  if (body.empty() || body.size() > 253)
    return false;
  bool nonNumeric = false;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = body.find('.', start);
    std::string_view label =
        body.substr(start, dot == std::string_view::npos ? body.npos : dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
      return false;
    for (char c : label) {
      bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      bool digit = c >= '0' && c <= '9';
      if (!letter && !digit && c != '-' && c != '_')
        return false;
      if (letter || c == '-' || c == '_')
        nonNumeric = true;
    }
    if (dot == std::string_view::npos)
      break;
    start = dot + 1;
  }
  return nonNumeric;
}

bool endsInOnion(std::string candidate) {
  if (!candidate.empty() && candidate.back() == '.')
    candidate.pop_back();
  std::transform(candidate.begin(), candidate.end(), candidate.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
  return candidate.size() >= 6 && candidate.compare(candidate.size() - 6, 6, ".onion") == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string input(data, data + size);
  std::size_t newline = input.find('\n');
  std::string domain = input.substr(0, newline);
  std::string conf = newline == std::string::npos ? "" : input.substr(newline + 1);

  bool valid = spf::dns::isValidDomainName(domain);
  FUZZ_CHECK(valid == plainlyValid(domain));
  if (!valid)
    return 0;

  spf::dns::ResolverSettings settings = spf::dns::parseResolvConf(conf, std::nullopt);
  std::vector<std::string> candidates = spf::dns::candidateNames(domain, settings);

  FUZZ_CHECK(candidates.size() <= settings.search.size() + 1);
  std::string rooted = domain.back() == '.' ? domain : domain + ".";
  std::size_t nextEntry = 0; // Suffixed candidates follow the search list's order.
  std::size_t rootedSeen = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const std::string &candidate = candidates[i];
    FUZZ_CHECK(candidate.back() == '.');
    FUZZ_CHECK(candidate.size() <= 254);
    FUZZ_CHECK(!endsInOnion(candidate));
    FUZZ_CHECK(candidate.compare(0, rooted.size(), rooted) == 0);
    if (candidate == rooted && rootedSeen == 0) {
      ++rootedSeen;
      // The domain itself is first at ndots or more dots, last below.
      auto dots = std::count(domain.begin(), domain.end(), '.');
      FUZZ_CHECK(i == (dots >= settings.ndots ? 0 : candidates.size() - 1));
      // A domain that passed the check can always be encoded.
      FUZZ_CHECK(spf::dns::buildQuery(0, candidate, spf::dns::AuthenticData::Clear).has_value());
      continue;
    }
    FUZZ_CHECK(domain.back() != '.');
    std::string suffix = candidate.substr(rooted.size());
    while (nextEntry < settings.search.size() && settings.search[nextEntry] != suffix)
      ++nextEntry;
    FUZZ_CHECK(nextEntry < settings.search.size());
    ++nextEntry;
    // A candidate that can be encoded fits a name's 255 wire bytes.
    if (auto query = spf::dns::buildQuery(0, candidate, spf::dns::AuthenticData::Clear))
      FUZZ_CHECK(query->nameLength <= 255);
  }
  // The domain itself is left out only when it lies under .onion.
  FUZZ_CHECK(rootedSeen == 1 || endsInOnion(rooted));
  return 0;
}
