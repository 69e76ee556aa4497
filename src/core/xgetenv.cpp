// Mandatory environment variables.
#include "core/xgetenv.h"

#include <cstdio>
#include <cstdlib>

// A variable that is set but empty passes both lookups; only an unset one is reported, and only
// xgetenv then exits.
const char *checkedGetenv(const char *name) {
  const char *value = std::getenv(name);
  if (!value)
    std::fprintf(stderr, "Must set environment variable %s\n", name);
  return value;
}

const char *xgetenv(const char *name) {
  const char *value = checkedGetenv(name);
  if (!value)
    std::exit(1);
  return value;
}
