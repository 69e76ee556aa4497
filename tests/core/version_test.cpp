/*
 * Checks that pelkVersion begins with "Pelk version ", closing space included.
 */
#include "core/version.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Version, NamesTheProgram) { EXPECT_EQ(0, std::strncmp(pelkVersion, "Pelk version ", 13)); }
