// The scenario parser. The format it reads is described once, in README.md ("Scenario format").

#include "scenario.h"

#include "address.h"

namespace name_server {
namespace {

// The quoted mark survives splitting because quoting changes meaning later: a quoted "*" is an
// ordinary name, and quoted text has already had its escapes decoded.
struct Word {
  std::string text;
  bool quoted = false;
};

// Carriage return counts as blank so that lines ending in CRLF split the same way as plain ones.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Blank lines and pure comments give an empty list, which is success; nullopt means error has been
// filled in.
std::optional<std::vector<Word>> splitWords(const std::string &line, std::string &error) {
  std::vector<Word> words;
  std::size_t i = 0;
  while (i < line.size()) {
    if (isBlank(line[i])) {
      ++i;
      continue;
    }
    // Tested only where a word would start, so "a#b" stays one word while "a #b" drops the rest of
    // the line.
    if (line[i] == '#')
      break;
    Word word;
    if (line[i] == '"') {
      std::string inside;
      ++i;
      while (i < line.size() && line[i] != '"') {
        // Copies the backslash here and the character after it below, so an escaped quote does not
        // end the string. Decoding waits until the closing quote is found.
        if (line[i] == '\\' && i + 1 < line.size())
          inside += line[i++];
        inside += line[i++];
      }
      if (i >= line.size()) {
        error = "unterminated quoted string";
        return std::nullopt;
      }
      // Steps over the closing quote, which ends the word even without a blank: "a"b makes two
      // words.
      ++i;
      // Unquoted words keep their backslashes, because parseName must still tell an escaped dot
      // from a separator.
      auto decoded = unescape(inside);
      if (!decoded) {
        error = "bad escape in quoted string";
        return std::nullopt;
      }
      word.text = *decoded;
      word.quoted = true;
    } else {
      while (i < line.size() && !isBlank(line[i]))
        word.text += line[i++];
    }
    words.push_back(std::move(word));
  }
  return words;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Accepts decimal or 0x-prefixed hex without a sign. A leading zero does not mean octal, so "010"
// is 10, and a bare "0x" fails as a bad decimal.
std::optional<unsigned long> parseNumber(const std::string &text, unsigned long max) {
  // The length cap keeps the sum from overflowing a 64-bit unsigned long before the range check:
  // twelve characters reach at most 999999999999 or ten hex digits.
  if (text.empty() || text.size() > 12)
    return std::nullopt;
  unsigned long value = 0;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    for (std::size_t i = 2; i < text.size(); ++i) {
      int digit = hexValue(text[i]);
      if (digit < 0)
        return std::nullopt;
      value = value * 16 + static_cast<unsigned long>(digit);
    }
  } else {
    for (char c : text) {
      if (c < '0' || c > '9')
        return std::nullopt;
      value = value * 10 + static_cast<unsigned long>(c - '0');
    }
  }
  if (value > max)
    return std::nullopt;
  return value;
}

// Reads words as hex digits and splices; digits may be split across words at byte borders
// only within a word, so "0a0b 0c" and "0a 0b0c" are alike and "0 a" is an error.
std::optional<RawTemplate> parseHex(const std::vector<Word> &words, std::size_t first) {
  RawTemplate pieces;
  // Returns the literal piece at the end of the list, opening one if a splice came last.
  // Neighbouring hex words thus merge: "0a 0b {id} 0c" gives three pieces, the first holding two
  // bytes. This relies on a default RawPiece being a literal.
  auto literal = [&]() -> Bytes & {
    if (pieces.empty() || pieces.back().kind != RawPiece::Kind::Literal)
      pieces.push_back(RawPiece{});
    return pieces.back().bytes;
  };
  for (std::size_t w = first; w < words.size(); ++w) {
    const auto &text = words[w].text;
    // A splice must be a word of its own; inside a longer word the braces fail as hex digits.
    if (text == "{id}" || text == "{qname}" || text == "{question}") {
      auto kind = text == "{id}"      ? RawPiece::Kind::Id
                  : text == "{qname}" ? RawPiece::Kind::Qname
                                      : RawPiece::Kind::Question;
      pieces.push_back(RawPiece{kind, {}});
      continue;
    }
    if (text.size() % 2 != 0)
      return std::nullopt;
    for (std::size_t i = 0; i < text.size(); i += 2) {
      int high = hexValue(text[i]);
      int low = hexValue(text[i + 1]);
      if (high < 0 || low < 0)
        return std::nullopt;
      literal().push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
  }
  // No words at all give an empty template, which is a valid result and differs from nullopt.
  return pieces;
}

std::optional<Bytes> parsePlainHex(const std::string &text) {
  // Empty text adds no piece, so "data=" yields an empty byte string and is not an error.
  auto pieces = parseHex({Word{text, false}}, 0);
  if (!pieces || pieces->size() > 1)
    return std::nullopt;
  return pieces->empty() ? Bytes{} : pieces->front().bytes;
}

// Names are matched in lower case as listed; other text must be a number. The limit 4095 is twelve
// bits, four for the header and eight for the OPT record.
std::optional<unsigned> parseRcode(const std::string &text) {
  static const std::pair<const char *, unsigned> kNames[] = {
      {"noerror", 0}, {"formerr", 1}, {"servfail", 2}, {"nxdomain", 3},
      {"notimp", 4},  {"refused", 5}, {"badvers", 16}};
  for (const auto &[name, value] : kNames)
    if (text == name)
      return value;
  auto number = parseNumber(text, 4095);
  if (!number)
    return std::nullopt;
  return static_cast<unsigned>(*number);
}

// Splits "key=value"; returns false when the word has no "=".
bool splitKey(const std::string &word, std::string &key, std::string &value) {
  // Splits at the first "=", so "a=b=c" gives key "a" and value "b=c". Without one, key and value
  // are left untouched.
  auto equals = word.find('=');
  if (equals == std::string::npos)
    return false;
  key = word.substr(0, equals);
  value = word.substr(equals + 1);
  return true;
}

// Reads the text line by line. A "name" line opens a rule and the directives after it modify that
// last rule, while the current owner and TTL carry over from record to record. The finished
// scenario is moved out, so a Parser serves for one parse.
class Parser {
public:
  std::optional<Scenario> parse(const std::string &text, std::string &error) {
    std::size_t start = 0;
    int lineNumber = 0;
    // With <=, text that ends in a newline yields one extra empty line, which parseLine accepts,
    // and empty text gives a scenario without rules.
    while (start <= text.size()) {
      auto end = text.find('\n', start);
      if (end == std::string::npos)
        end = text.size();
      ++lineNumber;
      std::string problem;
      // The first bad line ends the parse, so a rule left half changed by a failing directive is
      // not returned.
      if (!parseLine(text.substr(start, end - start), lineNumber, problem)) {
        error = "line " + std::to_string(lineNumber) + ": " + problem;
        return std::nullopt;
      }
      start = end + 1;
    }
    // A member is not moved implicitly on return; without std::move the scenario would be copied.
    return std::move(scenario_);
  }

private:
  bool parseLine(const std::string &line, int lineNumber, std::string &problem) {
    auto split = splitWords(line, problem);
    if (!split)
      return false;
    auto &words = *split;
    if (words.empty())
      return true;
    const std::string &directive = words[0].text;
    if (directive == "name")
      return parseRuleHeader(words, lineNumber, problem);
    // Directives change the latest rule, so there has to be one before back() is called below.
    if (scenario_.rules.empty()) {
      problem = "\"" + directive + "\" before the first \"name\"";
      return false;
    }
    Rule &rule = scenario_.rules.back();
    if (!parseDirective(rule, words, problem)) {
      // Helpers may fail without giving a reason; this fallback then names the directive.
      if (problem.empty())
        problem = "bad \"" + directive + "\" line";
      return false;
    }
    return true;
  }

  bool parseRuleHeader(const std::vector<Word> &words, int lineNumber, std::string &problem) {
    Rule rule;
    rule.line = lineNumber;
    if (words.size() < 2) {
      problem = "\"name\" needs a name";
      return false;
    }
    // A bare star matches any name, while a quoted one goes to parseName and becomes the literal
    // label "*".
    if (words[1].text == "*" && !words[1].quoted) {
      rule.anyName = true;
    } else {
      auto name = parseName(words[1].text);
      if (!name) {
        problem = "bad name";
        return false;
      }
      rule.name = *name;
    }
    // Selectors may come in any order, and a repeated one replaces the earlier: "udp tcp" leaves
    // tcp.
    for (std::size_t i = 2; i < words.size(); ++i) {
      std::string key, value;
      const auto &word = words[i].text;
      if (word == "udp" || word == "tcp") {
        rule.transport = word == "udp" ? Transport::Udp : Transport::Tcp;
      } else if (splitKey(word, key, value) && key == "listen") {
        // Stored in canonical form because the responder compares it with the listen address as
        // plain text.
        rule.listen = canonicalAddress(value);
        if (!rule.listen) {
          problem = "bad listen address";
          return false;
        }
      } else if (splitKey(word, key, value) && key == "nth") {
        auto n = parseNumber(value, 1000000);
        // The responder raises its counter before comparing, so the first match is 1 and an nth of
        // 0 could not match.
        if (!n || *n == 0) {
          problem = "bad nth";
          return false;
        }
        rule.nth = static_cast<unsigned>(*n);
      } else {
        problem = "unknown selector \"" + word + "\"";
        return false;
      }
    }
    scenario_.rules.push_back(std::move(rule));
    // Resets what "owner", "ttl" and "cname" lines changed, so one rule's settings do not leak
    // into the next.
    ownerIsQuery_ = true;
    owner_.clear();
    ttl_ = 300;
    return true;
  }

  // Applies one directive line to the rule. False with an empty problem asks parseLine for its
  // general message.
  bool parseDirective(Rule &rule, const std::vector<Word> &words, std::string &problem) {
    const std::string &directive = words[0].text;
    std::size_t count = words.size();
    // A missing word gives nullopt just as a malformed number does, so callers need one check for
    // both.
    auto number = [&](std::size_t index, unsigned long max) -> std::optional<unsigned long> {
      return index < count ? parseNumber(words[index].text, max) : std::nullopt;
    };

    if (directive == "authority" || directive == "additional") {
      // The section word is a prefix to a record line. Rejecting a second one here keeps
      // "authority additional txt" from being read as a record.
      if (count < 2 || words[1].text == "authority" || words[1].text == "additional")
        return false;
      // Drops the prefix so that parseRecord finds the record kind in words[0], as it does for
      // answers.
      std::vector<Word> rest(words.begin() + 1, words.end());
      return parseRecord(
          rule, rest, directive == "authority" ? Section::Authority : Section::Additional, problem);
    }
    if (directive == "txt" || directive == "cname" || directive == "rr")
      return parseRecord(rule, words, Section::Answer, problem);
    if (directive == "rcode") {
      auto rcode = count == 2 ? parseRcode(words[1].text) : std::nullopt;
      if (!rcode)
        return false;
      rule.rcode = *rcode;
      return true;
    }
    if (directive == "flags") {
      // Starts from zero, so a later "flags" line replaces the earlier one, and "flags none"
      // clears it.
      std::uint16_t flags = 0;
      for (std::size_t i = 1; i < count; ++i) {
        const auto &word = words[i].text;
        if (word == "aa")
          flags |= kFlagAa;
        else if (word == "ra")
          flags |= kFlagRa;
        else if (word == "tc")
          flags |= kFlagTc;
        else if (word == "ad")
          flags |= kFlagAd;
        else if (word == "cd")
          flags |= kFlagCd;
        else if (word != "none")
          return false;
      }
      rule.flags = flags;
      return true;
    }
    if (directive == "owner") {
      if (count != 2)
        return false;
      // Goes back to the query's own name, undoing an earlier "owner" or "cname" line in this
      // rule.
      if (words[1].text == "@") {
        ownerIsQuery_ = true;
        owner_.clear();
        return true;
      }
      auto name = parseName(words[1].text);
      if (!name)
        return false;
      ownerIsQuery_ = false;
      owner_ = *name;
      return true;
    }
    if (directive == "ttl") {
      auto ttl = count == 2 ? number(1, 0xffffffffUL) : std::nullopt;
      if (!ttl)
        return false;
      // Affects just the records that follow, since each copies the TTL when it is parsed.
      ttl_ = static_cast<std::uint32_t>(*ttl);
      return true;
    }
    if (directive == "opt")
      return parseOpt(rule, words);
    if (directive == "question") {
      if (count < 2 || count > 4)
        return false;
      auto name = parseName(words[1].text);
      // Type and class may be left out and then default to TXT and IN; a word that is present but
      // malformed still fails.
      auto type = count > 2 ? number(2, 0xffff) : std::optional<unsigned long>(kTypeTxt);
      auto qclass = count > 3 ? number(3, 0xffff) : std::optional<unsigned long>(kClassIn);
      if (!name || !type || !qclass)
        return false;
      rule.question = QuestionOverride{*name, static_cast<std::uint16_t>(*type),
                                       static_cast<std::uint16_t>(*qclass)};
      return true;
    }
    if (directive == "questions") {
      // Zero is allowed and gives a reply without a question, in which case the responder writes
      // owner names in full.
      auto n = count == 2 ? number(1, 64) : std::nullopt;
      if (!n)
        return false;
      rule.questionRepeat = static_cast<unsigned>(*n);
      return true;
    }
    if (directive == "counts") {
      static const char *const kKeys[] = {"qd", "an", "ns", "ar"};
      for (std::size_t i = 1; i < count; ++i) {
        std::string key, value;
        if (!splitKey(words[i].text, key, value))
          return false;
        bool known = false;
        // The position in kKeys is the position in the header, so "an=5" sets countOverride[1].
        // Keys not mentioned keep their earlier value.
        for (std::size_t k = 0; k < 4; ++k) {
          if (key != kKeys[k])
            continue;
          auto n = parseNumber(value, 0xffff);
          if (!n)
            return false;
          rule.countOverride[k] = static_cast<std::uint16_t>(*n);
          known = true;
        }
        if (!known)
          return false;
      }
      return true;
    }
    if (directive == "truncate") {
      auto n = count == 2 ? number(1, 65535) : std::nullopt;
      if (!n)
        return false;
      rule.truncateTo = *n;
      return true;
    }
    if (directive == "before")
      return parseDecoy(rule, words);
    if (directive == "raw") {
      // "raw" with nothing after it is accepted and makes the reply an empty message.
      auto raw = parseHex(words, 1);
      if (!raw)
        return false;
      rule.raw = std::move(*raw);
      return true;
    }
    if (directive == "silent") {
      rule.silent = true;
      return count == 1;
    }
    if (directive == "delay") {
      auto ms = count == 2 ? number(1, 60000) : std::nullopt;
      if (!ms)
        return false;
      rule.delayMs = static_cast<unsigned>(*ms);
      return true;
    }
    if (directive == "tcp")
      return parseTcp(rule, words);
    problem = "unknown directive \"" + directive + "\"";
    return false;
  }

  // Builds a record from the current owner and TTL and appends it to the rule once it has parsed
  // completely. Expects the record kind in words[0].
  bool parseRecord(Rule &rule, const std::vector<Word> &words, Section section,
                   std::string &problem) {
    RecordShape record;
    record.section = section;
    record.ownerIsQuery = ownerIsQuery_;
    record.owner = owner_;
    record.ttl = ttl_;
    const std::string &kind = words[0].text;
    if (kind == "txt") {
      record.type = kTypeTxt;
      for (std::size_t i = 1; i < words.size(); ++i) {
        // Quoted words were decoded by splitWords, and a second pass would change them: "\\065" in
        // quotes has become \065, which would then turn into "A".
        const auto &text =
            words[i].quoted ? std::optional<std::string>(words[i].text) : unescape(words[i].text);
        if (!text || text->size() > 255) {
          problem = "a character-string holds at most 255 bytes";
          return false;
        }
        // Each word becomes one character-string, a length byte and then the text, so "abc" is
        // stored as 3 a b c. The length byte is why 255 is the limit.
        record.data.push_back(static_cast<std::uint8_t>(text->size()));
        record.data.insert(record.data.end(), text->begin(), text->end());
      }
    } else if (kind == "cname") {
      auto target = words.size() == 2 ? parseName(words[1].text) : std::nullopt;
      auto wire = target ? encodeName(*target) : std::nullopt;
      if (!wire)
        return false;
      record.type = kTypeCname;
      record.data = *wire;
      // Later records belong to the alias target, so a "txt" after a "cname" is the answer found
      // by following it. The CNAME record itself copied the old owner above.
      ownerIsQuery_ = false;
      owner_ = *target;
    } else if (kind == "rr") {
      if (words.size() < 2)
        return false;
      auto type = parseNumber(words[1].text, 0xffff);
      if (!type)
        return false;
      record.type = static_cast<std::uint16_t>(*type);
      std::size_t hexFrom = 2;
      std::string key, value;
      // The class is recognized just here, directly after the type; anywhere later it would be
      // read as hex and fail.
      if (words.size() > 2 && splitKey(words[2].text, key, value) && key == "class") {
        auto rclass = parseNumber(value, 0xffff);
        if (!rclass)
          return false;
        record.rclass = static_cast<std::uint16_t>(*rclass);
        hexFrom = 3;
      }
      auto data = parseHex(words, hexFrom);
      // Record data must be fixed bytes, so splices such as {id} are refused. Plain hex merges
      // into one literal piece, and no hex at all leaves the data empty.
      if (!data || data->size() > 1 ||
          (!data->empty() && data->front().kind != RawPiece::Kind::Literal))
        return false;
      if (!data->empty())
        record.data = data->front().bytes;
    } else {
      return false;
    }
    rule.records.push_back(std::move(record));
    return true;
  }

  static bool parseOpt(Rule &rule, const std::vector<Word> &words) {
    if (words.size() == 2 && words[1].text == "none") {
      rule.opt.mode = OptShape::Mode::None;
      return true;
    }
    // A bare "opt" is enough to send the record even if the query had none. Values not named on
    // the line keep what the rule already holds.
    rule.opt.mode = OptShape::Mode::Explicit;
    for (std::size_t i = 1; i < words.size(); ++i) {
      std::string key, value;
      if (!splitKey(words[i].text, key, value))
        return false;
      if (key == "data") {
        auto data = parsePlainHex(value);
        if (!data)
          return false;
        rule.opt.data = *data;
        continue;
      }
      // The shared limit suits the 16-bit fields; version and ext-rcode fill one byte each and are
      // checked against 255 below, so "version=256" fails.
      auto n = parseNumber(value, 0xffff);
      if (!n)
        return false;
      if (key == "udp")
        rule.opt.udpSize = static_cast<std::uint16_t>(*n);
      else if (key == "version" && *n <= 255)
        rule.opt.version = static_cast<std::uint8_t>(*n);
      else if (key == "ext-rcode" && *n <= 255)
        rule.opt.extendedRcode = static_cast<std::uint8_t>(*n);
      else if (key == "flags")
        rule.opt.flags = static_cast<std::uint16_t>(*n);
      else
        return false;
    }
    return true;
  }

  // Each line adds one decoy, and they are sent in the order of the lines.
  static bool parseDecoy(Rule &rule, const std::vector<Word> &words) {
    if (words.size() < 2)
      return false;
    static const std::pair<const char *, Decoy::Kind> kKinds[] = {
        {"wrong-id", Decoy::Kind::WrongId},
        {"wrong-question", Decoy::Kind::WrongQuestion},
        {"wrong-type", Decoy::Kind::WrongType},
        {"wrong-class", Decoy::Kind::WrongClass},
        {"qr-clear", Decoy::Kind::QrClear}};
    // Handled before the word count check, because a raw decoy is followed by any number of hex
    // words while the named kinds take none.
    if (words[1].text == "raw") {
      auto raw = parseHex(words, 2);
      if (!raw)
        return false;
      rule.decoys.push_back(Decoy{Decoy::Kind::Raw, std::move(*raw)});
      return true;
    }
    if (words.size() != 2)
      return false;
    for (const auto &[name, kind] : kKinds) {
      if (words[1].text == name) {
        rule.decoys.push_back(Decoy{kind, {}});
        return true;
      }
    }
    return false;
  }

  // A rule holds one action, so a later "tcp" line replaces the action of an earlier one.
  static bool parseTcp(Rule &rule, const std::vector<Word> &words) {
    if (words.size() == 2 && words[1].text == "close")
      rule.tcpAction = TcpAction::Close;
    else if (words.size() == 2 && words[1].text == "reset")
      rule.tcpAction = TcpAction::Reset;
    else if (words.size() == 2 && words[1].text == "prefix-only")
      rule.tcpAction = TcpAction::PrefixOnly;
    else if (words.size() == 3 && words[1].text == "close-after") {
      auto n = parseNumber(words[2].text, 65537);
      if (!n)
        return false;
      rule.tcpAction = TcpAction::CloseAfter;
      rule.tcpCloseAfter = *n;
    } else {
      return false;
    }
    return true;
  }

  Scenario scenario_;
  // Owner and TTL for the next record. While this is true, owner_ is empty and the query's name is
  // used.
  bool ownerIsQuery_ = true;
  Labels owner_;
  std::uint32_t ttl_ = 300;
};

} // namespace

// Decodes backslash escapes into raw bytes, which may include zero or a dot. A cut-off or
// out-of-range escape gives nullopt.
std::optional<std::string> unescape(const std::string &text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i >= text.size())
      return std::nullopt;
    char c = text[i];
    if (c >= '0' && c <= '9') {
      // A decimal escape takes exactly three digits: \065 is byte 65, "A", while \65 at the end of
      // the text fails.
      if (i + 2 >= text.size())
        return std::nullopt;
      unsigned value = 0;
      for (std::size_t k = i; k < i + 3; ++k) {
        if (text[k] < '0' || text[k] > '9')
          return std::nullopt;
        value = value * 10 + static_cast<unsigned>(text[k] - '0');
      }
      if (value > 255)
        return std::nullopt;
      out += static_cast<char>(value);
      // Skips two digits; the loop's own increment skips the third.
      i += 2;
    } else if (c == 'x') {
      if (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0)
        return std::nullopt;
      // \x41 gives 4 * 16 + 1 = 65, also "A".
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else if (c == 'n') {
      out += '\n';
    } else if (c == 'r') {
      out += '\r';
    } else if (c == 't') {
      out += '\t';
    } else {
      // Any other character stands for itself, which covers an escaped dot, quote or backslash.
      out += c;
    }
  }
  return out;
}

// Splits a dotted name into decoded labels, with the root "." as an empty list. Splitting comes
// before decoding, so a\.b.c gives the two labels "a.b" and "c".
std::optional<Labels> parseName(const std::string &text) {
  if (text == ".")
    return Labels{};
  Labels labels;
  std::string raw;
  // Finishes the label collected so far. Refusing an empty one rejects "a..b" and a leading dot;
  // 63 bytes is the DNS limit, measured after decoding.
  auto flush = [&]() -> bool {
    auto label = unescape(raw);
    if (!label || label->empty() || label->size() > 63)
      return false;
    labels.push_back(*label);
    raw.clear();
    return true;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Keeps the pair undecoded for flush, so an escaped dot is not taken as a separator. A lone
    // backslash at the end falls to the last branch and is refused by unescape.
    if (text[i] == '\\' && i + 1 < text.size()) {
      raw += text[i];
      raw += text[++i];
    } else if (text[i] == '.') {
      if (!flush())
        return std::nullopt;
    } else {
      raw += text[i];
    }
  }
  // A final "." is optional; an empty text is no name.
  if (!raw.empty() && !flush())
    return std::nullopt;
  // The trial encoding checks the name as a whole, which lets later code encode these labels
  // without testing the result.
  if (labels.empty() || !encodeName(labels))
    return std::nullopt;
  return labels;
}

// Each call uses a fresh Parser, so no rule or owner carries over from an earlier text.
std::optional<Scenario> parseScenario(const std::string &text, std::string &error) {
  return Parser().parse(text, error);
}

} // namespace name_server
