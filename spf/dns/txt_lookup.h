#pragma once

// A TXT lookup through the resolver settings: candidates × passes × servers, and the one line that
// says why a lookup failed.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "spf/dns/message.h"
#include "spf/dns/resolv_conf.h"
#include "spf/dns/transport.h"
#include "spf/result.h"

namespace spf::dns {

// 16-bit query IDs from getrandom(2), drawn a block at a time.
class QueryIds {
public:
  std::uint16_t next();

private:
  std::array<std::uint16_t, 64> block_{};
  std::size_t used_ = block_.size();
};

class TxtLookup {
public:
  TxtLookup(ResolvConfLoader &settings, Transport &transport);

  // The TXT texts of `domain` in answer order, or "lookup DOMAIN on SERVER: REASON" (no server
  // when nothing was sent).
  Result<std::vector<std::string>, std::string> lookup(const std::string &domain);

private:
  struct TryResult;
  TryResult tryServer(const std::string &candidate, const Server &server,
                      const ResolverSettings &settings);

  ResolvConfLoader &settings_;
  Transport &transport_;
  QueryIds ids_;
  std::uint64_t rotation_ = 0;
  std::uint64_t generationSeen_ = 0;
};

// The reason words for a reply that gave no texts, and for an exchange that gave no reply.
std::string describeReplyError(ReplyError error);
std::string describeTransportFailure(const TransportFailure &failure);

} // namespace spf::dns
