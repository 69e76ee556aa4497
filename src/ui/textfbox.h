// A read-only viewer for a text file of any size: it shows a window-full of
// lines from a byte offset and moves by lines and pages in both directions
// without ever loading or indexing the whole file.
//
// Invariants between operations:
//   - 0 <= topOffset <= fileSize; topOffset, the first byte shown, is 0 or
//     just after a line feed, or fileSize (where last() starts back from);
//   - column is a non-negative multiple of 8;
//   - file is null exactly when no file is open.
// Moving forward reads only the lines passed; moving back reads blocks of
// BLOCK_SIZE bytes backward from topOffset until enough line starts are found.
#pragma once

#include <cstdio>

#include "ui/window.h"

class TextFileBox : public NormalWindow {
 public:
  // The size of the blocks read backward, and of the longest part of a line
  // that is shown.
  static constexpr int BLOCK_SIZE = 4096;

  // A single-line frame in the plain window slots; no file.
  TextFileBox(Window &parent, int x, int y, int width, int height);
  ~TextFileBox() override;
  TextFileBox(const TextFileBox &) = delete;
  TextFileBox &operator=(const TextFileBox &) = delete;

  // Opens path for reading and goes to its top-left; 0 when it cannot be
  // opened (a file already open is closed first).
  int open(const char *path);
  void close();

  // Draws the page that starts at topOffset, with the percentage of the file that
  // lies above the window's bottom on the frame.
  void showPage();
  // Move topOffset back or forward by n lines; return the lines actually moved.
  // Forward, a last line without a line feed is never moved onto.
  int prevLine(int n);
  int nextLine(int n);

  void up();
  void down();
  void pageUp();
  void pageDown();
  void first();
  void last();
  void scrollLeft();
  void scrollRight();

  // PgDn, Space, Enter, PgUp, Down, Up, Home, End, Left, Right; others are
  // ignored.
  virtual void handleEvent(unsigned int key);
  // Shows the window and passes keys to handleEvent until Esc.
  void ask();
  // After a resize: the frame and the page from the same first line.
  void repaint(const Cell *old, int oldWidth, int oldHeight) override;

  std::FILE *file;
  long *lineStarts;  // BLOCK_SIZE entries: scratch space for prevLine
  long fileSize;
  // Byte offset of the first line shown (Window::top is the interior's
  // top row).
  long topOffset;
  int column;
  // Bytes taken from the file since it was opened (reading is the only
  // cost that grows with the file).
  long bytesRead;

 private:
  // Reads up to BLOCK_SIZE bytes of one line from the current position;
  // sets hadNewline when the line feed was among them (it is not stored).
  // Returns the number of bytes stored, or -1 at the end of the file.
  int readChunk(unsigned char *buf, int &hadNewline);
  // Reads and drops the rest of a line.
  void skipRestOfLine();
};
