#include "spf/spf.h"
#include "spf/term_scanner.h"

namespace spf {

namespace {

constexpr std::string_view kSpfPrefix = "v=spf1";

} // namespace

SpfResolver::SpfResolver(TxtLookupFunction lookup) : lookup_(std::move(lookup)) {}

Result<std::string, ErrorText> SpfResolver::getSPFRecord(const std::string &domain) const {
  auto texts = lookup_(domain);
  if (!texts)
    return fail(ErrorText{"error looking up TXT records for " + domain + ": " + texts.error()});
  // RFC 7208 4.5: only the start of each joined text is compared, byte for byte.
  for (std::string &text : *texts)
    if (text.compare(0, kSpfPrefix.size(), kSpfPrefix) == 0)
      return std::move(text);
  return fail(ErrorText{"no SPF record found for " + domain});
}

Result<RecordDetails, ErrorText>
SpfResolver::collectSpfRecordDetails(const std::string &domain) const {
  auto record = getSPFRecord(domain);
  if (!record)
    return fail(record.error());
  return extractTerms(*record);
}

} // namespace spf
