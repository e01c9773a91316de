#pragma once

// A scenario: the rules by which the test name server answers. The text format is described in
// README.md.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "wire.h"

namespace name_server {

enum class Transport { Any, Udp, Tcp };
enum class Section { Answer, Authority, Additional };

// Hex bytes with splices of the query's ID, its question name, or its whole question entry.
struct RawPiece {
  enum class Kind { Literal, Id, Qname, Question };
  Kind kind = Kind::Literal;
  Bytes bytes;
};
using RawTemplate = std::vector<RawPiece>;

struct RecordShape {
  Section section = Section::Answer;
  bool ownerIsQuery = true; // Owner is the query's name as sent; otherwise `owner`.
  Labels owner;
  std::uint16_t type = 0;
  std::uint16_t rclass = kClassIn;
  std::uint32_t ttl = 300;
  Bytes data;
};

struct OptShape {
  enum class Mode { Auto, None, Explicit };
  Mode mode = Mode::Auto;
  std::uint16_t udpSize = 1232;
  std::uint8_t version = 0;
  std::optional<std::uint8_t> extendedRcode; // Default: the rule's rcode shifted right by 4.
  std::uint16_t flags = 0;
  Bytes data;
};

// A faulty reply sent ahead of the real one.
struct Decoy {
  enum class Kind { WrongId, WrongQuestion, WrongType, WrongClass, QrClear, Raw };
  Kind kind = Kind::WrongId;
  RawTemplate raw;
};

enum class TcpAction { Answer, Close, Reset, PrefixOnly, CloseAfter };

struct QuestionOverride {
  Labels name;
  std::uint16_t type = kTypeTxt;
  std::uint16_t qclass = kClassIn;
};

struct Rule {
  int line = 0;

  // Selectors.
  bool anyName = false;
  Labels name;
  Transport transport = Transport::Any;
  std::optional<std::string> listen; // Canonical "ADDR:PORT".
  std::optional<unsigned> nth;

  // The reply.
  unsigned rcode = 0;
  std::uint16_t flags = kFlagAa;
  std::vector<RecordShape> records;
  OptShape opt;
  std::optional<QuestionOverride> question;
  unsigned questionRepeat = 1;
  std::optional<std::uint16_t> countOverride[4]; // qd, an, ns, ar.
  std::optional<std::size_t> truncateTo;
  std::vector<Decoy> decoys;
  std::optional<RawTemplate> raw;
  bool silent = false;
  unsigned delayMs = 0;
  TcpAction tcpAction = TcpAction::Answer;
  std::size_t tcpCloseAfter = 0;
};

struct Scenario {
  std::vector<Rule> rules;
};

// Parses a scenario text; on failure returns nullopt and sets `error` to "line N: what".
std::optional<Scenario> parseScenario(const std::string &text, std::string &error);

// Parses a name in presentation form ("a.example", "a.example.", "a\.b.example", "."); the
// escapes are those of quoted strings. nullopt when a label is empty or too long.
std::optional<Labels> parseName(const std::string &text);

// Decodes the escapes of a quoted string's inside: \\ \" \DDD (decimal) \xHH \n \r \t, and
// "\c" for any other c. nullopt on a malformed or out-of-range escape.
std::optional<std::string> unescape(const std::string &text);

} // namespace name_server
