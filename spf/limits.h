#pragma once

// The limit on the depth of a chain of references and the budgets of one top-level call. Every
// visit doubles the work of the level below it, so a hostile zone could otherwise demand
// astronomically many lookups (a chain of 40 levels means 2^40) or addresses, and one address
// term may be as long as a reply (some 64 KiB); the budgets are far beyond any policy that keeps
// to RFC 7208's limit of 10 lookups. These are the defaults and also the greatest values: an
// SpfResolver may be given smaller ones (SpfResolver::setBudget).

#include <cstddef>

namespace spf {
inline namespace v0 {

// How many levels a chain of references may go below the domain it started from.
inline constexpr std::size_t kMaxDepth = 64;
// The budgets of one top-level call: records looked up, address terms collected, and the bytes
// of those terms' captured text, line feeds not counted (32 MiB).
inline constexpr std::size_t kMaxLookups = 100000;
inline constexpr std::size_t kMaxAddresses = 1000000;
inline constexpr std::size_t kMaxAddressBytes = 33554432;

// The limit and the budgets as values, numbered from 0 in this order.
enum class Budget { Depth, Lookups, Addresses, AddressBytes };

// Each one's default and greatest value; 0 for a number that is no Budget.
constexpr std::size_t budgetLimit(Budget budget) noexcept {
  switch (budget) {
  case Budget::Depth:
    return kMaxDepth;
  case Budget::Lookups:
    return kMaxLookups;
  case Budget::Addresses:
    return kMaxAddresses;
  case Budget::AddressBytes:
    return kMaxAddressBytes;
  }
  return 0;
}

} // namespace v0
} // namespace spf
