/*
 * Turns a parsed query and the scenario's rules into the exact bytes to send back.
 * Responder::respond tries the rules in order, keeps a match counter for each, and takes the first
 * eligible one or a built-in default. Decoys come from buildDecoy and the real answer from
 * buildReply; both end in expand, which fills a raw template, or in assemble, which serializes a
 * ReplyShape prepared by baseShape. These builders read the first question unchecked, so respond
 * returns early when there is none. The counters last between calls, so the order of queries
 * decides which rule answers.
 */
#include "responder.h"

#include <cstdio>

namespace name_server {
namespace {

// Six 16-bit fields make 12 bytes, so this is also the offset of the first question's name.
constexpr std::size_t kHeaderSize = 12;

// The template is the whole message: no header is added and no counts are corrected.
Bytes expand(const RawTemplate &raw, const Query &query) {
  Bytes out;
  const Question &question = query.questions.front();
  for (const auto &piece : raw) {
    switch (piece.kind) {
    case RawPiece::Kind::Literal:
      out.insert(out.end(), piece.bytes.begin(), piece.bytes.end());
      break;
    case RawPiece::Kind::Id:
      putU16(out, query.id);
      break;
    case RawPiece::Kind::Qname:
      out.insert(out.end(), question.nameWire.begin(), question.nameWire.end());
      break;
    case RawPiece::Kind::Question:
      out.insert(out.end(), question.nameWire.begin(), question.nameWire.end());
      putU16(out, question.type);
      putU16(out, question.qclass);
      break;
    }
  }
  return out;
}

// The additional-section OPT record, or nothing.
void appendOpt(Bytes &out, const OptShape &opt, unsigned rcode, bool queryHadOpt,
               unsigned &additionalCount) {
  // Auto also adds the record when the rcode exceeds 15, because the header has just four bits for
  // it.
  bool wanted = opt.mode == OptShape::Mode::Explicit ||
                (opt.mode == OptShape::Mode::Auto && (queryHadOpt || rcode > 15));
  if (!wanted)
    return;
  // RFC 6891 6.1.3: TTL = EXTENDED-RCODE(8) | VERSION(8) | DO + Z(16).
  std::uint32_t extended = opt.extendedRcode ? *opt.extendedRcode : (rcode >> 4) & 0xff;
  // Without an override, rcode 16 gives extended = 16 >> 4 = 1, so version 0 and flags 0 yield a
  // TTL of 0x01000000.
  std::uint32_t ttl = (extended << 24) | (std::uint32_t{opt.version} << 16) | opt.flags;
  // A single zero byte is the root name, the owner of an OPT record.
  out.push_back(0);
  putU16(out, kTypeOpt);
  // OPT reuses the class field for the UDP payload size.
  putU16(out, opt.udpSize);
  putU32(out, ttl);
  putU16(out, static_cast<std::uint16_t>(opt.data.size()));
  out.insert(out.end(), opt.data.begin(), opt.data.end());
  ++additionalCount;
}

struct ReplyShape {
  std::uint16_t id = 0;
  std::uint16_t flags = 0;
  unsigned rcode = 0;
  // True while the question carries the query's own name, which lets owners point at it. It does
  // not decide whether a question is written.
  bool echoQuestion = true;
  Bytes questionName;
  std::uint16_t questionType = 0;
  std::uint16_t questionClass = 0;
  unsigned questionRepeat = 1;
  // Borrowed from the rule, which must outlive the shape; null means no records.
  const std::vector<RecordShape> *records = nullptr;
};

Bytes assemble(const ReplyShape &shape, const Rule &rule, const Query &query) {
  Bytes out;
  putU16(out, shape.id);
  putU16(out, static_cast<std::uint16_t>(shape.flags | (shape.rcode & kRcodeMask)));
  // Placeholders for the four counts, filled in at the end once the records have been written.
  for (int i = 0; i < 4; ++i)
    putU16(out, 0);
  for (unsigned i = 0; i < shape.questionRepeat; ++i) {
    out.insert(out.end(), shape.questionName.begin(), shape.questionName.end());
    putU16(out, shape.questionType);
    putU16(out, shape.questionClass);
  }
  // The query's own name is written as a pointer to the echoed question, as servers do.
  bool canPoint = shape.echoQuestion && shape.questionRepeat > 0;
  unsigned counts[4] = {shape.questionRepeat, 0, 0, 0};
  const Section order[] = {Section::Answer, Section::Authority, Section::Additional};
  // One pass per section, so a rule may list records in mixed order and they still come out
  // grouped, keeping their relative order.
  for (int s = 0; s < 3; ++s) {
    if (shape.records) {
      for (const auto &record : *shape.records) {
        if (record.section != order[s])
          continue;
        if (record.ownerIsQuery && canPoint) {
          // The two top bits mark a compression pointer: 0xc000 | 12 = 0xc00c.
          putU16(out, 0xc000 | kHeaderSize);
        } else if (record.ownerIsQuery) {
          const auto &name = query.questions.front().nameWire;
          out.insert(out.end(), name.begin(), name.end());
        } else {
          // Dereferenced unchecked: the owner must be encodable, which parseName has already
          // tested for names from a scenario.
          auto name = encodeName(record.owner);
          out.insert(out.end(), name->begin(), name->end());
        }
        putU16(out, record.type);
        putU16(out, record.rclass);
        putU32(out, record.ttl);
        putU16(out, static_cast<std::uint16_t>(record.data.size()));
        out.insert(out.end(), record.data.begin(), record.data.end());
        ++counts[s + 1];
      }
    }
  }
  // Must run before the counts are stored, since it may raise counts[3].
  appendOpt(out, rule.opt, shape.rcode, query.opt.has_value(), counts[3]);
  for (int k = 0; k < 4; ++k) {
    // An override changes the number in the header, not the records: "an=5" can claim five answers
    // where one was written.
    unsigned value = rule.countOverride[k] ? *rule.countOverride[k] : counts[k];
    // Count k sits at bytes 4 + 2k and 5 + 2k, high byte first, so the answer count (k = 1) fills
    // bytes 6 and 7.
    out[4 + 2 * k] = static_cast<std::uint8_t>((value >> 8) & 0xff);
    out[5 + 2 * k] = static_cast<std::uint8_t>(value & 0xff);
  }
  return out;
}

ReplyShape baseShape(const Rule &rule, const Query &query) {
  const Question &asked = query.questions.front();
  ReplyShape shape;
  shape.id = query.id;
  shape.flags =
      static_cast<std::uint16_t>(kFlagQr | (query.flags & (kOpcodeMask | kFlagRd)) | rule.flags);
  shape.rcode = rule.rcode;
  shape.questionRepeat = rule.questionRepeat;
  if (rule.question) {
    // With a replaced question, a pointer to offset 12 would yield the wrong name, so owners get
    // written in full.
    shape.echoQuestion = false;
    shape.questionName = *encodeName(rule.question->name);
    shape.questionType = rule.question->type;
    shape.questionClass = rule.question->qclass;
  } else {
    shape.questionName = asked.nameWire;
    shape.questionType = asked.type;
    shape.questionClass = asked.qclass;
  }
  shape.records = &rule.records;
  return shape;
}

// A decoy is an NXDOMAIN without records that carries one fault, so a client that wrongly
// takes it reports "no such host" instead of the real answer.
Bytes buildDecoy(const Decoy &decoy, const Rule &rule, const Query &query) {
  if (decoy.kind == Decoy::Kind::Raw)
    return expand(decoy.raw, query);
  ReplyShape shape = baseShape(rule, query);
  // The rule's flags, question override and OPT settings still apply to the decoy.
  shape.rcode = 3;
  shape.records = nullptr;
  shape.questionRepeat = 1;
  switch (decoy.kind) {
  case Decoy::Kind::WrongId:
    // The cast wraps, so id 0xffff becomes 0.
    shape.id = static_cast<std::uint16_t>(query.id + 1);
    break;
  case Decoy::Kind::WrongQuestion: {
    // A length byte and its label go in front of the wire name, so example.com becomes
    // wrong.example.com.
    Bytes name = {5, 'w', 'r', 'o', 'n', 'g'};
    name.insert(name.end(), shape.questionName.begin(), shape.questionName.end());
    shape.questionName = name;
    shape.echoQuestion = false;
    break;
  }
  case Decoy::Kind::WrongType:
    // Picks a type that differs from the question's: 16 becomes 1, and 1 becomes 28.
    shape.questionType = shape.questionType == 1 ? 28 : 1;
    break;
  case Decoy::Kind::WrongClass:
    shape.questionClass = shape.questionClass == 3 ? 1 : 3;
    break;
  case Decoy::Kind::QrClear:
    shape.flags = static_cast<std::uint16_t>(shape.flags & ~kFlagQr);
    break;
  case Decoy::Kind::Raw:
    break;
  }
  // Works on a copy so that count overrides meant for the real reply don't add a second fault to
  // the decoy.
  Rule plain = rule;
  plain.countOverride[0] = plain.countOverride[1] = plain.countOverride[2] =
      plain.countOverride[3] = std::nullopt;
  return assemble(shape, plain, query);
}

// Checks all selectors except nth, which needs the counter kept by respond.
bool selects(const Rule &rule, const Query &query, Transport transport, const std::string &listen) {
  if (!rule.anyName && !sameName(rule.name, query.questions.front().name))
    return false;
  if (rule.transport != Transport::Any && rule.transport != transport)
    return false;
  return !rule.listen || *rule.listen == listen;
}

} // namespace

Bytes buildReply(const Rule &rule, const Query &query) {
  Bytes out = rule.raw ? expand(*rule.raw, query) : assemble(baseShape(rule, query), rule, query);
  // Cuts raw and assembled replies alike but does not pad; the header counts keep describing the
  // uncut message.
  if (rule.truncateTo && *rule.truncateTo < out.size())
    out.resize(*rule.truncateTo);
  return out;
}

// The counters are sized from scenario_, not from the moved-from parameter, so scenario_ must stay
// declared before matches_.
Responder::Responder(Scenario scenario)
    : scenario_(std::move(scenario)), matches_(scenario_.rules.size(), 0) {}

Plan Responder::respond(const Query &query, Transport transport, const std::string &listen) {
  Plan plan;
  if (query.questions.empty())
    return plan;
  const Rule *chosen = nullptr;
  for (std::size_t i = 0; i < scenario_.rules.size(); ++i) {
    const Rule &rule = scenario_.rules[i];
    if (!selects(rule, query, transport, listen))
      continue;
    // Counting goes on after a rule is chosen, hence no break. With nth=1 and nth=2 rules for one
    // name, the first query raises both counters to 1 and the second raises both to 2, which
    // selects the second rule.
    unsigned seen = ++matches_[i];
    if (!chosen && (!rule.nth || *rule.nth == seen))
      chosen = &rule;
  }
  static const Rule kDefault = [] {
    Rule rule;
    rule.rcode = 3;
    return rule;
  }();
  if (!chosen)
    chosen = &kDefault;
  plan.ruleLine = chosen->line;
  // Decoys are sent even when the rule is silent; that setting drops just the real reply.
  for (const auto &decoy : chosen->decoys)
    plan.messages.push_back(buildDecoy(decoy, *chosen, query));
  if (!chosen->silent)
    plan.messages.push_back(buildReply(*chosen, query));
  plan.delayMs = chosen->delayMs;
  plan.tcpAction = chosen->tcpAction;
  plan.tcpCloseAfter = chosen->tcpCloseAfter;
  return plan;
}

std::string describeQuery(const Query &query) {
  char head[96];
  std::snprintf(head, sizeof head, "id=0x%04x flags=0x%04x qd=%u an=%u ns=%u ar=%u",
                unsigned{query.id}, unsigned{query.flags}, unsigned{query.questionCount},
                unsigned{query.answerCount}, unsigned{query.authorityCount},
                unsigned{query.additionalCount});
  std::string line = head;
  if (query.questions.empty()) {
    line += " q=none";
  } else {
    const Question &question = query.questions.front();
    line += " q=" + presentName(question.name) + " type=" + std::to_string(question.type) +
            " class=" + std::to_string(question.qclass);
  }
  if (!query.opt) {
    line += " opt=none";
  } else {
    char opt[80];
    std::snprintf(opt, sizeof opt, "udp:%u,ttl:0x%08x,rdlen:%zu", unsigned{query.opt->udpSize},
                  unsigned{query.opt->ttl}, query.opt->data.size());
    line += " opt=";
    // The root owner is empty and normal for OPT, so an owner is logged just when it is something
    // else.
    if (!query.opt->owner.empty())
      line += "owner:" + presentName(query.opt->owner) + ",";
    line += opt;
  }
  if (query.trailingBytes != 0)
    line += " trailing=" + std::to_string(query.trailingBytes);
  return line;
}

} // namespace name_server
