// Mandatory environment variables.
#include "core/xgetenv.h"

#include <cstdio>
#include <cstdlib>

const char *xgetenv(const char *name) {
  const char *value = std::getenv(name);
  if (value)
    return value;
  std::fprintf(stderr, "Must set environment variable %s\n", name);
  std::exit(1);
}
