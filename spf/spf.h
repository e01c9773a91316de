#pragma once

// The SPF library: one domain's record and its terms, and the recursive expansion of its
// redirect= and include: references into the full list of address terms.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "spf/result.h"

namespace spf {

// Every failure is one line of text; it travels up unchanged.
struct ErrorText {
  std::string text;
};

// The terms of one SPF record by kind key ("ipv4", "ipv6", "includes", "redirects", "a"), each
// list in record order. A kind that did not match has no entry.
using RecordDetails = std::map<std::string, std::vector<std::string>>;

// Address terms exactly as captured, in expansion order, repeats kept.
using AddressList = std::vector<std::string>;

// One TXT lookup: the name's TXT texts (each record's character-strings joined), or the lookup's
// failure line ("lookup NAME on SERVER: REASON").
using TxtLookupFunction =
    std::function<Result<std::vector<std::string>, std::string>(const std::string &name)>;

// The SPF operations over a given TXT lookup. The free functions below use the host's resolver
// settings; tests give their own lookup here to count lookups and drive failures.
class SpfResolver {
public:
  explicit SpfResolver(TxtLookupFunction lookup);

  // The first TXT text of `domain` that starts with "v=spf1"; fails with
  // "error looking up TXT records for %s: %v" or "no SPF record found for %s".
  Result<std::string, ErrorText> getSPFRecord(const std::string &domain) const;

  // The terms of the domain's SPF record; fails as getSPFRecord does.
  Result<RecordDetails, ErrorText> collectSpfRecordDetails(const std::string &domain) const;

  // The transitive list of `kind` values reachable from `domain`: its direct values, then each
  // one's own result in turn. Fails at the first failed lookup, at a reference loop, or past the
  // depth limit.
  Result<std::vector<std::string>, ErrorText>
  collectAllItemsRecursively(const std::string &domain, const std::string &kind) const;

  // The `ipVersion` terms of `domain` and of every domain its redirects and includes reach.
  Result<AddressList, ErrorText> getAllSpfIPs(const std::string &domain,
                                              const std::string &ipVersion) const;

private:
  TxtLookupFunction lookup_;
};

// A TXT lookup with the resolver settings of `resolvConfPath` and the host name that `hostName`
// gives (for the search list); the free functions below use "/etc/resolv.conf" and the system's.
TxtLookupFunction resolverLookup(std::string resolvConfPath,
                                 std::function<std::optional<std::string>()> hostName);

// The same operations through the host's resolver: /etc/resolv.conf and the host's name.
Result<std::string, ErrorText> getSPFRecord(const std::string &domain);
Result<RecordDetails, ErrorText> collectSpfRecordDetails(const std::string &domain);
Result<std::vector<std::string>, ErrorText> collectAllItemsRecursively(const std::string &domain,
                                                                       const std::string &kind);
Result<AddressList, ErrorText> getAllSpfIPs(const std::string &domain,
                                            const std::string &ipVersion);

} // namespace spf
