// Saving the stored text of an article or mail message into an ordinary file:
// the path rule, the append with its checks, and the copy of one message's
// text with or without its header. The prompt and the record-level saves sit
// on top of these in the mail layer, which knows where a record's text lives.
#pragma once

#include <cstddef>
#include <cstdio>

// Reads the text of one length-prefixed message, a piece at a time, and
// never past the message's own end: a message whose header has no empty line
// cannot make a reader run on into the next message.
class MessageText {
public:
  // in is positioned at the first byte of the text, which is length bytes.
  MessageText(std::FILE *file, long length) : in(file), remaining(length > 0 ? length : 0) {}

  // Reads the next piece of a line into buf: at most size - 1 bytes, ending
  // after a line feed, at the end of the text or when buf is full; buf is
  // terminated. Returns the number of bytes read; 0 at the end of the text,
  // or when the file ends or fails first (failed() then tells).
  std::size_t read(char *buf, std::size_t size);

  // Copies the rest of the text to out in chunks of at most 4096 bytes.
  // Returns 1 on success; 0 when reading fails (failed() is set) or a chunk
  // is not written whole (failed() is not set).
  int copyRest(std::FILE *out);

  // The piece last read began a line (and so a line of 4096 characters or
  // more is recognised as one line, not as several).
  bool startedLine() const { return pieceStartedLine; }
  // The piece last read is a whole empty line: the end of a header.
  bool emptyLine(const char *buf, std::size_t n) const {
    return pieceStartedLine && ((n == 1 && buf[0] == '\n') || (n == 2 && buf[0] == '\r' && buf[1] == '\n'));
  }
  long left() const { return remaining; }
  bool failed() const { return readFailed; }

private:
  std::FILE *in;
  long remaining;
  bool atLineStart = true;
  bool pieceStartedLine = true;
  bool readFailed = false;
};

// The file a saved article goes to: home/rest for a name "~/rest" (as a
// shell reads it; when home is set), name itself when it starts with "/" or
// a backslash or has ":" as its second character, else dir/name (dir is the
// user's news directory). Returns dst, or null when the path does not fit.
char *saveFilePath(char *dst, std::size_t size, const char *dir, const char *name,
                   const char *home);

// Copies the text of one message to out: the header lines up to and
// including the first empty line only when withHeader is 1, then the body. A
// message without an empty line is all header, so without withHeader nothing
// is written. Bytes are copied unchanged. Returns 1 on success, 0 when the
// text cannot be read whole (text.failed() then tells) or a write fails.
int copyArticleText(std::FILE *out, MessageText &text, int withHeader);

// Opens path for appending, creating the file when absent, and notes its
// size in oldSize. When it cannot be opened, "Cannot write file %s" with the
// path is shown in the error window and null returned.
std::FILE *openSaveFile(const char *path, long &oldSize);

// Closes a file from openSaveFile; copied tells whether the text reached the
// stream whole. A failed copy or close is reported as "Cannot write file %s"
// and the file is cut back to oldSize, so a failed save leaves no torn copy
// after the earlier ones. Returns 1 when the save is complete.
int closeSaveFile(std::FILE *out, const char *path, long oldSize, int copied);

// The file name buffer of the save prompt: it starts empty and offers the
// last name typed (at most 79 characters).
extern char saveFileName[80];

// The form that asks for the name: "Save to: " when withHeader is 1, else
// "Write to: ". Returns 1 with the name in saveFileName, 0 when cancelled or
// when the name is empty.
int askSaveFileName(int withHeader);
