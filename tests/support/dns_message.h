#pragma once

// DNS messages written byte by byte on the tests' side, so that the product's own writer is never
// used to check its reader: the codec tests, the scripted transport, the garbage flood and the
// benchmarks (their replies, the floor client's query, the benchmark server's records) all build
// theirs here. Nothing is checked: tests use it to write broken messages too.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace spf::test {

using Bytes = std::vector<std::uint8_t>;

// Header flag words (RFC 1035 4.1.1) as the tests write them.
inline constexpr std::uint16_t kQr = 0x8000;
inline constexpr std::uint16_t kAa = 0x0400;
inline constexpr std::uint16_t kTc = 0x0200;
inline constexpr std::uint16_t kRd = 0x0100;
inline constexpr std::uint16_t kRa = 0x0080;

// The header's length, and so the offset of the question name.
inline constexpr std::size_t kHeaderLength = 12;
// What a message carries unless told otherwise: this ID, a question for this name.
inline constexpr std::uint16_t kDefaultId = 0x1234;
inline constexpr std::string_view kDefaultName = "example.org.";

// The bytes of a DNS message, written field by field.
class Message {
public:
  // RFC 1035 4.1.1: ID, the flags word, QDCOUNT, ANCOUNT, NSCOUNT, ARCOUNT.
  Message &header(std::uint16_t flags, std::uint16_t questions, std::uint16_t answers,
                  std::uint16_t authority = 0, std::uint16_t additional = 0,
                  std::uint16_t id = kDefaultId) {
    return u16(id).u16(flags).u16(questions).u16(answers).u16(authority).u16(additional);
  }
  // RFC 1035 4.1.2: QNAME, QTYPE (TXT unless given), QCLASS (IN unless given).
  Message &question(std::string_view name = kDefaultName, std::uint16_t type = 16,
                    std::uint16_t klass = 1) {
    return this->name(name).u16(type).u16(klass);
  }
  // A dotted name in uncompressed label form, with or without its final "."; "" and "." are the
  // root.
  Message &name(std::string_view dotted) {
    while (!dotted.empty() && dotted != ".") {
      std::size_t dot = dotted.find('.');
      std::string_view label = dotted.substr(0, dot);
      this->label(static_cast<std::uint8_t>(label.size()), label);
      dotted.remove_prefix(dot == std::string_view::npos ? dotted.size() : dot + 1);
    }
    return root();
  }
  // A length byte exactly as given (a reserved type, a wrong length), then the bytes.
  Message &label(std::uint8_t lengthByte, std::string_view bytes) {
    u8(lengthByte);
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  Message &root() { return u8(0); }
  // RFC 1035 4.1.4: two bytes, the top two bits set, then the offset.
  Message &pointer(std::size_t offset) { return u16(static_cast<std::uint16_t>(0xC000 | offset)); }
  // RFC 1035 4.1.3: TYPE, CLASS and TTL after the owner name.
  Message &fields(std::uint16_t type, std::uint16_t klass = 1, std::uint32_t ttl = 300) {
    return u16(type).u16(klass).u32(ttl);
  }
  // RDLENGTH, then RDATA.
  Message &data(const Message &rdata) {
    u16(static_cast<std::uint16_t>(rdata.size()));
    return raw(rdata.bytes_);
  }
  // RFC 1035 3.3: a <character-string>, a length byte and that many bytes.
  Message &string(std::string_view text) {
    return label(static_cast<std::uint8_t>(text.size()), text);
  }
  // A TXT record owned by the question name, through a pointer to it.
  Message &txt(std::initializer_list<std::string_view> strings) {
    Message rdata;
    for (std::string_view text : strings)
      rdata.string(text);
    return pointer(kHeaderLength).fields(16).data(rdata);
  }
  // RFC 6891 6.1.2: the root as owner, TYPE 41, CLASS the payload size, TTL made of the
  // extended response code, the version and the flags; no options.
  Message &opt(std::uint8_t extendedCode, std::uint8_t version) {
    u8(0).u16(41).u16(1232).u8(extendedCode).u8(version).u16(0);
    return u16(0);
  }

  Message &u8(std::uint8_t value) {
    bytes_.push_back(value);
    return *this;
  }
  Message &u16(std::uint16_t value) {
    return u8(static_cast<std::uint8_t>(value >> 8)).u8(static_cast<std::uint8_t>(value));
  }
  Message &u32(std::uint32_t value) {
    return u16(static_cast<std::uint16_t>(value >> 16)).u16(static_cast<std::uint16_t>(value));
  }
  Message &raw(std::span<const std::uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  // Starts a new message in the same buffer, for a writer that reuses it.
  Message &clear() {
    bytes_.clear();
    return *this;
  }

  std::size_t size() const { return bytes_.size(); }
  const Bytes &bytes() const { return bytes_; }

private:
  Bytes bytes_;
};

// Pieces of a reply as byte strings, for tables that put a reply together from parts.

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Message out;
  for (const Bytes &part : parts)
    out.raw(part);
  return out.bytes();
}

inline Bytes wireName(std::string_view dotted) { return Message().name(dotted).bytes(); }

// A pointer to the question name, the usual owner of an answer record.
inline Bytes toQuestion() { return Message().pointer(kHeaderLength).bytes(); }

// One resource record: owner, TYPE, CLASS, TTL, RDLENGTH (the data's size unless given), RDATA.
inline Bytes record(const Bytes &owner, std::uint16_t type, const Bytes &data,
                    std::optional<std::uint16_t> dataLength = std::nullopt,
                    std::uint16_t klass = 1) {
  Message out;
  out.raw(owner).fields(type, klass);
  out.u16(dataLength ? *dataLength : static_cast<std::uint16_t>(data.size()));
  return out.raw(data).bytes();
}

// TXT data: each string as a length byte and its bytes.
inline Bytes txtData(std::initializer_list<std::string_view> strings) {
  Message out;
  for (std::string_view s : strings)
    out.string(s);
  return out.bytes();
}

// TXT data holding one text as it is served: cut into character-strings of at most 255 bytes,
// one empty string for the empty text (RFC 7208 3.3).
inline Bytes txtDataOf(std::string_view text) {
  Message out;
  do {
    std::string_view piece = text.substr(0, 255);
    out.string(piece);
    text.remove_prefix(piece.size());
  } while (!text.empty());
  return out.bytes();
}

inline Bytes txt(std::initializer_list<std::string_view> strings) {
  return Message().txt(strings).bytes();
}

inline Bytes cname(std::string_view target) { return record(toQuestion(), 5, wireName(target)); }

inline Bytes opt(std::uint8_t extendedCode, std::uint8_t version) {
  return Message().opt(extendedCode, version).bytes();
}

// The question entry of a query (name, QTYPE, QCLASS), read from its bytes; what there is of it
// when the query is cut short.
inline Bytes questionOf(const Bytes &query) {
  std::size_t at = kHeaderLength;
  while (at < query.size() && query[at] != 0)
    at += 1 + query[at];
  if (at >= query.size())
    return {};
  auto begin = query.begin() + static_cast<std::ptrdiff_t>(kHeaderLength);
  return Bytes(begin, query.begin() + static_cast<std::ptrdiff_t>(std::min(query.size(), at + 5)));
}

inline std::uint16_t idOf(const Bytes &message) {
  return message.size() < 2 ? 0 : static_cast<std::uint16_t>((message[0] << 8) | message[1]);
}

inline std::uint16_t flagsOf(const Bytes &message) {
  return message.size() < 4 ? 0 : static_cast<std::uint16_t>((message[2] << 8) | message[3]);
}

// The dotted form of a query's question name, with its final ".".
inline std::string questionName(const Bytes &query) {
  std::string name;
  std::size_t at = kHeaderLength;
  while (at < query.size() && query[at] != 0) {
    std::size_t length = query[at];
    for (std::size_t i = 1; i <= length && at + i < query.size(); ++i)
      name.push_back(static_cast<char>(query[at + i]));
    name.push_back('.');
    at += 1 + length;
  }
  return name.empty() ? "." : name;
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

inline Bytes build(const Reply &reply, const Bytes &query) {
  Message out;
  out.header(
      reply.flags, reply.questionCopies,
      reply.answerCount ? *reply.answerCount : static_cast<std::uint16_t>(reply.answers.size()), 0,
      static_cast<std::uint16_t>(reply.additionals.size()), reply.id ? *reply.id : idOf(query));
  Bytes question = reply.question ? *reply.question : questionOf(query);
  for (std::uint16_t i = 0; i < reply.questionCopies; ++i)
    out.raw(question);
  for (const Bytes &answer : reply.answers)
    out.raw(answer);
  for (const Bytes &additional : reply.additionals)
    out.raw(additional);
  return out.raw(reply.trailer).bytes();
}

} // namespace spf::test
