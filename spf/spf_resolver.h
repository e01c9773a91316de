#pragma once

// The SPF operations over a TXT lookup of the caller's choice. The unit tests give a scripted
// lookup to count lookups and drive failures, the socket tests and the benchmarks a resolver of
// their own settings file; the program itself uses only spf.h.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "spf/base/result.h"
#include "spf/spf.h"

namespace spf {

// One TXT lookup: the name's TXT texts (each record's character-strings joined), or the lookup's
// failure line ("lookup NAME on SERVER: REASON").
using TxtLookupFunction =
    std::function<Result<std::vector<std::string>, std::string>(const std::string &name)>;

// The SPF operations over a given TXT lookup; the free functions of spf.h run them over the
// host's resolver.
class SpfResolver {
public:
  explicit SpfResolver(TxtLookupFunction lookup);

  // Each as the function of the same name in spf.h, over this resolver's lookup.
  Result<std::string, ErrorText> getSPFRecord(const std::string &domain) const;
  Result<RecordDetails, ErrorText> collectSpfRecordDetails(const std::string &domain) const;
  Result<std::vector<std::string>, ErrorText>
  collectAllItemsRecursively(const std::string &domain, const std::string &kind) const;
  Result<AddressList, ErrorText> getAllSpfIPs(const std::string &domain,
                                              const std::string &ipVersion) const;

private:
  TxtLookupFunction lookup_;
};

// A TXT lookup with the resolver settings of `resolvConfPath` and the host name that `hostName`
// gives (for the search list); the free functions use "/etc/resolv.conf" and the system's.
TxtLookupFunction resolverLookup(std::string resolvConfPath,
                                 std::function<std::optional<std::string>()> hostName);

} // namespace spf
