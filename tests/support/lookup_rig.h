#pragma once

// One TXT lookup set up the way the tests need it: a resolv.conf of the test's own, a settings
// loader with no host name on a clock the test moves (or the real one), the transport the test
// gives, and the lookup over them. Also the one way the tests write a lookup's outcome.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "spf/base/result.h"
#include "spf/dns/lookup_failure.h"
#include "spf/dns/resolv_conf.h"
#include "spf/dns/transport.h"
#include "spf/dns/txt_lookup.h"
#include "support/temp_file.h"

namespace spf::test {

// A host name source for a host without one: no search list from it.
inline std::optional<std::string> noHostName() { return std::nullopt; }

// "ok|text|text" for a success, the failure line otherwise: of spf/dns/'s lookup or of the
// host's TXT lookup that wraps it (spf/host_wiring.h).
template <typename Failure>
std::string render(const spf::Result<std::vector<std::string>, Failure> &result) {
  if (!result)
    return result.error().text;
  std::string out = "ok";
  for (const std::string &t : *result)
    out += "|" + t;
  return out;
}

// Manual: the loader reads the rig's `clock`, which moves only when the test says so.
enum class RigClock { Manual, Real };

struct LookupRig {
  // `confText` is written to `conf` before anything reads it; `transport` must outlive the rig.
  LookupRig(const std::string &confText, spf::dns::Transport &transport,
            RigClock clockKind = RigClock::Manual,
            spf::dns::RandomSource random = spf::dns::systemRandomSource())
      : loader(conf.path(), noHostName, clockOf(clockKind)),
        lookup(loader, transport, std::move(random)) {
    conf.write(confText);
  }
  LookupRig(const LookupRig &) = delete;
  LookupRig &operator=(const LookupRig &) = delete;

  // The rendered outcome of one lookup.
  std::string run(const std::string &domain) { return render(lookup.lookup(domain)); }

  TempFile conf{"resolv.conf"};
  ManualClock clock;
  spf::dns::ResolvConfLoader loader;
  spf::dns::TxtLookup lookup;

private:
  spf::dns::ResolvConfLoader::Clock clockOf(RigClock kind) {
    if (kind == RigClock::Real)
      return std::chrono::steady_clock::now;
    return [this] { return clock.now; };
  }
};

} // namespace spf::test
