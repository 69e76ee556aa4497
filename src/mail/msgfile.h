// The message file format (folders, day files, the reply files): a
// sequence of messages, each a 4-byte signed length followed by that many
// bytes of text. MessageWalk is the one reader of it.
//
// A walk keeps these invariants:
//  1. Nothing at or beyond the size given at the start is read: a message is
//     handed out only when its length field is whole, its length is above 0
//     and its text ends inside that size.
//  2. Messages are handed out in file order, each starting where the one
//     before ended: offset() is the position of the current message's
//     length field and end() the byte after its text, so the next message's
//     field is read at end().
//  3. The first field that breaks 1 ends the walk: next() returns 0 from
//     then on, end() stays where the whole messages end, and stop() says
//     what ended it.
//  4. After next() returns 1 the file is positioned at the message's text;
//     the caller may read or move as it likes, since the next step seeks to
//     end() itself.
#pragma once

#include <cstdint>
#include <cstdio>

// Writes n as a 4-byte length field, least significant byte first (most
// significant first with bigEndian); 1 when written.
int writeLength(std::FILE *out, std::int32_t n, bool bigEndian = false);

// Reads a 4-byte length field, least significant byte first; 1 when all
// four bytes were there.
int readLength(std::FILE *in, std::int32_t &n);

class MessageWalk {
public:
  // Why a walk ended.
  enum Stop {
    walking,       // not ended yet
    atEnd,         // the last message ended at the size exactly
    fieldCutShort, // fewer than 4 bytes were left for a length field
    zeroLength,    // a length of 0 (what a writer puts down before it knows the length)
    negativeLength,
    textCutShort, // the text would run past the size
    readError,    // a seek or read failed
  };

  // Walks f, which holds size bytes, from the length field at start.
  // bigEndian: the lengths are most significant byte first (packed reply
  // files).
  MessageWalk(std::FILE *f, long size, long start = 0, bool bigEndian = false);

  // Steps to the next message: 1 when there is one, 0 when the walk has
  // ended.
  int next();

  // From now on only the length fields are read, each by its position
  // without moving the file (invariant 4 no longer holds): one system call
  // a message, for walks that look at the lengths alone.
  void fieldsOnly() { fieldsOnly_ = true; }

  long offset() const { return offset_; }
  std::int32_t length() const { return length_; }
  long end() const { return end_; }
  Stop stop() const { return stop_; }
  // The length field that ended the walk (0, negative or too long); 0 when
  // no whole field ended it.
  std::int32_t badLength() const { return bad_; }
  // The walk ended at a message cut short by the end of the file, as an
  // append stopped part-way leaves it: a field cut short or a text that
  // runs past the size; with zeroToo, a length of 0 too.
  bool endsCutShort(bool zeroToo) const {
    return stop_ == fieldCutShort || stop_ == textCutShort || (zeroToo && stop_ == zeroLength);
  }

private:
  std::FILE *f_;
  long size_;
  bool bigEndian_;
  bool fieldsOnly_ = false;
  long offset_ = -1;
  long end_;
  std::int32_t length_ = 0;
  std::int32_t bad_ = 0;
  Stop stop_ = walking;
};

// The size of the open file f in bytes; 0 when it cannot be told.
long openFileSize(std::FILE *f);

// The end of the whole messages of the message file f, which holds size
// bytes, found by walking its length fields from the start (f's position
// moves). cutShort is set when the walk ended at a message cut short (see
// MessageWalk::endsCutShort); any other ending (a negative length, a 0
// without zeroToo) is damage of another kind, and cutShort stays clear.
long wholeMessagesEnd(std::FILE *f, long size, int zeroToo, int &cutShort);
