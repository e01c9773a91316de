// The reader's bounds: for every read of n bytes, n - 1 available bytes fail and leave the
// position where it was, n and n + 1 succeed and move it by exactly n.

#include <gtest/gtest.h>

#include "spf/dns/wire.h"

namespace spf::dns {
namespace {

enum class Read { U16, U32, Bytes3, Window3 };

struct ReadCase {
  const char *name;
  Read read;
  std::size_t width;
};

// Performs the read; true when it succeeded. The value is checked against the bytes 1, 2, 3, ...
// that follow the one-byte lead-in.
bool perform(WireReader &reader, Read read) {
  switch (read) {
  case Read::U16: {
    auto value = reader.readU16();
    if (value) {
      EXPECT_EQ(*value, 0x0102);
    }
    return value.has_value();
  }
  case Read::U32: {
    auto value = reader.readU32();
    if (value) {
      EXPECT_EQ(*value, 0x01020304u);
    }
    return value.has_value();
  }
  case Read::Bytes3: {
    std::string out = "kept";
    bool read3 = reader.readBytes(3, out);
    EXPECT_EQ(out, read3 ? std::string("kept\x01\x02\x03") : std::string("kept"));
    return read3;
  }
  case Read::Window3: {
    auto window = reader.subReader(3);
    if (window) {
      EXPECT_EQ(window->remaining(), 3u);
      std::string out;
      EXPECT_FALSE(window->readBytes(4, out)) << "the window must end after 3 bytes";
      EXPECT_TRUE(window->readBytes(3, out));
      EXPECT_TRUE(window->atEnd());
    }
    return window.has_value();
  }
  }
  return false;
}

TEST(WireReader, BoundaryTriples) {
  const ReadCase cases[] = {
      {"readU16", Read::U16, 2},
      {"readU32", Read::U32, 4},
      {"readBytes(3)", Read::Bytes3, 3},
      {"subReader(3)", Read::Window3, 3},
  };
  for (const ReadCase &c : cases) {
    for (std::size_t available : {c.width - 1, c.width, c.width + 1}) {
      SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(available) + " bytes");
      // One lead-in byte, so that "unchanged" is not just position 0.
      std::vector<std::uint8_t> bytes = {0xEE};
      for (std::size_t i = 1; i <= available; ++i)
        bytes.push_back(static_cast<std::uint8_t>(i));
      WireReader reader(bytes);
      ASSERT_EQ(reader.readU8(), 0xEE);

      bool succeeded = perform(reader, c.read);
      EXPECT_EQ(succeeded, available >= c.width);
      EXPECT_EQ(reader.position(), succeeded ? 1 + c.width : 1u);
      EXPECT_EQ(reader.remaining(), succeeded ? available - c.width : available);
    }
  }
}

TEST(WireReader, ReadsInsideAWindowStopAtItsEnd) {
  // The window covers the two middle bytes only.
  const std::vector<std::uint8_t> bytes = {0xAA, 0x01, 0x02, 0xBB};
  WireReader reader(bytes);
  ASSERT_TRUE(reader.skip(1));
  auto window = reader.subReader(2);
  ASSERT_TRUE(window);
  EXPECT_EQ(reader.position(), 3u);
  EXPECT_FALSE(window->readU32());
  EXPECT_EQ(window->position(), 1u);
  EXPECT_EQ(window->readU16(), 0x0102);
  EXPECT_FALSE(window->readU8());
  EXPECT_FALSE(window->skip(1));
  EXPECT_EQ(window->position(), 3u);
}

TEST(WireReader, FailedNameOrRecordHeaderLeavesThePosition) {
  // A name "a." and then only half of the fixed fields.
  const std::vector<std::uint8_t> bytes = {0x01, 'a', 0x00, 0x00, 0x10, 0x00};
  WireReader reader(bytes);
  EXPECT_FALSE(reader.readRecordHeader());
  EXPECT_EQ(reader.position(), 0u);
  // A label that runs past the end.
  const std::vector<std::uint8_t> cut = {0x05, 'a', 'b'};
  WireReader cutReader(cut);
  WireName scratch;
  EXPECT_FALSE(cutReader.readName(scratch));
  EXPECT_EQ(cutReader.position(), 0u);
}

TEST(WireWriter, NamesInLabelFormAndTheirLimits) {
  struct WriteCase {
    const char *name;
    std::string dotted;
    std::vector<std::uint8_t> expected; // Empty: the write fails.
  };
  std::vector<std::uint8_t> longest = {63};
  longest.insert(longest.end(), 63, 'x');
  longest.push_back(0);
  // RFC 1035 3.1 holds a name to 255 bytes in wire form: three labels of 63 bytes and one of
  // `last`, 3 x 64 + 1 + last + 1 bytes. The bound is the writer's own, whatever its callers
  // check first.
  auto nameOf = [](std::size_t last) {
    std::string x(63, 'x');
    return x + "." + x + "." + x + "." + std::string(last, 'y');
  };
  std::vector<std::uint8_t> longestName;
  for (int i = 0; i < 3; ++i) {
    longestName.push_back(63);
    longestName.insert(longestName.end(), 63, 'x');
  }
  longestName.push_back(61);
  longestName.insert(longestName.end(), 61, 'y');
  longestName.push_back(0);
  const WriteCase cases[] = {
      {"root", ".", {0x00}},
      {"two labels", "ab.c", {0x02, 'a', 'b', 0x01, 'c', 0x00}},
      {"final dot", "ab.c.", {0x02, 'a', 'b', 0x01, 'c', 0x00}},
      {"63-byte label", std::string(63, 'x') + ".", longest},
      {"empty", "", {}},
      {"empty label", "a..b", {}},
      {"leading dot", ".a", {}},
      {"64-byte label", std::string(64, 'x') + ".", {}},
      {"255-byte name", nameOf(61), longestName},
      {"255-byte name, final dot", nameOf(61) + ".", longestName},
      {"256-byte name", nameOf(62), {}},
      {"256-byte name, final dot", nameOf(62) + ".", {}},
  };
  for (const WriteCase &c : cases) {
    SCOPED_TRACE(c.name);
    WireWriter writer;
    writer.writeU8(0x99);
    EXPECT_EQ(writer.writeName(c.dotted), !c.expected.empty());
    // A failed write adds nothing.
    const std::vector<std::uint8_t> &bytes = writer.bytes();
    ASSERT_EQ(bytes.at(0), 0x99);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 1, bytes.end()), c.expected);
  }
}

} // namespace
} // namespace spf::dns
