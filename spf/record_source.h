#pragma once

// Where the expansion (expansion.h) and its budgets (budgets.h) read records from. Internal: not
// an installed header.

#include <functional>
#include <string>

#include "spf/base/result.h"
#include "spf/error_text.h"
#include "spf/record_details.h"

namespace spf {

// A domain's record terms, or the line that says why there are none.
using RecordSource = std::function<Result<RecordDetails, ErrorText>(const std::string &domain)>;

} // namespace spf
