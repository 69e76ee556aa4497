// Alt key codes of letters and digits.
#include "platform/keys.h"

int altKeyCode(int c) {
  // Scan codes of the letters a to z on the PC keyboard.
  static const unsigned char letterScan[26] = {
      30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
      49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  if (c >= 'a' && c <= 'z') return 256 + letterScan[c - 'a'];
  if (c >= 'A' && c <= 'Z') return 256 + letterScan[c - 'A'];
  if (c >= '1' && c <= '9') return KB_ALT_1 + (c - '1');
  if (c == '0') return KB_ALT_0;
  return 0;
}
