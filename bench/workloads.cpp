// bench_workloads: writes the end-to-end benchmark's zone and, for each workload, the domain to
// expand, how many TXT lookups the expansion makes and the exact output it must print.
//
//   bench_workloads DIR [DEPTH]
//
// DIR/zone.txt        the zone for bench_responder (one "NAME TEXT" line per TXT record)
// DIR/zone.scenario   the same zone as a scenario for tests/name_server's test_name_server
// DIR/workloads.txt   one line per workload: "LABEL DOMAIN LOOKUPS"
// DIR/LABEL.expected  the output lines, in order
//
// The workloads: "demo", four domains (demo.example includes a.example and b.example, a.example
// includes c.example); "provider", a mail provider's tree of includes and redirects with a few
// hundred ip4 terms, one RRset too large for a 1232-byte UDP reply, and TXT records that are not
// SPF beside the policies; "deep", an include chain DEPTH levels deep (default 11) with one ip4
// term per level, which makes 2^(DEPTH+2) - 1 lookups; "deep-bare", the same chain without terms,
// so the same lookups and no output.
//
// The expected lookups and output come from walking the policies as txtwalk does: for a domain,
// every redirect target transitively, every include target transitively, the domain once more,
// then the same expansion for each of those targets in turn.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Policy {
  std::vector<std::string> ip4;
  std::vector<std::string> otherTerms; // Written before the includes; never followed.
  std::vector<std::string> includes;
  std::vector<std::string> redirects;
  std::string all = "-all";
  std::vector<std::string> otherTexts; // TXT records beside the policy, written before it.
};

using Policies = std::map<std::string, Policy>;

std::string recordText(const Policy &policy) {
  std::string text = "v=spf1";
  for (const auto &value : policy.ip4)
    text += " ip4:" + value;
  for (const auto &term : policy.otherTerms)
    text += " " + term;
  for (const auto &value : policy.includes)
    text += " include:" + value;
  for (const auto &value : policy.redirects)
    text += " redirect=" + value;
  if (!policy.all.empty())
    text += " " + policy.all;
  return text;
}

class Walk {
public:
  explicit Walk(const Policies &policies) : policies_(policies) {}

  std::vector<std::string> addresses(const std::string &domain) {
    std::vector<std::string> targets = transitive(domain, &Policy::redirects);
    std::vector<std::string> includes = transitive(domain, &Policy::includes);
    targets.insert(targets.end(), includes.begin(), includes.end());
    std::vector<std::string> result = fetch(domain).ip4;
    for (const auto &target : targets) {
      auto below = addresses(target);
      result.insert(result.end(), below.begin(), below.end());
    }
    return result;
  }

  long lookups() const { return lookups_; }

private:
  using Kind = std::vector<std::string> Policy::*;

  const Policy &fetch(const std::string &domain) {
    ++lookups_;
    auto found = policies_.find(domain);
    if (found == policies_.end()) {
      std::fprintf(stderr, "bench_workloads: %s has no policy\n", domain.c_str());
      std::exit(1);
    }
    return found->second;
  }

  std::vector<std::string> transitive(const std::string &domain, Kind kind) {
    const std::vector<std::string> &direct = fetch(domain).*kind;
    std::vector<std::string> result = direct;
    for (const auto &value : direct) {
      auto below = transitive(value, kind);
      result.insert(result.end(), below.begin(), below.end());
    }
    return result;
  }

  const Policies &policies_;
  long lookups_ = 0;
};

// Joins its pieces. (g++ 12 at -O3 warns falsely about "literal" + std::string.)
std::string concat(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (std::string_view piece : pieces)
    text += piece;
  return text;
}

std::vector<std::string> ip4Block(int second, int third, int count, const char *suffix) {
  std::vector<std::string> values;
  for (int i = 0; i < count; ++i)
    values.push_back(
        concat({"10.", std::to_string(second), ".", std::to_string(third + i), ".0", suffix}));
  return values;
}

void addDemo(Policies &policies) {
  policies["demo.example"] = {{"192.0.2.1"}, {}, {"a.example", "b.example"}, {}, "-all", {}};
  policies["a.example"] = {{"198.51.100.0/24"}, {}, {"c.example"}, {}, "~all", {}};
  policies["b.example"] = {{"203.0.113.5"}, {}, {}, {}, "-all", {}};
  policies["c.example"] = {{"203.0.113.9"}, {}, {}, {}, "-all", {}};
}

void addProvider(Policies &policies) {
  Policy customer;
  customer.ip4 = {"192.0.2.10", "192.0.2.11/32"};
  customer.otherTerms = {"a:mx.customer.example", "mx"};
  customer.includes = {"_spf.provider.example", "_spf.crm.example", "spf.mailer.example"};
  customer.otherTexts = {"site-verification=Zm9vYmFyYmF6cXV1eGNvcmdlZ3JhdWx0Z2FycGx5",
                         "MS=ms81726354"};
  policies["customer.example"] = customer;

  Policy provider;
  provider.includes = {"_netblocks1.provider.example", "_netblocks2.provider.example",
                       "_netblocks3.provider.example"};
  provider.all = "~all";
  policies["_spf.provider.example"] = provider;

  policies["_netblocks1.provider.example"] = {ip4Block(1, 0, 40, "/24"), {}, {}, {}, "~all", {}};
  Policy second;
  second.ip4 = ip4Block(2, 0, 20, "/23");
  for (int i = 0; i < 10; ++i)
    second.otherTerms.push_back("ip6:2001:db8:" + std::to_string(100 + i) + "::/48");
  second.all = "~all";
  policies["_netblocks2.provider.example"] = second;
  // 90 terms: about 1.9 KB of record, so the UDP reply is truncated and TCP follows.
  policies["_netblocks3.provider.example"] = {ip4Block(3, 0, 90, "/24"), {}, {}, {}, "~all", {}};

  policies["_spf.crm.example"] = {{}, {}, {}, {"_spf2.crm.example"}, "", {}};
  policies["_spf2.crm.example"] = {ip4Block(4, 0, 30, "/25"), {}, {"_spf3.crm.example"}, {}, "~all",
                                   {"crm-domain-key=9f2c1e"}};
  policies["_spf3.crm.example"] = {ip4Block(5, 0, 20, "/26"), {}, {}, {}, "~all", {}};

  policies["spf.mailer.example"] = {ip4Block(6, 0, 15, "/24"),  {}, {"_spf.relay.example"},
                                    {"_spf.mailer-eu.example"}, "", {}};
  policies["_spf.relay.example"] = {ip4Block(7, 0, 25, "/27"), {}, {}, {}, "-all", {}};
  policies["_spf.mailer-eu.example"] = {
      ip4Block(8, 0, 20, "/24"), {}, {"_spf.relay.example"}, {}, "-all", {}};
}

void addChain(Policies &policies, const std::string &top, int depth, bool withTerms) {
  for (int level = 0; level <= depth; ++level) {
    std::string name = level == 0 ? top : concat({"l", std::to_string(level), ".", top});
    Policy policy;
    if (withTerms)
      policy.ip4 = {concat({"10.200.", std::to_string(level), ".0/24"})};
    if (level < depth)
      policy.includes = {concat({"l", std::to_string(level + 1), ".", top})};
    policies[name] = policy;
  }
}

// A TXT text as one quoted word per character-string of at most 255 bytes.
std::string quotedStrings(const std::string &text) {
  std::string words;
  for (std::size_t at = 0; at < text.size(); at += 255) {
    words += " \"";
    for (char c : text.substr(at, 255)) {
      if (c == '"' || c == '\\')
        words += '\\';
      words += c;
    }
    words += '"';
  }
  return words;
}

// The same zone for the test name server. A UDP reply over 1232 bytes is answered with TC set
// and no records, so the client asks again over TCP; the size is reckoned with uncompressed
// owner names, the most it could be.
std::vector<std::string> scenario(const Policies &policies) {
  std::vector<std::string> lines = {"# The benchmark zone for test_name_server."};
  for (const auto &[name, policy] : policies) {
    std::vector<std::string> texts = policy.otherTexts;
    texts.push_back(recordText(policy));
    std::size_t nameWire = name.size() + 2;
    std::size_t size = 12 + nameWire + 4 + 11;
    for (const auto &text : texts)
      size += nameWire + 10 + text.size() + (text.size() + 254) / 255;
    if (size > 1232)
      lines.insert(lines.end(), {"name " + name + " udp", "  flags aa tc"});
    lines.push_back("name " + name);
    for (const auto &text : texts)
      lines.push_back("  txt" + quotedStrings(text));
  }
  return lines;
}

void writeLines(const std::string &path, const std::vector<std::string> &lines) {
  std::ofstream out(path);
  for (const auto &line : lines)
    out << line << '\n';
  if (!out) {
    std::fprintf(stderr, "bench_workloads: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: bench_workloads DIR [DEPTH]\n");
    return 1;
  }
  std::string dir = argv[1];
  int depth = argc == 3 ? std::atoi(argv[2]) : 11;
  if (depth < 1 || depth > 20) {
    std::fprintf(stderr, "bench_workloads: DEPTH must be 1 to 20\n");
    return 1;
  }

  Policies policies;
  addDemo(policies);
  addProvider(policies);
  addChain(policies, "deep.example", depth, true);
  addChain(policies, "bare.example", depth, false);

  std::vector<std::string> zone;
  for (const auto &[name, policy] : policies) {
    for (const auto &text : policy.otherTexts)
      zone.push_back(name + " " + text);
    zone.push_back(name + " " + recordText(policy));
  }
  writeLines(dir + "/zone.txt", zone);
  writeLines(dir + "/zone.scenario", scenario(policies));

  const std::vector<std::pair<std::string, std::string>> workloads = {
      {"demo", "demo.example"},
      {"provider", "customer.example"},
      {"deep", "deep.example"},
      {"deep-bare", "bare.example"},
  };
  std::vector<std::string> index;
  for (const auto &[label, domain] : workloads) {
    Walk walk(policies);
    writeLines(dir + "/" + label + ".expected", walk.addresses(domain));
    index.push_back(label + " " + domain + " " + std::to_string(walk.lookups()));
  }
  writeLines(dir + "/workloads.txt", index);
  return 0;
}
