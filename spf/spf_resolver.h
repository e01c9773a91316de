#pragma once

// The SPF operations over a TXT lookup: the host's own, over real sockets with the settings of a
// resolv.conf file of the caller's choice, or one the caller brings (with a cache in front of a
// rate-limited resolver, say, or a scripted one in tests), with options of its own: a deadline
// for each call and smaller budgets.
//
// What may throw: the two constructors, std::bad_alloc only. The four operations return every
// failure of the library's own as a value, running out of memory included ("out of memory"); an
// exception thrown by the caller's lookup or host-name function passes through them unchanged,
// and the resolver stays usable: its next call gives the right answer. Nothing else throws.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "spf/base/result.h"
#include "spf/error_text.h"
#include "spf/export.h"
#include "spf/limits.h"
#include "spf/record_details.h"
#include "spf/txt_lookup_function.h"

namespace spf {
inline namespace v0 {

// Thread safety: an SpfResolver is for one thread at a time, which is why its operations are not
// const: its lookup keeps state (settings read again, sockets, query IDs). Distinct objects share
// nothing and may be used at the same time, one thread each. An SpfResolver is moved, not copied,
// so that its lookup's state stays its own.
class TXTWALK_SPF_API SpfResolver {
public:
  // The host name for the search list when resolv.conf names none; nothing for none.
  using HostNameFunction = std::function<std::optional<std::string>()>;

  // Over real sockets, with the resolver settings of `resolvConfPath` (read again when the file
  // changes; one that cannot be read gives the defaults) and the host name that `hostName`
  // gives. May throw std::bad_alloc, nothing else.
  SpfResolver(std::string resolvConfPath, HostNameFunction hostName);
  // Over the caller's lookup. Its failure line becomes
  // "error looking up TXT records for DOMAIN: " followed by the line. An empty `lookup` gives a
  // resolver whose every call fails with "SPF resolver has no TXT lookup". May throw
  // std::bad_alloc, nothing else.
  explicit SpfResolver(TxtLookupFunction lookup);

  // A moved-from resolver fails every call with "SPF resolver has no TXT lookup"; its options
  // read as the defaults, and setBudget gives false. Assigning to it makes it whole again.
  SpfResolver(SpfResolver &&other) noexcept;
  SpfResolver &operator=(SpfResolver &&other) noexcept;
  SpfResolver(const SpfResolver &) = delete;
  SpfResolver &operator=(const SpfResolver &) = delete;
  ~SpfResolver();

  // The deadline of each later call, counted from the call's start; zero or less for none (the
  // default). No try of the host's lookup waits past it; a caller's lookup is not interrupted,
  // but the deadline is checked before each lookup and after it. A call that reaches it fails
  // with "SPF expansion exceeds its deadline of N ms at DOMAIN".
  void setDeadline(std::chrono::milliseconds deadline) noexcept;
  // The deadline set; zero for none.
  std::chrono::milliseconds deadline() const noexcept;

  // One budget of each later call, from 1 up to budgetLimit(budget), its default; false, and
  // the budget unchanged, for another limit, a number that is no Budget or a moved-from
  // resolver.
  [[nodiscard]] bool setBudget(Budget budget, std::size_t limit) noexcept;
  // The budget in force; 0 for a number that is no Budget.
  std::size_t budget(Budget budget) const noexcept;

  // Each as the function of the same name in spf.h, over this resolver's lookup and options.
  Result<std::string, ErrorText> getSPFRecord(const std::string &domain);
  Result<RecordDetails, ErrorText> collectSpfRecordDetails(const std::string &domain);
  Result<std::vector<std::string>, ErrorText> collectAllItemsRecursively(const std::string &domain,
                                                                         const std::string &kind);
  Result<AddressList, ErrorText> getAllSpfIPs(const std::string &domain,
                                              const std::string &ipVersion);

private:
  struct State;
  std::unique_ptr<State> state_;
};

} // namespace v0
} // namespace spf
