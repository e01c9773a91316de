#pragma once

// The resolver settings: parsing resolv.conf text (pure) and the rule for reading it again.

#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "spf/dns/server.h"

namespace spf::dns {

struct ResolverSettings {
  std::vector<Server> servers;
  std::vector<std::string> search; // Each entry ends in ".".
  int ndots = 1;
  std::int64_t timeoutSeconds = 5;
  std::int64_t attempts = 2;
  bool rotate = false;
  bool tcpOnly = false;
  bool trustAd = false;
  bool noReload = false;
};

// What a word of resolv.conf sets in ResolverSettings.
enum class ResolvConfEffect {
  AddServer,  // servers: one more, up to kMaxServers valid addresses.
  SearchList, // search: the entries after the word, but those that are just ".".
  Domain,     // search: the one entry after the word.
  Ndots,      // ndots, 0 to 15.
  Timeout,    // timeoutSeconds, at least 1.
  Attempts,   // attempts, at least 1.
  Rotate,     // rotate.
  TcpOnly,    // tcpOnly.
  TrustAd,    // trustAd.
  NoReload,   // noReload.
};

struct ResolvConfWord {
  enum class Place {
    Directive, // The first word of a line.
    Option,    // A word after "options"; one that ends in ':' takes the number after it.
  };
  std::string_view word;
  Place place;
  ResolvConfEffect effect;
};

inline constexpr std::string_view kOptionsDirective = "options";

// Every word the parser acts on; it looks each word up here and passes over any other. Several
// words may have one effect.
inline constexpr std::array<ResolvConfWord, 12> kResolvConfWords{{
    {"nameserver", ResolvConfWord::Place::Directive, ResolvConfEffect::AddServer},
    {"search", ResolvConfWord::Place::Directive, ResolvConfEffect::SearchList},
    {"domain", ResolvConfWord::Place::Directive, ResolvConfEffect::Domain},
    {"ndots:", ResolvConfWord::Place::Option, ResolvConfEffect::Ndots},
    {"timeout:", ResolvConfWord::Place::Option, ResolvConfEffect::Timeout},
    {"attempts:", ResolvConfWord::Place::Option, ResolvConfEffect::Attempts},
    {"rotate", ResolvConfWord::Place::Option, ResolvConfEffect::Rotate},
    {"use-vc", ResolvConfWord::Place::Option, ResolvConfEffect::TcpOnly},
    {"usevc", ResolvConfWord::Place::Option, ResolvConfEffect::TcpOnly},
    {"tcp", ResolvConfWord::Place::Option, ResolvConfEffect::TcpOnly},
    {"trust-ad", ResolvConfWord::Place::Option, ResolvConfEffect::TrustAd},
    {"no-reload", ResolvConfWord::Place::Option, ResolvConfEffect::NoReload},
}};

inline constexpr std::size_t kMaxServers = 3;
// True for dotted-decimal IPv4 (four fields of 0 to 255, no leading zeros) or an IPv6 literal,
// optionally with a non-empty zone after "%" that is not a number past 4294967295.
bool isNameServerLiteral(std::string_view address);

// The settings that `text` gives. `hostName` supplies the search list when the text gives none:
// the part after its first ".", if any.
ResolverSettings parseResolvConf(std::string_view text, const std::optional<std::string> &hostName);

// Holds the settings of one resolv.conf file. They are read at the first call; before each later
// call, unless "no-reload" is set, the file is examined again once 5 seconds have passed since the
// last look, and read anew if its modification time changed or it appeared or vanished. A file that
// cannot be read gives the defaults.
class ResolvConfLoader {
public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using HostNameSource = std::function<std::optional<std::string>()>;

  ResolvConfLoader(std::string path, HostNameSource hostName, Clock clock);

  const ResolverSettings &current();
  // Goes up by one every time the settings are read anew.
  std::uint64_t generation() const { return generation_; }

private:
  struct FileState {
    bool exists = false;
    std::timespec modified{};
  };
  FileState examine() const;
  void read(const FileState &state);

  std::string path_;
  HostNameSource hostName_;
  Clock clock_;
  bool loaded_ = false;
  FileState state_;
  std::chrono::steady_clock::time_point lastLook_{};
  ResolverSettings settings_;
  std::uint64_t generation_ = 0;
};

// The host's name from gethostname(2), if it has one.
std::optional<std::string> systemHostName();

} // namespace spf::dns
