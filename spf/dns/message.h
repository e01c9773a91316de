#pragma once

// DNS messages for one TXT question: the query we send and the judgement of a reply to it.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "spf/base/result.h"

namespace spf::dns {

// RFC 1035 4.1.1, the header's second 16-bit word:
//   0  1  2  3  4  5  6  7  8  9  10 11 12 13 14 15
// |QR|   Opcode  |AA|TC|RD|RA| Z|AD|CD|   RCODE   |
inline constexpr std::uint16_t kFlagResponse = 0x8000;
inline constexpr std::uint16_t kFlagAuthoritative = 0x0400;
inline constexpr std::uint16_t kFlagTruncated = 0x0200;
inline constexpr std::uint16_t kFlagRecursionDesired = 0x0100;
inline constexpr std::uint16_t kFlagRecursionAvailable = 0x0080;
inline constexpr std::uint16_t kFlagAuthenticData = 0x0020;
inline constexpr std::uint16_t kRcodeMask = 0x000F;

inline constexpr std::uint16_t kTypeCname = 5;
inline constexpr std::uint16_t kTypeTxt = 16;
inline constexpr std::uint16_t kTypeOpt = 41;
inline constexpr std::uint16_t kClassIn = 1;
inline constexpr std::uint16_t kRcodeNameError = 3;

// The UDP payload size we offer in the OPT record, and the most we read of one datagram.
inline constexpr std::uint16_t kUdpPayloadSize = 1232;

enum class AuthenticData { Clear, Set };

struct Query {
  std::uint16_t id = 0;
  std::vector<std::uint8_t> bytes; // The whole message, without the TCP length prefix.
  std::size_t nameLength = 0;      // The question name's wire form is bytes[12, 12 + nameLength).
};

// RFC 1035 4.1 with one RFC 6891 OPT record: a recursive TXT/IN query for `name`. Fails when the
// name cannot be encoded (an empty label, or one of 64 bytes or more).
[[nodiscard]] std::optional<Query> buildQuery(std::uint16_t id, const std::string &name,
                                              AuthenticData ad);

// Why a reply gives no TXT texts; each maps to one reason the lookup reports.
enum class ReplyError {
  Unreadable,        // The header or the question cannot be read.
  Mismatch,          // Not a reply to this query: QR clear, another ID, question or type.
  ExtraQuestions,    // More than one question.
  Truncated,         // The TC bit is set.
  NameNotFound,      // Response code 3, or no TXT record in the answer section.
  LameReferral,      // Response code 0, no answers, neither AA nor RA set.
  ServerFailure,     // Any other non-zero response code.
  BadAnswer,         // An answer record up to the first TXT record cannot be read.
  BadAcceptedAnswer, // A record at or after the first TXT record cannot be read.
};
// Every value, each once; failure_text.cpp checks it against the words at compile time.
inline constexpr std::array kAllReplyErrors{
    ReplyError::Unreadable,    ReplyError::Mismatch,     ReplyError::ExtraQuestions,
    ReplyError::Truncated,     ReplyError::NameNotFound, ReplyError::LameReferral,
    ReplyError::ServerFailure, ReplyError::BadAnswer,    ReplyError::BadAcceptedAnswer,
};

// Why the reply does not answer `query`: Unreadable or Mismatch. Nothing when it does: its header
// and question can be read, QR is set, the ID is the same, the question is TXT/IN for the same
// name with ASCII letters compared without regard to case.
[[nodiscard]] std::optional<ReplyError> replyMismatch(std::span<const std::uint8_t> reply,
                                                      const Query &query);

// The reply's TXT texts, one per TXT record in answer order, each record's character-strings
// joined; or why there are none. Checks the match first, so it can be given any bytes.
Result<std::vector<std::string>, ReplyError> parseReply(std::span<const std::uint8_t> reply,
                                                        const Query &query);

} // namespace spf::dns
