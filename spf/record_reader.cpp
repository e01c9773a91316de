#include "spf/record_reader.h"

#include <string_view>
#include <utility>

#include "spf/term_scanner.h"

namespace spf {

namespace {

constexpr std::string_view kSpfPrefix = "v=spf1";

} // namespace

Result<std::string, ErrorText> readSpfRecord(const std::string &domain, TxtLookupResult texts) {
  if (!texts)
    return fail(lookupFailed(domain, texts.error()));
  // Only the first six bytes of each joined text are compared, byte for byte. This is
  // deliberately looser than RFC 7208 4.5, which would reject "v=spf10": such a record counts.
  for (std::string &text : *texts)
    if (text.compare(0, kSpfPrefix.size(), kSpfPrefix) == 0)
      return std::move(text);
  return fail(noSpfRecord(domain));
}

Result<RecordDetails, ErrorText> readRecordDetails(const std::string &domain,
                                                   TxtLookupResult texts) {
  auto record = readSpfRecord(domain, std::move(texts));
  if (!record)
    return fail(std::move(record).error());
  return extractTerms(*record);
}

ErrorText lookupFailed(const std::string &domain, const LookupFailure &failure) {
  return {"error looking up TXT records for " + domain + ": " + failure.text};
}

ErrorText noSpfRecord(const std::string &domain) { return {"no SPF record found for " + domain}; }

} // namespace spf
