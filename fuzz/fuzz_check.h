#pragma once

// The fuzz targets' assertion: a broken invariant prints what broke and aborts, which libFuzzer
// reports as a finding and the replay main as a failed test. Unlike assert(), it stays in release
// builds.

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                      \
  do {                                                                                             \
    if (!(condition)) {                                                                            \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition);       \
      std::abort();                                                                                \
    }                                                                                              \
  } while (false)
