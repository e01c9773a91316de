// The C interface from C++: its header compiles as C++, and no exception crosses it. When
// allocation number K of a call fails, for every K from the first until the call succeeds, the
// call gives the "out of memory" failure (a static object that txtwalk_spf_error_free ignores),
// or NO_MEMORY when a resolver was being made, and the same resolver's next call gives the right
// answer. A C++ exception thrown by a caller's own lookup ends the call with ABORTED. The lookup
// is the test's own, so no query is sent.

#include <txtwalk/spf_c.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The allocation that fails: the countdown's zero. Negative: none. `failed` says one did.
long countdown = -1;
bool failed = false;

void *allocate(std::size_t size) {
  if (countdown >= 0 && countdown-- == 0) {
    failed = true;
    throw std::bad_alloc();
  }
  void *memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr)
    throw std::bad_alloc();
  return memory;
}

} // namespace

void *operator new(std::size_t size) { return allocate(size); }
void *operator new[](std::size_t size) { return allocate(size); }
void operator delete(void *memory) noexcept { std::free(memory); }
void operator delete[](void *memory) noexcept { std::free(memory); }
void operator delete(void *memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void *memory, std::size_t) noexcept { std::free(memory); }

namespace {

// The test's zone: a policy with an include and a redirect; "cold.example" fails.
const std::map<std::string, std::vector<std::string>> kZone = {
    {"top.example", {"v=spf1 ip4:192.0.2.1 include:inc.example redirect=red.example"}},
    {"inc.example", {"v=spf1 ip4:198.51.100.0/24"}},
    {"red.example", {"not spf", "v=spf1 ip4:203.0.113.5 ip6:2001:db8::5"}},
};

int zoneLookup(void *context, const char *name, std::size_t length, txtwalk_spf_answer *answer) {
  if (context != nullptr)
    throw std::runtime_error("the caller's own exception");
  auto found = kZone.find(std::string(name, length));
  if (found == kZone.end()) {
    const char line[] = "lookup cold.example on the cache: no such host (cold)";
    txtwalk_spf_answer_fail(answer, line, sizeof line - 1);
    return 0;
  }
  for (const std::string &text : found->second)
    txtwalk_spf_answer_add_text(answer, text.data(), text.size());
  return 0;
}

std::string joined(const txtwalk_spf_list *list) {
  std::string out;
  for (std::size_t i = 0; i < txtwalk_spf_list_size(list); ++i) {
    std::size_t length = 0;
    const char *item = txtwalk_spf_list_item(list, i, &length);
    out += (i == 0 ? "" : "|") + std::string(item, length);
  }
  return out;
}

// One call of the C interface, made while the countdown runs; what it handed out is rendered
// after the countdown stops: the list joined by "|", the details as KIND=VALUES words.
using Call = txtwalk_spf_status (*)(txtwalk_spf_resolver *, std::string &rendered,
                                    txtwalk_spf_error **);

struct Case {
  const char *name;
  Call call;
  txtwalk_spf_status status; // What the call gives with memory enough.
  std::string expected;      // What it rendered, or the error's line.
};

// Stops the countdown, then renders and frees `list`.
txtwalk_spf_status rendered(txtwalk_spf_status status, txtwalk_spf_list *list, std::string &out) {
  countdown = -1;
  out = joined(list);
  txtwalk_spf_list_free(list);
  return status;
}

const Case kCases[] = {
    {"addresses",
     [](txtwalk_spf_resolver *r, std::string &out, txtwalk_spf_error **error) {
       txtwalk_spf_list *list = nullptr;
       const txtwalk_spf_status status =
           txtwalk_spf_get_all_spf_ips(r, "top.example", "ipv4", &list, error);
       return rendered(status, list, out);
     },
     TXTWALK_SPF_OK, "192.0.2.1|203.0.113.5|198.51.100.0/24"},
    {"record",
     [](txtwalk_spf_resolver *r, std::string &out, txtwalk_spf_error **error) {
       txtwalk_spf_list *list = nullptr;
       const txtwalk_spf_status status = txtwalk_spf_get_spf_record(r, "red.example", &list, error);
       return rendered(status, list, out);
     },
     TXTWALK_SPF_OK, "v=spf1 ip4:203.0.113.5 ip6:2001:db8::5"},
    {"items",
     [](txtwalk_spf_resolver *r, std::string &out, txtwalk_spf_error **error) {
       txtwalk_spf_list *list = nullptr;
       const txtwalk_spf_status status =
           txtwalk_spf_collect_all_items_recursively(r, "top.example", "includes", &list, error);
       return rendered(status, list, out);
     },
     TXTWALK_SPF_OK, "inc.example"},
    {"details",
     [](txtwalk_spf_resolver *r, std::string &out, txtwalk_spf_error **error) {
       txtwalk_spf_details *details = nullptr;
       txtwalk_spf_status status =
           txtwalk_spf_collect_spf_record_details(r, "red.example", &details, error);
       countdown = -1;
       for (std::size_t i = 0; i < txtwalk_spf_details_size(details); ++i)
         out += std::string(i == 0 ? "" : " ") + txtwalk_spf_details_kind(details, i) + "=" +
                joined(txtwalk_spf_details_values(details, i));
       txtwalk_spf_details_free(details);
       return status;
     },
     TXTWALK_SPF_OK, "ipv4=203.0.113.5 ipv6=2001:db8::5"},
    {"caller's failure",
     [](txtwalk_spf_resolver *r, std::string &out, txtwalk_spf_error **error) {
       txtwalk_spf_list *list = nullptr;
       const txtwalk_spf_status status =
           txtwalk_spf_get_all_spf_ips(r, "cold.example", "ipv4", &list, error);
       return rendered(status, list, out);
     },
     TXTWALK_SPF_FAILED,
     "error looking up TXT records for cold.example: lookup cold.example on the cache: no such "
     "host (cold)"},
};

bool isOutOfMemory(const txtwalk_spf_error *error) {
  std::size_t length = 0;
  const char *text = txtwalk_spf_error_text(error, &length);
  return text != nullptr && std::string(text, length) == "out of memory" &&
         txtwalk_spf_error_kind(error) == TXTWALK_SPF_TRY_LATER;
}

TEST(CApiMemory, EveryAllocationOfACallMayFail) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    txtwalk_spf_resolver *resolver = nullptr;
    ASSERT_EQ(txtwalk_spf_resolver_new_lookup(zoneLookup, nullptr, &resolver), TXTWALK_SPF_OK);
    bool done = false;
    for (long k = 0; !done && k < 100000; ++k) {
      SCOPED_TRACE("allocation " + std::to_string(k));
      std::string out;
      txtwalk_spf_error *error = nullptr;
      failed = false;
      countdown = k;
      txtwalk_spf_status status = c.call(resolver, out, &error);
      countdown = -1;
      const bool outOfMemory = status == TXTWALK_SPF_FAILED && isOutOfMemory(error);
      if (outOfMemory) {
        EXPECT_TRUE(failed);
        EXPECT_EQ(out, "");
      } else {
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(status == TXTWALK_SPF_OK ? out : txtwalk_spf_error_text(error, nullptr),
                  c.expected);
        done = !failed;
      }
      txtwalk_spf_error_free(error);
      // The static failure again: still ignored.
      if (outOfMemory)
        txtwalk_spf_error_free(error);
    }
    EXPECT_TRUE(done);
    txtwalk_spf_resolver_free(resolver);
  }
}

TEST(CApiMemory, MakingAResolverMayRunOutOfMemory) {
  // Over the caller's lookup; over a settings file with the host's name, and with a name given.
  for (int way = 0; way < 3; ++way) {
    SCOPED_TRACE(way);
    bool done = false;
    for (long k = 0; !done && k < 10000; ++k) {
      txtwalk_spf_resolver *resolver = nullptr;
      countdown = k;
      txtwalk_spf_status status =
          way == 0 ? txtwalk_spf_resolver_new_lookup(zoneLookup, nullptr, &resolver)
                   : txtwalk_spf_resolver_new("/nonexistent/resolv.conf",
                                              way == 1 ? nullptr : "host.example", &resolver);
      countdown = -1;
      if (status == TXTWALK_SPF_NO_MEMORY) {
        EXPECT_EQ(resolver, nullptr);
        continue;
      }
      ASSERT_EQ(status, TXTWALK_SPF_OK);
      EXPECT_NE(resolver, nullptr);
      txtwalk_spf_resolver_free(resolver);
      done = true;
    }
    EXPECT_TRUE(done);
  }
}

TEST(CApiMemory, ALineWithoutMemoryToReadItHasNoKnownKind) {
  const char line[] = "SPF reference loop detected at a.example";
  countdown = 0;
  txtwalk_spf_failure_kind kind = txtwalk_spf_failure_kind_of(line, sizeof line - 1);
  countdown = -1;
  EXPECT_EQ(kind, TXTWALK_SPF_UNKNOWN);
  EXPECT_EQ(txtwalk_spf_failure_kind_of(line, sizeof line - 1), TXTWALK_SPF_PERMANENT);
}

TEST(CApiMemory, TheCallersOwnExceptionEndsTheCall) {
  int context = 0;
  txtwalk_spf_resolver *resolver = nullptr;
  ASSERT_EQ(txtwalk_spf_resolver_new_lookup(zoneLookup, &context, &resolver), TXTWALK_SPF_OK);
  txtwalk_spf_list *list = nullptr;
  txtwalk_spf_error *error = nullptr;
  EXPECT_EQ(txtwalk_spf_get_all_spf_ips(resolver, "top.example", "ipv4", &list, &error),
            TXTWALK_SPF_ABORTED);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(error, nullptr);
  txtwalk_spf_resolver_free(resolver);
}

} // namespace
