/*
 * Replaces the global operator new so that a test can make one chosen allocation throw
 * std::bad_alloc.
 */
#include "failing_allocation.h"

#include <cstdlib>
#include <new>

thread_local long allocationsUntilFailure = 0;
thread_local bool failureReached = false;
thread_local bool failedInCaller = false;
thread_local int callerDepth = 0;

void *operator new(std::size_t size) {
  // Armed with 3, two calls succeed and the third throws, leaving the counter at 0, which disarms
  // it.
  if (allocationsUntilFailure > 0 && --allocationsUntilFailure == 0) {
    failureReached = true;
    failedInCaller = callerDepth > 0;
    throw std::bad_alloc();
  }
  if (void *memory = std::malloc(size == 0 ? 1 : size))
    return memory;
  throw std::bad_alloc();
}
void operator delete(void *memory) noexcept { std::free(memory); }
void operator delete(void *memory, std::size_t) noexcept { std::free(memory); }
