#pragma once

// The SPF operations over a TXT lookup of the caller's choice. The unit tests give a scripted
// lookup to count lookups and drive failures, the socket tests and the benchmarks the lookup of
// host_wiring.h over a settings file of their own; the program itself uses only spf.h.

#include <functional>
#include <string>
#include <vector>

#include "spf/base/result.h"
#include "spf/dns/lookup_failure.h"
#include "spf/export.h"
#include "spf/spf.h"

namespace spf {

// One TXT lookup: the name's TXT texts (each record's character-strings joined), or the lookup's
// failure line.
using TxtLookupFunction =
    std::function<Result<std::vector<std::string>, dns::LookupFailure>(const std::string &name)>;

// The SPF operations over a given TXT lookup; the free functions of spf.h run them over the
// host's resolver.
class TXTWALK_SPF_API SpfResolver {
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

} // namespace spf
