// Checked output for the files that hold mail (folders and the copies made
// into them), with a countdown hook through which tests make the Nth
// operation fail as a full disk would.
#pragma once

#include <cstddef>
#include <cstdio>

namespace fileio {

// Writes n bytes; 1 when all of them were written, else 0.
int write(std::FILE *f, const void *p, std::size_t n);

// Writes n bytes at offset of the file open as fd (in place, not through
// a stream); 1 when all of them were written, else 0.
int writeAt(int fd, const void *p, std::size_t n, long offset);

// Pushes buffered output to the file and on to the disk; 1 on success. A
// stream whose error flag is set (an earlier failed write, even one met by a
// flush of every stream) fails here too.
int sync(std::FILE *f);

// sync, then fclose; 1 when both worked. The stream is closed either way.
int close(std::FILE *f);

// Renames from over to and makes the change durable in to's directory; 1 on
// success.
int rename(const char *from, const char *to);

// Test hook: the nth checked operation from now on (write, writeAt, sync, close or
// rename; 1 is the next one) fails, and every later one fails too, as on a
// disk that has filled up; 0 switches failures off.
void failAt(long n);

// Whether the failure set with failAt has happened.
bool failureHappened();

} // namespace fileio
