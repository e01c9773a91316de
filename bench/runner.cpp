// bench_runner: runs two commands alternately, A then B, a number of times after a warm-up, and
// prints one row of a Markdown table: the median wall time of each (process start to reaped exit),
// their ratio, the spread, and each command's peak resident set size (wait4's ru_maxrss, the
// largest over three more runs). Standard input and output of the commands are /dev/null.
//
//   bench_runner [options] LABEL -- A [ARG...] -- B [ARG...]
//     --runs N          timed runs of each command (default 15), after 2 untimed ones
//     --lookups N       the lookups one run of A makes: adds microseconds per lookup, gross and
//                       net of --startup-us (the usage path's median start-up)
//     --startup-us X
//     --unit ms|us      the unit of the time columns (default ms)
//     --values FILE     also appends one machine-readable line to FILE: the label with each
//                       blank as "_", then key=value fields, times in microseconds:
//                       a_us b_us ratio a_rss_kib b_rss_kib, and with --lookups also lookups,
//                       us_per_lookup and net_us_per_lookup
//
// Columns without --lookups: label, A median, B median, ratio, A min-max, B min-max, A RSS, B RSS.
// With --lookups the lookup count follows the label and the two per-lookup columns the ratio.
// Exit status 1 when a command fails (its status is shown on standard error).

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWarmUpRuns = 2;
constexpr int kRssRuns = 3;

struct Sample {
  double seconds = 0;
  long maxRssKiB = 0;
};

[[noreturn]] void usage(const std::string &problem) {
  std::fprintf(stderr,
               "bench_runner: %s\nusage: bench_runner [--runs N] [--lookups N] [--startup-us X] "
               "[--unit ms|us] [--values FILE] LABEL -- A [ARG...] -- B [ARG...]\n",
               problem.c_str());
  std::exit(1);
}

enum class Launch { Spawn, Fork };

// Spawn (vfork and exec) is the cheaper start, so it is the one timed. The peak RSS is taken from
// forked runs: at exec the kernel seeds the child's ru_maxrss with the high-water mark of the
// memory it leaves, which after vfork is all of ours, but after fork only our few private pages.
Sample runOnce(const std::vector<char *> &command, Launch launch) {
  auto start = Clock::now();
  pid_t pid = 0;
  if (launch == Launch::Spawn) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    int error = posix_spawn(&pid, command[0], &actions, nullptr, command.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
      std::fprintf(stderr, "bench_runner: cannot start %s: %s\n", command[0], std::strerror(error));
      std::exit(1);
    }
  } else {
    pid = fork();
    if (pid < 0) {
      std::perror("bench_runner: fork");
      std::exit(1);
    }
    if (pid == 0) {
      int in = open("/dev/null", O_RDONLY);
      int out = open("/dev/null", O_WRONLY);
      if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0)
        _exit(126);
      execve(command[0], command.data(), environ);
      _exit(127);
    }
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("bench_runner: wait4");
      std::exit(1);
    }
  }
  auto end = Clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench_runner: %s ended with status 0x%x\n", command[0], status);
    std::exit(1);
  }
  return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Summary {
  double median = 0;
  double min = 0;
  double max = 0;
  long peakRssKiB = 0;
};

Summary summarize(const std::vector<Sample> &timed, const std::vector<Sample> &forked) {
  std::vector<double> times;
  Summary summary;
  for (const Sample &sample : timed)
    times.push_back(sample.seconds);
  for (const Sample &sample : forked)
    summary.peakRssKiB = std::max(summary.peakRssKiB, sample.maxRssKiB);
  summary.median = median(times);
  summary.min = *std::min_element(times.begin(), times.end());
  summary.max = *std::max_element(times.begin(), times.end());
  return summary;
}

double parseNumber(const char *text) {
  char *end = nullptr;
  double value = std::strtod(text, &end);
  if (*text == '\0' || *end != '\0' || value < 0)
    usage(std::string("bad number ") + text);
  return value;
}

} // namespace

int main(int argc, char **argv) {
  int runs = 15;
  long lookups = 0;
  double startupMicros = 0;
  bool micros = false;
  const char *valuesPath = nullptr;
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0 && argv[i][2] != '\0'; i += 2) {
    std::string option = argv[i];
    if (i + 1 >= argc)
      usage(option + " needs a value");
    const char *value = argv[i + 1];
    if (option == "--runs")
      runs = static_cast<int>(parseNumber(value));
    else if (option == "--lookups")
      lookups = static_cast<long>(parseNumber(value));
    else if (option == "--startup-us")
      startupMicros = parseNumber(value);
    else if (option == "--unit")
      micros = std::string(value) == "us";
    else if (option == "--values")
      valuesPath = value;
    else
      usage("unknown option " + option);
  }
  if (runs < 1 || i >= argc)
    usage("no label");
  std::string label = argv[i++];

  std::vector<std::vector<char *>> commands;
  for (; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0)
      commands.emplace_back();
    else if (!commands.empty())
      commands.back().push_back(argv[i]);
  }
  if (commands.size() != 2 || commands[0].empty() || commands[1].empty())
    usage("need two commands, each after --");
  for (auto &command : commands)
    command.push_back(nullptr);

  std::vector<Sample> first;
  std::vector<Sample> second;
  for (int run = 0; run < kWarmUpRuns + runs; ++run) {
    Sample a = runOnce(commands[0], Launch::Spawn);
    Sample b = runOnce(commands[1], Launch::Spawn);
    if (run >= kWarmUpRuns) {
      first.push_back(a);
      second.push_back(b);
    }
  }
  std::vector<Sample> firstForked;
  std::vector<Sample> secondForked;
  for (int run = 0; run < kRssRuns; ++run) {
    firstForked.push_back(runOnce(commands[0], Launch::Fork));
    secondForked.push_back(runOnce(commands[1], Launch::Fork));
  }
  Summary a = summarize(first, firstForked);
  Summary b = summarize(second, secondForked);
  double scale = micros ? 1e6 : 1e3;
  const char *format = micros ? "%.1f" : "%.3f";
  auto time = [&](double seconds) {
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), format, seconds * scale);
    return std::string(text.data());
  };

  std::string row = "| " + label + " | ";
  if (lookups > 0)
    row += std::to_string(lookups) + " | ";
  row += time(a.median) + " | " + time(b.median) + " | ";
  std::array<char, 64> text{};
  std::snprintf(text.data(), text.size(), "%.3f", a.median / b.median);
  row += std::string(text.data()) + " | ";
  if (lookups > 0) {
    double gross = a.median * 1e6 / static_cast<double>(lookups);
    double net = (a.median * 1e6 - startupMicros) / static_cast<double>(lookups);
    std::snprintf(text.data(), text.size(), "%.2f | %.2f | ", gross, net);
    row += text.data();
  }
  row += time(a.min) + "–" + time(a.max) + " | " + time(b.min) + "–" + time(b.max) + " | ";
  row += std::to_string(a.peakRssKiB) + " | " + std::to_string(b.peakRssKiB) + " |";
  std::printf("%s\n", row.c_str());

  if (valuesPath != nullptr) {
    std::string key = label;
    std::replace(key.begin(), key.end(), ' ', '_');
    std::FILE *values = std::fopen(valuesPath, "a");
    if (values == nullptr) {
      std::fprintf(stderr, "bench_runner: cannot open %s: %s\n", valuesPath, std::strerror(errno));
      return 1;
    }
    std::fprintf(values, "%s a_us=%.3f b_us=%.3f ratio=%.4f a_rss_kib=%ld b_rss_kib=%ld",
                 key.c_str(), a.median * 1e6, b.median * 1e6, a.median / b.median, a.peakRssKiB,
                 b.peakRssKiB);
    if (lookups > 0)
      std::fprintf(values, " lookups=%ld us_per_lookup=%.3f net_us_per_lookup=%.3f", lookups,
                   a.median * 1e6 / static_cast<double>(lookups),
                   (a.median * 1e6 - startupMicros) / static_cast<double>(lookups));
    std::fprintf(values, "\n");
    if (std::fclose(values) != 0) {
      std::fprintf(stderr, "bench_runner: cannot write %s\n", valuesPath);
      return 1;
    }
  }
  return 0;
}
