// Unit tests of the test name server's scenario parser, reply encoder and query parser.

#include <gtest/gtest.h>

#include "responder.h"
#include "scenario.h"
#include "wire.h"

namespace name_server {
namespace {

// Hex with blanks between fields, as in the fixtures below.
std::string packed(const std::string &hex) {
  std::string out;
  for (char c : hex)
    if (c != ' ')
      out += c;
  return out;
}

// Takes two digits per byte, so "1a 2b" gives 0x1a and 0x2b; an odd digit at the end is ignored.
Bytes fromHex(const std::string &spaced) {
  std::string hex = packed(spaced);
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// A TXT query for "Demo.Example." with ID 0x1a2b, RD, and an OPT record offering 1232 bytes.
const std::string kQueryHex = "1a2b 0100 0001 0000 0000 0001 "          // header
                              "0444656d6f074578616d706c6500 0010 0001 " // question
                              "00 0029 04d0 00000000 0000";             // OPT
// The question section of kQueryHex alone, 18 bytes: 14 of name, then type 16 (TXT) and class 1.
// Expected replies repeat it with the upper and lower case of the query.
const std::string kQuestionHex = "0444656d6f074578616d706c6500 0010 0001";

Query demoQuery() {
  std::string reason;
  auto query = parseQuery(fromHex(kQueryHex), reason);
  EXPECT_TRUE(query) << reason;
  return *query;
}

// Falls back to an empty scenario, so a bad text is reported as a test failure and no empty
// optional is read.
Scenario parsed(const std::string &text) {
  std::string error;
  auto scenario = parseScenario(text, error);
  EXPECT_TRUE(scenario) << error;
  return scenario ? *scenario : Scenario{};
}

// --- Escapes and names --------------------------------------------------------------------

TEST(Unescape, DecodesEscapesAndRejectsBadOnes) {
  // Decimal 128 is the byte 0x80. The expected literal is split in two because the compiler would
  // read "\x80b" as one longer hex escape.
  struct Case {
    const char *name;
    std::string input;
    std::optional<std::string> expected;
  } cases[] = {
      {"decimal is zone-file style", "a\\128b",
       std::string("a\x80"
                   "b")},
      {"hex", "\\x80\\xfF", std::string("\x80\xff")},
      {"quote and backslash", "\\\"\\\\", std::string("\"\\")},
      {"nul byte", "\\000", std::string(1, '\0')},
      {"other character stands for itself", "\\a\\.", std::string("a.")},
      {"decimal over 255", "\\256", std::nullopt},
      {"decimal too short", "\\12", std::nullopt},
      {"bad hex digit", "\\xg0", std::nullopt},
      {"lone backslash at end", "ab\\", std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unescape(c.input), c.expected);
  }
}

TEST(ParseName, SplitsAtUnescapedDots) {
  EXPECT_EQ(parseName("A.example"), (Labels{"A", "example"}));
  EXPECT_EQ(parseName("A.example."), (Labels{"A", "example"}));
  EXPECT_EQ(parseName("a\\.b.example"), (Labels{"a.b", "example"}));
  // The root has no labels at all, which differs from the empty label inside a name that the next
  // two lines refuse.
  EXPECT_EQ(parseName("."), Labels{});
  EXPECT_EQ(parseName("a..example"), std::nullopt);
  EXPECT_EQ(parseName(".example"), std::nullopt);
  // DNS allows 63 bytes in a label, so 64 is the first length to be refused.
  EXPECT_EQ(parseName(std::string(64, 'a') + ".example"), std::nullopt);
  // The explicit length of 4 covers x, the byte 0x80, a blank and a backslash. A dot inside a
  // label is printed with a backslash so that it cannot pass for a separator; the blank and 0x80
  // come out as three decimal digits.
  EXPECT_EQ(presentName({"a.b", std::string("x\x80 \\", 4), "example"}),
            "a\\.b.x\\128\\032\\\\.example.");
}

// --- Scenario errors ------------------------------------------------------------------------

TEST(ParseScenario, ReportsTheLineOfAnError) {
  struct Case {
    const char *name;
    std::string text;
    std::string error;
  } cases[] = {
      {"directive before a rule", "# c\ntxt \"x\"", "line 2: \"txt\" before the first \"name\""},
      {"unknown directive", "name a.example\n  bogus 1", "line 2: unknown directive \"bogus\""},
      {"string over 255 bytes", "name a\ntxt \"" + std::string(256, 'x') + "\"",
       "line 2: a character-string holds at most 255 bytes"},
      {"odd hex digits", "name a\nraw {id} 818", "line 2: bad \"raw\" line"},
      {"unterminated quote", "name a\ntxt \"abc", "line 2: unterminated quoted string"},
      {"bad listen address", "name a listen=127.0.0.1", "line 1: bad listen address"},
      {"bad selector", "name a sctp", "line 1: unknown selector \"sctp\""},
      {"rcode out of range", "name a\nrcode 4096", "line 2: bad \"rcode\" line"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(parseScenario(c.text, error));
    EXPECT_EQ(error, c.error);
  }
}

// --- Replies ------------------------------------------------------------------------------

TEST(BuildReply, EncodesRecordsAndEchoesTheQuestion) {
  // The bytes c00c point to offset 12, just after the header, where the name in the question
  // starts. In the first case 012c is a TTL of 300 and 0011 the 17 bytes of data: two strings of 7
  // and 8 bytes, each with a length byte. Its \050 is the character "2", and the 0 after it is
  // plain text, which makes "20.2".
  struct Case {
    const char *name;
    std::string scenario;
    std::string expectedHex;
  } cases[] = {
      {"split TXT record with the owner compressed",
       "name demo.example\n txt \"v=spf1 \" \"ip4:\\0500.2\" # \\050 is \"2\"",
       "1a2b 8500 0001 0001 0000 0001" + kQuestionHex +
           "c00c 0010 0001 0000012c 0011 07763d7370663120 086970343a32302e32"
           "00 0029 04d0 00000000 0000"},
      {"CNAME, then TXT owned by the target, no OPT, no flags",
       "name demo.example\n flags none\n opt none\n ttl 0\n cname t.x\n txt",
       "1a2b 8100 0001 0002 0000 0000" + kQuestionHex + "c00c 0005 0001 00000000 0005 01740178 00" +
           "0174017800 0010 0001 00000000 0000"},
      {"extended rcode goes to the OPT record", "name *\n rcode badvers\n flags ra tc",
       "1a2b 8380 0001 0000 0000 0001" + kQuestionHex + "00 0029 04d0 01000000 0000"},
      {"counts, two questions and truncation",
       "name demo.example\n questions 2\n counts an=9\n opt version=1 udp=512\n truncate 50",
       packed("1a2b 8500 0002 0009 0000 0001" + kQuestionHex + kQuestionHex +
              "00 0029 0200 00010000 0000")
           .substr(0, 100)},
      {"raw bytes with splices", "name demo.example\n raw {id} 8180 0001 0000 0000 0000 {question}",
       "1a2b 8180 0001 0000 0000 0000" + kQuestionHex},
  };
  // BADVERS is 16: its low four bits, 0, go into the header and the remaining 1 leads the OPT
  // record's TTL field. The truncated case keeps 100 hex digits, which are the 50 bytes asked for,
  // and its answer count of 9 stands although no record follows.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Scenario scenario = parsed(c.scenario);
    ASSERT_EQ(scenario.rules.size(), 1u);
    EXPECT_EQ(toHex(buildReply(scenario.rules[0], demoQuery())), packed(c.expectedHex));
  }
}

TEST(Responder, PicksTheFirstMatchingRuleAndSendsDecoysFirst) {
  Responder responder(parsed("name DEMO.example. tcp\n txt \"tcp\"\n"
                             "name demo.example nth=2\n rcode refused\n"
                             "name demo.example\n before wrong-id\n silent\n"
                             "name * listen=[::1]:53\n rcode servfail\n"));
  Query query = demoQuery();
  Plan overTcp = responder.respond(query, Transport::Tcp, "127.0.0.1:53");
  EXPECT_EQ(overTcp.ruleLine, 1);
  // nth counts every query with the rule's name, transport and address, the TCP one too.
  EXPECT_EQ(responder.respond(query, Transport::Udp, "127.0.0.1:53").ruleLine, 3);
  Plan third = responder.respond(query, Transport::Udp, "127.0.0.1:53");
  ASSERT_EQ(third.ruleLine, 5);
  ASSERT_EQ(third.messages.size(), 1u);
  // The decoy alone: ID + 1, NXDOMAIN, no records.
  EXPECT_EQ(toHex(third.messages[0]).substr(0, 24), packed("1a2c 8503 0001 0000 0000 0001"));

  std::string reason;
  // Asks for "a." without an OPT record, and the default reply carries none either. A ruleLine of
  // 0 means that no rule matched.
  Query other = *parseQuery(fromHex("0001 0100 0001 0000 0000 0000 016100 0010 0001"), reason);
  Plan byDefault = responder.respond(other, Transport::Udp, "127.0.0.1:53");
  EXPECT_EQ(byDefault.ruleLine, 0);
  ASSERT_EQ(byDefault.messages.size(), 1u);
  EXPECT_EQ(toHex(byDefault.messages[0]), packed("0001 8503 0001 0000 0000 0000 016100 0010 0001"));
  // The same query meets the wildcard rule once it arrives at the address that rule names.
  EXPECT_EQ(responder.respond(other, Transport::Udp, "[::1]:53").ruleLine, 8);
}

// --- Queries ------------------------------------------------------------------------------

TEST(ParseQuery, DescribesAWellFormedQuery) {
  EXPECT_EQ(describeQuery(demoQuery()),
            "id=0x1a2b flags=0x0100 qd=1 an=0 ns=0 ar=1 q=Demo.Example. type=16 class=1 "
            "opt=udp:1232,ttl:0x00000000,rdlen:0");
}

TEST(ParseQuery, EveryCutOfAQueryFailsCleanly) {
  Bytes whole = fromHex(kQueryHex);
  // Stops one byte short of the whole query, which does parse.
  for (std::size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    std::string reason;
    EXPECT_FALSE(
        parseQuery(Bytes(whole.begin(), whole.begin() + static_cast<long>(length)), reason));
    // The header takes 12 bytes and the question 18, so the question is complete at 30. The header
    // also announces one additional record, so a cut at exactly 30 still fails, now for the
    // missing OPT record.
    EXPECT_EQ(reason, length < 12   ? "short-header"
                      : length < 30 ? "bad-question"
                                    : "bad-additional");
  }
}

TEST(ParseQuery, RejectsPointerLoops) {
  // The first name starts at offset 12 and c00c points to 12. In the second case the pointer
  // stands at 19 and leads ahead to 30, where a zero byte would read as the root name if forward
  // pointers were followed. In the third, 0x41 has the top bits 01, which mark neither a length
  // nor a pointer.
  struct Case {
    const char *name;
    std::string hex;
  } cases[] = {
      {"question name points at itself", "000101000001000000000000 c00c 00100001"},
      {"additional owner points forward", "000101000001000000000001 016100 00100001"
                                          "c01e 0029 04d0 00000000 0000 00"},
      {"reserved label type", "000101000001000000000000 4161 00100001"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string reason;
    EXPECT_FALSE(parseQuery(fromHex(c.hex), reason));
  }
}

} // namespace
} // namespace name_server
