#include "spf/dns/resolv_conf.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>

#include "spf/base/ascii.h"

namespace spf::dns {

namespace {

constexpr std::chrono::seconds kReloadInterval{5};
constexpr int kMaxNdots = 15;
// Far beyond any useful setting, and small enough that deadlines in nanoseconds cannot overflow.
constexpr std::int64_t kMaxCount = INT32_MAX;
// Far above any real resolv.conf (a few hundred bytes); the most that is read of one.
constexpr std::size_t kMaxSettingsFileBytes = 1 << 20;

bool isFieldSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isFieldSeparator(line[i]))
      ++i;
    std::size_t start = i;
    while (i < line.size() && !isFieldSeparator(line[i]))
      ++i;
    if (i > start)
      fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// The run of digits at the start of `text`, none counting as 0, saturated at kMaxCount.
std::int64_t leadingNumber(std::string_view text) {
  std::int64_t value = 0;
  for (char c : text) {
    if (!isAsciiDigit(c))
      break;
    value = value * 10 + (c - '0');
    if (value > kMaxCount)
      value = kMaxCount;
  }
  return value;
}

bool isDottedDecimal(std::string_view address) {
  int fields = 0;
  std::size_t i = 0;
  while (fields < 4) {
    std::size_t start = i;
    int value = 0;
    while (i < address.size() && isAsciiDigit(address[i]) && i - start < 3) {
      value = value * 10 + (address[i] - '0');
      ++i;
    }
    std::size_t length = i - start;
    if (length == 0 || value > 255 || (length > 1 && address[start] == '0'))
      return false;
    ++fields;
    if (fields < 4) {
      if (i >= address.size() || address[i] != '.')
        return false;
      ++i;
    }
  }
  return i == address.size();
}

bool isIpv6Literal(std::string_view literal) {
  ZonedAddress zoned = splitZone(literal);
  if (zoned.zone && (zoned.zone->empty() || zoneNumber(*zoned.zone).tooLarge))
    return false;
  std::string bare(zoned.address);
  in6_addr parsed{};
  return bare.find(':') != std::string::npos && inet_pton(AF_INET6, bare.c_str(), &parsed) == 1;
}

std::string withFinalDot(std::string_view name) {
  std::string result(name);
  if (result.empty() || result.back() != '.')
    result.push_back('.');
  return result;
}

// The table's entry for `word` at `place`: an option that ends in ':' matches the words it
// begins, the others match whole.
const ResolvConfWord *lookUpWord(std::string_view word, ResolvConfWord::Place place) {
  for (const ResolvConfWord &entry : kResolvConfWords) {
    if (entry.place != place)
      continue;
    bool takesNumber = place == ResolvConfWord::Place::Option && entry.word.ends_with(':');
    if (takesNumber ? word.starts_with(entry.word) : word == entry.word)
      return &entry;
  }
  return nullptr;
}

// `fields` is the whole line, its first field the directive's word.
void applyWord(const ResolvConfWord &entry, const std::vector<std::string_view> &fields,
               std::string_view word, ResolverSettings &settings) {
  std::int64_t number = leadingNumber(word.substr(entry.word.size()));
  switch (entry.effect) {
  case ResolvConfEffect::AddServer:
    if (fields.size() >= 2 && settings.servers.size() < kMaxServers &&
        isNameServerLiteral(fields[1]))
      settings.servers.push_back(serverAt(fields[1]));
    break;
  case ResolvConfEffect::SearchList:
    settings.search.clear();
    // Only "search" drops entries that are just "."; "domain ." stays, and its candidate
    // ("x..") cannot be encoded.
    for (std::size_t i = 1; i < fields.size(); ++i)
      if (fields[i] != ".")
        settings.search.push_back(withFinalDot(fields[i]));
    break;
  case ResolvConfEffect::Domain:
    settings.search.clear();
    if (fields.size() >= 2)
      settings.search.push_back(withFinalDot(fields[1]));
    break;
  case ResolvConfEffect::Ndots:
    settings.ndots = static_cast<int>(number > kMaxNdots ? kMaxNdots : number);
    break;
  case ResolvConfEffect::Timeout:
    settings.timeoutSeconds = number < 1 ? 1 : number;
    break;
  case ResolvConfEffect::Attempts:
    settings.attempts = number < 1 ? 1 : number;
    break;
  case ResolvConfEffect::Rotate:
    settings.rotate = true;
    break;
  case ResolvConfEffect::TcpOnly:
    settings.tcpOnly = true;
    break;
  case ResolvConfEffect::TrustAd:
    settings.trustAd = true;
    break;
  case ResolvConfEffect::NoReload:
    settings.noReload = true;
    break;
  }
}

// The text of the settings file, or nothing when it cannot be read. Opened without blocking, so
// that a FIFO put in its place cannot hang a lookup, and read only when it is a regular file: a
// device such as /dev/zero would never end. Only whole lines within the first kMaxSettingsFileBytes
// count, so memory stays bounded whatever the file's size: a line ends at its line feed or at the
// end of the file.
std::string readSettingsFile(const std::string &path) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return {};
  std::string text;
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    // One byte past the cap tells a file that ends there from one that goes on.
    constexpr std::size_t kWanted = kMaxSettingsFileBytes + 1;
    std::array<char, 4096> buffer{};
    while (text.size() < kWanted) {
      std::size_t wanted = std::min(buffer.size(), kWanted - text.size());
      ssize_t n = ::read(fd, buffer.data(), wanted);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break;
      text.append(buffer.data(), static_cast<std::size_t>(n));
    }
    if (text.size() > kMaxSettingsFileBytes) {
      // The file goes on past the cap: drop the line that crosses it.
      text.resize(kMaxSettingsFileBytes);
      std::size_t lastNewline = text.rfind('\n');
      text.resize(lastNewline == std::string::npos ? 0 : lastNewline + 1);
    }
  }
  close(fd);
  return text;
}

} // namespace

bool isNameServerLiteral(std::string_view address) {
  return isDottedDecimal(address) || isIpv6Literal(address);
}

ResolverSettings parseResolvConf(std::string_view text,
                                 const std::optional<std::string> &hostName) {
  ResolverSettings settings;
  std::size_t lineStart = 0;
  while (lineStart < text.size()) {
    std::size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string_view::npos)
      lineEnd = text.size();
    std::string_view line = text.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;
    if (line.empty() || line[0] == ';' || line[0] == '#')
      continue;
    auto fields = splitFields(line);
    if (fields.empty())
      continue;
    if (fields[0] == kOptionsDirective) {
      for (std::size_t i = 1; i < fields.size(); ++i)
        if (const ResolvConfWord *option = lookUpWord(fields[i], ResolvConfWord::Place::Option))
          applyWord(*option, fields, fields[i], settings);
    } else if (const ResolvConfWord *directive =
                   lookUpWord(fields[0], ResolvConfWord::Place::Directive)) {
      applyWord(*directive, fields, fields[0], settings);
    }
  }

  if (settings.servers.empty())
    settings.servers = {serverAt("127.0.0.1"), serverAt("::1")};
  if (settings.search.empty() && hostName) {
    std::size_t dot = hostName->find('.');
    if (dot != std::string::npos && dot + 1 < hostName->size())
      settings.search.push_back(withFinalDot(std::string_view(*hostName).substr(dot + 1)));
  }
  return settings;
}

ResolvConfLoader::ResolvConfLoader(std::string path, HostNameSource hostName, Clock clock)
    : path_(std::move(path)), hostName_(std::move(hostName)), clock_(std::move(clock)) {}

ResolvConfLoader::FileState ResolvConfLoader::examine() const {
  struct stat info {};
  if (stat(path_.c_str(), &info) != 0)
    return {};
  return {true, info.st_mtim};
}

void ResolvConfLoader::read(const FileState &state) {
  // Everything that may throw (the host-name function, any allocation) comes first: a throw
  // leaves the settings, the file's state and the generation as they were, so that the next
  // call reads the file again rather than keeping defaults that no file gave.
  ResolverSettings settings =
      parseResolvConf(readSettingsFile(path_), hostName_ ? hostName_() : std::nullopt);
  settings_ = std::move(settings);
  state_ = state;
  ++generation_;
}

const ResolverSettings &ResolvConfLoader::current() {
  auto now = clock_();
  if (!loaded_) {
    read(examine());
    loaded_ = true;
    lastLook_ = now;
    return settings_;
  }
  if (settings_.noReload || now - lastLook_ < kReloadInterval)
    return settings_;
  FileState state = examine();
  bool changed = state.exists != state_.exists || state.modified.tv_sec != state_.modified.tv_sec ||
                 state.modified.tv_nsec != state_.modified.tv_nsec;
  if (changed)
    read(state);
  // Only a look that ended counts: after a throw, the next call looks again at once.
  lastLook_ = now;
  return settings_;
}

std::optional<std::string> systemHostName() {
  // Room for the longest name Linux allows and its terminating NUL: given one byte less,
  // gethostname(2) fails on a 64-byte name.
  std::array<char, HOST_NAME_MAX + 1> buffer{};
  if (gethostname(buffer.data(), buffer.size()) != 0)
    return std::nullopt;
  return std::string(buffer.data());
}

} // namespace spf::dns
