#include <algorithm>

#include "spf/spf.h"

namespace spf {

namespace {

// How many levels a chain of references may go below the domain it started from.
constexpr std::size_t kMaxDepth = 64;

const std::vector<std::string> &valuesOf(const RecordDetails &details, const std::string &kind) {
  static const std::vector<std::string> kNone;
  auto found = details.find(kind);
  return found == details.end() ? kNone : found->second;
}

// Names compare with ASCII case folded and one final "." ignored.
std::string comparable(std::string_view name) {
  if (!name.empty() && name.back() == '.')
    name.remove_suffix(1);
  std::string folded(name);
  for (char &c : folded)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

// The domains of the calls above the one being made, outermost first. Records can name each other
// in a cycle, and a hostile server can invent names without end; both would recurse forever.
class Chain {
public:
  // Fails when `next` is already on the chain, or would be one level too deep.
  std::optional<ErrorText> refuse(const std::string &next) const {
    std::string key = comparable(next);
    if (std::find(names_.begin(), names_.end(), key) != names_.end())
      return ErrorText{"SPF reference loop detected at " + next};
    if (names_.size() > kMaxDepth)
      return ErrorText{"SPF reference chain too deep at " + next};
    return std::nullopt;
  }
  void push(const std::string &domain) { names_.push_back(comparable(domain)); }
  void pop() { names_.pop_back(); }

private:
  std::vector<std::string> names_;
};

// Pushes on construction and pops on every way out.
class ChainLink {
public:
  ChainLink(Chain &chain, const std::string &domain) : chain_(chain) { chain_.push(domain); }
  ChainLink(const ChainLink &) = delete;
  ChainLink &operator=(const ChainLink &) = delete;
  ~ChainLink() { chain_.pop(); }

private:
  Chain &chain_;
};

// Appends, for each target in order, what `expand` gives for it one level further down the
// chain from `domain`; the first failure, loop or excess depth ends it.
template <typename Expand>
Result<std::vector<std::string>, ErrorText>
appendExpansions(std::vector<std::string> result, const std::string &domain,
                 const std::vector<std::string> &targets, Chain &chain, Expand expand) {
  ChainLink link(chain, domain);
  for (const std::string &target : targets) {
    if (auto refused = chain.refuse(target))
      return fail(*refused);
    Result<std::vector<std::string>, ErrorText> below = expand(target);
    if (!below)
      return fail(below.error());
    result.insert(result.end(), std::make_move_iterator(below->begin()),
                  std::make_move_iterator(below->end()));
  }
  return result;
}

Result<std::vector<std::string>, ErrorText> collectItems(const SpfResolver &resolver,
                                                         const std::string &domain,
                                                         const std::string &kind, Chain &chain) {
  auto details = resolver.collectSpfRecordDetails(domain);
  if (!details)
    return fail(details.error());
  const std::vector<std::string> &direct = valuesOf(*details, kind);
  return appendExpansions(direct, domain, direct, chain, [&](const std::string &value) {
    return collectItems(resolver, value, kind, chain);
  });
}

Result<AddressList, ErrorText> collectAddresses(const SpfResolver &resolver,
                                                const std::string &domain,
                                                const std::string &ipVersion, Chain &chain) {
  auto redirects = resolver.collectAllItemsRecursively(domain, "redirects");
  if (!redirects)
    return fail(redirects.error());
  auto includes = resolver.collectAllItemsRecursively(domain, "includes");
  if (!includes)
    return fail(includes.error());
  auto details = resolver.collectSpfRecordDetails(domain);
  if (!details)
    return fail(details.error());

  // A redirect is followed like an include: the record holding it keeps its own terms too.
  std::vector<std::string> &targets = *redirects;
  targets.insert(targets.end(), std::make_move_iterator(includes->begin()),
                 std::make_move_iterator(includes->end()));
  return appendExpansions(valuesOf(*details, ipVersion), domain, targets, chain,
                          [&](const std::string &target) {
                            return collectAddresses(resolver, target, ipVersion, chain);
                          });
}

} // namespace

Result<std::vector<std::string>, ErrorText>
SpfResolver::collectAllItemsRecursively(const std::string &domain, const std::string &kind) const {
  Chain chain;
  return collectItems(*this, domain, kind, chain);
}

Result<AddressList, ErrorText> SpfResolver::getAllSpfIPs(const std::string &domain,
                                                         const std::string &ipVersion) const {
  Chain chain;
  return collectAddresses(*this, domain, ipVersion, chain);
}

} // namespace spf
