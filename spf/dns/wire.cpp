#include "spf/dns/wire.h"

#include <algorithm>

#include "spf/base/unreachable.h"

namespace spf::dns {

namespace {

// RFC 1035 4.1.4: the top two bits of a length byte say what follows.
constexpr std::uint8_t kLabelTypeMask = 0xC0;
constexpr std::uint8_t kPointerType = 0xC0;
constexpr std::uint8_t kPlainLabelType = 0x00;

} // namespace

std::optional<std::uint8_t> WireReader::readU8() {
  if (remaining() < 1)
    return std::nullopt;
  return message_[position_++];
}

std::optional<std::uint16_t> WireReader::readU16() {
  if (remaining() < 2)
    return std::nullopt;
  auto value = static_cast<std::uint16_t>((message_[position_] << 8) | message_[position_ + 1]);
  position_ += 2;
  return value;
}

std::optional<std::uint32_t> WireReader::readU32() {
  if (remaining() < 4)
    return std::nullopt;
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value = (value << 8) | message_[position_ + i];
  position_ += 4;
  return value;
}

bool WireReader::readBytes(std::size_t count, std::string &out) {
  if (remaining() < count)
    return false;
  auto bytes = message_.subspan(position_, count);
  // Appending from byte iterators would build a temporary string first.
  std::size_t start = out.size();
  out.resize(start + count);
  std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(start));
  position_ += count;
  return true;
}

bool WireReader::skip(std::size_t count) {
  if (remaining() < count)
    return false;
  position_ += count;
  return true;
}

std::optional<std::span<const std::uint8_t>> WireReader::readName(WireName &scratch) {
  std::size_t start = position_;
  auto form = readNameInto(nullptr);
  if (!form)
    return std::nullopt;
  if (*form == NameForm::Plain)
    return message_.subspan(start, position_ - start);
  // Compressed: walk it again, this time keeping the labels.
  position_ = start;
  if (!readNameInto(&scratch))
    unreachable(); // The same bytes were read above.
  return scratch.bytes();
}

bool WireReader::skipName() { return readNameInto(nullptr).has_value(); }

// RFC 1035 4.1.4: "a sequence of labels ending in a zero octet, a pointer, or a sequence of
// labels ending with a pointer". A pointer may aim anywhere in the message: back, forward, into
// the header, at itself. Hostile replies use that for loops, and what ends every walk is the cap
// on pointers per name, checked before each jump (a pointer to itself is read 11 times and fails).
std::optional<WireReader::NameForm> WireReader::readNameInto(WireName *out) {
  std::size_t cursor = position_;
  // Until the first pointer the name lies in this reader's window; after it, anywhere in the
  // message, and reading continues after that first pointer.
  std::size_t limit = end_;
  std::optional<std::size_t> resumeAt;
  int pointers = 0;
  std::size_t wireLength = 0;

  for (;;) {
    if (cursor >= limit)
      return std::nullopt;
    std::uint8_t length = message_[cursor];
    std::uint8_t labelType = length & kLabelTypeMask;

    if (labelType == kPointerType) {
      if (limit - cursor < 2 || pointers == kMaxCompressionPointers)
        return std::nullopt;
      ++pointers;
      if (!resumeAt)
        resumeAt = cursor + 2;
      limit = message_.size();
      cursor = (static_cast<std::size_t>(length & ~kLabelTypeMask) << 8) | message_[cursor + 1];
      continue;
    }
    // RFC 1035 4.1.4 and RFC 6891 section 5: 0x40 and 0x80 are reserved label types.
    if (labelType != kPlainLabelType)
      return std::nullopt;

    if (wireLength + 1 + length > kMaxNameWireLength)
      return std::nullopt;
    if (limit - cursor - 1 < length)
      return std::nullopt;
    auto label = message_.subspan(cursor, 1 + std::size_t{length});
    if (std::find(label.begin() + 1, label.end(), '.') != label.end())
      return std::nullopt; // A dot inside a label cannot be told apart from a label boundary.
    if (out)
      std::copy(label.begin(), label.end(),
                out->bytes_.begin() + static_cast<std::ptrdiff_t>(wireLength));
    wireLength += label.size();
    if (length == 0) {
      if (out)
        out->length_ = wireLength;
      position_ = resumeAt ? *resumeAt : cursor + 1;
      return resumeAt ? NameForm::Compressed : NameForm::Plain;
    }
    cursor += label.size();
  }
}

std::optional<RecordHeader> WireReader::readRecordHeader() {
  std::size_t start = position_;
  RecordHeader header;
  if (!skipName())
    return std::nullopt;
  auto type = readU16();
  auto klass = readU16();
  auto ttl = readU32();
  auto dataLength = readU16();
  if (!type || !klass || !ttl || !dataLength) {
    position_ = start;
    return std::nullopt;
  }
  header.type = *type;
  header.klass = *klass;
  header.ttl = *ttl;
  header.dataLength = *dataLength;
  return header;
}

std::optional<WireReader> WireReader::subReader(std::size_t length) {
  if (remaining() < length)
    return std::nullopt;
  WireReader window(message_, position_, position_ + length);
  position_ += length;
  return window;
}

void WireWriter::writeU16(std::uint16_t value) {
  bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
  bytes_.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

void WireWriter::writeU32(std::uint32_t value) {
  writeU16(static_cast<std::uint16_t>(value >> 16));
  writeU16(static_cast<std::uint16_t>(value & 0xFFFF));
}

bool WireWriter::writeName(const std::string &dotted) {
  if (dotted.empty())
    return false;
  // Written in place and taken back on failure, so that a failed write adds nothing.
  std::size_t start = bytes_.size();
  auto undo = [&] {
    bytes_.resize(start);
    return false;
  };
  if (dotted != ".") {
    std::size_t labelStart = 0;
    while (labelStart < dotted.size()) {
      std::size_t dot = dotted.find('.', labelStart);
      std::size_t labelEnd = dot == std::string::npos ? dotted.size() : dot;
      std::size_t length = labelEnd - labelStart;
      if (length == 0 || length > kMaxLabelLength)
        return undo();
      bytes_.push_back(static_cast<std::uint8_t>(length));
      bytes_.insert(bytes_.end(), dotted.begin() + static_cast<std::ptrdiff_t>(labelStart),
                    dotted.begin() + static_cast<std::ptrdiff_t>(labelEnd));
      labelStart = labelEnd + 1;
    }
  }
  bytes_.push_back(0);
  if (bytes_.size() - start > kMaxNameWireLength)
    return undo();
  return true;
}

} // namespace spf::dns
