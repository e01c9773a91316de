// Names every function that the installed C++ headers declare, so that linking it against an
// installed library proves the whole face is there: each non-inline function by its address, the
// constructors, the move operations and the destructor by use. check_face.sh compares the
// functions it refers to with what the headers declare, so that a new declaration must be added
// here. It then runs it: the library's version must be the headers'.

#include <spf/spf.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

namespace {

// Keeps each address alive, so that no compiler drops the reference.
template <typename Function> void keep(Function function) {
  auto volatile kept = function;
  (void)kept;
}

} // namespace

int main() {
  // spf.h
  keep(&spf::getSPFRecord);
  keep(&spf::collectSpfRecordDetails);
  keep(&spf::collectAllItemsRecursively);
  keep(&spf::getAllSpfIPs);
  keep(&spf::libraryVersion);
  // failure_kind.h
  keep(&spf::failureKind);
  keep(&spf::failureKindName);
  // host_wiring.h
  keep(&spf::txtLookupFunction);
  keep(&spf::hostTxtLookup);
  // spf_resolver.h
  keep(&spf::SpfResolver::setDeadline);
  keep(&spf::SpfResolver::deadline);
  keep(&spf::SpfResolver::setBudget);
  keep(&spf::SpfResolver::budget);
  keep(&spf::SpfResolver::getSPFRecord);
  keep(&spf::SpfResolver::collectSpfRecordDetails);
  keep(&spf::SpfResolver::collectAllItemsRecursively);
  keep(&spf::SpfResolver::getAllSpfIPs);
  spf::SpfResolver overSettings("/nonexistent/resolv.conf",
                                [] { return std::optional<std::string>(); });
  spf::SpfResolver overLookup{spf::TxtLookupFunction()};
  spf::SpfResolver moved(std::move(overSettings));
  overSettings = std::move(moved);

  // Nothing is looked up: the lookup is empty.
  auto record = overLookup.getSPFRecord("example.org");
  if (record || record.error().text != "SPF resolver has no TXT lookup") {
    std::puts("face: a resolver without a lookup did not fail as it should");
    return 1;
  }
  if (std::strcmp(spf::libraryVersion(), TXTWALK_VERSION_STRING) != 0) {
    std::printf("face: the library is %s, the headers %s\n", spf::libraryVersion(),
                TXTWALK_VERSION_STRING);
    return 1;
  }
  std::printf("face: library %s\n", spf::libraryVersion());
  return 0;
}
