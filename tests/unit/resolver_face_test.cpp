// SpfResolver's promises at the face: a resolver without a lookup, moved from or made over an
// empty one, fails with a line of its own; its options keep to their ranges; running out of
// memory in the library's own code is the line "out of memory", while what the caller's lookup
// and host-name function throw passes through, the resolver usable after either. This program
// replaces operator new with one that can be told to fail, so it is a test executable of its
// own.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "spf/spf.h"

namespace {

// The allocation that fails: the countdown's, counted from when a test sets it; 0 for none. Each
// thread its own, so that gtest's threads are never hit.
thread_local int allocationsUntilFailure = 0;

} // namespace

void *operator new(std::size_t size) {
  if (allocationsUntilFailure > 0 && --allocationsUntilFailure == 0)
    throw std::bad_alloc();
  if (void *memory = std::malloc(size == 0 ? 1 : size))
    return memory;
  throw std::bad_alloc();
}
void operator delete(void *memory) noexcept { std::free(memory); }
void operator delete(void *memory, std::size_t) noexcept { std::free(memory); }

namespace spf {
namespace {

using namespace std::chrono_literals;

const std::string kNoLookup = "SPF resolver has no TXT lookup";

// Each of the four operations, as a line: the failure's text, or "ok".
std::vector<std::string> allFour(SpfResolver &resolver) {
  std::vector<std::string> lines;
  auto line = [&](const auto &result) { lines.push_back(result ? "ok" : result.error().text); };
  line(resolver.getSPFRecord("d.example"));
  line(resolver.collectSpfRecordDetails("d.example"));
  line(resolver.collectAllItemsRecursively("d.example", kIncludesKind));
  line(resolver.getAllSpfIPs("d.example", kIpv4Kind));
  return lines;
}

TxtLookupFunction oneRecord() {
  return [](const std::string &) -> TxtLookupResult {
    return std::vector<std::string>{"v=spf1 ip4:192.0.2.1"};
  };
}

const std::vector<std::string> kAllOk(4, "ok");
const std::vector<std::string> kAllNoLookup(4, kNoLookup);

// No lookup ------------------------------------------------------------------------------------

TEST(ResolverFace, WithoutALookupEveryCallFailsWithItsLine) {
  SpfResolver empty{TxtLookupFunction()};
  EXPECT_EQ(allFour(empty), kAllNoLookup);

  SpfResolver from(oneRecord());
  SpfResolver to(std::move(from));
  EXPECT_EQ(allFour(to), kAllOk);
  EXPECT_EQ(allFour(from), kAllNoLookup); // NOLINT(bugprone-use-after-move): defined
  // A moved-from resolver reads as the defaults, takes no option, and is whole once assigned.
  EXPECT_EQ(from.deadline(), 0ms);
  EXPECT_EQ(from.budget(Budget::Lookups), kMaxLookups);
  from.setDeadline(5ms);
  EXPECT_EQ(from.deadline(), 0ms);
  EXPECT_FALSE(from.setBudget(Budget::Lookups, 1));
  from = std::move(to);
  EXPECT_EQ(allFour(from), kAllOk);
}

// Options --------------------------------------------------------------------------------------

TEST(ResolverFace, DeadlineIsKeptAndNoneBelowOneMillisecond) {
  const struct {
    const char *name;
    std::chrono::milliseconds set;
    std::chrono::milliseconds read;
  } cases[] = {
      {"none by default", 0ms, 0ms},
      {"one", 1ms, 1ms},
      {"a long one", 10000ms, 10000ms},
      {"negative: none", -5ms, 0ms},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SpfResolver resolver(oneRecord());
    resolver.setDeadline(c.set);
    EXPECT_EQ(resolver.deadline(), c.read);
    EXPECT_EQ(allFour(resolver), kAllOk);
  }
}

TEST(ResolverFace, BudgetsRangeFromOneToTheirDefault) {
  for (Budget budget : {Budget::Depth, Budget::Lookups, Budget::Addresses, Budget::AddressBytes}) {
    SCOPED_TRACE(static_cast<int>(budget));
    const std::size_t limit = budgetLimit(budget);
    const struct {
      std::size_t set;
      bool taken;
      std::size_t read;
    } cases[] = {{0, false, limit}, {1, true, 1}, {limit, true, limit}, {limit + 1, false, limit}};
    for (const auto &c : cases) {
      SpfResolver resolver(oneRecord());
      EXPECT_EQ(resolver.budget(budget), limit);
      EXPECT_EQ(resolver.setBudget(budget, c.set), c.taken) << c.set;
      EXPECT_EQ(resolver.budget(budget), c.read) << c.set;
    }
  }
  // A number that is no Budget has no limit, and nothing can be set for it.
  const auto none = static_cast<Budget>(4);
  SpfResolver resolver(oneRecord());
  EXPECT_EQ(budgetLimit(none), 0u);
  EXPECT_EQ(resolver.budget(none), 0u);
  EXPECT_FALSE(resolver.setBudget(none, 1));
}

// Exceptions -----------------------------------------------------------------------------------

TEST(ResolverFace, OutOfMemoryInTheLibraryIsALine) {
  // The lookup answers, then the next allocation, the record reader's, fails.
  bool failNext = true;
  SpfResolver resolver([&](const std::string &) -> TxtLookupResult {
    std::vector<std::string> texts{"v=spf1 ip4:192.0.2.1"};
    if (failNext)
      allocationsUntilFailure = 1;
    failNext = false;
    return texts;
  });
  auto details = resolver.collectSpfRecordDetails("d.example");
  ASSERT_FALSE(details);
  EXPECT_EQ(details.error().text, "out of memory");
  EXPECT_EQ(allFour(resolver), kAllOk);

  // The line of a resolver without a lookup needs memory of its own.
  SpfResolver empty{TxtLookupFunction()};
  allocationsUntilFailure = 1;
  auto record = empty.getSPFRecord("d.example");
  allocationsUntilFailure = 0;
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error().text, "out of memory");
}

TEST(ResolverFace, OutOfMemoryInTheFreeFunctionsIsALine) {
  // On a thread of its own, whose resolver cannot be made: nothing is looked up.
  std::string line;
  std::thread([&] {
    allocationsUntilFailure = 1;
    auto record = getSPFRecord("d.example");
    allocationsUntilFailure = 0;
    line = record ? "ok" : record.error().text;
  }).join();
  EXPECT_EQ(line, "out of memory");
}

TEST(ResolverFace, WhatTheCallersLookupThrowsPassesThrough) {
  int calls = 0;
  SpfResolver resolver([&](const std::string &) -> TxtLookupResult {
    if (++calls == 1)
      throw std::bad_alloc();
    if (calls == 2)
      throw std::runtime_error("the caller's own");
    return std::vector<std::string>{"v=spf1 ip4:192.0.2.1"};
  });
  EXPECT_THROW((void)resolver.getAllSpfIPs("d.example", kIpv4Kind), std::bad_alloc);
  EXPECT_THROW((void)resolver.getSPFRecord("d.example"), std::runtime_error);
  EXPECT_EQ(allFour(resolver), kAllOk);
}

TEST(ResolverFace, WhatTheCallersHostNameThrowsPassesThrough) {
  // The host name is asked for with the settings, before anything is sent; a file that does
  // not exist gives the defaults.
  int calls = 0;
  SpfResolver resolver("/nonexistent/resolv.conf", [&]() -> std::optional<std::string> {
    ++calls;
    throw std::bad_alloc();
  });
  EXPECT_THROW((void)resolver.getSPFRecord("d.example"), std::bad_alloc);
  EXPECT_EQ(calls, 1);
}

TEST(ResolverFace, LibraryVersionIsTheHeaders) {
  EXPECT_STREQ(libraryVersion(), TXTWALK_VERSION_STRING);
}

} // namespace
} // namespace spf
