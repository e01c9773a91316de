#pragma once

// The start of a GoogleTest program that runs itself again inside a private network, mount and UTS
// namespace (scripts/lib/in_netns.sh), for tests that bind port 53 or replace /etc/resolv.conf.

#include <optional>
#include <string>

namespace spf::test {

// Started on the host, runs the program again through `inNetns` with the same arguments, marked
// by `insideMarker` in its environment so that it never starts another, and gives the status of
// that failing; where no namespace can be had, sets `skipReason` and gives the status of the
// tests run here (their SetUp skips them). Inside, gives nothing when the namespace is private,
// so that main goes on to RUN_ALL_TESTS(), and a failure status otherwise.
std::optional<int> enterPrivateNamespace(int &argc, char **argv, const char *inNetns,
                                         const char *insideMarker, const std::string &program,
                                         std::string &skipReason);

} // namespace spf::test
