#include "spf/record_reader.h"

#include <string_view>
#include <utility>

#include "spf/term_scanner.h"

namespace spf {

namespace {

constexpr std::string_view kSpfPrefix = "v=spf1";

// The two lines' words, each line its words followed by the domain (and for a failed lookup,
// ": " and the lookup's line), and their kinds.
constexpr std::string_view kLookupFailedWords = "error looking up TXT records for ";
constexpr std::string_view kLookupSeparator = ": ";
constexpr std::string_view kNoSpfRecordWords = "no SPF record found for ";
constexpr FailureKind kNoSpfRecordKind = FailureKind::NoPolicy;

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
  std::string line(kLookupFailedWords);
  line += domain;
  line += kLookupSeparator;
  line += failure.text;
  return {std::move(line)};
}

ErrorText noSpfRecord(const std::string &domain) {
  return {std::string(kNoSpfRecordWords) + domain};
}

std::optional<FailureKind> readerLineKind(std::string_view line,
                                          LookupLineKind lookupKind) noexcept {
  if (line.starts_with(kNoSpfRecordWords))
    return kNoSpfRecordKind;
  if (!line.starts_with(kLookupFailedWords))
    return std::nullopt;
  // The domain may hold anything, ": " too, so every place where it could end is tried: the
  // lookup's line names the same domain, which settles it. A line that reads two ways with
  // different kinds is not taken for either.
  std::string_view rest = line.substr(kLookupFailedWords.size());
  std::optional<FailureKind> found;
  for (std::size_t end = rest.find(kLookupSeparator); end != std::string_view::npos;
       end = rest.find(kLookupSeparator, end + 1)) {
    auto kind = lookupKind(rest.substr(end + kLookupSeparator.size()), rest.substr(0, end));
    if (!kind)
      continue;
    if (found && *found != *kind)
      return FailureKind::Unknown;
    found = kind;
  }
  return found ? *found : FailureKind::Unknown;
}

} // namespace spf
