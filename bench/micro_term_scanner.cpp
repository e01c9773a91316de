// The term scanner over realistic and hostile SPF records, against the obvious alternative:
// std::regex with the five patterns, compiled once. Each regex benchmark first checks that it
// finds exactly what the scanner finds, so the two are compared on equal results.

#include <benchmark/benchmark.h>

#include <regex>
#include <string>
#include <vector>

#include "spf/dns/message.h"
#include "spf/dns/wire.h"
#include "spf/term_scanner.h"
#include "support/dns_message.h"

namespace {

// A TXT reply holding `record` cut into 255-byte character-strings, as a large policy arrives,
// read back through parseReply: the record as the scanner gets it after the strings are joined.
std::string splitAndJoined(const std::string &record) {
  auto query = spf::dns::buildQuery(0x1234, "split.example.", spf::dns::AuthenticData::Clear);
  spf::test::Reply reply;
  reply.flags = spf::test::kQr | spf::test::kAa | spf::test::kRd;
  reply.answers = {
      spf::test::record(spf::test::toQuestion(), spf::dns::kTypeTxt, spf::test::txtDataOf(record))};
  auto texts = spf::dns::parseReply(spf::test::build(reply, query->bytes), *query);
  return texts ? texts->front() : std::string();
}

std::string repeated(const std::string &piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i)
    text += piece;
  return text;
}

std::string ip4Terms(int count, int second) {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += " ip4:10." + std::to_string(second) + "." + std::to_string(i) + ".0/24";
  return text;
}

struct Record {
  const char *name;
  std::string text;
};

const std::vector<Record> &records() {
  static const std::vector<Record> kRecords = [] {
    std::vector<Record> list;
    list.push_back({"short", "v=spf1 ip4:192.0.2.1 include:a.example include:b.example -all"});
    list.push_back({"typical", "v=spf1 ip4:192.0.2.0/24 ip4:198.51.100.0/24 ip4:203.0.113.7 "
                               "ip6:2001:db8::/32 ip6:2001:db8:1::/48 a:mx1.example.com "
                               "include:_spf.provider.example include:mail.vendor.example "
                               "include:_spf.crm.example mx ~all"});
    list.push_back({"long", "v=spf1" + ip4Terms(40, 1) +
                                " ip6:2001:db8:100::/48 ip6:2001:db8:101::/48"
                                " include:_netblocks2.provider.example ~all"});
    list.push_back({"split-joined", splitAndJoined("v=spf1" + ip4Terms(90, 3) + " ~all")});
    // Near-prefixes that make a naive matcher back up: every "ip4:" is followed by "i".
    list.push_back({"hostile-ip4", "v=spf1 " + repeated("ip4:", 1000) + "192.0.2.1 -all"});
    // Prefixes of every pattern cut one byte short, and bytes of 0x80 and above.
    list.push_back(
        {"hostile-near",
         "v=spf1 " + repeated("ip4ip6includ\xE2\x80\x8Bredirectinclude=redirect:", 100)});
    // A match every two bytes: "a:a" and the scan resumes at ":a".
    list.push_back({"hostile-a", "v=spf1 " + repeated("a:", 2000)});
    return list;
  }();
  return kRecords;
}

// The five patterns as regular expressions, in the order of termPatterns().
const std::vector<std::regex> &regexes() {
  static const std::vector<std::regex> kRegexes = {
      std::regex("ip4:([0-9./]+)"),         std::regex("ip6:([a-f0-9:/]+)"),
      std::regex("include:([a-z._0-9-]+)"), std::regex("redirect=([a-z._0-9-]+)"),
      std::regex("a:([a-z._0-9-]+)"),
  };
  return kRegexes;
}

std::vector<std::string> regexValues(const std::string &record, const std::regex &pattern) {
  std::vector<std::string> values;
  for (std::sregex_iterator it(record.begin(), record.end(), pattern), end; it != end; ++it)
    values.push_back((*it)[1].str());
  return values;
}

spf::RecordDetails regexDetails(const std::string &record) {
  spf::RecordDetails details;
  const auto &patterns = spf::termPatterns();
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    auto values = regexValues(record, regexes()[i]);
    if (!values.empty())
      details[std::string(patterns[i].kind)] = std::move(values);
  }
  return details;
}

void scanIp4(benchmark::State &state, const Record *record) {
  const spf::TermPattern &ip4 = spf::termPatterns()[0];
  for (auto _ : state)
    benchmark::DoNotOptimize(spf::scanTerms(record->text, ip4));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(record->text.size()));
}

void regexIp4(benchmark::State &state, const Record *record) {
  std::vector<std::string> expected;
  for (std::string_view value : spf::scanTerms(record->text, spf::termPatterns()[0]))
    expected.emplace_back(value);
  if (regexValues(record->text, regexes()[0]) != expected) {
    state.SkipWithError("std::regex and the scanner disagree");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(regexValues(record->text, regexes()[0]));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(record->text.size()));
}

void scanAll(benchmark::State &state, const Record *record) {
  for (auto _ : state)
    benchmark::DoNotOptimize(spf::extractTerms(record->text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(record->text.size()));
}

void regexAll(benchmark::State &state, const Record *record) {
  if (regexDetails(record->text) != spf::extractTerms(record->text)) {
    state.SkipWithError("std::regex and the scanner disagree");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(regexDetails(record->text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(record->text.size()));
}

[[maybe_unused]] const bool kRegistered = [] {
  for (const Record &record : records()) {
    std::string name = record.name;
    benchmark::RegisterBenchmark(("scanner/scanTerms-ip4/" + name).c_str(), scanIp4, &record);
    benchmark::RegisterBenchmark(("regex/scanTerms-ip4/" + name).c_str(), regexIp4, &record);
    benchmark::RegisterBenchmark(("scanner/extractTerms/" + name).c_str(), scanAll, &record);
    benchmark::RegisterBenchmark(("regex/extractTerms/" + name).c_str(), regexAll, &record);
  }
  return true;
}();

} // namespace
