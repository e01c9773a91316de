#pragma once

// The test name server's own view of DNS messages: a bounds-checked parse of incoming queries,
// the presentation form of names for the log, and hex helpers. It shares no code with the
// product's codec on purpose, so that a fault in one is not mirrored by the other.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace name_server {

using Bytes = std::vector<std::uint8_t>;

// A domain name as a sequence of raw labels (bytes exactly as sent, case preserved). The root
// name has no labels.
using Labels = std::vector<std::string>;

// RFC 1035 4.1.1 header flag masks on the 16-bit flags word.
//   QR | Opcode(4) | AA | TC | RD | RA | Z | AD | CD | RCODE(4)
constexpr std::uint16_t kFlagQr = 0x8000;
constexpr std::uint16_t kOpcodeMask = 0x7800;
constexpr std::uint16_t kFlagAa = 0x0400;
constexpr std::uint16_t kFlagTc = 0x0200;
constexpr std::uint16_t kFlagRd = 0x0100;
constexpr std::uint16_t kFlagRa = 0x0080;
constexpr std::uint16_t kFlagAd = 0x0020;
constexpr std::uint16_t kFlagCd = 0x0010;
constexpr std::uint16_t kRcodeMask = 0x000f;

constexpr std::uint16_t kTypeCname = 5;
constexpr std::uint16_t kTypeTxt = 16;
constexpr std::uint16_t kTypeOpt = 41;
constexpr std::uint16_t kClassIn = 1;

// The EDNS(0) OPT pseudo-record of a message (RFC 6891 6.1.2).
struct OptRecord {
  Labels owner;
  std::uint16_t udpSize = 0;
  std::uint32_t ttl = 0;
  Bytes data;
};

struct Question {
  Labels name;
  Bytes nameWire; // The name's bytes exactly as they stood in the message (uncompressed).
  std::uint16_t type = 0;
  std::uint16_t qclass = 0;
};

// A query as the server received it.
struct Query {
  Bytes raw;
  std::uint16_t id = 0;
  std::uint16_t flags = 0;
  std::uint16_t questionCount = 0;
  std::uint16_t answerCount = 0;
  std::uint16_t authorityCount = 0;
  std::uint16_t additionalCount = 0;
  std::vector<Question> questions;
  std::optional<OptRecord> opt; // The first OPT record of the additional section.
  std::size_t trailingBytes = 0;
};

// Parses a query. On failure returns nullopt and sets `reason` to a short word for the log.
// Compression pointers are followed (bounded); every read is checked against the message end.
std::optional<Query> parseQuery(const Bytes &message, std::string &reason);

// Encodes labels as an uncompressed wire name; nullopt when a label exceeds 63 bytes or the
// name 255 bytes.
std::optional<Bytes> encodeName(const Labels &name);

// Presentation form of a name with a final ".": printable ASCII as is, "." and "\" inside a
// label escaped with "\", every other byte as "\DDD" (decimal). The root is ".".
std::string presentName(const Labels &name);

// Lower-case hex of the bytes, no separators.
std::string toHex(const Bytes &bytes);

// True when the names are equal with ASCII letters compared without regard to case.
bool sameName(const Labels &a, const Labels &b);

// Big-endian appends.
void putU16(Bytes &out, std::uint16_t value);
void putU32(Bytes &out, std::uint32_t value);

} // namespace name_server
