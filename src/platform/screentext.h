// Text as the screen shows it. Texts reach the screen as UTF-8; a byte that
// does not begin a well-formed UTF-8 sequence stands for its code page 850
// character (the program's own frame and separator bytes, and 8-bit texts
// that were never decoded). Each character takes the display columns that
// curses gives it under a UTF-8 locale: two for wide characters (CJK, most
// emoji), none for combining marks, which join the character before them.
#pragma once

#include <cstddef>
#include <string>

#include "platform/terminal.h"

// Appends the UTF-8 form of u (U+FFFD for a value that has none).
void appendUtf8(std::string &out, char32_t u);

// The length of the well-formed UTF-8 sequence at p (p < end), its value in
// u; 0 when the bytes there are none (no overlong forms, no surrogates,
// nothing past U+10FFFF). The one decoder of UTF-8 in the program.
int decodeUtf8(const char *p, const char *end, char32_t &u);

// The display columns of a character: 2, 1, or 0 for a combining mark.
// Characters the locale gives no width (unassigned, or controls past ASCII)
// take one column; the console shows them as U+FFFD.
int charColumns(char32_t c);

// The character a cell shows for c: control characters as their code page
// 850 symbols, characters without a width as U+FFFD, others as they are.
char32_t screenChar(char32_t c);

// The character at p (p < end), moving p past it.
char32_t nextScreenChar(const char *&p, const char *end);

// The display columns of the first n bytes of s.
int textColumns(const char *s, std::size_t n);
int textColumns(const char *s);

// The length of the longest beginning of the n bytes at s that takes at
// most `maxColumns` display columns (the combining marks after its last
// character included); the columns it takes go to *used when not null.
std::size_t prefixForColumns(const char *s, std::size_t n, int maxColumns, int *used = nullptr);

// The text cut to `maxColumns` display columns and padded with blanks to
// exactly that many; never cut inside a character: a wide character that
// does not fit gives way to a blank.
std::string fitColumns(const char *s, int maxColumns);

// The text as screen cells in attribute attr, at most `maxColumns` of them (a
// wide character is a cell and its continuation, combining marks join their
// cell; a wide character that does not fit becomes a blank). Control
// characters show as their code page 850 symbols. Returns the cells filled.
int textToCells(const char *s, std::size_t n, int maxColumns, unsigned char attr, Cell *out);
