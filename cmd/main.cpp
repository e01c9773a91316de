// txtwalk DOMAIN: prints every IPv4 address term reachable from the domain's SPF policy, one per
// line, or one error line.

#include <unistd.h>

#include "cmd/line_writer.h"
#include "spf/spf.h"

int main(int argc, char **argv) {
  txtwalk::restoreDefaultSigpipe();
  txtwalk::openClosedStandardDescriptors();

  if (argc < 2) {
    txtwalk::writeLine(STDOUT_FILENO, "Usage: txtwalk <domain>");
    return 0;
  }
  auto addresses = spf::getAllSpfIPs(argv[1], "ipv4");
  if (!addresses) {
    txtwalk::writeLine(STDOUT_FILENO, "Error: " + addresses.error().text);
    // Unlike an empty policy, a failure must be visible to scripts.
    return 1;
  }
  for (const std::string &address : *addresses)
    txtwalk::writeLine(STDOUT_FILENO, address);
  return 0;
}
