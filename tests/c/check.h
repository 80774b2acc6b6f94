/* The C tests' checks: each failed check prints its place and counts. */
#ifndef KELVOR_TESTS_CHECK_H
#define KELVOR_TESTS_CHECK_H

#include <stdio.h>

static int check_failures;

#define CHECK(condition)                                                            \
  do {                                                                              \
    if (!(condition)) {                                                             \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      ++check_failures;                                                             \
    }                                                                               \
  } while (0)

/* The exit status of a test program. */
static int check_status(const char* name) {
  if (check_failures) fprintf(stderr, "%s: %d check(s) failed\n", name, check_failures);
  return check_failures ? 1 : 0;
}

#endif /* KELVOR_TESTS_CHECK_H */
