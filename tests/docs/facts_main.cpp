// txtwalk_facts: prints the code's tables of what the documentation states, one entry per line
// as KIND<tab>TEXT, for tests/docs/check_facts.sh to walk:
//   reason     a lookup reason with words of its own ("no such host")
//   transport  the shape of a transport text ("dial PROTO SERVER: CAUSE")
//   operation, protocol, call, cause
//              the words a transport text is made of ("dial", "udp", "connect", "i/o timeout")
//   directive  a resolv.conf line's first word the resolver acts on ("nameserver")
//   option     a word after "options" it acts on ("ndots:")
//   line       an error line without its "Error: " prefix, with D for the domain, S for the
//              server and REASON for the reason ("no SPF record found for D")

#include <iostream>
#include <string>
#include <string_view>

#include "spf/budgets.h"
#include "spf/dns/failure_text.h"
#include "spf/dns/resolv_conf.h"
#include "spf/expansion.h"
#include "spf/record_reader.h"

namespace {

void print(std::string_view kind, std::string_view text) {
  std::cout << kind << '\t' << text << '\n';
}

void printLookupWords() {
  using namespace spf::dns;
  for (std::string_view reason : everyFixedReason())
    print("reason", reason);
  for (TransportOperation operation : kAllTransportOperations)
    print("transport", transportText(operation, "PROTO", "LOCAL", "SERVER", "CAUSE"));
  for (TransportOperation operation : kAllTransportOperations)
    print("operation", operationWord(operation));
  for (Protocol protocol : kAllProtocols)
    print("protocol", protocolWord(protocol));
  for (SystemCall call : kAllSystemCalls)
    print("call", callWord(call));
  print("cause", kTimeoutCause);
}

void printResolvConfWords() {
  for (const spf::dns::ResolvConfWord &entry : spf::dns::kResolvConfWords)
    print(entry.place == spf::dns::ResolvConfWord::Place::Directive ? "directive" : "option",
          entry.word);
}

void printLookupLines() {
  print("line", spf::lookupFailed("D", {spf::dns::lookupLine("D", "S", "REASON")}).text);
  print("line", spf::lookupFailed("D", {spf::dns::lookupLine("D", "", "REASON")}).text);
}

// The lines of the SPF layer itself: the record reader's, the loop's, and one for each budget and
// limit of budgets.h, walked through its table.
void printSpfLines() {
  print("line", spf::noSpfRecord("D").text);
  print("line", spf::referenceLoop("D").text);
  for (spf::Budget budget : spf::allBudgets())
    print("line", spf::budgetExceeded(budget, "D").text);
}

} // namespace

int main() {
  printLookupWords();
  printResolvConfWords();
  printLookupLines();
  printSpfLines();
  std::cout.flush();
  return std::cout ? 0 : 1;
}
