// Compiled, never linked, by check.cmake: with no case defined it must compile, with each case
// it must not. A failure is an ErrorText named as such, never a bare string that a compiler with
// C++20's parenthesized aggregate initialization would turn into one.

#include <string>

#include "spf/base/result.h"
#include "spf/error_text.h"

spf::Result<int, spf::ErrorText> named() { return spf::fail(spf::ErrorText{"text"}); }

#if defined(BARE_LITERAL)
spf::Result<int, spf::ErrorText> bare() { return spf::fail("text"); }
#elif defined(BARE_STRING)
spf::Result<int, spf::ErrorText> bare() { return spf::fail(std::string("text")); }
#elif defined(BARE_STRING_LVALUE)
spf::Result<int, spf::ErrorText> bare() {
  const std::string text = "text";
  const auto failure = spf::fail(text);
  return failure;
}
#endif
