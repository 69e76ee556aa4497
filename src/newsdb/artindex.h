// Reader of a group's binary index file: an 8-byte header, then one record
// per article until the end of the file.
//
// Record layout (numbers little-endian): number (4 bytes, unsigned), offset in
// the day file (4, signed), expires (4, unsigned), cross-posted flag (1), then
// four lines each ended by a newline: subject, author, Message-ID, References.
// A subject or author line is either a blank followed by a new text or the
// decimal number of a text given earlier in the same file (numbered per kind
// from 0 in order of first appearance).
#pragma once

#include "classlib/arena.h"
#include "newsdb/article.h"
#include "newsdb/header.h"

#include <cstdint>
#include <cstdio>
#include <string_view>

class Group;

// Bytes of a record's fixed-size part.
constexpr std::size_t INDEX_FIXED_SIZE = 13;
// Longest part of a text line that is kept (the rest of the line is skipped).
constexpr std::size_t INDEX_LINE_KEEP = 4095;

// The fixed-size part of one record.
struct IndexRecordHead {
  std::uint32_t number;
  std::int32_t offset;
  std::uint32_t expires;
  std::uint8_t crossPosted;
};

std::uint32_t decodeLittleEndian32(const unsigned char *bytes);
IndexRecordHead decodeRecordHead(const unsigned char *bytes);

// A subject or author line without its newline (`line[length]` must be the
// terminator): a new text (after the blank), or the number of an earlier text,
// read like the C library's decimal conversion (leading white space and a
// sign allowed, no digits read as 0, values beyond long clamped).
struct IndexTextRef {
  bool isNew;
  std::string_view text; // when isNew
  long number;           // otherwise
};
IndexTextRef parseIndexTextRef(const char *line, std::size_t length);

class ArticleIndex {
public:
  enum ReadOption { skipReferences = 0, withReferences = 1 };

  explicit ArticleIndex(const Group &g);
  ~ArticleIndex();
  ArticleIndex(const ArticleIndex &) = delete;
  ArticleIndex &operator=(const ArticleIndex &) = delete;

  // Opens the group's index file and reads its header; fresh text sets of 750
  // entries each replace those of an earlier opening. Returns 0 when the file
  // cannot be opened.
  int open();
  void readHeader(FILE *f);
  // The next record as a new Article that the caller owns, or null at the end
  // of the file, on a record cut short by it, or when the index is not open.
  // With withReferences a non-empty References line is kept (its first 4095
  // bytes); otherwise it is read and dropped.
  Article *read(ReadOption opt);
  // The same for a reader that keeps a whole group: a record that owns
  // nothing, built in `arena`. Its subject and author borrow their texts
  // from this index's sets, so whoever keeps the records takes the sets over
  // and keeps them as long (they are the `subjects` and `authors` pointers).
  // The References line is not kept in the record: referencesLine() gives it
  // until the next read. The Message-ID is copied into the arena too, unless
  // the caller keeps a copy of its own as long as the record: with
  // leaveMessageId the record's messageId stays null, for the caller to set,
  // and messageIdLine() gives the line until the next read.
  enum MessageIdCopy { copyMessageId, leaveMessageId };
  Article *read(Arena &arena, MessageIdCopy ids = copyMessageId);
  // The References line of the record read last (its first 4095 bytes,
  // without the newline) in this index's own buffer, which the next read
  // overwrites. The caller may cut it up in place.
  char *referencesLine() { return line; }
  // The Message-ID line of the record read last with leaveMessageId, the
  // same way.
  const char *messageIdLine() const { return idLine; }
  // The number in `subjects` of the subject of the record read last, for a
  // reader that keeps something of its own per subject text. A number that
  // names no entry stands for the empty text.
  long subjectNumber() const { return lastSubject; }
  // Closes the file; the text sets live on until the destructor.
  void close();

  const Group &group;
  FILE *file;
  HeaderSet *subjects;
  HeaderSet *authors;
  std::uint32_t minArticleNum;
  std::uint32_t maxArticleNum;

private:
  // Records are read through a buffer of our own, so that lines are found
  // with memchr instead of a character at a time. It is part of the object
  // (and the stream unbuffered) because opening a group right after a large
  // one was freed would otherwise pay for the allocator's consolidation.
  static constexpr std::size_t BUFFER_SIZE = 1 << 16;
  // Refills the buffer; 0 when the file has nothing more.
  int fill();
  // n bytes; 0 when the file ends first.
  int readBytes(unsigned char *dst, std::size_t n);
  // One line into `line`, its first 4095 bytes kept and NUL-terminated, the
  // rest up to and including the newline skipped. Returns 0 when the file
  // ends before the newline.
  int readLine();
  // The number in `set` of the subject or author line in `line` (one that
  // names no entry stands for the empty text).
  long readText(HeaderSet &set);
  // The fixed part of a record into a's fields; 0 when the file ends first.
  int readHead(Article &a);
  // Lines 5 to 8 of a record; 0 when the file ends in the middle. With an
  // arena, subject and author are borrowed and the Message-ID goes there
  // (or to idLine).
  int readLines(Article &a, ReadOption opt, Arena *arena, MessageIdCopy ids);

  long lastSubject = -1;
  char line[INDEX_LINE_KEEP + 1];
  char idLine[INDEX_LINE_KEEP + 1] = "";
  std::size_t lineLength;
  char buffer[BUFFER_SIZE];
  std::size_t bufferPos;
  std::size_t bufferEnd;
};
