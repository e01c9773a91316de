// The query's exact bytes.

#include <gtest/gtest.h>

#include "spf/dns/message.h"

namespace spf::dns {
namespace {

// RFC 1035 4.1 with one RFC 6891 OPT record, for "Example.org." with the ID 0xBEEF.
std::vector<std::uint8_t> goldenQuery(std::uint8_t flagsLow) {
  return {
      0xBE, 0xEF,                                   // ID
      0x01, flagsLow,                               // flags: RD, and AD when asked for
      0x00, 0x01,                                   // QDCOUNT
      0x00, 0x00,                                   // ANCOUNT
      0x00, 0x00,                                   // NSCOUNT
      0x00, 0x01,                                   // ARCOUNT: the OPT record
      0x07, 'E',      'x', 'a', 'm', 'p', 'l', 'e', // QNAME: "Example", case kept
      0x03, 'o',      'r', 'g',                     //        "org"
      0x00,                                         //        root
      0x00, 0x10,                                   // QTYPE TXT
      0x00, 0x01,                                   // QCLASS IN
      0x00,                                         // OPT owner: root
      0x00, 0x29,                                   // TYPE 41
      0x04, 0xD0,                                   // CLASS: UDP payload size 1232
      0x00,                                         // TTL: extended RCODE 0
      0x00,                                         //      version 0
      0x00, 0x00,                                   //      DO clear, other flags zero
      0x00, 0x00,                                   // RDLENGTH: no options
  };
}

TEST(Query, GoldenBytes) {
  struct QueryCase {
    const char *name;
    AuthenticData ad;
    std::uint8_t flagsLow;
  };
  const QueryCase cases[] = {
      {"flags 0x0100", AuthenticData::Clear, 0x00},
      {"flags 0x0120 with trust-ad", AuthenticData::Set, 0x20},
  };
  for (const QueryCase &c : cases) {
    SCOPED_TRACE(c.name);
    auto query = buildQuery(0xBEEF, "Example.org.", c.ad);
    ASSERT_TRUE(query);
    EXPECT_EQ(query->id, 0xBEEF);
    EXPECT_EQ(query->bytes, goldenQuery(c.flagsLow));
    EXPECT_EQ(query->nameLength, 13u);
  }
}

TEST(Query, NameThatCannotBeEncoded) {
  const std::string cases[] = {"a..example.", std::string(64, 'x') + ".example.", ".example."};
  for (const std::string &name : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(buildQuery(1, name, AuthenticData::Clear));
  }
  EXPECT_TRUE(buildQuery(1, std::string(63, 'x') + ".example.", AuthenticData::Clear));
}

} // namespace
} // namespace spf::dns
