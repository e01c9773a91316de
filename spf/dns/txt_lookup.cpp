#include "spf/dns/txt_lookup.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "spf/base/unreachable.h"
#include "spf/dns/candidates.h"
#include "spf/dns/failure_text.h"

namespace spf::dns {

namespace {

bool fillFromGetRandom(const RandomSource &source, std::span<std::uint8_t> bytes) {
  int retries = 0;
  while (!bytes.empty()) {
    ssize_t n = source.getRandom(bytes);
    if (n > 0) {
      bytes = bytes.subspan(std::min(bytes.size(), static_cast<std::size_t>(n)));
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN) && retries++ < kMaxRandomRetries)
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
    if (n < 0 && (errno == EINTR || errno == EAGAIN) && retries++ < kMaxRandomRetries)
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

// A try's own time limit from now, cut short at the call's deadline.
Deadline tryDeadline(std::chrono::seconds timeout, std::optional<Deadline> until) {
  Deadline deadline = std::chrono::steady_clock::now() + timeout;
  return until && *until < deadline ? *until : deadline;
}

bool hasPassed(std::optional<Deadline> until) {
  return until && std::chrono::steady_clock::now() >= *until;
}

// Where the lookup goes after a try that gave no texts. An answered try needs none: its texts
// are the lookup's result.
enum class NextStep {
  NextCandidate,     // The name does not exist: on to the next candidate.
  NextServer,        // This server gave nothing usable: the next server, or the next pass.
  FailWithServer,    // The lookup fails at once, naming the server of this try.
  FailWithoutServer, // The lookup fails at once, and nothing was sent.
};

// The next step after a reply that gives no texts. A truncated UDP reply never gets here: its
// query goes again over TCP first.
NextStep nextStep(ReplyError error) {
  switch (error) {
  case ReplyError::NameNotFound:
    return NextStep::NextCandidate;
  case ReplyError::BadAcceptedAnswer:
    // The reply was accepted at its first TXT record: another server is not asked.
    return NextStep::FailWithServer;
  case ReplyError::Unreadable:
  case ReplyError::Mismatch:
  case ReplyError::ExtraQuestions:
  case ReplyError::Truncated:
  case ReplyError::LameReferral:
  case ReplyError::ServerFailure:
  case ReplyError::BadAnswer:
    return NextStep::NextServer;
  }
  unreachable();
}

} // namespace

// Why a try gave no texts, and what the lookup does next.
struct TxtLookup::TryFailure {
  NextStep next;
  FailureReason reason;
  const Server *server; // The server asked; none when nothing was sent.
};

TxtLookup::TxtLookup(ResolvConfLoader &settings, Transport &transport, RandomSource random)
    : settings_(settings), transport_(transport), ids_(std::move(random)) {}

TxtLookup::TryResult TxtLookup::tryServer(const std::string &candidate, const Server &server,
                                          const ResolverSettings &settings,
                                          std::optional<Deadline> until) {
  auto ad = settings.trustAd ? AuthenticData::Set : AuthenticData::Clear;
  auto id = ids_.next();
  if (!id)
    return fail(TryFailure{NextStep::FailWithoutServer, LookupProblem::NoRandomQueryId, nullptr});
  auto query = buildQuery(*id, candidate, ad);
  if (!query)
    return fail(TryFailure{NextStep::NextServer, LookupProblem::CannotMarshal, &server});

  auto protocol = settings.tcpOnly ? Protocol::Tcp : Protocol::Udp;
  auto timeout = std::chrono::seconds(settings.timeoutSeconds);
  for (;;) {
    auto reply = transport_.exchange(*query, server, protocol, tryDeadline(timeout, until));
    if (!reply)
      return fail(TryFailure{NextStep::NextServer, std::move(reply).error(), &server});
    auto texts = parseReply(*reply, *query);
    if (texts)
      return std::move(*texts);
    ReplyError error = texts.error();
    // A truncated UDP reply: the same query, same ID, again over TCP under a fresh time limit.
    if (error == ReplyError::Truncated && protocol == Protocol::Udp) {
      protocol = Protocol::Tcp;
      continue;
    }
    return fail(TryFailure{nextStep(error), error, &server});
  }
}

TxtLookup::TryResult TxtLookup::tryCandidate(const std::string &candidate,
                                             const ResolverSettings &settings, std::size_t offset,
                                             std::optional<Deadline> until) {
  const std::vector<Server> &servers = settings.servers;
  // What the lookup reports when no try is made at all.
  TryFailure last{NextStep::NextCandidate, LookupProblem::NoSuchName, nullptr};
  for (std::int64_t pass = 0; pass < settings.attempts; ++pass) {
    for (std::size_t i = 0; i < servers.size(); ++i) {
      TryResult result =
          tryServer(candidate, servers[(offset + i) % servers.size()], settings, until);
      if (result || result.error().next != NextStep::NextServer)
        return result;
      last = std::move(result).error();
      if (hasPassed(until))
        return fail(std::move(last));
    }
  }
  return fail(std::move(last));
}

Result<std::vector<std::string>, LookupFailure> TxtLookup::lookup(const std::string &domain,
                                                                  std::optional<Deadline> until) {
  auto failed = [&domain](const FailureReason &reason, const Server *server) {
    return fail(LookupFailure{describeLookupFailure(domain, server ? server->text : "", reason)});
  };
  if (!isValidDomainName(domain))
    return failed(LookupProblem::NoSuchName, nullptr);

  const ResolverSettings &settings = settings_.current();
  if (settings_.generation() != generationSeen_) {
    generationSeen_ = settings_.generation();
    rotation_ = 0;
  }
  auto candidates = candidateNames(domain, settings);
  if (candidates.empty())
    return failed(LookupProblem::NoSuchName, nullptr);

  // Only the last try's failure is worded, once the lookup has failed.
  const std::vector<Server> &servers = settings.servers;
  TryFailure last{NextStep::NextCandidate, LookupProblem::NoSuchName, nullptr};
  for (const std::string &candidate : candidates) {
    std::size_t offset = settings.rotate ? static_cast<std::size_t>(rotation_ % servers.size()) : 0;
    ++rotation_;
    TryResult result = tryCandidate(candidate, settings, offset, until);
    if (result)
      return std::move(*result);
    last = std::move(result).error();
    switch (last.next) {
    case NextStep::NextCandidate:
    case NextStep::NextServer:
      if (hasPassed(until))
        return failed(last.reason, last.server);
      continue;
    case NextStep::FailWithServer:
    case NextStep::FailWithoutServer:
      return failed(last.reason, last.server);
    }
  }
  return failed(last.reason, last.server);
}

} // namespace spf::dns
