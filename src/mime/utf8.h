// UTF-8 text without any library: checking, stepping through code points and
// cutting on character boundaries. The pager and the list lines use these on
// text that is already UTF-8; conversion from other character sets is in
// mime/mime.h.
#pragma once

#include <cstddef>
#include <string>

#include "platform/screentext.h"

// 1 when the n bytes at s are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF); an empty text is valid.
int validUtf8(const char *s, std::size_t n);

// The length of the UTF-8 sequence that a byte starting it announces: 1 for
// ASCII and for bytes that cannot start one (stray continuation bytes,
// 0xF8 and above), else 2 to 4.
int utf8SequenceLength(unsigned char lead);

// Decodes the code point at p (before end) and moves p past it. A malformed
// or cut sequence gives U+FFFD and moves p one byte on, so every byte is
// consumed once.
char32_t nextCodePoint(const char *&p, const char *end);

// appendUtf8 (the UTF-8 form of a code point) comes with platform/screentext.h.

// The largest length <= n whose bytes end on a character boundary of the
// UTF-8 text at s (a sequence cut at n is left out whole).
std::size_t utf8CutLength(const char *s, std::size_t n);

// The byte length of the first `chars` characters of the UTF-8 text at s
// (n bytes long), all of it when it has fewer.
std::size_t utf8PrefixLength(const char *s, std::size_t n, std::size_t chars);

// The text with every letter in lower case (A to Z and the letters past
// ASCII, as the C.UTF-8 locale maps them), for searches that ignore case.
// Bytes that are not UTF-8 stay as they are.
std::string foldCaseUtf8(const char *s, std::size_t n);

// 1 when one of the n bytes at s is past ASCII.
int hasHighByte(const char *s, std::size_t n);
