#include "spf/dns/message.h"

#include "spf/base/ascii.h"
#include "spf/dns/wire.h"

namespace spf::dns {

namespace {

struct Header {
  std::uint16_t id = 0;
  std::uint16_t flags = 0;
  std::uint16_t questionCount = 0;
  std::uint16_t answerCount = 0;
  std::uint16_t authorityCount = 0;
  std::uint16_t additionalCount = 0;
};

// RFC 1035 4.1.1: six 16-bit words.
[[nodiscard]] std::optional<Header> readHeader(WireReader &reader) {
  auto id = reader.readU16();
  auto flags = reader.readU16();
  auto qd = reader.readU16();
  auto an = reader.readU16();
  auto ns = reader.readU16();
  auto ar = reader.readU16();
  if (!id || !flags || !qd || !an || !ns || !ar)
    return std::nullopt;
  return Header{*id, *flags, *qd, *an, *ns, *ar};
}

bool sameNameIgnoringCase(std::span<const std::uint8_t> left, std::span<const std::uint8_t> right) {
  if (left.size() != right.size())
    return false;
  for (std::size_t i = 0; i < left.size(); ++i)
    if (toAsciiLower(static_cast<char>(left[i])) != toAsciiLower(static_cast<char>(right[i])))
      return false;
  return true;
}

// The header of a reply to the query, with the reader left at the answer section; or why it is
// not one.
Result<Header, ReplyError> readMatchedHeader(WireReader &reader, const Query &query) {
  auto header = readHeader(reader);
  if (!header)
    return fail(ReplyError::Unreadable);
  // With no question there is nothing to compare with the query: over UDP the datagram is
  // dropped like any other that does not match, over TCP it is an unreadable reply.
  if (header->questionCount == 0)
    return fail(ReplyError::Unreadable);
  // RFC 1035 4.1.2: QNAME, QTYPE, QCLASS. A server may compress the question name too.
  WireName scratch;
  auto name = reader.readName(scratch);
  auto type = name ? reader.readU16() : std::nullopt;
  auto klass = type ? reader.readU16() : std::nullopt;
  if (!klass)
    return fail(ReplyError::Unreadable);
  std::span<const std::uint8_t> queryName(query.bytes);
  queryName = queryName.subspan(kHeaderLength, query.nameLength);
  bool matches = (header->flags & kFlagResponse) != 0 && header->id == query.id &&
                 *type == kTypeTxt && *klass == kClassIn && sameNameIgnoringCase(*name, queryName);
  if (!matches)
    return fail(ReplyError::Mismatch);
  return *header;
}

// RFC 6891 6.1.3: the OPT record's TTL carries EXTENDED-RCODE (8 bits), VERSION (8 bits) and
// flags. The first OPT record of the additional section widens the header's code when its version
// is 0. A record that cannot be read before it is found leaves the header's code as it is: the
// answer section is judged on its own below.
std::uint16_t responseCode(WireReader reader, const Header &header) {
  auto code = static_cast<std::uint16_t>(header.flags & kRcodeMask);
  std::size_t ahead = static_cast<std::size_t>(header.answerCount) + header.authorityCount;
  for (std::size_t i = 0; i < ahead + header.additionalCount; ++i) {
    auto record = reader.readRecordHeader();
    if (!record || !reader.skip(record->dataLength))
      return code;
    if (i >= ahead && record->type == kTypeOpt) {
      auto version = static_cast<std::uint8_t>((record->ttl >> 16) & 0xFF);
      if (version == 0)
        code = static_cast<std::uint16_t>(code | ((record->ttl >> 24) << 4));
      return code;
    }
  }
  return code;
}

// RFC 1035 3.3.14: TXT-DATA is one or more <character-string>s, each a length byte and that many
// bytes; they must fill the record's data exactly. Empty data gives the empty text.
[[nodiscard]] std::optional<std::string> readTxtData(WireReader data) {
  std::string text;
  // The window lies inside the message, so this is bounded by bytes already received.
  text.reserve(data.remaining());
  while (!data.atEnd()) {
    auto length = data.readU8();
    if (!length || !data.readBytes(*length, text))
      return std::nullopt;
  }
  return text;
}

} // namespace

std::optional<Query> buildQuery(std::uint16_t id, const std::string &name, AuthenticData ad) {
  // One allocation for the whole message: header, name, QTYPE and QCLASS, the OPT record.
  constexpr std::size_t kFixedLength = kHeaderLength + 2 + 4 + 11;
  WireWriter writer;
  writer.reserve(kFixedLength + name.size());
  writer.writeU16(id);
  std::uint16_t flags = kFlagRecursionDesired;
  if (ad == AuthenticData::Set)
    flags |= kFlagAuthenticData;
  writer.writeU16(flags);
  writer.writeU16(1); // questions
  writer.writeU16(0); // answers
  writer.writeU16(0); // authority records
  writer.writeU16(1); // additional records: the OPT record
  if (!writer.writeName(name))
    return std::nullopt;
  std::size_t nameLength = writer.size() - kHeaderLength;
  writer.writeU16(kTypeTxt);
  writer.writeU16(kClassIn);
  // RFC 6891 6.1.2: root owner, TYPE 41, CLASS = UDP payload size, TTL 0, no options.
  writer.writeU8(0);
  writer.writeU16(kTypeOpt);
  writer.writeU16(kUdpPayloadSize);
  writer.writeU32(0);
  writer.writeU16(0);
  return Query{id, writer.take(), nameLength};
}

std::optional<ReplyError> replyMismatch(std::span<const std::uint8_t> reply, const Query &query) {
  WireReader reader(reply);
  auto header = readMatchedHeader(reader, query);
  if (!header)
    return header.error();
  return std::nullopt;
}

Result<std::vector<std::string>, ReplyError> parseReply(std::span<const std::uint8_t> reply,
                                                        const Query &query) {
  WireReader reader(reply);
  auto matched = readMatchedHeader(reader, query);
  if (!matched)
    return fail(matched.error());
  const Header &header = *matched;
  if (header.questionCount > 1)
    return fail(ReplyError::ExtraQuestions);
  if (header.flags & kFlagTruncated)
    return fail(ReplyError::Truncated);

  std::uint16_t code = responseCode(reader, header);
  if (code == kRcodeNameError)
    return fail(ReplyError::NameNotFound);
  if (code != 0)
    return fail(ReplyError::ServerFailure);

  // The answer section is read up to its first TXT record before the reply is accepted; after
  // that, any record that cannot be read fails the whole lookup.
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < header.answerCount; ++i) {
    ReplyError unreadable = texts.empty() ? ReplyError::BadAnswer : ReplyError::BadAcceptedAnswer;
    auto record = reader.readRecordHeader();
    if (!record)
      return fail(unreadable);
    if (record->type == kTypeTxt)
      unreadable = ReplyError::BadAcceptedAnswer;
    auto data = reader.subReader(record->dataLength);
    if (!data)
      return fail(unreadable);
    if (record->type == kTypeTxt) {
      auto text = readTxtData(*data);
      if (!text)
        return fail(unreadable);
      texts.push_back(std::move(*text));
    }
    // Records of other types (the CNAMEs of an alias chain, say) are passed over by their
    // length; their data is not interpreted.
  }
  if (!texts.empty())
    return texts;
  bool anyFlag = (header.flags & (kFlagAuthoritative | kFlagRecursionAvailable)) != 0;
  if (header.answerCount == 0 && !anyFlag)
    return fail(ReplyError::LameReferral);
  return fail(ReplyError::NameNotFound);
}

} // namespace spf::dns
