#pragma once

// Reply messages for the conformance tests, built byte by byte on the test's side so that the
// product's own writer is not used to check its reader.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "spf/dns/message.h"
#include "spf/dns/wire.h"

namespace conformance {

using Bytes = std::vector<std::uint8_t>;

// Header flag words (RFC 1035 4.1.1) as the tests write them.
inline constexpr std::uint16_t kQr = 0x8000;
inline constexpr std::uint16_t kAa = 0x0400;
inline constexpr std::uint16_t kTc = 0x0200;
inline constexpr std::uint16_t kRd = 0x0100;
inline constexpr std::uint16_t kRa = 0x0080;

inline void put16(Bytes &out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

inline void put32(Bytes &out, std::uint32_t value) {
  put16(out, static_cast<std::uint16_t>(value >> 16));
  put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &part : parts)
    out.insert(out.end(), part.begin(), part.end());
  return out;
}

inline Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A dotted name in uncompressed label form; "" and "." are the root. No checks: tests use it to
// write broken names too.
inline Bytes wireName(std::string_view dotted) {
  Bytes out;
  std::size_t start = 0;
  while (start < dotted.size()) {
    std::size_t dot = dotted.find('.', start);
    std::size_t end = dot == std::string_view::npos ? dotted.size() : dot;
    out.push_back(static_cast<std::uint8_t>(end - start));
    out.insert(out.end(), dotted.begin() + static_cast<std::ptrdiff_t>(start),
               dotted.begin() + static_cast<std::ptrdiff_t>(end));
    start = end + 1;
  }
  out.push_back(0);
  return out;
}

// A pointer to the question name, the usual owner of an answer record.
inline Bytes toQuestion() { return {0xC0, 0x0C}; }

// One resource record: owner, TYPE, CLASS, TTL, RDLENGTH (the data's size unless given), RDATA.
inline Bytes record(Bytes owner, std::uint16_t type, const Bytes &data,
                    std::optional<std::uint16_t> dataLength = std::nullopt,
                    std::uint16_t klass = 1) {
  Bytes out = std::move(owner);
  put16(out, type);
  put16(out, klass);
  put32(out, 300);
  put16(out, dataLength ? *dataLength : static_cast<std::uint16_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// TXT data: each string as a length byte and its bytes.
inline Bytes txtData(std::initializer_list<std::string_view> strings) {
  Bytes out;
  for (std::string_view s : strings) {
    out.push_back(static_cast<std::uint8_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

inline Bytes txt(std::initializer_list<std::string_view> strings) {
  return record(toQuestion(), 16, txtData(strings));
}

inline Bytes cname(std::string_view target) { return record(toQuestion(), 5, wireName(target)); }

// RFC 6891 OPT: root owner, TYPE 41, CLASS the payload size, TTL = EXTENDED-RCODE VERSION flags.
inline Bytes opt(std::uint8_t extendedCode, std::uint8_t version) {
  Bytes out{0};
  put16(out, 41);
  put16(out, 1232);
  put32(out, (static_cast<std::uint32_t>(extendedCode) << 24) |
                 (static_cast<std::uint32_t>(version) << 16));
  put16(out, 0);
  return out;
}

// A reply to a query: by default the query's ID and question echoed, QR RD RA set, code 0.
struct Reply {
  std::uint16_t flags = kQr | kRd | kRa;
  std::vector<Bytes> answers;
  std::vector<Bytes> additionals;
  std::optional<std::uint16_t> id;          // Another ID than the query's.
  std::optional<Bytes> question;            // Another question entry (name, type, class).
  std::uint16_t questionCopies = 1;         // How often the question is written.
  std::optional<std::uint16_t> answerCount; // Another count than the records given.
  Bytes trailer;                            // Bytes after the last record.
};

// The query's question entry: its name, QTYPE and QCLASS.
inline Bytes questionOf(const spf::dns::Query &query) {
  auto begin = query.bytes.begin() + spf::dns::kHeaderLength;
  return Bytes(begin, begin + static_cast<std::ptrdiff_t>(query.nameLength + 4));
}

inline Bytes build(const Reply &reply, const spf::dns::Query &query) {
  Bytes out;
  put16(out, reply.id ? *reply.id : query.id);
  put16(out, reply.flags);
  put16(out, reply.questionCopies);
  put16(out,
        reply.answerCount ? *reply.answerCount : static_cast<std::uint16_t>(reply.answers.size()));
  put16(out, 0);
  put16(out, static_cast<std::uint16_t>(reply.additionals.size()));
  Bytes question = reply.question ? *reply.question : questionOf(query);
  for (std::uint16_t i = 0; i < reply.questionCopies; ++i)
    out.insert(out.end(), question.begin(), question.end());
  for (const Bytes &answer : reply.answers)
    out.insert(out.end(), answer.begin(), answer.end());
  for (const Bytes &additional : reply.additionals)
    out.insert(out.end(), additional.begin(), additional.end());
  out.insert(out.end(), reply.trailer.begin(), reply.trailer.end());
  return out;
}

// The dotted form of the query's question name, with its final ".", read from the query bytes.
inline std::string questionName(const Bytes &query) {
  std::string name;
  std::size_t at = spf::dns::kHeaderLength;
  while (at < query.size() && query[at] != 0) {
    std::size_t length = query[at];
    for (std::size_t i = 1; i <= length && at + i < query.size(); ++i)
      name.push_back(static_cast<char>(query[at + i]));
    name.push_back('.');
    at += 1 + length;
  }
  return name.empty() ? "." : name;
}

inline std::uint16_t flagsOf(const Bytes &message) {
  return message.size() < 4 ? 0 : static_cast<std::uint16_t>((message[2] << 8) | message[3]);
}

} // namespace conformance
