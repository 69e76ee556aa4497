// The reader and the length fields of the message file format.
#include "mail/msgfile.h"

#include "mail/fileio.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

int writeLength(std::FILE *out, std::int32_t n, bool bigEndian) {
  std::uint32_t u = static_cast<std::uint32_t>(n);
  unsigned char b[4];
  // Shifting the value makes the bytes independent of the host's own order: 258 goes out as 2, 1,
  // 0, 0, or as 0, 0, 1, 2 with bigEndian.
  for (int i = 0; i < 4; ++i)
    b[bigEndian ? 3 - i : i] = static_cast<unsigned char>(u >> (8 * i));
  return fileio::write(out, b, sizeof b);
}

namespace {

std::int32_t fieldValue(const unsigned char *b, bool bigEndian) {
  std::uint32_t u = 0;
  for (int i = 0; i < 4; ++i)
    u |= static_cast<std::uint32_t>(b[bigEndian ? 3 - i : i]) << (8 * i);
  return static_cast<std::int32_t>(u);
}

int readField(std::FILE *in, std::int32_t &n, bool bigEndian) {
  unsigned char b[4];
  if (std::fread(b, 1, sizeof b, in) != sizeof b)
    return 0;
  n = fieldValue(b, bigEndian);
  return 1;
}

// The field at offset of in's file, read by position.
int readFieldAt(std::FILE *in, long offset, std::int32_t &n, bool bigEndian) {
  unsigned char b[4];
  ssize_t got;
  // pread leaves the stream's position alone; a call that a signal interrupted is repeated.
  do
    got = pread(fileno(in), b, sizeof b, offset);
  while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof b))
    return 0;
  n = fieldValue(b, bigEndian);
  return 1;
}

} // namespace

int readLength(std::FILE *in, std::int32_t &n) { return readField(in, n, false); }

MessageWalk::MessageWalk(std::FILE *f, long size, long start, bool bigEndian)
    : f_(f), size_(size), bigEndian_(bigEndian), end_(start) {}

int MessageWalk::next() {
  if (stop_ != walking)
    return 0;
  if (end_ >= size_) {
    stop_ = atEnd;
    return 0;
  }
  if (size_ - end_ < 4) {
    stop_ = fieldCutShort;
    return 0;
  }
  std::int32_t n;
  // A negative start ends the walk here as readError, before any seek.
  const bool read = end_ >= 0 && (fieldsOnly_ ? readFieldAt(f_, end_, n, bigEndian_)
                                              : std::fseek(f_, end_, SEEK_SET) == 0 &&
                                                    readField(f_, n, bigEndian_));
  if (!read) {
    stop_ = readError;
    return 0;
  }
  // Subtracting from the size avoids the overflow that adding a huge n to end_ could cause. With
  // size 20 and end_ 10, a length of 6 just fits and 7 is textCutShort.
  if (n <= 0 || n > size_ - end_ - 4) {
    bad_ = n;
    stop_ = n == 0 ? zeroLength : n < 0 ? negativeLength : textCutShort;
    return 0;
  }
  // Set only on success, so after the walk ends they still describe the last whole message.
  offset_ = end_;
  length_ = n;
  end_ += 4 + static_cast<long>(n);
  return 1;
}

long openFileSize(std::FILE *f) {
  struct stat st;
  // A size of 0 makes a walk from the start end at once with atEnd.
  return fstat(fileno(f), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

long wholeMessagesEnd(std::FILE *f, long size, int zeroToo, int &cutShort) {
  MessageWalk walk(f, size);
  while (walk.next()) {
  }
  // A message with 6 bytes of text and then 3 stray bytes, size 13, gives cutShort 1 and an end of
  // 10.
  cutShort = walk.endsCutShort(zeroToo != 0) ? 1 : 0;
  return walk.end();
}
