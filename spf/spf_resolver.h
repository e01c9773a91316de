#pragma once

// The SPF operations over a TXT lookup: the host's own, over real sockets with the settings of a
// resolv.conf file of the caller's choice, or one the caller brings (with a cache in front of a
// rate-limited resolver, say, or a scripted one in tests).

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "spf/base/result.h"
#include "spf/error_text.h"
#include "spf/export.h"
#include "spf/record_details.h"
#include "spf/txt_lookup_function.h"

namespace spf {

// Thread safety: one SpfResolver must not be used by two threads at once, its const operations
// included (its lookup keeps state: settings read again, sockets, query IDs). Distinct objects
// share nothing and may be used at the same time, one thread each. An SpfResolver is moved, not
// copied, so that its lookup's state stays its own.
class TXTWALK_SPF_API SpfResolver {
public:
  // Over real sockets, with the resolver settings of `resolvConfPath` (read again when the file
  // changes) and the host name that `hostName` gives (for the search list).
  SpfResolver(std::string resolvConfPath, std::function<std::optional<std::string>()> hostName);
  // Over the caller's lookup. Its failure line becomes
  // "error looking up TXT records for DOMAIN: " followed by the line.
  explicit SpfResolver(TxtLookupFunction lookup);

  SpfResolver(SpfResolver &&) noexcept = default;
  SpfResolver &operator=(SpfResolver &&) noexcept = default;
  SpfResolver(const SpfResolver &) = delete;
  SpfResolver &operator=(const SpfResolver &) = delete;
  ~SpfResolver() = default;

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
