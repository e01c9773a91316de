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
//   library-line
//              a line of the library that the command never prints, with N for a number
//              ("SPF expansion exceeds its deadline of N ms at D")
//   kind       KIND<tab>TEMPLATE<tab>NAME: a line as a template and the name of its kind, as
//              failureKind reads the line with a domain, a server and a local address put in:
//              every line of the two kinds above (REASON, LINE and a transport text's cause
//              each way the library tells them apart), and a line of a caller's own lookup
//              (LINE: whatever it says). In a transport text, LOCAL is the local address, CALL a
//              system call's word and ERROR the system's text of any error number that has no
//              entry of its own

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <iostream>
#include <string>
#include <string_view>

#include "spf/budgets.h"
#include "spf/dns/failure_text.h"
#include "spf/dns/resolv_conf.h"
#include "spf/expansion.h"
#include "spf/failure_kind.h"
#include "spf/record_reader.h"
#include "spf/resolver_lines.h"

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
  print("line", spf::kOutOfMemoryLine);
  print("line", spf::referenceLoop("D").text);
  for (spf::Budget budget : spf::allBudgets())
    print("line", spf::budgetExceeded(budget, "D").text);
}

// The lines of the library that the command never prints: the deadline's (the command sets
// none) and that of a resolver without a lookup.
constexpr std::chrono::milliseconds kSomeDeadline{250};
std::string deadlineTemplate() {
  std::string line = spf::deadlineExceeded(kSomeDeadline, "D").text;
  const std::string number = std::to_string(kSomeDeadline.count());
  return line.replace(line.find(number), number.size(), "N");
}

void printLibraryLines() {
  print("library-line", deadlineTemplate());
  print("library-line", spf::kNoTxtLookupLine);
}

// One kind entry: `template` with its placeholders, and the kind failureKind gives `instance`.
void printKind(const std::string &templateLine, const std::string &instance) {
  std::cout << "kind\t" << templateLine << '\t'
            << spf::failureKindName(spf::failureKind(spf::ErrorText{instance})) << '\n';
}

// The placeholders of the templates, and what the instances put in their place.
constexpr const char *kDomain = "d.example";
constexpr const char *kServer = "192.0.2.53:53";
constexpr const char *kLocal = "192.0.2.10:51234";

// A failed lookup's line for `reason`, as a template and as an instance.
void printLookupKind(const spf::dns::FailureReason &reason, bool namesServer,
                     const std::string &templateReason = {}) {
  using spf::dns::describeLookupFailure;
  using spf::dns::lookupLine;
  std::string shown = templateReason.empty() ? describeReason(reason) : templateReason;
  printKind(spf::lookupFailed("D", {lookupLine("D", namesServer ? "S" : "", shown)}).text,
            spf::lookupFailed(kDomain,
                              {describeLookupFailure(kDomain, namesServer ? kServer : "", reason)})
                .text);
}

spf::dns::TransportFailure transportFailure(spf::dns::TransportOperation operation,
                                            spf::dns::TransportFailure::Kind kind,
                                            const std::string &remote,
                                            spf::dns::SystemCall call = {}, int error = 0) {
  spf::dns::TransportFailure failure;
  failure.kind = kind;
  failure.operation = operation;
  failure.call = call;
  failure.error = error;
  if (operation != spf::dns::TransportOperation::Dial)
    failure.local = remote == "S" ? "LOCAL" : kLocal;
  failure.remote = remote;
  return failure;
}

void printKinds() {
  using namespace spf::dns;
  printKind(spf::noSpfRecord("D").text, spf::noSpfRecord(kDomain).text);
  printKind(spf::referenceLoop("D").text, spf::referenceLoop(kDomain).text);
  for (spf::Budget budget : spf::allBudgets())
    printKind(spf::budgetExceeded(budget, "D").text, spf::budgetExceeded(budget, kDomain).text);
  printKind(spf::kOutOfMemoryLine, spf::kOutOfMemoryLine);
  printKind(deadlineTemplate(), spf::deadlineExceeded(kSomeDeadline, kDomain).text);
  printKind(spf::kNoTxtLookupLine, spf::kNoTxtLookupLine);

  // Each reason with words of its own, once for each way a line gives it.
  std::vector<std::string> printed;
  auto once = [&](const FailureReason &reason, bool namesServer) {
    std::string key = describeReason(reason) + (namesServer ? " on" : "");
    if (std::find(printed.begin(), printed.end(), key) != printed.end())
      return;
    printed.push_back(key);
    printLookupKind(reason, namesServer);
  };
  for (ReplyError error : kAllReplyErrors)
    once(error, true);
  for (LookupProblem problem : kAllLookupProblems)
    once(problem, namesServer(problem));
  for (TransportFailure::Kind kind : TransportFailure::kEndOfStreamKinds)
    once(transportFailure(TransportOperation::Read, kind, kServer), true);

  // Transport texts: a time-out on each operation, each error number of its own kind, and any
  // other.
  for (TransportOperation operation : kAllTransportOperations) {
    auto timeout = transportFailure(operation, TransportFailure::Kind::TimedOut, kServer);
    printLookupKind(
        timeout, true,
        describeReason(transportFailure(operation, TransportFailure::Kind::TimedOut, "S")));
  }
  auto refused = [](int error) {
    return transportFailure(TransportOperation::Dial, TransportFailure::Kind::SystemError, kServer,
                            SystemCall::Connect, error);
  };
  for (int error : kLastingSystemErrors)
    printLookupKind(
        refused(error), true,
        transportText(TransportOperation::Dial, "udp", "", "S", "CALL: " + systemErrorText(error)));
  printLookupKind(refused(ECONNREFUSED), true,
                  transportText(TransportOperation::Dial, "udp", "", "S", "CALL: ERROR"));

  // A caller's own lookup's failure, worded by the caller.
  printKind(spf::lookupFailed("D", {"LINE"}).text,
            spf::lookupFailed(kDomain, {"the cache is down"}).text);
}

} // namespace

int main() {
  printLookupWords();
  printResolvConfWords();
  printLookupLines();
  printSpfLines();
  printLibraryLines();
  printKinds();
  std::cout.flush();
  return std::cout ? 0 : 1;
}
