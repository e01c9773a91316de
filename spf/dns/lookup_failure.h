#pragma once

// The failure of one TXT lookup as it leaves spf/dns/: the whole line, worded by failure_text.cpp.

#include <string>

namespace spf::dns {

// "lookup DOMAIN on SERVER: REASON", or "lookup DOMAIN: REASON" when nothing was sent.
struct LookupFailure {
  std::string text;
};

} // namespace spf::dns
