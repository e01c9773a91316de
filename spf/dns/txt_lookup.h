#pragma once

// A TXT lookup through the resolver settings: candidates × passes × servers, and the one line that
// says why a lookup failed.

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "spf/base/result.h"
#include "spf/dns/lookup_failure.h"
#include "spf/dns/message.h"
#include "spf/dns/resolv_conf.h"
#include "spf/dns/transport.h"

namespace spf::dns {

// Where query IDs come from: getrandom(2), and a device to read when it fails for good (ENOSYS on
// an old kernel, EPERM under a seccomp filter). Tests give their own.
struct RandomSource {
  // Fills some of the bytes as getrandom(2) does: the count, or -1 with errno set.
  std::function<ssize_t(std::span<std::uint8_t>)> getRandom;
  std::string fallbackDevice;
};

RandomSource systemRandomSource();

// How often a read of random bytes that was interrupted or found nothing yet (EINTR, EAGAIN) is
// repeated: getrandom(2) then gives way to the device, the device to no ID at all.
inline constexpr int kMaxRandomRetries = 100;

// 16-bit query IDs, drawn a block at a time.
class QueryIds {
public:
  explicit QueryIds(RandomSource source) : source_(std::move(source)) {}
  // The next ID; nothing when no source gives random bytes. A predictable ID is never handed out.
  [[nodiscard]] std::optional<std::uint16_t> next();

private:
  bool refill();

  RandomSource source_;
  std::array<std::uint16_t, 64> block_{};
  std::size_t used_ = block_.size();
};

class TxtLookup {
public:
  TxtLookup(ResolvConfLoader &settings, Transport &transport,
            RandomSource random = systemRandomSource());

  // The TXT texts of `domain` in answer order, or "lookup DOMAIN on SERVER: REASON" (no server
  // when nothing was sent: the name check failed, only .onion names remain, or no random query
  // ID could be drawn). No try waits past `until`, and none starts after it: a try that fails
  // once it has passed ends the lookup with that try's failure.
  Result<std::vector<std::string>, LookupFailure> lookup(const std::string &domain,
                                                         std::optional<Deadline> until = {});

private:
  struct TryFailure;
  using TryResult = Result<std::vector<std::string>, TryFailure>;
  // One try: the query for `candidate` to `server`, again over TCP when a UDP reply is truncated.
  TryResult tryServer(const std::string &candidate, const Server &server,
                      const ResolverSettings &settings, std::optional<Deadline> until);
  // Every pass over the servers for one candidate, starting at the server `offset` places on,
  // until a try answers or leads anywhere but to the next server; the last try's failure
  // otherwise.
  TryResult tryCandidate(const std::string &candidate, const ResolverSettings &settings,
                         std::size_t offset, std::optional<Deadline> until);

  ResolvConfLoader &settings_;
  Transport &transport_;
  QueryIds ids_;
  std::uint64_t rotation_ = 0;
  std::uint64_t generationSeen_ = 0;
};

} // namespace spf::dns
