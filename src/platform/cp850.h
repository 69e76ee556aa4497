// Conversions between code page 850 bytes and Unicode code points.
#pragma once

// The Unicode character a byte stands for on the PC screen.
char32_t cp850ToUnicode(unsigned char c);

// The code page 850 byte (32 to 255) for a typed character, or -1 when the
// code page has none. Control characters are not typed characters: -1.
int unicodeToCp850(char32_t u);
