#pragma once

// The UTS namespace's host name, set for one test and put back afterwards. The tests that use it
// run in a namespace of their own, so the host's name is never touched.

#include <unistd.h>

#include <array>
#include <string>

namespace spf::test {

class ScopedHostName {
public:
  explicit ScopedHostName(const std::string &name) {
    std::array<char, 256> buffer{};
    if (gethostname(buffer.data(), buffer.size() - 1) == 0)
      saved_ = buffer.data();
    set_ = sethostname(name.data(), name.size()) == 0;
  }
  ScopedHostName(const ScopedHostName &) = delete;
  ScopedHostName &operator=(const ScopedHostName &) = delete;
  ~ScopedHostName() {
    // Nothing is left to report to at this point; a failed restore shows in the next test.
    if (set_)
      (void)sethostname(saved_.data(), saved_.size());
  }

  // Whether the new name was set.
  bool isSet() const { return set_; }

private:
  std::string saved_;
  bool set_ = false;
};

} // namespace spf::test
