// Resolver settings from arbitrary file contents: the first input byte picks the host name that
// the search list falls back to, the rest is the file.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "spf/dns/resolv_conf.h"

namespace {

const std::array<std::optional<std::string>, 5> kHostNames = {
    std::nullopt,       std::string("box.corp.example"), std::string("box."),
    std::string("box"), std::string("box.a.b.c"),
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1)
    return 0;
  const std::optional<std::string> &hostName = kHostNames[data[0] % kHostNames.size()];
  std::string text(data + 1, data + size);

  spf::dns::ResolverSettings settings = spf::dns::parseResolvConf(text, hostName);

  FUZZ_CHECK(!settings.servers.empty());
  FUZZ_CHECK(settings.servers.size() <= spf::dns::kMaxServers);
  for (const spf::dns::Server &server : settings.servers) {
    FUZZ_CHECK(spf::dns::isNameServerLiteral(server.address));
    bool v6 = server.address.find(':') != std::string::npos;
    FUZZ_CHECK(server.text == (v6 ? "[" + server.address + "]" : server.address) + ":53");
  }
  FUZZ_CHECK(settings.ndots >= 0 && settings.ndots <= 15);
  FUZZ_CHECK(settings.timeoutSeconds >= 1);
  FUZZ_CHECK(settings.attempts >= 1);
  for (const std::string &entry : settings.search) {
    // The root alone comes only from "domain ."; "search" drops such entries.
    FUZZ_CHECK(entry.size() >= 2 || (entry == "." && text.find("domain") != std::string::npos));
    FUZZ_CHECK(entry.back() == '.');
    FUZZ_CHECK(entry.find_first_of(" \t\r\n") == std::string::npos);
    // Every entry is a field of the file, or comes from the host name.
    std::string_view bare(entry.data(), entry.size() - 1);
    bool fromText = text.find(bare) != std::string::npos;
    bool fromHost = hostName && hostName->find(bare) != std::string::npos;
    FUZZ_CHECK(fromText || fromHost);
  }
  return 0;
}
