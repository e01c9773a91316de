// Judging replies to one TXT query: good replies, every reason a reply gives no texts, hostile
// names, and a valid reply cut at every length.

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "spf/dns/failure_text.h"
#include "spf/dns/message.h"
#include "support/dns_message.h"

namespace spf::dns {

// Failure messages name the reason rather than its number.
// Every value is named, with no default, so that a new one fails the build until it is here.
static void PrintTo(ReplyError error, std::ostream *out) {
  switch (error) {
  case ReplyError::Unreadable:
    *out << "Unreadable";
    return;
  case ReplyError::Mismatch:
    *out << "Mismatch";
    return;
  case ReplyError::ExtraQuestions:
    *out << "ExtraQuestions";
    return;
  case ReplyError::Truncated:
    *out << "Truncated";
    return;
  case ReplyError::NameNotFound:
    *out << "NameNotFound";
    return;
  case ReplyError::LameReferral:
    *out << "LameReferral";
    return;
  case ReplyError::ServerFailure:
    *out << "ServerFailure";
    return;
  case ReplyError::BadAnswer:
    *out << "BadAnswer";
    return;
  case ReplyError::BadAcceptedAnswer:
    *out << "BadAcceptedAnswer";
    return;
  }
  *out << "ReplyError " << static_cast<int>(error);
}

namespace {

using test::Message;

constexpr std::uint16_t kId = test::kDefaultId;
constexpr std::uint16_t kTypeNs = 2;
constexpr std::uint16_t kTypeNull = 10;
constexpr std::uint16_t kClassChaos = 3;
// QR, RD and RA set; opcode and response code 0.
constexpr std::uint16_t kAnswerFlags =
    kFlagResponse | kFlagRecursionDesired | kFlagRecursionAvailable;
// The question name starts right after the header.
constexpr std::size_t kQuestionName = test::kHeaderLength;

// A reply to the query with the usual flags, its header and question written.
Message reply(std::uint16_t answers, std::uint16_t flags = kAnswerFlags) {
  return Message().header(flags, 1, answers).question();
}

// One TXT record whose owner is the name that `owner` writes.
Message withOwner(const std::function<void(Message &)> &owner) {
  Message m = reply(1);
  owner(m);
  m.fields(kTypeTxt).data(Message().string("v=spf1"));
  return m;
}

// A TXT record whose owner name takes `pointers` compression pointers to read: a NULL record
// ahead of it holds a run of names "a" + pointer, each pointing at the one before, the first at
// the question.
Message pointerChain(int pointers) {
  Message m = reply(2);
  m.pointer(kQuestionName).fields(kTypeNull);
  std::size_t dataStart = m.size() + 2; // after RDLENGTH
  Message chain;
  std::size_t previous = kQuestionName;
  for (int i = 1; i < pointers; ++i) {
    std::size_t here = dataStart + chain.size();
    chain.label(1, "a").pointer(previous);
    previous = here;
  }
  m.data(chain);
  m.pointer(previous).fields(kTypeTxt).data(Message().string("v=spf1"));
  return m;
}

// A TXT owner of three 63-byte labels, one of `length` bytes, then a pointer to "example.org."
// (13 bytes): 3 * 64 + (1 + length) + 13 bytes after decompression.
Message longOwner(std::uint8_t length) {
  return withOwner([length](Message &m) {
    for (char fill : {'a', 'b', 'c'})
      m.label(63, std::string(63, fill));
    m.label(length, std::string(length, 'd')).pointer(kQuestionName);
  });
}

using Texts = std::vector<std::string>;
using Expected = std::variant<Texts, ReplyError>;

struct ReplyCase {
  const char *name;
  Message reply;
  Expected expected;
};

class ReplyParsing : public ::testing::Test {
protected:
  void check(const ReplyCase &c) {
    SCOPED_TRACE(c.name);
    // A buffer of exactly the message's size, so that a read past its end is caught.
    const std::vector<std::uint8_t> bytes = c.reply.bytes();
    auto result = parseReply(bytes, query);
    if (const Texts *texts = std::get_if<Texts>(&c.expected)) {
      ASSERT_TRUE(result) << ::testing::PrintToString(result.error());
      EXPECT_EQ(*result, *texts);
    } else {
      ASSERT_FALSE(result) << ::testing::PrintToString(*result);
      EXPECT_EQ(result.error(), std::get<ReplyError>(c.expected));
    }
  }
  Query query = *buildQuery(kId, "example.org.", AuthenticData::Clear);
};

TEST_F(ReplyParsing, GoodReplies) {
  const ReplyCase cases[] = {
      {"several character-strings joined", reply(1).txt({"v=spf1 ip4:192.0.", "2.1 -all"}),
       Texts{"v=spf1 ip4:192.0.2.1 -all"}},
      {"TXT records in answer order, repeats kept", reply(3).txt({"b"}).txt({"a"}).txt({"b"}),
       Texts{"b", "a", "b"}},
      {"empty TXT data gives the empty text",
       reply(1).pointer(kQuestionName).fields(kTypeTxt).data(Message()), Texts{""}},
      {"empty character-strings", reply(1).txt({"", "x", ""}), Texts{"x"}},
      {"a 255-byte string", reply(1).txt({std::string(255, 's')}), Texts{std::string(255, 's')}},
      {"a CNAME ahead of the TXT record is passed over",
       [] {
         Message m = reply(2);
         m.pointer(kQuestionName).fields(kTypeCname);
         std::size_t alias = m.size() + 2; // after RDLENGTH
         m.data(Message().name("alias.example."));
         m.pointer(alias).fields(kTypeTxt).data(Message().string("v=spf1"));
         return m;
       }(),
       Texts{"v=spf1"}},
      {"CNAME data longer than its name is passed over by its length",
       reply(2)
           .pointer(kQuestionName)
           .fields(kTypeCname)
           .data(Message().name("alias.").u8(0))
           .txt({"v=spf1"}),
       Texts{"v=spf1"}},
      {"CNAME data shorter than its name is passed over by its length",
       reply(2)
           .pointer(kQuestionName)
           .fields(kTypeCname)
           .data(Message().label(5, "al"))
           .txt({"v=spf1"}),
       Texts{"v=spf1"}},
      {"CNAME data of a reserved label type after the TXT record",
       reply(2)
           .txt({"v=spf1"})
           .pointer(kQuestionName)
           .fields(kTypeCname)
           .data(Message().label(0x81, "a").root()),
       Texts{"v=spf1"}},
      {"other record types are passed over unread",
       reply(2)
           .pointer(kQuestionName)
           .fields(99)
           .data(Message().u8(0xC0).u8(0xFF).u8(0x41))
           .txt({"v=spf1"}),
       Texts{"v=spf1"}},
      {"TXT taken by its type, whatever its owner and class",
       reply(1).name("other.example.").fields(kTypeTxt, kClassChaos).data(Message().string("t")),
       Texts{"t"}},
      {"question name compared without case",
       Message().header(kAnswerFlags, 1, 1).question("EXAMPLE.Org.").txt({"v=spf1"}),
       Texts{"v=spf1"}},
      {"counts past the answer section are not read",
       Message().header(kAnswerFlags, 1, 1, 3, 5).question().txt({"v=spf1"}), Texts{"v=spf1"}},

      // RFC 6891 6.1.3: only the first OPT record of the additional section, and only version 0,
      // widens the response code.
      {"OPT version 0 with extended code 0",
       Message().header(kAnswerFlags, 1, 1, 0, 1).question().txt({"v=spf1"}).opt(0, 0),
       Texts{"v=spf1"}},
      {"OPT version 1 does not widen",
       Message().header(kAnswerFlags, 1, 1, 0, 1).question().txt({"v=spf1"}).opt(1, 1),
       Texts{"v=spf1"}},
      {"an OPT record in the authority section does not widen",
       Message().header(kAnswerFlags, 1, 1, 1, 0).question().txt({"v=spf1"}).opt(1, 0),
       Texts{"v=spf1"}},
      {"a second OPT record does not count",
       Message().header(kAnswerFlags, 1, 1, 0, 2).question().txt({"v=spf1"}).opt(1, 1).opt(1, 0),
       Texts{"v=spf1"}},

      // RFC 1035 4.1.4: a pointer is followed wherever it lands in the message.
      {"question name compressed forward, into the answer's owner",
       // Header (12 bytes), a pointer and QTYPE QCLASS (6): the answer's owner is at byte 18.
       Message()
           .header(kAnswerFlags, 1, 1)
           .pointer(18)
           .u16(kTypeTxt)
           .u16(kClassIn)
           .name("example.org.")
           .fields(kTypeTxt)
           .data(Message().string("v=spf1")),
       Texts{"v=spf1"}},
      {"owner compressed forward to a well-formed name",
       [] {
         Message m = reply(2);
         Message rdata = Message().string("v=spf1");
         // Pointer, TYPE CLASS TTL, RDLENGTH, RDATA: the second record's owner comes next.
         std::size_t second = m.size() + 2 + 8 + 2 + rdata.size();
         m.pointer(second).fields(kTypeTxt).data(rdata);
         return m.name("a.example.").fields(kTypeTxt).data(rdata);
       }(),
       Texts{"v=spf1", "v=spf1"}},
      // Byte 4 is QDCOUNT's high byte, 0: it reads as the root name.
      {"owner pointing into the header", withOwner([](Message &m) { m.pointer(4); }),
       Texts{"v=spf1"}},

      // Limits that are just kept.
      {"255 bytes after decompression", longOwner(49), Texts{"v=spf1"}},
      {"10 compression pointers", pointerChain(10), Texts{"v=spf1"}},
  };
  for (const ReplyCase &c : cases)
    check(c);
}

TEST_F(ReplyParsing, RepliesThatDoNotAnswerTheQuery) {
  const ReplyCase cases[] = {
      // Unreadable header or question.
      {"empty", Message(), ReplyError::Unreadable},
      // ID, flags, QDCOUNT, ANCOUNT, NSCOUNT and half of ARCOUNT.
      {"header cut short", Message().u16(kId).u16(kAnswerFlags).u16(1).u16(1).u16(0).u8(0),
       ReplyError::Unreadable},
      {"question missing", Message().header(kAnswerFlags, 1, 0), ReplyError::Unreadable},
      {"question name past the end", Message().header(kAnswerFlags, 1, 0).label(7, "exa"),
       ReplyError::Unreadable},
      {"question without QCLASS",
       Message().header(kAnswerFlags, 1, 0).name("example.org.").u16(kTypeTxt),
       ReplyError::Unreadable},
      {"no question to compare", Message().header(kAnswerFlags, 0, 0), ReplyError::Unreadable},
      {"question name of a reserved label type",
       Message().header(kAnswerFlags, 1, 0).label(0x47, "example").name("org.").u32(0x00100001),
       ReplyError::Unreadable},

      // Readable, but not a reply to this query.
      {"QR clear", reply(1, kAnswerFlags & ~kFlagResponse).txt({"v=spf1"}), ReplyError::Mismatch},
      {"another ID", Message().header(kAnswerFlags, 1, 1, 0, 0, kId + 1).question().txt({"v=spf1"}),
       ReplyError::Mismatch},
      {"another QTYPE", Message().header(kAnswerFlags, 1, 0).question("example.org.", 1),
       ReplyError::Mismatch},
      {"another QCLASS",
       Message().header(kAnswerFlags, 1, 0).question("example.org.", kTypeTxt, kClassChaos),
       ReplyError::Mismatch},
      {"another name", Message().header(kAnswerFlags, 1, 0).question("example.net."),
       ReplyError::Mismatch},
      {"a longer name", Message().header(kAnswerFlags, 1, 0).question("www.example.org."),
       ReplyError::Mismatch},

      {"two questions", Message().header(kAnswerFlags, 2, 1).question().question().txt({"v=spf1"}),
       ReplyError::ExtraQuestions},
      {"TC set, with answers", reply(1, kAnswerFlags | kFlagTruncated).txt({"v=spf1"}),
       ReplyError::Truncated},
  };
  for (const ReplyCase &c : cases)
    check(c);
}

Message rcodeOnly(std::uint16_t code, std::uint16_t flags = kAnswerFlags) {
  return reply(0, static_cast<std::uint16_t>(flags | code));
}

TEST_F(ReplyParsing, ResponseCodesAndEmptyAnswers) {
  const ReplyCase cases[] = {
      {"name error", rcodeOnly(kRcodeNameError), ReplyError::NameNotFound},
      {"name error with answers", reply(1, kAnswerFlags | kRcodeNameError).txt({"v=spf1"}),
       ReplyError::NameNotFound},
      {"no TXT among the answers",
       reply(1).pointer(kQuestionName).fields(kTypeCname).data(Message().name("alias.example.")),
       ReplyError::NameNotFound},
      {"no TXT among the answers, neither AA nor RA",
       reply(1, kFlagResponse | kFlagRecursionDesired)
           .pointer(kQuestionName)
           .fields(kTypeCname)
           .data(Message().name("alias.example.")),
       ReplyError::NameNotFound},
      {"no answers, RA set", rcodeOnly(0), ReplyError::NameNotFound},
      {"no answers, AA set", rcodeOnly(0, kFlagResponse | kFlagAuthoritative),
       ReplyError::NameNotFound},
      {"no answers, neither AA nor RA", rcodeOnly(0, kFlagResponse | kFlagRecursionDesired),
       ReplyError::LameReferral},
      {"a referral to other servers",
       Message()
           .header(kFlagResponse | kFlagRecursionDesired, 1, 0, 1, 0)
           .question()
           .pointer(kQuestionName)
           .fields(kTypeNs)
           .data(Message().name("ns.example.")),
       ReplyError::LameReferral},
      {"format error", rcodeOnly(1), ReplyError::ServerFailure},
      {"server failure", rcodeOnly(2), ReplyError::ServerFailure},
      {"not implemented", rcodeOnly(4), ReplyError::ServerFailure},
      {"refused", rcodeOnly(5), ReplyError::ServerFailure},
      {"code 15", rcodeOnly(15), ReplyError::ServerFailure},
      {"extended code widens 0, even with answers",
       Message().header(kAnswerFlags, 1, 1, 0, 1).question().txt({"v=spf1"}).opt(1, 0),
       ReplyError::ServerFailure},
      {"extended code widens a name error",
       Message().header(kAnswerFlags | kRcodeNameError, 1, 0, 0, 1).question().opt(0xFF, 0),
       ReplyError::ServerFailure},
      // The walk to the additional section steps over each record's data.
      {"extended code after answer and authority records",
       Message()
           .header(kAnswerFlags, 1, 1, 1, 1)
           .question()
           .txt({"v=spf1"})
           .pointer(kQuestionName)
           .fields(kTypeNs)
           .data(Message().pointer(kQuestionName))
           .opt(1, 0),
       ReplyError::ServerFailure},
      // The OPT record is found behind a record whose owner points forward, at the OPT record's
      // own root owner: header 12, question 17, answer 19 bytes.
      {"extended code behind an owner compressed forward",
       Message()
           .header(kAnswerFlags, 1, 1, 0, 1)
           .question()
           .pointer(48)
           .fields(kTypeTxt)
           .data(Message().string("v=spf1"))
           .opt(1, 0),
       ReplyError::ServerFailure},
      {"extended code 0 keeps a name error",
       Message().header(kAnswerFlags | kRcodeNameError, 1, 0, 0, 1).question().opt(0, 0),
       ReplyError::NameNotFound},
  };
  for (const ReplyCase &c : cases)
    check(c);
}

TEST_F(ReplyParsing, UnreadableAnswers) {
  const ReplyCase cases[] = {
      // Up to and including the first TXT record's header: the next server is asked.
      {"answer count past the message", reply(1), ReplyError::BadAnswer},
      {"TXT record's fixed fields cut short",
       reply(1).pointer(kQuestionName).u16(kTypeTxt).u16(kClassIn), ReplyError::BadAnswer},
      {"record data past the message",
       reply(1).pointer(kQuestionName).fields(kTypeCname).u16(40).name("alias."),
       ReplyError::BadAnswer},
      // The bytes that the length byte would announce are all there: only the type fails them.
      {"label type 0x40",
       withOwner([](Message &m) { m.label(0x41, std::string(0x41, 'a')).root(); }),
       ReplyError::BadAnswer},
      {"label type 0x80",
       withOwner([](Message &m) { m.label(0x81, std::string(0x81, 'a')).root(); }),
       ReplyError::BadAnswer},
      {"a label holding a dot", withOwner([](Message &m) { m.label(3, "a.b").root(); }),
       ReplyError::BadAnswer},

      // RFC 1035 4.1.4 compression, as hostile servers use it.
      {"pointer to itself", withOwner([](Message &m) { m.pointer(m.size()); }),
       ReplyError::BadAnswer},
      {"pointer back to a label run that leads to the same pointer", withOwner([](Message &m) {
         std::size_t run = m.size();
         m.label(1, "a").pointer(run);
       }),
       ReplyError::BadAnswer},
      {"pointer past the end of the message", withOwner([](Message &m) { m.pointer(0x3FFF); }),
       ReplyError::BadAnswer},
      {"pointer cut after its first byte", reply(1).u8(0xC0), ReplyError::BadAnswer},
      {"256 bytes after decompression", longOwner(50), ReplyError::BadAnswer},
      {"256 bytes without compression", withOwner([](Message &m) {
         for (char fill : {'a', 'b', 'c'})
           m.label(63, std::string(63, fill));
         m.label(62, std::string(62, 'd')).root();
       }),
       ReplyError::BadAnswer},
      {"11 compression pointers", pointerChain(11), ReplyError::BadAnswer},

      // From the first TXT record's data on, the whole lookup fails.
      {"character-string past the record data",
       reply(2).pointer(kQuestionName).fields(kTypeTxt).data(Message().label(3, "ab")).txt({"x"}),
       ReplyError::BadAcceptedAnswer},
      {"TXT data past the message",
       reply(1).pointer(kQuestionName).fields(kTypeTxt).u16(20).string("v=spf1"),
       ReplyError::BadAcceptedAnswer},
      {"answer count one past the records", reply(2).txt({"v=spf1"}),
       ReplyError::BadAcceptedAnswer},
      {"record data past the message after the TXT record",
       reply(2).txt({"v=spf1"}).pointer(kQuestionName).fields(kTypeNull).u16(50),
       ReplyError::BadAcceptedAnswer},
      {"unreadable owner after the TXT record",
       reply(2).txt({"v=spf1"}).label(0x81, "a").root().fields(kTypeTxt).data(Message()),
       ReplyError::BadAcceptedAnswer},
  };
  for (const ReplyCase &c : cases)
    check(c);
}

// RFC 1035 3.3.14: the character-strings of TXT data fill it exactly. A length byte one too large
// or too small, one too many or one missing, at any place in the record, breaks that, and the
// reply gives no texts at all: never the address. The record's RDLENGTH is always its data's true
// size, and a second record follows, so a read past the data would still find bytes.
TEST_F(ReplyParsing, TxtLengthBytesThatDoNotFillTheData) {
  const std::vector<std::string> strings = {"v=spf1 ", "ip4:192.0.2.1", " -all"};
  auto dataOf = [&strings] {
    test::Bytes data;
    for (const std::string &text : strings) {
      data.push_back(static_cast<std::uint8_t>(text.size()));
      data.insert(data.end(), text.begin(), text.end());
    }
    return data;
  };
  auto replyWith = [](const test::Bytes &data) {
    test::Reply reply;
    reply.answers = {
        test::record(test::toQuestion(), kTypeTxt, data),
        test::record(test::toQuestion(), kTypeTxt,
                     test::txtDataOf("v=spf1 ip4:198.51.100.1 " + std::string(300, 'x')))};
    return reply;
  };
  const test::Bytes good = dataOf();
  auto whole = parseReply(build(replyWith(good), query.bytes), query);
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole, (Texts{"v=spf1 ip4:192.0.2.1 -all",
                           "v=spf1 ip4:198.51.100.1 " + std::string(300, 'x')}));

  struct Variant {
    std::string name;
    test::Bytes data;
  };
  std::vector<Variant> variants = {
      {"the last length byte points past the data",
       test::concat({test::txtData({"v=spf1 ip4:192.0.2.1"}), {0x05}})},
  };
  // Where each length byte is.
  std::vector<std::size_t> lengthAt;
  for (std::size_t at = 0, i = 0; i < strings.size(); at += 1 + strings[i].size(), ++i)
    lengthAt.push_back(at);
  for (std::size_t i = 0; i < strings.size(); ++i) {
    std::string which = "string " + std::to_string(i + 1) + ": ";
    auto at = static_cast<std::ptrdiff_t>(lengthAt[i]);
    test::Bytes larger = good, smaller = good, missing = good, extra = good;
    ++larger[lengthAt[i]];
    --smaller[lengthAt[i]];
    missing.erase(missing.begin() + at);
    extra.insert(extra.begin() + at, 0x05);
    variants.push_back({which + "length one too large", larger});
    variants.push_back({which + "length one too small", smaller});
    variants.push_back({which + "its length byte missing", missing});
    variants.push_back({which + "a length byte more before it", extra});
  }
  test::Bytes trailing = good;
  trailing.push_back(0x05);
  variants.push_back({"a length byte more at the end", trailing});

  for (const Variant &v : variants) {
    SCOPED_TRACE(v.name);
    auto result = parseReply(build(replyWith(v.data), query.bytes), query);
    ASSERT_FALSE(result) << ::testing::PrintToString(*result);
    EXPECT_EQ(result.error(), ReplyError::BadAcceptedAnswer);
    EXPECT_EQ(describeReason(result.error()), "cannot unmarshal DNS message");
  }
}

// A valid reply cut at every length fails cleanly: up to the end of the answer section it must
// fail, after it (in the OPT record) it may only succeed with the complete texts.
TEST_F(ReplyParsing, EveryTruncationFailsCleanly) {
  Message full = Message().header(kAnswerFlags, 1, 3, 0, 1).question();
  full.pointer(kQuestionName).fields(kTypeCname);
  std::size_t alias = full.size() + 2; // after RDLENGTH
  full.data(Message().name("alias.example."));
  full.pointer(alias).fields(kTypeTxt).data(Message().string("v=spf1 ").string("ip4:192.0.2.1"));
  full.pointer(alias).fields(kTypeTxt).data(Message().string("second"));
  const std::size_t answersEnd = full.size();
  full.opt(0, 0);
  const Texts expected = {"v=spf1 ip4:192.0.2.1", "second"};

  auto whole = parseReply(full.bytes(), query);
  ASSERT_TRUE(whole);
  ASSERT_EQ(*whole, expected);
  for (std::size_t length = 0; length < full.size(); ++length) {
    SCOPED_TRACE("cut at " + std::to_string(length));
    const std::vector<std::uint8_t> cut(full.bytes().begin(),
                                        full.bytes().begin() + static_cast<std::ptrdiff_t>(length));
    auto result = parseReply(cut, query);
    if (length < answersEnd) {
      EXPECT_FALSE(result);
    } else if (result) {
      EXPECT_EQ(*result, expected);
    }
  }
}

} // namespace
} // namespace spf::dns
