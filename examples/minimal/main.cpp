// The smallest program on the installed library: the IPv4 terms of a domain's SPF policy, one
// per line, or the "Error: " line, as the txtwalk command prints them.
//
// Build: CMakeLists.txt beside this file, or
//   g++ -std=c++20 main.cpp $(pkg-config --cflags --libs txtwalk-spf) -o minimal

#include <spf/spf.h>

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
  if (argc < 2) {
    std::puts("Usage: minimal <domain>");
    return 0;
  }
  auto addresses = spf::getAllSpfIPs(argv[1], "ipv4");
  if (!addresses) {
    std::printf("Error: %s\n", addresses.error().text.c_str());
    return 1;
  }
  for (const std::string &address : addresses.value())
    std::printf("%s\n", address.c_str());
  return 0;
}
