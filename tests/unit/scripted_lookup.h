#pragma once

// A TXT lookup answered from a table in memory, which records every name it is asked for.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "spf/spf_resolver.h"

namespace spf::test {

class ScriptedLookup {
public:
  // A runaway recursion stops here instead of exhausting the machine; above the expansion's own
  // budget, so that the budget can be seen to work.
  static constexpr std::size_t kMaxLookups = 200000;

  // Names that are not in the table: the texts to answer with, or nothing for "no such host".
  using Generator = std::function<std::optional<std::vector<std::string>>(const std::string &)>;

  void answer(const std::string &name, std::vector<std::string> texts) {
    answers_[name] = std::move(texts);
  }
  void failWith(const std::string &name, std::string failure) {
    failures_[name] = LookupFailure{std::move(failure)};
  }
  void generateWith(Generator generator) { generator_ = std::move(generator); }

  const std::vector<std::string> &asked() const { return asked_; }

  // The lookup function; it refers to this object, which must outlive it.
  TxtLookupFunction function() {
    return [this](const std::string &name) -> TxtLookupResult {
      if (asked_.size() >= kMaxLookups) {
        ADD_FAILURE() << "more than " << kMaxLookups << " lookups";
        return fail(LookupFailure{"lookup cap reached"});
      }
      asked_.push_back(name);
      if (auto failure = failures_.find(name); failure != failures_.end())
        return fail(failure->second);
      if (auto texts = answers_.find(name); texts != answers_.end())
        return texts->second;
      if (generator_)
        if (auto texts = generator_(name))
          return *texts;
      return fail(LookupFailure{"lookup " + name + ": no such host"});
    };
  }

private:
  std::map<std::string, std::vector<std::string>> answers_;
  std::map<std::string, LookupFailure> failures_;
  Generator generator_;
  std::vector<std::string> asked_;
};

} // namespace spf::test
