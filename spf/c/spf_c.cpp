// The C interface (txtwalk/spf_c.h) over the C++ face. Every entry point catches whatever its body
// may throw, so that no exception reaches a C caller: std::bad_alloc becomes the "out of memory"
// failure (a static object, so that reporting it allocates nothing), and the internal exception
// by which a caller's lookup asks to stop becomes TXTWALK_SPF_ABORTED.

#include "txtwalk/spf_c.h"

#include <chrono>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "spf/failure_kind.h"
#include "spf/host_lookup.h"
#include "spf/limits.h"
#include "spf/resolver_lines.h"
#include "spf/spf.h"
#include "spf/spf_resolver.h"
#include "spf/version.h"

struct txtwalk_spf_resolver {
  spf::SpfResolver resolver;
  // Set while one of the four operations runs, so that a lookup callback that calls the same
  // resolver is refused, and a free from inside it waits until the operation ends.
  bool busy = false;
  bool freeWhenDone = false;
};

struct txtwalk_spf_list {
  std::vector<std::string> items;
};

struct txtwalk_spf_details {
  std::vector<std::string> kinds;
  std::vector<txtwalk_spf_list> values;
};

struct txtwalk_spf_error {
  std::string text;
  txtwalk_spf_failure_kind kind;
};

// What a lookup callback hands back: its texts, or its failure line.
struct txtwalk_spf_answer {
  std::vector<std::string> texts;
  std::optional<std::string> failure;
  // Memory ran out while the callback added its texts: the lookup fails as the library's own
  // allocations do.
  bool outOfMemory = false;
};

namespace {

// Thrown through the expansion when a lookup callback returns non-zero (or throws a C++ exception
// of its own), and caught by the entry point that started it.
struct Aborted {};

// "out of memory" fits the string's own small buffer: made at load time, it never allocates.
txtwalk_spf_error outOfMemoryError{spf::kOutOfMemoryLine, TXTWALK_SPF_TRY_LATER};

// The line's kind as the C enum, whose values are FailureKind's.
txtwalk_spf_failure_kind kindOf(const spf::ErrorText &failure) {
  return static_cast<txtwalk_spf_failure_kind>(spf::failureKind(failure));
}

// A C caller may pass any int where the interface takes one of its enums, while C++ gives such an
// enum only the values its enumerators' bits span: the number is read as the int it is.
template <typename Enum> int numberOf(const Enum &value) {
  static_assert(sizeof(Enum) == sizeof(int));
  int number = 0;
  std::memcpy(&number, &value, sizeof number);
  return number;
}

// Runs `body` with every exception turned into a status. `error`, when given, receives the
// out-of-memory failure.
template <typename Body>
txtwalk_spf_status guarded(txtwalk_spf_error **error, txtwalk_spf_status onNoMemory,
                           Body body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc &) {
    if (error != nullptr)
      *error = &outOfMemoryError;
    return onNoMemory;
  } catch (...) {
    // Aborted, or an exception of a C++ caller's own from inside its callback: the caller asked
    // to stop.
    return TXTWALK_SPF_ABORTED;
  }
}

// The caller's lookup as the C++ face's: its texts, its failure line, or Aborted.
spf::TxtLookupFunction lookupThrough(txtwalk_spf_lookup_fn lookup, void *context) {
  return [lookup, context](const std::string &name) -> spf::TxtLookupResult {
    txtwalk_spf_answer answer;
    if (lookup(context, name.c_str(), name.size(), &answer) != 0)
      throw Aborted{};
    if (answer.outOfMemory)
      throw std::bad_alloc();
    if (answer.failure)
      return spf::fail(spf::LookupFailure{std::move(*answer.failure)});
    return std::move(answer.texts);
  };
}

// Marks `resolver` busy for one operation; frees it afterwards if a callback asked for that.
class BusyGuard {
public:
  explicit BusyGuard(txtwalk_spf_resolver *resolver) : resolver_(resolver) {
    if (resolver_ != nullptr)
      resolver_->busy = true;
  }
  BusyGuard(const BusyGuard &) = delete;
  BusyGuard &operator=(const BusyGuard &) = delete;
  ~BusyGuard() {
    if (resolver_ == nullptr)
      return;
    resolver_->busy = false;
    delete (resolver_->freeWhenDone ? resolver_ : nullptr);
  }

private:
  txtwalk_spf_resolver *resolver_;
};

// One operation: clears the out-parameters, refuses NULL arguments and a busy resolver, runs
// `viaResolver` on the resolver (or `viaThread` on the calling thread's own), and hands out the
// result through `handOut` or the failure into *error.
template <typename Out, typename Call, typename HandOut>
txtwalk_spf_status operation(txtwalk_spf_resolver *resolver, bool argumentsGiven, Out **out,
                             txtwalk_spf_error **error, Call call, HandOut handOut) noexcept {
  if (out != nullptr)
    *out = nullptr;
  if (error != nullptr)
    *error = nullptr;
  if (!argumentsGiven || out == nullptr || error == nullptr ||
      (resolver != nullptr && resolver->busy))
    return TXTWALK_SPF_INVALID;
  return guarded(error, TXTWALK_SPF_FAILED, [&] {
    BusyGuard guard(resolver);
    auto result = call(resolver);
    if (!result) {
      spf::ErrorText failure = std::move(result).error();
      // The face's own line for running out of memory: reported without allocating.
      if (failure.text == outOfMemoryError.text) {
        *error = &outOfMemoryError;
        return TXTWALK_SPF_FAILED;
      }
      const txtwalk_spf_failure_kind kind = kindOf(failure);
      // NOLINTNEXTLINE(bugprone-unhandled-exception-at-new): guarded() catches it.
      *error = new txtwalk_spf_error{std::move(failure.text), kind};
      return TXTWALK_SPF_FAILED;
    }
    *out = handOut(std::move(result).value());
    return TXTWALK_SPF_OK;
  });
}

txtwalk_spf_list *listOf(std::vector<std::string> items) {
  return new txtwalk_spf_list{std::move(items)};
}

} // namespace

extern "C" {

const char *txtwalk_spf_version(int *number) {
  if (number != nullptr)
    *number = TXTWALK_VERSION_MAJOR << 16 | TXTWALK_VERSION_MINOR << 8 | TXTWALK_VERSION_PATCH;
  return spf::libraryVersion();
}

txtwalk_spf_status txtwalk_spf_resolver_new(const char *resolv_conf_path, const char *host_name,
                                            txtwalk_spf_resolver **resolver) {
  if (resolver != nullptr)
    *resolver = nullptr;
  if (resolv_conf_path == nullptr || resolver == nullptr)
    return TXTWALK_SPF_INVALID;
  return guarded(nullptr, TXTWALK_SPF_NO_MEMORY, [&] {
    spf::SpfResolver::HostNameFunction hostName = spf::systemHostName;
    if (host_name != nullptr)
      hostName = [name = std::string(host_name)]() -> std::optional<std::string> { return name; };
    *resolver = new txtwalk_spf_resolver{spf::SpfResolver(resolv_conf_path, std::move(hostName))};
    return TXTWALK_SPF_OK;
  });
}

txtwalk_spf_status txtwalk_spf_resolver_new_lookup(txtwalk_spf_lookup_fn lookup, void *context,
                                                   txtwalk_spf_resolver **resolver) {
  if (resolver != nullptr)
    *resolver = nullptr;
  if (lookup == nullptr || resolver == nullptr)
    return TXTWALK_SPF_INVALID;
  return guarded(nullptr, TXTWALK_SPF_NO_MEMORY, [&] {
    *resolver = new txtwalk_spf_resolver{spf::SpfResolver(lookupThrough(lookup, context))};
    return TXTWALK_SPF_OK;
  });
}

void txtwalk_spf_resolver_free(txtwalk_spf_resolver *resolver) {
  // Freed from inside its own lookup callback: the operation under way still needs it.
  if (resolver != nullptr && resolver->busy) {
    resolver->freeWhenDone = true;
    return;
  }
  delete resolver;
}

txtwalk_spf_status txtwalk_spf_resolver_set_deadline(txtwalk_spf_resolver *resolver,
                                                     unsigned long milliseconds) {
  if (resolver == nullptr || resolver->busy)
    return TXTWALK_SPF_INVALID;
  // Past some 31 years, a deadline is as good as none; the cap keeps the clock's arithmetic in
  // range.
  constexpr unsigned long long kLongest = 1000000000000ULL;
  const unsigned long long kept = milliseconds < kLongest ? milliseconds : kLongest;
  resolver->resolver.setDeadline(std::chrono::milliseconds(static_cast<long long>(kept)));
  return TXTWALK_SPF_OK;
}

txtwalk_spf_status txtwalk_spf_resolver_set_budget(txtwalk_spf_resolver *resolver,
                                                   txtwalk_spf_budget budget, size_t limit) {
  if (resolver == nullptr || resolver->busy)
    return TXTWALK_SPF_INVALID;
  return resolver->resolver.setBudget(static_cast<spf::Budget>(numberOf(budget)), limit)
             ? TXTWALK_SPF_OK
             : TXTWALK_SPF_INVALID;
}

txtwalk_spf_status txtwalk_spf_answer_add_text(txtwalk_spf_answer *answer, const char *text,
                                               size_t length) {
  if (answer == nullptr || text == nullptr || answer->failure)
    return TXTWALK_SPF_INVALID;
  try {
    answer->texts.emplace_back(text, length);
    return TXTWALK_SPF_OK;
  } catch (...) {
    // std::bad_alloc, or std::length_error for a length past what a string holds.
    answer->outOfMemory = true;
    return TXTWALK_SPF_NO_MEMORY;
  }
}

txtwalk_spf_status txtwalk_spf_answer_fail(txtwalk_spf_answer *answer, const char *line,
                                           size_t length) {
  if (answer == nullptr || line == nullptr)
    return TXTWALK_SPF_INVALID;
  answer->texts.clear();
  try {
    answer->failure.emplace(line, length);
    return TXTWALK_SPF_OK;
  } catch (...) {
    // As for a text.
    answer->outOfMemory = true;
    return TXTWALK_SPF_NO_MEMORY;
  }
}

txtwalk_spf_status txtwalk_spf_get_spf_record(txtwalk_spf_resolver *resolver, const char *domain,
                                              txtwalk_spf_list **record,
                                              txtwalk_spf_error **error) {
  return operation(
      resolver, domain != nullptr, record, error,
      [domain](txtwalk_spf_resolver *r) {
        const std::string name(domain);
        if (r == nullptr)
          return spf::getSPFRecord(name);
        return r->resolver.getSPFRecord(name);
      },
      [](std::string text) {
        std::vector<std::string> items;
        items.push_back(std::move(text));
        return listOf(std::move(items));
      });
}

txtwalk_spf_status txtwalk_spf_collect_spf_record_details(txtwalk_spf_resolver *resolver,
                                                          const char *domain,
                                                          txtwalk_spf_details **details,
                                                          txtwalk_spf_error **error) {
  return operation(
      resolver, domain != nullptr, details, error,
      [domain](txtwalk_spf_resolver *r) {
        const std::string name(domain);
        if (r == nullptr)
          return spf::collectSpfRecordDetails(name);
        return r->resolver.collectSpfRecordDetails(name);
      },
      [](spf::RecordDetails terms) {
        auto out = std::make_unique<txtwalk_spf_details>();
        for (auto &[kind, values] : terms) {
          out->kinds.push_back(kind);
          out->values.push_back(txtwalk_spf_list{std::move(values)});
        }
        return out.release();
      });
}

txtwalk_spf_status txtwalk_spf_collect_all_items_recursively(txtwalk_spf_resolver *resolver,
                                                             const char *domain, const char *kind,
                                                             txtwalk_spf_list **items,
                                                             txtwalk_spf_error **error) {
  return operation(
      resolver, domain != nullptr && kind != nullptr, items, error,
      [domain, kind](txtwalk_spf_resolver *r) {
        const std::string name(domain);
        const std::string key(kind);
        if (r == nullptr)
          return spf::collectAllItemsRecursively(name, key);
        return r->resolver.collectAllItemsRecursively(name, key);
      },
      listOf);
}

txtwalk_spf_status txtwalk_spf_get_all_spf_ips(txtwalk_spf_resolver *resolver, const char *domain,
                                               const char *ip_version, txtwalk_spf_list **addresses,
                                               txtwalk_spf_error **error) {
  return operation(
      resolver, domain != nullptr && ip_version != nullptr, addresses, error,
      [domain, ip_version](txtwalk_spf_resolver *r) {
        const std::string name(domain);
        const std::string version(ip_version);
        if (r == nullptr)
          return spf::getAllSpfIPs(name, version);
        return r->resolver.getAllSpfIPs(name, version);
      },
      listOf);
}

size_t txtwalk_spf_list_size(const txtwalk_spf_list *list) {
  return list != nullptr ? list->items.size() : 0;
}

const char *txtwalk_spf_list_item(const txtwalk_spf_list *list, size_t index, size_t *length) {
  if (list == nullptr || index >= list->items.size()) {
    if (length != nullptr)
      *length = 0;
    return nullptr;
  }
  const std::string &item = list->items[index];
  if (length != nullptr)
    *length = item.size();
  return item.c_str();
}

void txtwalk_spf_list_free(txtwalk_spf_list *list) { delete list; }

size_t txtwalk_spf_details_size(const txtwalk_spf_details *details) {
  return details != nullptr ? details->kinds.size() : 0;
}

const char *txtwalk_spf_details_kind(const txtwalk_spf_details *details, size_t index) {
  if (details == nullptr || index >= details->kinds.size())
    return nullptr;
  return details->kinds[index].c_str();
}

const txtwalk_spf_list *txtwalk_spf_details_values(const txtwalk_spf_details *details,
                                                   size_t index) {
  if (details == nullptr || index >= details->values.size())
    return nullptr;
  return &details->values[index];
}

void txtwalk_spf_details_free(txtwalk_spf_details *details) { delete details; }

const char *txtwalk_spf_error_text(const txtwalk_spf_error *error, size_t *length) {
  if (error == nullptr) {
    if (length != nullptr)
      *length = 0;
    return nullptr;
  }
  if (length != nullptr)
    *length = error->text.size();
  return error->text.c_str();
}

txtwalk_spf_failure_kind txtwalk_spf_error_kind(const txtwalk_spf_error *error) {
  return error != nullptr ? error->kind : TXTWALK_SPF_UNKNOWN;
}

void txtwalk_spf_error_free(txtwalk_spf_error *error) {
  // The out-of-memory failure is static: it was never allocated.
  if (error != &outOfMemoryError)
    delete error;
}

txtwalk_spf_failure_kind txtwalk_spf_failure_kind_of(const char *line, size_t length) {
  if (line == nullptr)
    return TXTWALK_SPF_UNKNOWN;
  try {
    return kindOf(spf::ErrorText{std::string(line, length)});
  } catch (...) {
    // Without the memory to read the line, its kind is not known.
    return TXTWALK_SPF_UNKNOWN;
  }
}

const char *txtwalk_spf_failure_kind_name(txtwalk_spf_failure_kind kind) {
  return spf::failureKindName(static_cast<spf::FailureKind>(numberOf(kind)));
}

} // extern "C"
