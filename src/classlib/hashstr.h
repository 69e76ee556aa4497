// hashString: a 32-bit hash of a text (it seeds part of the generated Message-ID).
#pragma once

#include <cstdint>

// h = h + (h rotated left by 5) + c for every byte c, modulo 2^32, from h = 0:
// "" gives 0, "abc" gives 108966.
std::uint32_t hashString(const char *s);
