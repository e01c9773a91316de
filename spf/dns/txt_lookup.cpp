#include "spf/dns/txt_lookup.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "spf/dns/candidates.h"
#include "spf/dns/failure_text.h"

namespace spf::dns {

namespace {

// Interrupted or busy calls are repeated, a bounded number of times.
constexpr int kMaxRandomRetries = 100;

bool fillFromGetRandom(const RandomSource &source, std::span<std::uint8_t> bytes) {
  int retries = 0;
  while (!bytes.empty()) {
    ssize_t n = source.getRandom(bytes);
    if (n > 0) {
      bytes = bytes.subspan(std::min(bytes.size(), static_cast<std::size_t>(n)));
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN) && ++retries < kMaxRandomRetries)
      continue;
    return false;
  }
  return true;
}

bool fillFromDevice(const std::string &path, std::span<std::uint8_t> bytes) {
  // Without blocking: a FIFO in the device's place gives no bytes instead of a hang.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return false;
  int retries = 0;
  while (!bytes.empty()) {
    ssize_t n = ::read(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN) && ++retries < kMaxRandomRetries)
      continue;
    break;
  }
  close(fd);
  return bytes.empty();
}

} // namespace

RandomSource systemRandomSource() {
  return {[](std::span<std::uint8_t> bytes) { return getrandom(bytes.data(), bytes.size(), 0); },
          "/dev/urandom"};
}

bool QueryIds::refill() {
  std::array<std::uint8_t, sizeof block_> bytes{};
  if (!fillFromGetRandom(source_, bytes) && !fillFromDevice(source_.fallbackDevice, bytes))
    return false;
  for (std::size_t i = 0; i < block_.size(); ++i)
    block_.at(i) = static_cast<std::uint16_t>((bytes.at(2 * i) << 8) | bytes.at(2 * i + 1));
  used_ = 0;
  return true;
}

std::optional<std::uint16_t> QueryIds::next() {
  if (used_ == block_.size() && !refill())
    return std::nullopt;
  return block_.at(used_++);
}

namespace {

enum class TryEnd { Answered, NameNotFound, NextServer, LookupFails, NothingSent };

} // namespace

struct TxtLookup::TryResult {
  TryEnd end;
  std::vector<std::string> texts;
  FailureReason reason;
};

TxtLookup::TxtLookup(ResolvConfLoader &settings, Transport &transport, RandomSource random)
    : settings_(settings), transport_(transport), ids_(std::move(random)) {}

TxtLookup::TryResult TxtLookup::tryServer(const std::string &candidate, const Server &server,
                                          const ResolverSettings &settings) {
  auto ad = settings.trustAd ? AuthenticData::Set : AuthenticData::Clear;
  auto id = ids_.next();
  if (!id)
    return {TryEnd::NothingSent, {}, LookupProblem::NoRandomQueryId};
  auto query = buildQuery(*id, candidate, ad);
  if (!query)
    return {TryEnd::NextServer, {}, LookupProblem::CannotMarshal};

  auto protocol = settings.tcpOnly ? Protocol::Tcp : Protocol::Udp;
  auto timeout = std::chrono::seconds(settings.timeoutSeconds);
  for (;;) {
    auto reply =
        transport_.exchange(*query, server, protocol, std::chrono::steady_clock::now() + timeout);
    if (!reply)
      return {TryEnd::NextServer, {}, std::move(reply).error()};
    auto texts = parseReply(*reply, *query);
    if (texts)
      return {TryEnd::Answered, std::move(*texts), {}};
    ReplyError error = texts.error();
    // A truncated UDP reply: the same query, same ID, again over TCP under a fresh time limit.
    if (error == ReplyError::Truncated && protocol == Protocol::Udp) {
      protocol = Protocol::Tcp;
      continue;
    }
    TryEnd end = TryEnd::NextServer;
    if (error == ReplyError::NameNotFound)
      end = TryEnd::NameNotFound;
    else if (error == ReplyError::BadAcceptedAnswer)
      end = TryEnd::LookupFails;
    return {end, {}, error};
  }
}

Result<std::vector<std::string>, std::string> TxtLookup::lookup(const std::string &domain) {
  if (!isValidDomainName(domain))
    return fail(describeLookupFailure(domain, "", LookupProblem::NoSuchName));

  const ResolverSettings &settings = settings_.current();
  if (settings_.generation() != generationSeen_) {
    generationSeen_ = settings_.generation();
    rotation_ = 0;
  }
  auto candidates = candidateNames(domain, settings);
  if (candidates.empty())
    return fail(describeLookupFailure(domain, "", LookupProblem::NoSuchName));

  // Only the last try's failure is worded, once the lookup has failed.
  const std::vector<Server> &servers = settings.servers;
  const Server *lastServer = nullptr;
  FailureReason lastReason = LookupProblem::NoSuchName;
  for (const std::string &candidate : candidates) {
    std::size_t offset = settings.rotate ? static_cast<std::size_t>(rotation_ % servers.size()) : 0;
    ++rotation_;
    bool candidateDone = false;
    for (std::int64_t pass = 0; pass < settings.attempts && !candidateDone; ++pass) {
      for (std::size_t i = 0; i < servers.size(); ++i) {
        const Server &server = servers[(offset + i) % servers.size()];
        TryResult result = tryServer(candidate, server, settings);
        if (result.end == TryEnd::Answered)
          return std::move(result.texts);
        if (result.end == TryEnd::NothingSent)
          return fail(describeLookupFailure(domain, "", result.reason));
        if (result.end == TryEnd::LookupFails)
          return fail(describeLookupFailure(domain, server.text, result.reason));
        lastServer = &server;
        lastReason = std::move(result.reason);
        if (result.end == TryEnd::NameNotFound) {
          candidateDone = true;
          break;
        }
      }
    }
  }
  return fail(describeLookupFailure(domain, lastServer ? lastServer->text : "", lastReason));
}

} // namespace spf::dns
