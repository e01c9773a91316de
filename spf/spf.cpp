#include "spf/spf.h"

#include <new>
#include <utility>

#include "spf/host_lookup.h"
#include "spf/resolver_lines.h"

namespace spf {
inline namespace v0 {

namespace {

// Each thread's own resolver over the host's settings and name, so that the free functions may
// be called from several threads at once. Nothing of the caller's runs under it, so every
// std::bad_alloc is the library's own, and a thread whose resolver could not be made tries
// again at its next call.
template <typename Call>
auto withThreadResolver(Call call) -> decltype(call(std::declval<SpfResolver &>())) {
  try {
    thread_local SpfResolver resolver("/etc/resolv.conf", systemHostName);
    return call(resolver);
  } catch (const std::bad_alloc &) {
    return fail(ErrorText{kOutOfMemoryLine});
  }
}

} // namespace

Result<std::string, ErrorText> getSPFRecord(const std::string &domain) {
  return withThreadResolver([&](SpfResolver &resolver) { return resolver.getSPFRecord(domain); });
}

Result<RecordDetails, ErrorText> collectSpfRecordDetails(const std::string &domain) {
  return withThreadResolver(
      [&](SpfResolver &resolver) { return resolver.collectSpfRecordDetails(domain); });
}

Result<std::vector<std::string>, ErrorText> collectAllItemsRecursively(const std::string &domain,
                                                                       const std::string &kind) {
  return withThreadResolver(
      [&](SpfResolver &resolver) { return resolver.collectAllItemsRecursively(domain, kind); });
}

Result<AddressList, ErrorText> getAllSpfIPs(const std::string &domain,
                                            const std::string &ipVersion) {
  return withThreadResolver(
      [&](SpfResolver &resolver) { return resolver.getAllSpfIPs(domain, ipVersion); });
}

const char *libraryVersion() noexcept { return TXTWALK_VERSION_STRING; }

} // namespace v0
} // namespace spf
