#include "spf/spf_resolver.h"

#include "spf/error_text.h"
#include "spf/expansion.h"
#include "spf/term_scanner.h"

namespace spf {

namespace {

constexpr std::string_view kSpfPrefix = "v=spf1";

} // namespace

SpfResolver::SpfResolver(TxtLookupFunction lookup) : lookup_(std::move(lookup)) {}

Result<std::string, ErrorText> SpfResolver::getSPFRecord(const std::string &domain) const {
  auto texts = lookup_(domain);
  if (!texts)
    return fail(lookupFailed(domain, texts.error().text));
  // Only the first six bytes of each joined text are compared, byte for byte. This is
  // deliberately looser than RFC 7208 4.5, which would reject "v=spf10": such a record counts.
  for (std::string &text : *texts)
    if (text.compare(0, kSpfPrefix.size(), kSpfPrefix) == 0)
      return std::move(text);
  return fail(noSpfRecord(domain));
}

Result<RecordDetails, ErrorText>
SpfResolver::collectSpfRecordDetails(const std::string &domain) const {
  auto record = getSPFRecord(domain);
  if (!record)
    return fail(record.error());
  return extractTerms(*record);
}

Result<std::vector<std::string>, ErrorText>
SpfResolver::collectAllItemsRecursively(const std::string &domain, const std::string &kind) const {
  return expandItems(*this, domain, kind);
}

Result<AddressList, ErrorText> SpfResolver::getAllSpfIPs(const std::string &domain,
                                                         const std::string &ipVersion) const {
  return expandAddresses(*this, domain, ipVersion);
}

} // namespace spf
