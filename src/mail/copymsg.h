// Copying one message of a message file into another, setting the status
// letter of its X-Status header on the way.
#pragma once

#include <cstdint>
#include <cstdio>

// Writes n as a 4-byte length field, least significant byte first; 1 when
// written.
int writeLength(std::FILE *out, std::int32_t n);

// Reads a 4-byte length field; 1 when all four bytes were there.
int readLength(std::FILE *in, std::int32_t &n);

// The end of the whole messages of the message file f, which holds size
// bytes, found by walking its length fields from the start (f's position
// moves). cutShort is set when what follows them is a message cut short by
// the end of the file, as an append stopped part-way leaves it: a length
// field cut short, or a length whose text would run past the end; with
// zeroToo, a length of 0 too (the length a writer puts down before it knows
// the text's). Any other ending (a negative length, a 0 without zeroToo)
// is damage of another kind, and cutShort stays clear.
long wholeMessagesEnd(std::FILE *f, long size, int zeroToo, int &cutShort);

// Appends the message of length bytes that starts at in's position to out,
// with its length field. status is a letter as held in memory (blank for
// unread, written as U) that is put into the message's first X-Status header,
// or appended as "X-Status: " plus the letter at the end of the header when
// there is none; 0 copies the bytes unchanged. The header is only looked for
// inside the message's own length. Errors go to the error output ("Error
// reading message", "Error writing message") and give 0; 1 on success. On
// failure out may hold part of the message: callers that keep out cut it
// back.
int copyMessage(std::FILE *out, std::FILE *in, long length, char status);
