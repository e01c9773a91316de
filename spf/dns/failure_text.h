#pragma once

// Every word a failed lookup says: the reasons a reply gives no texts, the transport texts, the
// end-of-stream kinds, and the line "lookup D on S: R". The rest of spf/dns/ deals in typed values
// only; this is the one place to change a text.

#include <string>
#include <variant>

#include "spf/dns/message.h"
#include "spf/dns/transport.h"

namespace spf::dns {

// Why a lookup failed before or without a reply to judge.
enum class LookupProblem {
  NoSuchName,      // The name failed the name check, or only .onion candidates were left.
  CannotMarshal,   // The candidate cannot be encoded.
  NoRandomQueryId, // No random source gave bytes for a query ID.
};

using FailureReason = std::variant<ReplyError, TransportFailure, LookupProblem>;

// "lookup DOMAIN on SERVER: REASON", or "lookup DOMAIN: REASON" when `server` is empty (nothing
// was sent).
std::string describeLookupFailure(const std::string &domain, const std::string &server,
                                  const FailureReason &reason);

// The reason words alone.
std::string describeReason(const FailureReason &reason);

// The C library's description of an error number with its first letter lowered, as the transport
// texts word it: "connection refused".
std::string systemErrorText(int error);

} // namespace spf::dns
