/*
 * Decodes DNS queries from wire bytes into Query, and builds or prints the names, integers and hex
 * that go the other way. parseQuery moves one Reader from the header through the questions to the
 * records of the three sections, so each read starts where the last one ended. A failed read comes
 * back as nullopt, and parseQuery turns it into a reason word and gives up the whole query.
 */
#include "wire.h"

#include <cstdio>

namespace name_server {
namespace {

constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kMaxLabelLength = 63;
// Counts the length bytes and the final zero as well as the label text.
constexpr std::size_t kMaxNameLength = 255;
constexpr int kMaxPointers = 16;

// A cursor over the whole message; reads fail without moving when bytes are missing.
class Reader {
public:
  explicit Reader(const Bytes &message) : message_(message) {}

  std::size_t position() const { return position_; }
  // Cannot wrap below zero: position_ moves only after a check that the bytes are there.
  std::size_t remaining() const { return message_.size() - position_; }

  std::optional<std::uint16_t> readU16() {
    if (remaining() < 2)
      return std::nullopt;
    auto value = static_cast<std::uint16_t>((message_[position_] << 8) | message_[position_ + 1]);
    position_ += 2;
    return value;
  }

  std::optional<std::uint32_t> readU32() {
    auto high = readU16();
    if (!high)
      return std::nullopt;
    auto low = readU16();
    if (!low) {
      // Gives back the first half, so that a failed read leaves the cursor where it was.
      position_ -= 2;
      return std::nullopt;
    }
    return (static_cast<std::uint32_t>(*high) << 16) | *low;
  }

  bool skip(std::size_t count) {
    if (remaining() < count)
      return false;
    position_ += count;
    return true;
  }

  std::optional<Bytes> readBytes(std::size_t count) {
    if (remaining() < count)
      return std::nullopt;
    auto first = message_.begin() + static_cast<std::ptrdiff_t>(position_);
    Bytes out(first, first + static_cast<std::ptrdiff_t>(count));
    position_ += count;
    return out;
  }

  // RFC 1035 4.1.4: a name is a run of labels ended by a zero byte or by a pointer. A pointer
  // must point strictly before the label run that holds it, so no pointer chain can loop; the
  // jump count is capped as well. `wire` receives the bytes that stood at the name's position.
  std::optional<Labels> readName(Bytes &wire) {
    Labels labels;
    std::size_t at = position_;
    std::size_t resumeAt = 0;
    // Start of the current label run, which the next pointer must precede. In a run that began at
    // 40, a pointer may go to 39 at most; if it goes to 20, the next must go below 20.
    std::size_t lowestStart = at;
    // Starts at 1 for the closing zero byte, as encodeName counts it.
    std::size_t totalLength = 1;
    int jumps = 0;
    wire.clear();
    for (;;) {
      if (at >= message_.size())
        return std::nullopt;
      std::uint8_t length = message_[at];
      if (jumps == 0)
        wire.push_back(length);
      if ((length & 0xc0) == 0xc0) {
        if (at + 1 >= message_.size())
          return std::nullopt;
        // The low 14 bits are an offset from the start of the message: c0 0c gives 12, the first
        // byte after the header.
        std::size_t target = (static_cast<std::size_t>(length & 0x3f) << 8) | message_[at + 1];
        if (jumps == 0) {
          wire.push_back(message_[at + 1]);
          // Only the first pointer sets this: the name ends there in the message, wherever its
          // labels continue.
          resumeAt = at + 2;
        }
        // Offsets below 12 lie in the header, which holds no names. The jump is counted here, so
        // the 16th is still followed and the 17th fails; a nonzero count also stops the copying
        // into `wire`.
        if (target >= lowestStart || target < kHeaderSize || ++jumps > kMaxPointers)
          return std::nullopt;
        at = target;
        lowestStart = target;
        continue;
      }
      // The top bits 01 and 10 mark neither a label nor a pointer.
      if ((length & 0xc0) != 0)
        return std::nullopt;
      if (length == 0) {
        position_ = jumps == 0 ? at + 1 : resumeAt;
        return labels;
      }
      if (length > kMaxLabelLength || at + 1 + length > message_.size())
        return std::nullopt;
      totalLength += 1 + length;
      if (totalLength > kMaxNameLength)
        return std::nullopt;
      auto first = message_.begin() + static_cast<std::ptrdiff_t>(at + 1);
      labels.emplace_back(first, first + length);
      if (jumps == 0)
        wire.insert(wire.end(), first, first + length);
      at += 1 + length;
    }
  }

private:
  // Held by reference, so the message must outlive the reader.
  const Bytes &message_;
  std::size_t position_ = 0;
};

} // namespace

std::optional<Query> parseQuery(const Bytes &message, std::string &reason) {
  Query query;
  query.raw = message;
  Reader reader(message);
  if (message.size() < kHeaderSize) {
    reason = "short-header";
    return std::nullopt;
  }
  // These six reads take exactly the 12 bytes checked above, so none can be empty.
  query.id = *reader.readU16();
  query.flags = *reader.readU16();
  query.questionCount = *reader.readU16();
  query.answerCount = *reader.readU16();
  query.authorityCount = *reader.readU16();
  query.additionalCount = *reader.readU16();

  // The counts come from the peer: each entry is read before the next one is believed.
  for (unsigned i = 0; i < query.questionCount; ++i) {
    Question question;
    auto name = reader.readName(question.nameWire);
    // Each read runs only if the one before it succeeded, so testing the last result covers them
    // all.
    auto type = name ? reader.readU16() : std::nullopt;
    auto qclass = type ? reader.readU16() : std::nullopt;
    if (!qclass) {
      reason = "bad-question";
      return std::nullopt;
    }
    question.name = std::move(*name);
    question.type = *type;
    question.qclass = *qclass;
    query.questions.push_back(std::move(question));
  }

  // Summed as unsigned because three 16-bit counts can reach 196605.
  unsigned recordCount = unsigned{query.answerCount} + query.authorityCount + query.additionalCount;
  for (unsigned i = 0; i < recordCount; ++i) {
    Bytes ownerWire;
    auto owner = reader.readName(ownerWire);
    auto type = owner ? reader.readU16() : std::nullopt;
    auto rclass = type ? reader.readU16() : std::nullopt;
    auto ttl = rclass ? reader.readU32() : std::nullopt;
    auto length = ttl ? reader.readU16() : std::nullopt;
    auto data = length ? reader.readBytes(*length) : std::nullopt;
    if (!data) {
      // With 1 answer, 1 authority and 2 additional records, a failure at index 0 or 1 is
      // "bad-record", at 2 or 3 "bad-additional".
      reason =
          i < unsigned{query.answerCount} + query.authorityCount ? "bad-record" : "bad-additional";
      return std::nullopt;
    }
    bool inAdditional = i >= unsigned{query.answerCount} + query.authorityCount;
    // OPT reuses the class field for the sender's UDP size. An OPT in another section, or a second
    // one, is read past but not kept.
    if (inAdditional && *type == kTypeOpt && !query.opt)
      query.opt = OptRecord{std::move(*owner), *rclass, *ttl, std::move(*data)};
  }
  // Leftover bytes are counted, not refused.
  query.trailingBytes = reader.remaining();
  return query;
}

// An empty label is refused because its zero length byte would end the name early. The labels "a"
// and "bc" become 01 61 02 62 63 00.
std::optional<Bytes> encodeName(const Labels &name) {
  Bytes out;
  for (const auto &label : name) {
    if (label.empty() || label.size() > kMaxLabelLength)
      return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(label.size()));
    out.insert(out.end(), label.begin(), label.end());
  }
  out.push_back(0);
  if (out.size() > kMaxNameLength)
    return std::nullopt;
  return out;
}

std::string presentName(const Labels &name) {
  if (name.empty())
    return ".";
  std::string out;
  for (const auto &label : name) {
    // Unsigned, so that bytes from 0x80 up don't turn negative in the range test and the decimal
    // escape.
    for (unsigned char c : label) {
      if (c == '.' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c > 0x20 && c < 0x7f) {
        out += static_cast<char>(c);
      } else {
        // Room for the backslash, three digits and the terminating null; a space becomes \032.
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\%03u", unsigned{c});
        out += escaped;
      }
    }
    out += '.';
  }
  return out;
}

std::string toHex(const Bytes &bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (auto b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0xf];
  }
  return out;
}

bool sameName(const Labels &a, const Labels &b) {
  if (a.size() != b.size())
    return false;
  // Folds A to Z only, independent of locale; other bytes must match exactly.
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].size() != b[i].size())
      return false;
    for (std::size_t j = 0; j < a[i].size(); ++j)
      if (lower(static_cast<unsigned char>(a[i][j])) != lower(static_cast<unsigned char>(b[i][j])))
        return false;
  }
  return true;
}

void putU16(Bytes &out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value & 0xff));
}

void putU32(Bytes &out, std::uint32_t value) {
  putU16(out, static_cast<std::uint16_t>(value >> 16));
  putU16(out, static_cast<std::uint16_t>(value & 0xffff));
}

} // namespace name_server
