#pragma once

// The program's operator new, which fails once at the allocation a test arms, counted on the
// calling thread; the others come from malloc. In a source file of its own, so that the compiler
// never sees a free() of what it took for a new.

// The allocation that fails, counted from when it is set; 0 for none. It fails once: later ones
// succeed, as memory that comes back would.
extern thread_local long allocationsUntilFailure;
// Whether the armed failure was reached, and whether inside the caller's own function (while
// callerDepth is above 0).
extern thread_local bool failureReached;
extern thread_local bool failedInCaller;
extern thread_local int callerDepth;
