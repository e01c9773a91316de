// resolv.conf parsing (a pure function of the text and the host name) and the rule for reading
// the file again, driven by a clock of the test's own and a file in a temporary folder.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string_view>

#include <gtest/gtest.h>

#include "spf/dns/resolv_conf.h"
#include "support/temp_file.h"

namespace spf::dns {
namespace {

// The settings written back in resolv.conf words, one string per part: the servers, the search
// list and the options. Each case compares a part with one string.
std::string serversOf(const ResolverSettings &settings) {
  std::string text;
  for (const Server &server : settings.servers)
    text += (text.empty() ? "" : " ") + server.text;
  return text;
}

std::string searchOf(const ResolverSettings &settings) {
  std::string text;
  for (const std::string &entry : settings.search)
    text += (text.empty() ? "" : " ") + entry;
  return text;
}

// Every field of the settings is named here, so that a new one stops the build until it is
// written back too (a structured binding must name them all).
std::string optionsOf(const ResolverSettings &settings) {
  [[maybe_unused]] const auto &[servers, search, ndots, timeoutSeconds, attempts, rotate, tcpOnly,
                                trustAd, noReload] = settings;
  std::string text = "ndots:" + std::to_string(ndots) +
                     " timeout:" + std::to_string(timeoutSeconds) +
                     " attempts:" + std::to_string(attempts);
  if (rotate)
    text += " rotate";
  if (tcpOnly)
    text += " use-vc";
  if (trustAd)
    text += " trust-ad";
  if (noReload)
    text += " no-reload";
  return text;
}

constexpr const char *kDefaultServers = "127.0.0.1:53 [::1]:53";
constexpr const char *kDefaultOptions = "ndots:1 timeout:5 attempts:2";

TEST(ResolvConf, EmptyTextGivesTheDefaults) {
  ResolverSettings settings = parseResolvConf("", std::nullopt);
  EXPECT_EQ(serversOf(settings), kDefaultServers);
  EXPECT_EQ(settings.servers.at(1).address, "::1");
  EXPECT_EQ(searchOf(settings), "");
  EXPECT_EQ(optionsOf(settings), kDefaultOptions);
}

struct TextCase {
  const char *name;
  std::string text;
  std::string expected;
};

TEST(ResolvConf, NameServers) {
  const TextCase cases[] = {
      {"one IPv4 server", "nameserver 192.0.2.53\n", "192.0.2.53:53"},
      {"IPv6 in brackets", "nameserver 2001:db8::53", "[2001:db8::53]:53"},
      {"IPv6 with a zone", "nameserver fe80::1%eth0", "[fe80::1%eth0]:53"},
      {"IPv4-mapped IPv6", "nameserver ::ffff:192.0.2.1", "[::ffff:192.0.2.1]:53"},
      {"field limits", "nameserver 0.0.0.0\nnameserver 255.255.255.255",
       "0.0.0.0:53 255.255.255.255:53"},
      {"at most three, in file order",
       "nameserver 192.0.2.1\nnameserver ::1\nnameserver 192.0.2.3\nnameserver 192.0.2.4\n",
       "192.0.2.1:53 [::1]:53 192.0.2.3:53"},
      {"words after the address", "nameserver 192.0.2.1 # primary", "192.0.2.1:53"},
      {"tabs, carriage returns, leading blanks", " \tnameserver\t\t192.0.2.1\r\n", "192.0.2.1:53"},
      {"invalid literals are skipped and not counted",
       "nameserver 192.0.2.01\n"     // a leading zero
       "nameserver 256.0.0.1\n"      // a field above 255
       "nameserver 1.2.3\n"          // three fields
       "nameserver 1.2.3.4.5\n"      // five fields
       "nameserver 1234.1.1.1\n"     // four digits
       "nameserver 192.0.2.1%eth0\n" // a zone on IPv4
       "nameserver fe80::1%\n"       // an empty zone
       "nameserver [::1]\n"          // brackets
       "nameserver ns.example\n"     // a host name
       "nameserver\n"                // nothing
       "nameserver 192.0.2.1\n"
       "nameserver 2001:db8::g\n" // not hexadecimal
       "nameserver 192.0.2.2\n"
       "nameserver ::1\n"
       "nameserver 192.0.2.4\n",
       "192.0.2.1:53 192.0.2.2:53 [::1]:53"},
      {"only invalid lines give the defaults", "nameserver 010.0.0.1\nnameserver localhost",
       kDefaultServers},
      {"comment lines", "# nameserver 192.0.2.1\n; nameserver 192.0.2.2\nnameserver 192.0.2.3",
       "192.0.2.3:53"},
      {"directive compared with case", "Nameserver 192.0.2.1\nNAMESERVER 192.0.2.2",
       kDefaultServers},
  };
  for (const TextCase &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(serversOf(parseResolvConf(c.text, std::nullopt)), c.expected);
  }
  // The zone stays in the address that the socket is given.
  EXPECT_EQ(parseResolvConf("nameserver fe80::1%eth0", std::nullopt).servers.at(0).address,
            "fe80::1%eth0");
}

// A zone of digits is the socket's scope ID, 32 bits: a larger number must not wrap around to a
// small one (4294967297 would be scope 1), so its line is passed over like any invalid address.
TEST(ResolvConf, ZoneNumberFitsAScopeId) {
  const TextCase cases[] = {
      {"the largest scope ID", "nameserver fe80::1%4294967295\nnameserver 192.0.2.1",
       "[fe80::1%4294967295]:53 192.0.2.1:53"},
      {"leading zeros", "nameserver fe80::1%00000000004294967295",
       "[fe80::1%00000000004294967295]:53"},
      {"one past it", "nameserver fe80::1%4294967296\nnameserver 192.0.2.1", "192.0.2.1:53"},
      {"two past it, 1 when wrapped", "nameserver fe80::1%4294967297\nnameserver 192.0.2.1",
       "192.0.2.1:53"},
      {"ten times it", "nameserver fe80::1%42949672950\nnameserver 192.0.2.1", "192.0.2.1:53"},
      {"skipped lines are not counted",
       "nameserver fe80::1%4294967296\nnameserver 192.0.2.1\nnameserver 192.0.2.2\n"
       "nameserver 192.0.2.3",
       "192.0.2.1:53 192.0.2.2:53 192.0.2.3:53"},
  };
  for (const TextCase &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(serversOf(parseResolvConf(c.text, std::nullopt)), c.expected);
  }

  // The same reading gives the transport its scope ID.
  struct NumberCase {
    std::string zone;
    std::optional<std::uint32_t> value;
    bool tooLarge;
  };
  const NumberCase numbers[] = {
      {"0", 0u, false},
      {"1", 1u, false},
      {"4294967295", 4294967295u, false},
      {"4294967296", std::nullopt, true},
      {"4294967297", std::nullopt, true},
      {"4294967300", std::nullopt, true},
      {"99999999999999999999", std::nullopt, true},
      {"eth0", std::nullopt, false},
      {"1a", std::nullopt, false},
      {"", std::nullopt, false},
  };
  for (const NumberCase &c : numbers) {
    SCOPED_TRACE(c.zone);
    ZoneNumber number = zoneNumber(c.zone);
    EXPECT_EQ(number.value, c.value);
    EXPECT_EQ(number.tooLarge, c.tooLarge);
  }
}

struct SearchCase {
  const char *name;
  std::string text;
  std::optional<std::string> hostName;
  std::string expected;
};

TEST(ResolvConf, SearchList) {
  const SearchCase cases[] = {
      {"nothing at all", "", std::nullopt, ""},
      {"search, in order, final dots added", "search a.example b.example.", std::nullopt,
       "a.example. b.example."},
      {"domain alone", "domain corp.example", std::nullopt, "corp.example."},
      {"domain takes one name", "domain a.example b.example", std::nullopt, "a.example."},
      {"domain after search wins", "search a.example b.example\ndomain c.example", std::nullopt,
       "c.example."},
      {"search after domain wins", "domain c.example\nsearch a.example b.example", std::nullopt,
       "a.example. b.example."},
      {"\".\" entries dropped", "search . a.example .", std::nullopt, "a.example."},
      // Only "search" drops them: "domain ." is a list of its own, and the host name is not used.
      {"domain \".\" kept", "domain .", "host.corp.example", "."},
      {"tab and carriage return separators", "search\ta.example\tb.example\r", std::nullopt,
       "a.example. b.example."},
      {"directive compared with case", "Search a.example\nDOMAIN b.example", std::nullopt, ""},
      {"commented out", "# search a.example\n;domain b.example", std::nullopt, ""},

      // With an empty list, the host's name after its first ".".
      {"host name fallback", "", "host.corp.example", "corp.example."},
      {"host name with a final dot", "", "host.corp.example.", "corp.example."},
      {"only \".\" entries fall back", "search .", "host.corp.example", "corp.example."},
      {"a list of its own wins", "search a.example", "host.corp.example", "a.example."},
      {"host name without a dot", "", "localhost", ""},
      {"host name ending at its first dot", "", "host.", ""},
      {"empty host name", "", "", ""},
  };
  for (const SearchCase &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(searchOf(parseResolvConf(c.text, c.hostName)), c.expected);
  }
}

TEST(ResolvConf, Options) {
  const TextCase cases[] = {
      {"ndots", "options ndots:3", "ndots:3 timeout:5 attempts:2"},
      {"ndots zero", "options ndots:0", "ndots:0 timeout:5 attempts:2"},
      {"ndots at the clamp", "options ndots:15", "ndots:15 timeout:5 attempts:2"},
      {"ndots clamped", "options ndots:16", "ndots:15 timeout:5 attempts:2"},
      {"ndots huge", "options ndots:99999999999999999999999999", "ndots:15 timeout:5 attempts:2"},
      {"ndots digit run", "options ndots:3x", "ndots:3 timeout:5 attempts:2"},
      {"ndots without digits", "options ndots:", "ndots:0 timeout:5 attempts:2"},
      {"ndots with a sign", "options ndots:-2", "ndots:0 timeout:5 attempts:2"},
      {"ndots without a colon has no effect", "options ndots", kDefaultOptions},
      {"timeout", "options timeout:30", "ndots:1 timeout:30 attempts:2"},
      {"timeout has no upper bound", "options timeout:100000", "ndots:1 timeout:100000 attempts:2"},
      {"timeout below 1", "options timeout:0", "ndots:1 timeout:1 attempts:2"},
      {"timeout without digits", "options timeout:", "ndots:1 timeout:1 attempts:2"},
      {"attempts", "options attempts:7", "ndots:1 timeout:5 attempts:7"},
      {"attempts below 1", "options attempts:0", "ndots:1 timeout:5 attempts:1"},
      {"rotate", "options rotate", "ndots:1 timeout:5 attempts:2 rotate"},
      {"use-vc", "options use-vc", "ndots:1 timeout:5 attempts:2 use-vc"},
      {"usevc", "options usevc", "ndots:1 timeout:5 attempts:2 use-vc"},
      {"tcp", "options tcp", "ndots:1 timeout:5 attempts:2 use-vc"},
      {"trust-ad", "options trust-ad", "ndots:1 timeout:5 attempts:2 trust-ad"},
      {"no-reload", "options no-reload", "ndots:1 timeout:5 attempts:2 no-reload"},
      {"several on one line", "options\trotate ndots:2\ttimeout:3 attempts:4 trust-ad\r",
       "ndots:2 timeout:3 attempts:4 rotate trust-ad"},
      {"later words override earlier", "options ndots:2 ndots:4", "ndots:4 timeout:5 attempts:2"},
      {"later lines override earlier", "options timeout:2\noptions timeout:9 ndots:0",
       "ndots:0 timeout:9 attempts:2"},
      {"words without effect",
       "options edns0 single-request single-request-reopen inet6 debug no-tld-query",
       kDefaultOptions},
      {"words compared with case", "options ROTATE Ndots:3 Use-VC", kDefaultOptions},
      {"commented out", "# options rotate\n; options ndots:4", kDefaultOptions},
      // Only a whole line is a comment: the words after "#" are still options.
      {"a \"#\" inside a line", "options rotate # tcp",
       "ndots:1 timeout:5 attempts:2 rotate use-vc"},
      {"other directives have no effect",
       "sortlist 192.0.2.0/255.255.255.0\nlookup file bind\nrotate\nndots:4\n", kDefaultOptions},
  };
  for (const TextCase &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(optionsOf(parseResolvConf(c.text, std::nullopt)), c.expected);
  }
}

// The table of words the parser acts on ----------------------------------------------------------

// All three parts, to tell whether a text changed anything at all.
std::string everythingOf(const std::string &text) {
  ResolverSettings settings = parseResolvConf(text, std::nullopt);
  return serversOf(settings) + " | " + searchOf(settings) + " | " + optionsOf(settings);
}

// A line that uses `entry`: a directive with one argument (an address serves all three), an
// option on an "options" line with a number if it takes one.
std::string lineUsing(const ResolvConfWord &entry, std::string_view word) {
  std::string used(word);
  if (entry.place == ResolvConfWord::Place::Directive)
    return used + " 192.0.2.9\n";
  if (used.ends_with(':'))
    used += "7";
  return "options " + used + "\n";
}

TEST(ResolvConf, ActsOnExactlyTheWordsOfItsTable) {
  const std::string defaults = everythingOf("");
  for (const ResolvConfWord &entry : kResolvConfWords) {
    std::string word(entry.word);
    SCOPED_TRACE(word);
    EXPECT_EQ(std::count_if(kResolvConfWords.begin(), kResolvConfWords.end(),
                            [&](const ResolvConfWord &other) { return other.word == word; }),
              1);
    EXPECT_NE(everythingOf(lineUsing(entry, word)), defaults);
    // Near misses: another case, one more byte, a number's word without its colon, and the word
    // in the other place.
    std::string upper = word;
    for (char &c : upper)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string other = word.ends_with(':') ? word.substr(0, word.size() - 1) : word + "x";
    for (const std::string &miss : {upper, other})
      EXPECT_EQ(everythingOf(lineUsing(entry, miss)), defaults) << miss;
    std::string elsewhere = entry.place == ResolvConfWord::Place::Directive
                                ? "options " + word + " 192.0.2.9\n"
                                : lineUsing(entry, word).substr(std::string("options ").size());
    EXPECT_EQ(everythingOf(elsewhere), defaults) << elsewhere;
  }
}

// A line of nothing but blanks, tabs or a CR says nothing: wherever it stands, before, between or
// after the real lines, and whether or not the file ends in a line feed, the settings are those of
// the file without it.
TEST(ResolvConf, BlankLinesChangeNothing) {
  const std::vector<std::string> lines = {"nameserver 192.0.2.1", "search a.example b.example",
                                          "options ndots:2 rotate timeout:3",
                                          "nameserver 2001:db8::53"};
  auto joined = [](const std::vector<std::string> &parts, bool finalLineFeed) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i)
      text += parts[i] + (i + 1 < parts.size() || finalLineFeed ? "\n" : "");
    return text;
  };
  const ResolverSettings plain = parseResolvConf(joined(lines, true), std::nullopt);
  ASSERT_EQ(serversOf(plain), "192.0.2.1:53 [2001:db8::53]:53");
  ASSERT_EQ(searchOf(plain), "a.example. b.example.");
  ASSERT_EQ(optionsOf(plain), "ndots:2 timeout:3 attempts:2 rotate");

  const std::string blanks[] = {"", " ", "\t", "\r", "  \t \r", "\t\r", "\r\r"};
  for (const std::string &blank : blanks) {
    // At every place among the lines, then in every gap at once.
    std::vector<std::vector<std::string>> files;
    for (std::size_t at = 0; at <= lines.size(); ++at) {
      std::vector<std::string> parts = lines;
      parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(at), blank);
      files.push_back(parts);
    }
    std::vector<std::string> everywhere = {blank};
    for (const std::string &line : lines) {
      everywhere.push_back(line);
      everywhere.push_back(blank);
    }
    files.push_back(everywhere);
    for (const auto &parts : files) {
      for (bool finalLineFeed : {true, false}) {
        std::string text = joined(parts, finalLineFeed);
        SCOPED_TRACE(::testing::PrintToString(text));
        ResolverSettings settings = parseResolvConf(text, std::nullopt);
        EXPECT_EQ(serversOf(settings), serversOf(plain));
        EXPECT_EQ(searchOf(settings), searchOf(plain));
        EXPECT_EQ(optionsOf(settings), optionsOf(plain));
      }
    }
  }
}

// The reload rule -------------------------------------------------------------------------------

class ResolvConfReload : public ::testing::Test {
protected:
  // Writes the file and sets its modification time, so that a change never hides inside the
  // file system's time resolution.
  void write(const std::string &text, std::time_t modified) {
    ASSERT_TRUE(conf_.write(text, modified)) << conf_.path();
  }
  void remove() { ASSERT_TRUE(conf_.remove()) << conf_.path(); }

  ResolvConfLoader makeLoader() {
    return ResolvConfLoader(
        conf_.path(), [] { return std::optional<std::string>("host.corp.example"); },
        [this] { return clock_.now; });
  }
  void advance(int seconds) { clock_.advance(std::chrono::seconds(seconds)); }

  test::TempFile conf_;
  test::ManualClock clock_;
};

TEST_F(ResolvConfReload, FirstLookupReadsTheFile) {
  write("nameserver 192.0.2.1\noptions ndots:2\n", 1000);
  ResolvConfLoader loader = makeLoader();
  EXPECT_EQ(loader.generation(), 0u);
  const ResolverSettings &settings = loader.current();
  EXPECT_EQ(serversOf(settings), "192.0.2.1:53");
  EXPECT_EQ(searchOf(settings), "corp.example.");
  EXPECT_EQ(settings.ndots, 2);
  EXPECT_EQ(loader.generation(), 1u);
}

TEST_F(ResolvConfReload, MissingAtFirstLookupGivesTheDefaults) {
  ResolvConfLoader loader = makeLoader();
  const ResolverSettings &settings = loader.current();
  EXPECT_EQ(serversOf(settings), kDefaultServers);
  EXPECT_EQ(optionsOf(settings), kDefaultOptions);
  EXPECT_EQ(searchOf(settings), "corp.example.");
  EXPECT_EQ(loader.generation(), 1u);

  write("nameserver 192.0.2.1", 1000);
  advance(5);
  EXPECT_EQ(serversOf(loader.current()), "192.0.2.1:53");
}

// Anything but a regular file gives the defaults at once: a FIFO would block open(2) and a device
// would never end.
TEST_F(ResolvConfReload, FileThatIsNotRegularGivesTheDefaults) {
  ASSERT_EQ(mkfifo(conf_.path().c_str(), 0600), 0);
  for (const std::string &path : {conf_.path(), std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    ResolvConfLoader loader(
        path, [] { return std::optional<std::string>(); }, [this] { return clock_.now; });
    EXPECT_EQ(serversOf(loader.current()), kDefaultServers);
    EXPECT_EQ(loader.generation(), 1u);
  }
}

// What happens to the file, then how far the clock moves, then what the next look sees.
struct Change {
  enum class Kind { Write, Remove, Touch, MakeFolder, RemoveFolder };
  Kind kind = Kind::Write;
  std::string text;         // Write: the new contents.
  std::time_t modified = 0; // Write, Touch: the modification time,
  long nanoseconds = 0;     // and its nanoseconds.
};
Change writes(std::string text, std::time_t modified, long nanoseconds = 0) {
  return {Change::Kind::Write, std::move(text), modified, nanoseconds};
}
Change removed() { return {Change::Kind::Remove, "", 0}; }
Change touched(std::time_t modified, long nanoseconds = 0) {
  return {Change::Kind::Touch, "", modified, nanoseconds};
}
Change folderInstead() { return {Change::Kind::MakeFolder, "", 0}; }
Change folderRemoved() { return {Change::Kind::RemoveFolder, "", 0}; }

struct Look {
  std::vector<Change> changes;
  std::chrono::milliseconds later{0};
  std::string servers;                     // serversOf() of what the look sees.
  std::optional<std::uint64_t> generation; // The loader's count after the look, when checked.
};

Look look(std::vector<Change> changes, std::chrono::milliseconds later, std::string servers,
          std::optional<std::uint64_t> generation = std::nullopt) {
  return {std::move(changes), later, std::move(servers), generation};
}

struct ReloadCase {
  const char *name;
  std::vector<Look> looks;
};

using std::chrono::milliseconds;
using std::chrono::seconds;

// Each look's changes, then the clock moved, then what the loader gives.
void runLooks(const ReloadCase &c) {
  SCOPED_TRACE(c.name);
  test::TempFile conf("resolv.conf");
  test::ManualClock clock;
  ResolvConfLoader loader(
      conf.path(), [] { return std::optional<std::string>("host.corp.example"); },
      [&clock] { return clock.now; });
  int step = 0;
  for (const Look &look : c.looks) {
    SCOPED_TRACE("look " + std::to_string(++step));
    for (const Change &change : look.changes) {
      switch (change.kind) {
      case Change::Kind::Write:
        ASSERT_TRUE(conf.write(change.text, change.modified, change.nanoseconds)) << conf.path();
        break;
      case Change::Kind::Remove:
        ASSERT_TRUE(conf.remove()) << conf.path();
        break;
      case Change::Kind::Touch:
        ASSERT_TRUE(conf.setModified(change.modified, change.nanoseconds));
        break;
      case Change::Kind::MakeFolder:
        ASSERT_EQ(mkdir(conf.path().c_str(), 0700), 0);
        break;
      case Change::Kind::RemoveFolder:
        ASSERT_EQ(rmdir(conf.path().c_str()), 0);
        break;
      }
    }
    clock.advance(look.later);
    EXPECT_EQ(serversOf(loader.current()), look.servers);
    if (look.generation) {
      EXPECT_EQ(loader.generation(), *look.generation);
    }
  }
}

// Only whole lines within the first MiB count, however long the file is: comment lines up to 10
// bytes before the cap, then a line that the cap cuts, then two more servers.
std::string pastTheFirstMebibyte() {
  constexpr std::size_t kCap = 1 << 20;
  std::string text = "nameserver 192.0.2.1\n";
  while (text.size() + 80 < kCap - 10)
    text += "#" + std::string(78, 'x') + "\n";
  text += std::string(kCap - 10 - text.size() - 1, '#') + "\n";
  return text + "nameserver 192.0.2.2\nnameserver 192.0.2.3\n";
}

TEST_F(ResolvConfReload, EventsOverTime) {
  const ReloadCase cases[] = {
      {"a change is seen at the first look five seconds after the last",
       {
           look({writes("nameserver 192.0.2.1", 1000)}, seconds(0), "192.0.2.1:53"),
           look({writes("nameserver 192.0.2.2", 2000)}, seconds(4), "192.0.2.1:53"),
           look({}, seconds(1), "192.0.2.2:53", 2),
           // The five seconds count from that look, not from the calls in between.
           look({writes("nameserver 192.0.2.3", 3000)}, seconds(3), "192.0.2.2:53"),
           look({}, seconds(1), "192.0.2.2:53"),
           look({}, seconds(1), "192.0.2.3:53", 3),
       }},
      {"not looked at again a millisecond early",
       {
           look({writes("nameserver 192.0.2.1", 1000)}, seconds(0), "192.0.2.1:53"),
           look({writes("nameserver 192.0.2.2", 2000)}, milliseconds(4999), "192.0.2.1:53"),
           look({}, milliseconds(1), "192.0.2.2:53"),
       }},
      {"the same modification time is not read again; any other is, an earlier one too",
       {
           look({writes("nameserver 192.0.2.1", 1000)}, seconds(0), "192.0.2.1:53"),
           look({writes("nameserver 192.0.2.2", 1000)}, seconds(60), "192.0.2.1:53", 1),
           look({touched(500)}, seconds(5), "192.0.2.2:53", 2),
       }},
      // Dated at the epoch, as some build tools leave files: only the file's existence changes.
      {"a vanishing and appearing file",
       {
           look({writes("nameserver 192.0.2.1", 0)}, seconds(0), "192.0.2.1:53"),
           look({removed()}, seconds(5), kDefaultServers, 2),
           look({}, seconds(5), kDefaultServers, 2),
           look({writes("nameserver 192.0.2.9", 0)}, seconds(5), "192.0.2.9:53", 3),
       }},
      {"no-reload freezes the settings",
       {
           look({writes("nameserver 192.0.2.1\noptions no-reload", 1000)}, seconds(0),
                "192.0.2.1:53"),
           look({writes("nameserver 192.0.2.2", 2000)}, seconds(5), "192.0.2.1:53"),
           look({removed()}, seconds(86400), "192.0.2.1:53", 1),
       }},
      {"no-reload read later freezes from then",
       {
           look({writes("nameserver 192.0.2.1", 1000)}, seconds(0), "192.0.2.1:53"),
           look({writes("nameserver 192.0.2.2\noptions no-reload", 2000)}, seconds(5),
                "192.0.2.2:53"),
           look({writes("nameserver 192.0.2.3", 3000)}, seconds(60), "192.0.2.2:53", 2),
       }},
      // Below the cap every line counts.
      {"a long file is read up to its first mebibyte",
       {
           look({writes(pastTheFirstMebibyte(), 1000)}, seconds(0), "192.0.2.1:53"),
           look({writes("nameserver 192.0.2.1\n" + std::string((1 << 20) / 2, '#') +
                            "\nnameserver 192.0.2.2\n",
                        2000)},
                seconds(5), "192.0.2.1:53 192.0.2.2:53"),
       }},
      // A folder can be examined and opened but not read, even by root.
      {"an unreadable file gives the defaults",
       {
           look({folderInstead()}, seconds(0), kDefaultServers, 1),
           look({folderRemoved(), writes("nameserver 192.0.2.1", 1000)}, seconds(5),
                "192.0.2.1:53"),
       }},
  };
  for (const ReloadCase &c : cases)
    runLooks(c);
}

// The modification time is compared to the nanosecond: a change that keeps the second is read
// at the first look five seconds on, as any other change is.
TEST_F(ResolvConfReload, ChangeWithinTheSameSecond) {
  // A file system that keeps whole seconds alone cannot show such a change.
  write("", 1000);
  ASSERT_TRUE(conf_.setModified(1000, 1));
  struct stat info {};
  ASSERT_EQ(stat(conf_.path().c_str(), &info), 0);
  if (info.st_mtim.tv_nsec != 1)
    GTEST_SKIP() << conf_.path() << " keeps no nanoseconds of modification times";

  runLooks(
      {"nanoseconds alone",
       {
           look({writes("nameserver 192.0.2.1", 1000, 100)}, seconds(0), "192.0.2.1:53"),
           look({writes("nameserver 192.0.2.2", 1000, 101)}, milliseconds(4999), "192.0.2.1:53", 1),
           look({}, milliseconds(1), "192.0.2.2:53", 2),
           look({writes("nameserver 192.0.2.3", 1000, 101)}, seconds(5), "192.0.2.2:53", 2),
           look({touched(1000, 999'999'999)}, seconds(5), "192.0.2.3:53", 3),
           look({writes("nameserver 192.0.2.4", 1000, 0)}, seconds(5), "192.0.2.4:53", 4),
       }});
}

// At the cap: the file's last line counts when it ends within the first MiB, at a line feed or at
// the end of the file; one that goes past the first MiB, by its line feed alone, does not.
TEST_F(ResolvConfReload, LastLineAtTheMebibyteMark) {
  constexpr std::size_t kCap = 1 << 20;
  struct Case {
    std::size_t size;
    bool finalLineFeed;
    std::string expected;
  };
  const Case cases[] = {
      {kCap - 1, false, "192.0.2.1:53 192.0.2.2:53"},
      {kCap - 1, true, "192.0.2.1:53 192.0.2.2:53"},
      {kCap, false, "192.0.2.1:53 192.0.2.2:53"},
      {kCap, true, "192.0.2.1:53 192.0.2.2:53"},
      {kCap + 1, false, "192.0.2.1:53"},
      {kCap + 1, true, "192.0.2.1:53"},
  };
  std::time_t modified = 1000;
  ResolvConfLoader loader = makeLoader();
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.finalLineFeed ? " bytes with" : " bytes without") +
                 " a final line feed");
    // The first server, a comment line that fills the file, and the second server last.
    std::string last = std::string("nameserver 192.0.2.2") + (c.finalLineFeed ? "\n" : "");
    std::string text = "nameserver 192.0.2.1\n#";
    text += std::string(c.size - text.size() - last.size() - 1, 'x') + "\n" + last;
    ASSERT_EQ(text.size(), c.size);
    write(text, modified++);
    advance(5);
    EXPECT_EQ(serversOf(loader.current()), c.expected);
  }
}

// A line that crosses the mark is dropped even when it is the file's first: nothing is left, and
// the settings are the defaults.
TEST_F(ResolvConfReload, OneLineOverTheMebibyteMarkGivesTheDefaults) {
  write("nameserver 192.0.2.1 " + std::string(1 << 20, 'x') + "\n", 1000);
  ResolvConfLoader loader = makeLoader();
  EXPECT_EQ(serversOf(loader.current()), kDefaultServers);
  EXPECT_EQ(optionsOf(loader.current()), kDefaultOptions);
}

// Without a source for the host's name there is no domain to make a search list of.
TEST_F(ResolvConfReload, NoHostNameSourceGivesNoSearchList) {
  write("nameserver 192.0.2.1\n", 1000);
  ResolvConfLoader loader(conf_.path(), nullptr, [this] { return clock_.now; });
  EXPECT_EQ(serversOf(loader.current()), "192.0.2.1:53");
  EXPECT_EQ(searchOf(loader.current()), "");
}

// A throw while the file is read, from the host-name function (or an allocation), leaves the
// loader as it was: the next call reads the file. It used to keep the defaults, marked as read,
// until the file changed.
TEST_F(ResolvConfReload, ThrowWhileReadingIsReadAgainAtTheNextCall) {
  struct Case {
    const char *name;
    int throwAtCall; // The host-name function's call that throws: 1 is the first read's.
    int advanceSeconds;
  };
  const Case cases[] = {
      {"the first read", 1, 0},
      {"a read after a change", 2, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    write("nameserver 192.0.2.1\n", 1000);
    int calls = 0;
    ResolvConfLoader loader(
        conf_.path(),
        [&calls, &c]() -> std::optional<std::string> {
          if (++calls == c.throwAtCall)
            throw std::runtime_error("host name");
          return "host.corp.example";
        },
        [this] { return clock_.now; });
    if (c.throwAtCall > 1) {
      EXPECT_EQ(serversOf(loader.current()), "192.0.2.1:53");
      write("nameserver 192.0.2.2\n", 2000);
      advance(c.advanceSeconds);
    }
    const std::uint64_t before = loader.generation();
    EXPECT_THROW(loader.current(), std::runtime_error);
    EXPECT_EQ(loader.generation(), before);
    const ResolverSettings &settings = loader.current();
    EXPECT_EQ(serversOf(settings), c.throwAtCall > 1 ? "192.0.2.2:53" : "192.0.2.1:53");
    EXPECT_EQ(searchOf(settings), "corp.example.");
    EXPECT_EQ(loader.generation(), before + 1);
  }
}

} // namespace
} // namespace spf::dns
