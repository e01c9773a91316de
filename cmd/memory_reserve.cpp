#include "cmd/memory_reserve.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace txtwalk {

namespace {

// Far more than throwing takes (the exception object is some 150 bytes), and under glibc's mmap
// threshold, so that it lies in the heap and a small malloc after its release reuses it.
constexpr std::size_t kReserveBytes = std::size_t{64} * 1024;

void *reserve = nullptr;

// operator new calls this when malloc has failed. It throws instead of returning: a retry would
// live on the reserve, and the expansion would go on until memory ran out again, with none left
// to throw then.
[[noreturn]] void spendReserveAndThrow() {
  std::free(reserve);
  reserve = nullptr;
  throw std::bad_alloc();
}

} // namespace

bool keepMemoryInReserve() {
  // malloc, not operator new(std::nothrow): libstdc++'s nothrow form throws and catches inside,
  // and that throw is what cannot be afforded here.
  reserve = std::malloc(kReserveBytes);
  if (reserve == nullptr)
    return false;
  std::set_new_handler(spendReserveAndThrow);
  return true;
}

std::size_t bytesInReserve() { return reserve == nullptr ? 0 : kReserveBytes; }

} // namespace txtwalk
