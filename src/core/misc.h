// File and line helpers used by every subsystem: path building, line
// reading with backslash continuation, header recognition, owned texts and
// the value setter of the configuration reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

// Size of every path buffer. makeFilePath never writes more than the size it
// is given, so a path that does not fit is refused rather than cut short.
constexpr std::size_t PATH_BUFFER_SIZE = 1024;

// Writes dir, one "/" and name into dst (a separator is added even when dir
// already ends in "/"). Returns dst, or null when the path and its
// terminator need more than size bytes; dst then holds the empty string.
char *makeFilePath(char *dst, std::size_t size, const char *dir, const char *name);

template <std::size_t N>
char *makeFilePath(char (&dst)[N], const char *dir, const char *name) {
  return makeFilePath(dst, N, dir, name);
}

// Writes "Path too long: DIR/NAME" and a newline on the error output.
void reportLongPath(const char *dir, const char *name);

// makeFilePath for start-up: a path that does not fit is reported with
// reportLongPath and ends the program with exit status 1.
char *xmakeFilePath(char *dst, std::size_t size, const char *dir, const char *name);

template <std::size_t N>
char *xmakeFilePath(char (&dst)[N], const char *dir, const char *name) {
  return xmakeFilePath(dst, N, dir, name);
}

// Permission bits of the user's files and directories when Pelk creates
// them (the umask still applies): mail and news the user has read or
// written are readable by the user alone, as mail programs make them.
constexpr mode_t USER_FILE_MODE = 0600;
constexpr mode_t USER_DIR_MODE = 0700;

// std::fopen for the user's files: mode as for fopen ("r", "w", "a" with
// "+" and "b"); a file that does not exist yet is made with USER_FILE_MODE.
// An existing file keeps its mode.
std::FILE *openUserFile(const char *path, const char *mode);

// openUserFile for the new version of original that is written beside it
// and then renamed over it: the file gets original's permission bits, so
// that the save keeps what the user set, or USER_FILE_MODE when original
// does not exist (a temporary file left by an earlier run keeps neither).
std::FILE *openReplacement(const char *path, const char *mode, const char *original);

// Sets the umask to keep what is made while it lives the user's alone (the
// pack commands make the reply packet under it), and puts the old one back.
class PrivateUmask {
public:
  PrivateUmask() : old_(umask(077)) {}
  ~PrivateUmask() { umask(old_); }
  PrivateUmask(const PrivateUmask &) = delete;
  PrivateUmask &operator=(const PrivateUmask &) = delete;

private:
  mode_t old_;
};

// Gives the file open at fd, or the file at path, the permission bits of
// original when original exists, for files that are made some other way
// (mkstemp) and then renamed over original.
void keepMode(int fd, const char *original);
void keepMode(const char *path, const char *original);

// Turns every "/" of path into a backslash, in place (the command
// interpreter's form on the old platform). Returns path.
char *fixPath(char *path);

// Cuts s at its first newline, in place; s without one is left alone.
// Returns s.
char *trimNewLine(char *s);

// Reads one logical line of any length into line: physical lines ending in a
// backslash and a newline are joined with both characters removed; the final
// newline is kept when the file has one. A NUL byte in the file ends the
// text the caller sees at that byte. Returns 0 at end of file when nothing
// was read (a read error counts as end of file), else 1.
int readLogicalLine(std::FILE *f, std::string &line);

// readLogicalLine into a new[] buffer that the caller frees with delete[];
// null at end of file.
char *getLine(std::FILE *f);

// Non-zero when the first len characters of line equal name ignoring case,
// followed by ":" and a blank or a tab. "Subject:" with nothing after the
// colon is not a header line of that name.
int isHeader(const char *line, const char *name, unsigned long len);

// FNV-1a over the bytes of text: the synthetic keys of messages without a
// Message-ID, which are stored (the sent journal, the duplicate checks of
// a second import), so the function may never change.
std::uint64_t hashBytes(std::string_view text);
// A hash of text for in-memory tables, eight bytes at a time: several times
// faster than hashBytes on longer texts, and never stored.
std::uint32_t quickHash(const char *text, std::size_t length);

// The whole file at path into text; false when it cannot be opened or a
// read fails (text then holds what was read).
bool readWholeFile(const std::string &path, std::string &text);

// A new[] copy of s that the owner frees with delete[]; null for null.
char *copyText(const char *s);

// Frees the old text of var and stores a copy of s (null stays null).
void replaceText(char *&var, const char *s);

// An owned text that can live in a process-wide object constructed in a
// fixed order (a plain pointer cannot carry init_priority). Converts to the
// text itself; text() gives the pointer for setConfig and replaceText, which
// free the old copy when they store a new one.
class OwnedText {
public:
  explicit OwnedText(const char *initial) : text_(copyText(initial)) {}
  ~OwnedText() { delete[] text_; }
  OwnedText(const OwnedText &) = delete;
  OwnedText &operator=(const OwnedText &) = delete;

  operator const char *() const { return text_; }
  const char *get() const { return text_; }
  char *&text() { return text_; }

private:
  char *text_;
};

// Closes the stream it holds, if any, when it goes out of scope.
struct FileCloser {
  std::FILE *f;
  ~FileCloser() {
    if (f)
      std::fclose(f);
  }
  FileCloser(const FileCloser &) = delete;
  FileCloser &operator=(const FileCloser &) = delete;
};

// A read-only view of a whole regular file, mapped into memory. With
// noFollow a symbolic link is not followed (for the files of an unpacked
// archive, which must not lead outside it); a FIFO or device is never
// waited on, only refused. A file cut short by another program while it is
// mapped would make a read of the part it lost raise SIGBUS: this is for
// files that are replaced whole, by a rename, never rewritten in place.
class MappedFile {
public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile &) = delete;
  MappedFile &operator=(const MappedFile &) = delete;

  // Maps the file at path; 1 when it was mapped, else 0.
  int open(const std::string &path, bool noFollow);
  // Its bytes ("" for an empty file; null before a successful open).
  const char *data() const { return data_; }
  std::size_t size() const { return size_; }

private:
  const char *data_ = nullptr;
  std::size_t size_ = 0;
};

// Removes the file at path, or the directory with everything under it.
// Links are removed, never followed; a path that is not there is no error.
void removeTree(const std::string &path);

// One text setting of a configuration line. The line has been split with
// strtok_r and tokens is that tokenizer's state, key its first token. When
// key equals name ignoring case and the line has text after the character
// that ended the key (leading newlines skipped, up to the next newline),
// value is replaced by a copy of that text and 1 is returned. Otherwise 0,
// and value and tokens are unchanged when the key does not match.
int setConfig(const char *key, const char *name, char *&value, char *&tokens);
