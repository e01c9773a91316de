// cxx_face: the C++ face's answers to a list of requests, for the Python module's tests to compare
// with their own (python/tests/test_both_faces.py). Each request is a line on standard input, its
// fields separated by tabs:
//
//   OP DOMAIN ARG DEPTH LOOKUPS ADDRESSES ADDRESS_BYTES DEADLINE_MS
//
// OP is record, details, items (ARG the kind) or addresses (ARG the IP version); the four
// budgets and the deadline are set when not 0. Each is made by an SpfResolver of its own over the
// settings file and host name of the command line. Each answer is one line on standard output,
// every string in lower-case hex, so that any byte passes:
//
//   ok HEX...                      a record (one string) or a list
//   ok KIND=HEX,HEX... ...         the details, by kind
//   fail KIND_NUMBER HEX           the failure line and failureKind's number
//
// Usage: cxx_face RESOLV_CONF HOST_NAME < REQUESTS

#include <array>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "spf/failure_kind.h"
#include "spf/limits.h"
#include "spf/spf.h"
#include "spf/spf_resolver.h"

namespace {

std::string hex(const std::string &bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char byte : bytes) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xf];
  }
  return out;
}

std::string joined(const std::vector<std::string> &items, const char *separator) {
  std::string out;
  for (const std::string &item : items)
    out += (out.empty() ? "" : separator) + hex(item);
  return out;
}

std::string answer(const std::vector<std::string> &items) { return "ok " + joined(items, " "); }

std::string answer(const spf::RecordDetails &details) {
  std::string out = "ok";
  for (const auto &[kind, values] : details)
    out += " " + hex(kind) + "=" + joined(values, ",");
  return out;
}

template <typename Value> std::string answer(const spf::Result<Value, spf::ErrorText> &result) {
  if (!result)
    return "fail " + std::to_string(static_cast<int>(spf::failureKind(result.error()))) + " " +
           hex(result.error().text);
  if constexpr (std::is_same_v<Value, std::string>)
    return answer(std::vector<std::string>{*result});
  else
    return answer(*result);
}

std::vector<std::string> fields(const std::string &line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t'))
    out.push_back(field);
  return out;
}

constexpr std::array kBudgets = {spf::Budget::Depth, spf::Budget::Lookups, spf::Budget::Addresses,
                                 spf::Budget::AddressBytes};

std::string run(const std::string &resolvConf, const std::string &hostName,
                const std::vector<std::string> &request) {
  if (request.size() != 8)
    return "bad request";
  spf::SpfResolver resolver(resolvConf,
                            [hostName] { return std::optional<std::string>(hostName); });
  for (std::size_t i = 0; i < kBudgets.size(); ++i) {
    std::size_t limit = std::stoul(request[3 + i]);
    if (limit != 0 && !resolver.setBudget(kBudgets[i], limit))
      return "bad budget";
  }
  if (long deadline = std::stol(request[7]); deadline != 0)
    resolver.setDeadline(std::chrono::milliseconds(deadline));
  const std::string &op = request[0];
  const std::string &domain = request[1];
  if (op == "record")
    return answer(resolver.getSPFRecord(domain));
  if (op == "details")
    return answer(resolver.collectSpfRecordDetails(domain));
  if (op == "items")
    return answer(resolver.collectAllItemsRecursively(domain, request[2]));
  if (op == "addresses")
    return answer(resolver.getAllSpfIPs(domain, request[2]));
  return "bad operation";
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fputs("usage: cxx_face RESOLV_CONF HOST_NAME < REQUESTS\n", stderr);
    return 2;
  }
  std::string line;
  while (std::getline(std::cin, line))
    std::cout << run(argv[1], argv[2], fields(line)) << '\n';
  return std::cout.flush() ? 0 : 1;
}
