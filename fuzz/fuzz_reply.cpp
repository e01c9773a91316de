// Reply judgement as the lookup applies it to every datagram and TCP message received: the first
// input byte picks the query (its name, and whether its ID is the one the reply carries), the
// rest is the reply.

#include <array>
#include <span>
#include <string>

#include "fuzz_check.h"
#include "spf/dns/message.h"
#include "spf/dns/wire.h"

namespace {

using spf::dns::ReplyError;

const std::array<std::string, 4> kNames = {
    "a.example.",
    "_spf.Mail.Example.ORG.",
    ".",
    std::string(63, 'x') + "." + std::string(63, 'y') + "." + std::string(63, 'z') + ".test.",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1)
    return 0;
  std::uint8_t selector = data[0];
  std::span<const std::uint8_t> reply(data + 1, size - 1);

  // Half the inputs get the reply's own ID, so that the fuzzer gets past the ID check.
  std::uint16_t id = 0x1234;
  if ((selector & 0x80) != 0 && reply.size() >= 2)
    id = static_cast<std::uint16_t>((reply[0] << 8) | reply[1]);
  auto ad = (selector & 0x40) != 0 ? spf::dns::AuthenticData::Set : spf::dns::AuthenticData::Clear;
  auto query = spf::dns::buildQuery(id, kNames[selector % kNames.size()], ad);
  FUZZ_CHECK(query.has_value());

  auto mismatch = spf::dns::replyMismatch(reply, *query);
  auto parsed = spf::dns::parseReply(reply, *query);

  // The transport keeps exactly the datagrams that replyMismatch finds no fault with; parseReply
  // must judge them the same way.
  if (mismatch) {
    FUZZ_CHECK(!parsed);
    FUZZ_CHECK(parsed.error() == *mismatch);
    FUZZ_CHECK(*mismatch == ReplyError::Unreadable || *mismatch == ReplyError::Mismatch);
    return 0;
  }
  if (!parsed) {
    FUZZ_CHECK(parsed.error() != ReplyError::Unreadable);
    FUZZ_CHECK(parsed.error() != ReplyError::Mismatch);
    return 0;
  }

  // A success holds at least one text, and the texts come out of the message: none, and not all
  // of them together, can be longer than it.
  const std::vector<std::string> &texts = *parsed;
  FUZZ_CHECK(!texts.empty());
  std::size_t total = 0;
  for (const std::string &text : texts) {
    FUZZ_CHECK(text.size() <= reply.size());
    total += text.size();
  }
  FUZZ_CHECK(total <= reply.size());
  // Every TXT record costs at least 11 bytes besides its text (owner, fixed fields).
  FUZZ_CHECK(total + 11 * texts.size() + spf::dns::kHeaderLength <= reply.size());

  // The same bytes judged again give the same texts.
  auto again = spf::dns::parseReply(reply, *query);
  FUZZ_CHECK(again && *again == texts);
  return 0;
}
