// The DNS codec and the settings parser, plus one whole lookup and one whole expansion without
// sockets: what txtwalk spends per lookup on top of the round trip.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "spf/dns/message.h"
#include "spf/dns/resolv_conf.h"
#include "spf/dns/transport.h"
#include "spf/dns/txt_lookup.h"
#include "spf/dns/wire.h"
#include "spf/spf_resolver.h"
#include "support/dns_message.h"

namespace {

using spf::test::Bytes;

// A NOERROR, AA reply to `query` with `texts` as its TXT records (each cut into 255-byte strings),
// after a CNAME record with `cnameData` when given, then an OPT record.
Bytes replyTo(const spf::dns::Query &query, const std::vector<std::string> &texts,
              const Bytes &cnameData = {}) {
  spf::test::Reply reply;
  reply.flags = spf::test::kQr | spf::test::kAa | spf::test::kRd;
  if (!cnameData.empty())
    reply.answers.push_back(
        spf::test::record(spf::test::toQuestion(), spf::dns::kTypeCname, cnameData));
  for (const std::string &text : texts)
    reply.answers.push_back(
        spf::test::record(spf::test::toQuestion(), spf::dns::kTypeTxt, spf::test::txtDataOf(text)));
  reply.additionals.push_back(spf::test::opt(0, 0));
  return spf::test::build(reply, query.bytes);
}

std::string ip4Terms(int count) {
  std::string text = "v=spf1";
  for (int i = 0; i < count; ++i)
    text += " ip4:10.9." + std::to_string(i) + ".0/24";
  return text + " ~all";
}

spf::dns::Query queryFor(const std::string &name) {
  return *spf::dns::buildQuery(0xBEEF, name, spf::dns::AuthenticData::Clear);
}

void parseTypical(benchmark::State &state) {
  auto query = queryFor("_spf.example.com.");
  Bytes reply = replyTo(query, {"site-verification=Zm9vYmFyYmF6cXV1eGNvcmdlZ3JhdWx0",
                                "v=spf1 ip4:192.0.2.0/24 ip4:198.51.100.0/24 ip6:2001:db8::/32 "
                                "include:_spf.provider.example include:mail.vendor.example ~all",
                                "MS=ms81726354"});
  for (auto _ : state)
    benchmark::DoNotOptimize(spf::dns::parseReply(reply, query));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(reply.size()));
  state.counters["reply_bytes"] = static_cast<double>(reply.size());
}
BENCHMARK(parseTypical);

// About 12 KiB: a CNAME, then eight policies of 60 terms each, every one several strings long.
void parseLarge(benchmark::State &state) {
  auto query = queryFor("_netblocks.provider.example.");
  Bytes alias = spf::test::Message().label(5, "alias").pointer(spf::test::kHeaderLength).bytes();
  Bytes reply = replyTo(query, std::vector<std::string>(8, ip4Terms(60)), alias);
  for (auto _ : state)
    benchmark::DoNotOptimize(spf::dns::parseReply(reply, query));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(reply.size()));
  state.counters["reply_bytes"] = static_cast<double>(reply.size());
}
BENCHMARK(parseLarge);

void buildTypicalQuery(benchmark::State &state) {
  std::string name = "_spf.provider.example.";
  for (auto _ : state)
    benchmark::DoNotOptimize(spf::dns::buildQuery(0x1234, name, spf::dns::AuthenticData::Clear));
}
BENCHMARK(buildTypicalQuery);

void buildLongQuery(benchmark::State &state) {
  std::string name;
  for (int i = 0; i < 4; ++i)
    name += std::string(60, static_cast<char>('a' + i)) + ".";
  for (auto _ : state)
    benchmark::DoNotOptimize(spf::dns::buildQuery(0x1234, name, spf::dns::AuthenticData::Clear));
}
BENCHMARK(buildLongQuery);

void parseShortResolvConf(benchmark::State &state) {
  std::string text = "nameserver 127.0.0.1\n";
  std::optional<std::string> host = "bench";
  for (auto _ : state)
    benchmark::DoNotOptimize(spf::dns::parseResolvConf(text, host));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(parseShortResolvConf);

// The shape of a generated file: a comment block, three servers, a search list, options.
void parseTypicalResolvConf(benchmark::State &state) {
  std::string text;
  for (int i = 0; i < 12; ++i)
    text += "# This file is managed by the network configuration; local changes are lost.\n";
  text += "nameserver 192.0.2.53\nnameserver 2001:db8::53\nnameserver fe80::1%eth0\n"
          "nameserver 198.51.100.53\n"
          "search corp.example.com. example.com lab.example.net\n"
          "options ndots:2 timeout:3 attempts:2 rotate edns0 trust-ad\n";
  std::optional<std::string> host = "host.corp.example.com";
  for (auto _ : state)
    benchmark::DoNotOptimize(spf::dns::parseResolvConf(text, host));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(parseTypicalResolvConf);

// Answers every exchange at once with the same TXT texts, echoing the query. The reply is written
// once for a question and then copied with each query's ID, so that the writer's cost stays out
// of the lookup's.
class CannedTransport final : public spf::dns::Transport {
public:
  explicit CannedTransport(std::vector<std::string> texts) : texts_(std::move(texts)) {}
  spf::Result<std::vector<std::uint8_t>, spf::dns::TransportFailure>
  exchange(const spf::dns::Query &query, const spf::dns::Server &, spf::dns::Protocol,
           spf::dns::Deadline) override {
    if (!std::equal(query.bytes.begin() + 2, query.bytes.end(), question_.begin() + 2,
                    question_.end())) {
      question_ = query.bytes;
      reply_ = replyTo(query, texts_);
    }
    Bytes reply = reply_;
    reply[0] = query.bytes[0];
    reply[1] = query.bytes[1];
    return reply;
  }

private:
  std::vector<std::string> texts_;
  Bytes question_ = Bytes(2);
  Bytes reply_;
};

// One TXT lookup through the settings, candidates, query, transport and reply parsing, minus the
// sockets: the lookup's own cost per visit of a domain.
void lookupWithoutSockets(benchmark::State &state) {
  char path[] = "/tmp/txtwalk-micro-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("mkstemp");
    return;
  }
  std::string conf = "nameserver 127.0.0.1\n";
  if (write(fd, conf.data(), conf.size()) != static_cast<ssize_t>(conf.size()))
    state.SkipWithError("write");
  close(fd);
  spf::dns::ResolvConfLoader settings(
      path, [] { return std::optional<std::string>("bench"); }, std::chrono::steady_clock::now);
  CannedTransport transport({"v=spf1 ip4:192.0.2.1 include:a.example include:b.example -all"});
  spf::dns::TxtLookup lookup(settings, transport);
  std::string domain = "demo.example";
  for (auto _ : state)
    benchmark::DoNotOptimize(lookup.lookup(domain));
  unlink(path);
}
BENCHMARK(lookupWithoutSockets);

// The four-domain demo expanded over an in-memory lookup: the recursion, the term extraction and
// the copies, per lookup made.
void expandDemoInMemory(benchmark::State &state) {
  const std::map<std::string, std::string> zone = {
      {"demo.example", "v=spf1 ip4:192.0.2.1 include:a.example include:b.example -all"},
      {"a.example", "v=spf1 ip4:198.51.100.0/24 include:c.example ~all"},
      {"b.example", "v=spf1 ip4:203.0.113.5 -all"},
      {"c.example", "v=spf1 ip4:203.0.113.9 -all"},
  };
  long lookups = 0;
  spf::SpfResolver resolver([&](const std::string &name) {
    ++lookups;
    return spf::TxtLookupResult(std::vector<std::string>{zone.at(name)});
  });
  for (auto _ : state)
    benchmark::DoNotOptimize(resolver.getAllSpfIPs("demo.example", spf::kIpv4Kind));
  state.counters["lookups"] = benchmark::Counter(
      static_cast<double>(lookups), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(expandDemoInMemory);

} // namespace
