#pragma once

#include <cstddef>

namespace txtwalk {

// Keeps memory back for the one std::bad_alloc the program may throw, and installs the new-handler
// that spends it. Throwing needs memory of its own (the exception object, from malloc, else
// libstdc++'s emergency pool); under a tight limit that pool may not have been set up before main,
// and the failed allocation has left nothing to throw with, which would end in std::terminate.
// Once installed, an allocation that fails gives the reserve back and throws at once, so the
// throw finds that memory free. False when even the reserve cannot be had.
[[nodiscard]] bool keepMemoryInReserve();

// The bytes held back now: the whole reserve once kept, none once the new-handler has spent it.
[[nodiscard]] std::size_t bytesInReserve();

} // namespace txtwalk
