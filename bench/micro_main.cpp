// The micro-benchmarks' entry point: Google Benchmark's console output, then, for every
// benchmark named "scanner/OPERATION/RECORD" that has a twin "regex/OPERATION/RECORD", how many
// times faster the byte scanner was than std::regex over the same record.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr std::string_view kScanner = "scanner/";
constexpr std::string_view kRegex = "regex/";

// Keeps each run's time per iteration by name; a median aggregate, when repetitions give one,
// replaces the single runs.
class RatioReporter : public benchmark::ConsoleReporter {
public:
  // Colours only on a terminal, so that a saved report stays plain text.
  RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
      if (run.error_occurred)
        continue;
      std::string name = run.run_name.str();
      bool isMedian = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Iteration || isMedian)
        times_[name] = run.GetAdjustedRealTime();
    }
  }

  void printRatios() const {
    bool first = true;
    for (const auto &[name, scannerTime] : times_) {
      if (name.compare(0, kScanner.size(), kScanner) != 0)
        continue;
      std::string rest = name.substr(kScanner.size());
      auto twin = times_.find(std::string(kRegex) + rest);
      if (twin == times_.end() || scannerTime <= 0)
        continue;
      if (first) {
        std::printf("\nstd::regex time / byte scanner time, same record, same results:\n");
        first = false;
      }
      std::printf("  %-40s %8.1fx\n", rest.c_str(), twin->second / scannerTime);
    }
  }

private:
  std::map<std::string, double> times_;
};

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
