// The IPv4 terms of a domain's SPF policy, as the txtwalk command prints them, through a TXT
// lookup of our own: a cache of TXT answers for this one run, in front of the library's DNS
// lookup over /etc/resolv.conf.
//
// Why a cache: the expansion asks for the same names again and again. A policy reached along
// two paths is looked up once for each, and a domain k levels down a chain of includes is
// visited 2^(k-1) times. In front of a resolver that limits the rate of queries (a shared
// recursive resolver, a provider's DNS API) every repeat costs a query, and perhaps a wait; the
// cache answers it from memory. It lives for one run, so no answer outlives its TTL by much, and
// the addresses printed are the same as without it.
//
// Build: CMakeLists.txt beside this file, or
//   g++ -std=c++20 main.cpp $(pkg-config --cflags --libs txtwalk-spf) -o cached_lookup

#include <spf/host_wiring.h>
#include <spf/spf_resolver.h>

#include <unistd.h>

#include <array>
#include <climits>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

namespace {

// The host's name, which gives the search list when resolv.conf names none.
std::optional<std::string> hostName() {
  std::array<char, HOST_NAME_MAX + 1> buffer{};
  if (gethostname(buffer.data(), buffer.size()) != 0)
    return std::nullopt;
  return std::string(buffer.data());
}

// `lookup` behind a cache of every answer it gave, failures too, keyed by the name asked.
spf::TxtLookupFunction cached(spf::TxtLookupFunction lookup) {
  using Answer = spf::TxtLookupFunction::result_type;
  return [lookup = std::move(lookup),
          answers = std::map<std::string, Answer>()](const std::string &name) mutable -> Answer {
    auto known = answers.find(name);
    if (known == answers.end())
      known = answers.emplace(name, lookup(name)).first;
    return known->second;
  };
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::puts("Usage: cached_lookup <domain>");
    return 0;
  }
  spf::SpfResolver resolver(cached(spf::txtLookupFunction("/etc/resolv.conf", hostName)));
  auto addresses = resolver.getAllSpfIPs(argv[1], "ipv4");
  if (!addresses) {
    std::printf("Error: %s\n", addresses.error().text.c_str());
    return 1;
  }
  for (const std::string &address : addresses.value())
    std::printf("%s\n", address.c_str());
  return 0;
}
