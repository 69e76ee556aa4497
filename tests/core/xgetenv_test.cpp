// Mandatory environment variables.
#include "core/xgetenv.h"

#include <gtest/gtest.h>

#include <cstdlib>

// An empty value is returned as it is; only a variable that is not set counts as missing.
TEST(XGetEnv, ReturnsTheValue) {
  setenv("PELK_XGETENV_TEST", "/some/where", 1);
  EXPECT_STREQ("/some/where", xgetenv("PELK_XGETENV_TEST"));
  setenv("PELK_XGETENV_TEST", "", 1); // set but empty still counts as set
  EXPECT_STREQ("", xgetenv("PELK_XGETENV_TEST"));
  unsetenv("PELK_XGETENV_TEST");
}

TEST(XGetEnv, MissingVariableStopsTheProgram) {
  unsetenv("PELK_XGETENV_MISSING");
  // The call runs in a child process, so its exit leaves the test program running.
  EXPECT_EXIT(xgetenv("PELK_XGETENV_MISSING"), testing::ExitedWithCode(1),
              "^Must set environment variable PELK_XGETENV_MISSING\n$");
}
