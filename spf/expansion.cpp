#include "spf/expansion.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "spf/base/ascii.h"
#include "spf/budgets.h"
#include "spf/term_kinds.h"

namespace spf {

namespace {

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
    c = toAsciiLower(c);
  return folded;
}

// The domains of the calls above the one being made, outermost first, along the whole chain of
// references from the domain given: redirects and includes alike. Records can name each other in
// a cycle, and a hostile server can invent names without end; both would recurse forever.
class Chain {
public:
  explicit Chain(std::size_t depth) : depth_(depth) {}

  // Fails when `next` is already on the chain, or would be one level too deep.
  [[nodiscard]] std::optional<ErrorText> refuse(const std::string &next) const {
    std::string key = comparable(next);
    if (std::find(names_.begin(), names_.end(), key) != names_.end())
      return referenceLoop(next);
    // `next` would be the chain's names_.size()th level below the domain given.
    return refuseDepth(names_.size(), depth_, next);
  }
  void push(const std::string &domain) { names_.push_back(comparable(domain)); }
  void pop() { names_.pop_back(); }

private:
  std::size_t depth_;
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

// One top-level call: its chain, and what it has spent.
class Walk {
public:
  Walk(const RecordSource &source, const CallLimits &limits)
      : chain(limits.limit(Budget::Depth)), spending(limits), source_(source) {}

  Result<RecordDetails, ErrorText> details(const std::string &domain) {
    return spending.lookUp(source_, domain);
  }

  Chain chain;
  Spending spending;

private:
  const RecordSource &source_;
};

// Appends, for each target in order, what `expand` gives for it one level further down the
// chain from `domain`; the first failure ends it.
template <typename Expand>
Result<std::vector<std::string>, ErrorText>
appendExpansions(std::vector<std::string> result, const std::string &domain,
                 const std::vector<std::string> &targets, Chain &chain, Expand expand) {
  ChainLink link(chain, domain);
  for (const std::string &target : targets) {
    Result<std::vector<std::string>, ErrorText> below = expand(target);
    if (!below)
      return fail(below.error());
    result.insert(result.end(), std::make_move_iterator(below->begin()),
                  std::make_move_iterator(below->end()));
  }
  return result;
}

Result<std::vector<std::string>, ErrorText> collectItems(Walk &walk, const std::string &domain,
                                                         const std::string &kind) {
  auto details = walk.details(domain);
  if (!details)
    return fail(details.error());
  const std::vector<std::string> &direct = valuesOf(*details, kind);
  return appendExpansions(
      direct, domain, direct, walk.chain,
      [&](const std::string &value) -> Result<std::vector<std::string>, ErrorText> {
        if (auto refused = walk.chain.refuse(value))
          return fail(*refused);
        return collectItems(walk, value, kind);
      });
}

Result<AddressList, ErrorText> collectAddresses(Walk &walk, const std::string &domain,
                                                const std::string &ipVersion) {
  // The transitive lists continue the chain that led here, so that depth and loops count from
  // the domain given.
  auto redirects = collectItems(walk, domain, kRedirectsKind);
  if (!redirects)
    return fail(redirects.error());
  auto includes = collectItems(walk, domain, kIncludesKind);
  if (!includes)
    return fail(includes.error());
  auto details = walk.details(domain);
  if (!details)
    return fail(details.error());
  const std::vector<std::string> &own = valuesOf(*details, ipVersion);
  if (auto excess = walk.spending.addAddresses(own, domain))
    return fail(*excess);

  // A redirect is followed like an include: the record holding it keeps its own terms too.
  // The targets need no refusal of their own: collectItems put each on its list only after
  // checking it against this same chain or a longer one (every entry's chain passes through
  // `domain`), so a loop or excess depth among them has already failed the call.
  std::vector<std::string> &targets = *redirects;
  targets.insert(targets.end(), std::make_move_iterator(includes->begin()),
                 std::make_move_iterator(includes->end()));
  return appendExpansions(own, domain, targets, walk.chain, [&](const std::string &target) {
    return collectAddresses(walk, target, ipVersion);
  });
}

} // namespace

Result<std::vector<std::string>, ErrorText> expandItems(const RecordSource &source,
                                                        const std::string &domain,
                                                        const std::string &kind,
                                                        const CallLimits &limits) {
  Walk walk(source, limits);
  return collectItems(walk, domain, kind);
}

Result<AddressList, ErrorText> expandAddresses(const RecordSource &source,
                                               const std::string &domain,
                                               const std::string &ipVersion,
                                               const CallLimits &limits) {
  Walk walk(source, limits);
  return collectAddresses(walk, domain, ipVersion);
}

namespace {

// The loop's line is these words and the domain; the records on the loop must change.
constexpr std::string_view kLoopWords = "SPF reference loop detected at ";
constexpr FailureKind kLoopKind = FailureKind::Permanent;

} // namespace

ErrorText referenceLoop(const std::string &domain) { return {std::string(kLoopWords) + domain}; }

std::optional<FailureKind> expansionLineKind(std::string_view line) noexcept {
  if (line.starts_with(kLoopWords))
    return kLoopKind;
  return std::nullopt;
}

} // namespace spf
