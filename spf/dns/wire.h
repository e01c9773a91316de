#pragma once

// The only code that indexes message bytes. WireReader reads a DNS message through a window with
// every read bounds-checked; a failed read leaves the position where it was. WireWriter builds one.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace spf::dns {

inline constexpr std::size_t kMaxNameWireLength = 255;
inline constexpr std::size_t kMaxLabelLength = 63;
inline constexpr int kMaxCompressionPointers = 10;
inline constexpr std::size_t kHeaderLength = 12;

// RFC 1035 4.1.3: the fixed fields after a resource record's owner name.
struct RecordHeader {
  std::uint16_t type = 0;
  std::uint16_t klass = 0;
  std::uint32_t ttl = 0;
  std::uint16_t dataLength = 0;
};

// A name in wire form: length-prefixed labels ending in the root's zero byte. Held in place, so
// reading one allocates nothing.
class WireName {
public:
  std::span<const std::uint8_t> bytes() const { return {bytes_.data(), length_}; }

private:
  friend class WireReader;
  // Left uninitialised: only the first length_ bytes, written by the reader, are ever read.
  std::array<std::uint8_t, kMaxNameWireLength> bytes_;
  std::size_t length_ = 0;
};

class WireReader {
public:
  explicit WireReader(std::span<const std::uint8_t> message)
      : message_(message), end_(message.size()), position_(0) {}

  std::size_t position() const { return position_; }
  std::size_t remaining() const { return end_ - position_; }
  bool atEnd() const { return position_ == end_; }

  [[nodiscard]] std::optional<std::uint8_t> readU8();
  [[nodiscard]] std::optional<std::uint16_t> readU16();
  [[nodiscard]] std::optional<std::uint32_t> readU32();
  // Appends the next `count` bytes to `out`.
  [[nodiscard]] bool readBytes(std::size_t count, std::string &out);
  [[nodiscard]] bool skip(std::size_t count);

  // RFC 1035 4.1.4: a name in label form, following compression pointers anywhere in the
  // message. Fails on a reserved label type, more than 10 pointers, a label holding a "." byte,
  // a name longer than 255 bytes, or bytes past the end. The name's wire form comes back as its
  // bytes in the message when it is not compressed, and decompressed into `scratch` when it is.
  [[nodiscard]] std::optional<std::span<const std::uint8_t>> readName(WireName &scratch);
  // The same checks without keeping the name.
  [[nodiscard]] bool skipName();

  [[nodiscard]] std::optional<RecordHeader> readRecordHeader();

  // A reader over the next `length` bytes that resolves compression pointers against the whole
  // message; this reader moves past them.
  [[nodiscard]] std::optional<WireReader> subReader(std::size_t length);

private:
  WireReader(std::span<const std::uint8_t> message, std::size_t begin, std::size_t end)
      : message_(message), end_(end), position_(begin) {}
  enum class NameForm { Plain, Compressed };
  [[nodiscard]] std::optional<NameForm> readNameInto(WireName *out);

  std::span<const std::uint8_t> message_;
  std::size_t end_;
  std::size_t position_;
};

class WireWriter {
public:
  void writeU8(std::uint8_t value) { bytes_.push_back(value); }
  void writeU16(std::uint16_t value);
  void writeU32(std::uint32_t value);
  // RFC 1035 3.1: a dotted name in uncompressed label form; a final "." is the root. Fails,
  // writing nothing, on an empty label (other than the root), one of 64 bytes or more, or a name
  // of more than 255 bytes in that form.
  [[nodiscard]] bool writeName(const std::string &dotted);

  // Room for `length` bytes, so that a message of known size is built in one allocation.
  void reserve(std::size_t length) { bytes_.reserve(length); }
  std::size_t size() const { return bytes_.size(); }
  const std::vector<std::uint8_t> &bytes() const { return bytes_; }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
  std::vector<std::uint8_t> bytes_;
};

} // namespace spf::dns
