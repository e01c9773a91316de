// txtwalk DOMAIN: prints every IPv4 address term reachable from the domain's SPF policy, one per
// line, or one error line.

#include <unistd.h>

#include <cstddef>
#include <new>
#include <span>
#include <string>

#include "cmd/line_writer.h"
#include "cmd/memory_reserve.h"
#include "spf/spf.h"

namespace {

// The exit statuses. Unlike an empty policy, a failure must be visible to scripts, and so must
// output that did not reach its destination: what was written before the failed write is a
// prefix of the lines, never lines with a gap.
constexpr int kExpansionFailed = 1;
constexpr int kOutputFailed = 2;

int outOfMemory() {
  return txtwalk::writeLine(STDOUT_FILENO, "Error: out of memory") ? kExpansionFailed
                                                                   : kOutputFailed;
}

int run(const char *domain) {
  auto addresses = spf::getAllSpfIPs(domain, spf::kIpv4Kind);
  if (!addresses) {
    if (!txtwalk::writeLine(STDOUT_FILENO, "Error: " + addresses.error().text))
      return kOutputFailed;
    return kExpansionFailed;
  }
  for (const std::string &address : *addresses)
    if (!txtwalk::writeLine(STDOUT_FILENO, address))
      return kOutputFailed;
  return 0;
}

} // namespace

// Our code throws nothing; of what the standard library may throw, only std::bad_alloc can arise
// from outside input, and it is caught. Anything else is a defect and should end the process.
int main(int argc, char **argv) { // NOLINT(bugprone-exception-escape)
  txtwalk::restoreDefaultSigpipe();
  txtwalk::openClosedStandardDescriptors();

  if (argc < 2)
    return txtwalk::writeLine(STDOUT_FILENO, "Usage: txtwalk <domain>") ? 0 : kOutputFailed;
  if (!txtwalk::keepMemoryInReserve())
    return outOfMemory();
  try {
    return run(std::span(argv, static_cast<std::size_t>(argc))[1]);
  } catch (const std::bad_alloc &) {
    // The expansion's memory is given back by now; the line itself needs none.
    return outOfMemory();
  }
}
