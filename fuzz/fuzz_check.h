// A check for the fuzz targets that stays on in optimised builds: a wrong result aborts, so
// that libFuzzer (or the corpus replay) reports the input.
#pragma once

#include <cstdio>
#include <cstdlib>

#define KESTUL_FUZZ_CHECK(condition)                                                     \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (false)
