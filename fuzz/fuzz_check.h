// Checks for the fuzz targets: a failed check prints what failed and aborts, which libFuzzer
// reports as a crash and keeps the input that caused it.
#ifndef TOLKAR_FUZZ_FUZZ_CHECK_H_
#define TOLKAR_FUZZ_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond)                                                                  \
  do {                                                                                    \
    if (!(cond)) {                                                                        \
      std::fprintf(stderr, "FUZZ_CHECK failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      std::abort();                                                                       \
    }                                                                                     \
  } while (0)

#endif  // TOLKAR_FUZZ_FUZZ_CHECK_H_
