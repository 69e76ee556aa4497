// hashString: the rotate-and-add string hash.
#include "classlib/hashstr.h"

// Adds bytes as unsigned, so those above 127 are never sign-extended; a null pointer gives 0.
std::uint32_t hashString(const char *s) {
  std::uint32_t h = 0;
  if (s == nullptr)
    return h;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p != 0; p++)
    h = h + ((h << 5) | (h >> 27)) + *p;
  return h;
}
