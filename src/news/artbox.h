// The article pager: one news article or mail message shown page by page in a
// frameless window, read straight from the file that holds it. The header
// comes first, with chosen headers hidden and names and values in their own
// colours, then the body, quoted lines in a colour of their own. The last row
// of every page says how far the reader has got, or that the end is reached;
// reaching the end of a news article marks it read.
//
// How an owner (the article list's pager loop, the mail screens, the reply
// lists) drives it:
//
//   ArticleBox box(rootWindow, 0, 0, 80, 25);  // applies pagerSettings
//   box.show();
//   box.close();                         // the previous message, if any
//   curArticle = ...;                    // and curGroup for news
//   long length;
//   FILE *f = openArticleFile(*curArticle, length);  // positioned at the text
//   if (f) {
//     box.open(f, std::ftell(f), length, threadCount());  // takes f over
//     box.first();                                         // draws page 1
//   }
//   ... Space: box.atEnd ? open the next message : box.pageDown();
//   ... "v": box.showAllHeaders ^= 1; box.first();
//   ... "x": box.rot = box.rot ? 0 : 13; box.showPage();
//   ... other keys: down(), up(), pageDown(), pageUp(), first()
//   box.hide();                          // the destructor closes the file
//
// The end line marks curArticle read in curGroup, or, with no curGroup
// (mail), sets its status to R and sets curFolderChanged (the three current
// values of mail/folder.h); so curArticle and curGroup must point at the
// shown message while it is drawn. With no message open (open never called,
// or close() since) the drawing and moving operations do nothing.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "mime/mime.h"
#include "ui/window.h"

class RegExp;
struct PagerSettings;

class ArticleBox : public NormalWindow {
public:
  // A frameless window in parent (x, y relative to its interior, 0-based;
  // width and height are the window's). Applies pagerSettings to the
  // class-wide settings below, then takes bodyAttr as its attribute. Not
  // shown; no message open; showAllHeaders clear.
  ArticleBox(Window &parent, int x, int y, int width, int height);
  // Closes the message (if open) and frees the buffers.
  ~ArticleBox() override;
  ArticleBox(const ArticleBox &) = delete;
  ArticleBox &operator=(const ArticleBox &) = delete;

  // Takes over file (closing a message still open): the message text is the
  // length bytes from offset start. The file's position does not matter.
  // Clears rot and takes width and pageRows from the window. Draws nothing.
  // A message that needs decoding (see messageNeedsRendition) is shown
  // through its rendition, a temporary file (already unlinked) that the
  // pager then pages: file, start and length describe it, and parts lists
  // the message's parts. A message that needs none is paged from its file.
  void open(std::FILE *file, long start, long length, int moreInThread);
  // Closes the files, if a message is open.
  void close();

  // Shows part `number` of parts in place of the message, as its text (an
  // enclosed message with its header); 0 when it cannot be shown.
  int showPart(int number);
  // Shows the whole message again after showPart (the caller draws it);
  // 0 when no part was shown, and nothing changed.
  int showMessage();
  // Writes part `number`'s decoded bytes to out; 0 on failure.
  int savePart(int number, std::FILE *out);

  // Draws the first page; the line index is rebuilt from row 0.
  void first();
  // After a resize: width, page and row buffer for the new size.
  void layout() override;
  // After a resize: the line index is built again for the new width, and
  // the page starts with the row that holds the text the old top row began
  // with.
  void repaint(const Cell *old, int oldWidth, int oldHeight) override;
  // One row down: nothing when the end of the message is already on the
  // page. One row up: nothing on the first row.
  void down();
  void up();
  // One page less pageContextLines rows (see pageStep). Once the end is on
  // the page, pageDown moves only while the step stays inside the message
  // (with context rows the last page can move up towards its end line),
  // else it redraws the same page: the end line is drawn, and the mark
  // made, again. pageUp stops at the first row.
  void pageDown();
  void pageUp();
  // Redraws the page that starts at row topLine.
  void showPage();

  // Stores the start offset of display row `row`, growing the index by half
  // when row is beyond it.
  void setLine(int row, long offset);
  // The rows a page move goes: pageRows - pageContextLines, where a negative
  // context count counts as 0 and a step below one row becomes one row (so
  // a context count as large as the page still moves on).
  int pageStep() const;

  // Checks the invariants of the line index listed at the top of
  // artbox.cpp; 1 when they hold. For tests and debugging.
  int invariantsHold() const;

  // ---- The class-wide settings, from the configuration files.

  // Copies the configuration's settings into the statics: the four
  // attributes and pageContextLines as they are, the hidden-header list
  // emptied and refilled with setHide in order, the header attribute table
  // back to its two built-in entries and then setHeaderAttr for each pair.
  static void applySettings(const PagerSettings &settings);

  // The hidden-header list.
  static void clearHide();
  // Adds name in front of the list unless isHidden(name) already holds.
  static void setHide(const char *name);
  // 1 when the line starts with a hidden name (ignoring case). A line that
  // starts "Newsgroups: " is hidden only when no comma follows, so the
  // Newsgroups line of a cross-posted article stays. When shownHeaders is
  // not empty it alone decides: a line is hidden unless its header name is
  // one of them (ignoring case).
  static int isHidden(const char *line);
  // The show-headers setting's names.
  static std::vector<std::string> shownHeaders;

  // The header attribute table (at most 25 names; From and Subject built
  // in). Setting a name that is there replaces its attribute; a new name is
  // added at the end while there is room, else ignored.
  static void setHeaderAttr(const char *name, unsigned char attr);
  // The attribute of the first entry whose name the line starts with
  // (ignoring case), headerAttr when none does.
  static unsigned char getHeaderAttr(const char *line);
  // Puts the table back to From (0x09) and Subject (0x07).
  static void resetHeaderAttrs();

  static int pageContextLines;     // default 0
  static unsigned char headerAttr; // default 0x03
  static unsigned char bodyAttr;   // default 0x02
  static unsigned char quotedAttr; // default 0x06
  static unsigned char moreAttr;   // default 0x20
  // The html-dump command for HTML mail (empty: none).
  static std::string htmlDump;

  // ---- In-message search. It finds display rows, not file lines: each row
  // is tested on its own as it is shown (tabs expanded, rot-13 applied), so
  // a phrase broken by the wrap at the right edge is not found. Hidden
  // headers (and their continuation lines) are passed over unless
  // showAllHeaders is set. The rows it passes are registered in the line
  // index, as a page drawn there would register them.

  // The pager's search command ("g" with again 0, "G" with again 1): again
  // with a pattern already given searches with it from the row after the
  // top row; otherwise the pattern form asks for one and the search starts
  // at the top row itself. An invalid pattern is shown in a message box;
  // no match gives "No match found". Then the page is redrawn: from the
  // matching row, or where it was. Nothing happens with no message open.
  void search(int again);
  // Looks for the first row, from the top row (fromTop 1) or the row after
  // it, in which re matches; 1 with topLine on that row (the caller redraws
  // with showPage). 0 when none does, or Esc was pressed: topLine stays, and
  // the page must be redrawn before the next move.
  int search(RegExp &re, int fromTop);
  // Cuts the file line in lineBuffer into display rows as showRecord does
  // (from its first row, registering each row's start at nextLine on),
  // drawing nothing, and tests each: a row that ends the line without its
  // newline, a full row on the characters that fill it. 1 at the first row
  // that matches, nextLine then just past it; 0 when none does.
  int scanRecord(RegExp &re);

  // ---- State. The owner reads atEnd and toggles showAllHeaders and rot;
  // the rest is the pager's own, public for tests.

  std::FILE *file;
  long start;
  long end;
  long length;
  int moreInThread;
  // The file offset of the character at segmentStart while a row is built.
  long recordOffset;
  long *lineIndex;
  int lineIndexSize;
  int maxLine;
  int nextLine;
  int topLine;
  // The row of the empty line between header and body; -1 until seen.
  int bodyLine;
  int rowCount;
  int pageRows;
  int width;
  char *lineBuffer; // LINE_BUFFER_SIZE bytes
  char *readPointer;
  char *rowBuffer; // ROW_BYTES_PER_COLUMN * width + 1 bytes
  unsigned char atEnd;
  unsigned char showAllHeaders;
  unsigned char rot;
  // The parts of the shown message, when it was rendered.
  std::vector<MessagePart> parts;
  // Set while showPart's part is shown in place of the message; all its
  // rows are body rows.
  unsigned char showingPart;
  // Whether row lies in the body: after the empty line that ends the
  // header, or anywhere in a part.
  bool inBody(int row) const { return showingPart || (bodyLine >= 0 && bodyLine < row); }

  // Bytes of lineBuffer: a file line is read at most LINE_BUFFER_SIZE - 1
  // characters at a time.
  static const int LINE_BUFFER_SIZE = 4096;
  static const int INITIAL_INDEX_SIZE = 256;
  static const int MAX_HEADER_ATTRS = 25;
  // rowBuffer's bytes for each column of the window: a UTF-8 character.
  static const int ROW_BYTES_PER_COLUMN = 4;

protected:
  // Draws, or skips when hidden, the header line in lineBuffer; 1 when it
  // skipped (then the next line is in lineBuffer, or atEnd is set).
  int showHeader();
  // Draws the rest of the file line from readPointer on as many rows as it
  // needs: the first row from column `column` in attr, after the line
  // attrAfter for the rest of its last row; skip is how many characters of
  // the line lie before readPointer.
  void showRecord(unsigned char attr, unsigned char attrAfter, int column, int skip);

private:
  // Reads the next piece of a line at the file position: at most
  // LINE_BUFFER_SIZE - 1 bytes, ending after a newline, and never a byte at
  // or past end. 0 when nothing could be read.
  int readPart();
  // Reads the next part of the current line when the buffer is used up;
  // 0 when the message text has no more of it.
  int refill();
  // Reads on to the end of the current file line.
  void skipRestOfLine();
  // Writes the count bytes of UTF-8 text at s as Window::writeText does,
  // one cell a character.
  void writeUtf8(const char *s, int count);
  // Moves the continuation bytes of the UTF-8 character that lead begins
  // (already at rowBuffer[n - 1]) from the text into rowBuffer; the new n.
  int takeSequence(unsigned char lead, int n);
  // How cutRow's row ended.
  enum RowEnd {
    ROW_LINE_END,      // the line's newline (taken) or the text's end
    ROW_FULL_LINE_END, // the row is full and the line or the text ends with it
    ROW_FULL,          // the row is full and more of the line follows
  };
  // The one loop that cuts a line into rows, for the page and the search:
  // takes the characters of the current line from readPointer into
  // rowBuffer (n bytes) from display column col until the row is full or
  // the line ends, tabs expanded and characters shown as on the page; the
  // first `raw` bytes are taken as they stand (raw counts down).
  RowEnd cutRow(int col, int &raw, int &n);
  void useAttr(unsigned char attr);
  void writeStatus();
  void writeEndLine();
  void writeStatusText(const char *text);
  // invariantsHold, with the offsets checked from row on.
  int invariantsHoldFrom(int row) const;
  // The search's line index upkeep: offset is where the row at nextLine
  // starts (or where the text ran out).
  void noteNextRow(long offset);
  // Moves recordOffset and the file position to where row starts (to end
  // when the seek fails); 1 when row begins inside a wrapped header line,
  // so that its words are drawn and never taken for a hidden header.
  int seekRow(int row);

  // Starts paging the length bytes at start of f (the message's own file
  // or a rendition, which it then owns).
  void display(std::FILE *f, long start, long length);
  // The rendition of the message (part -1) or of one of its parts in a new
  // temporary file; null when it could not be made.
  std::FILE *render(int part);
  static long fileLength(std::FILE *f);

  // The message's own file and where its text lies in it; file is either
  // source or a rendition of it.
  std::FILE *source;
  long sourceStart;
  long sourceLength;
  long filePosition;  // the offset of the next byte readPart takes
  char *bufferEnd;    // just past the bytes in lineBuffer
  char *segmentStart; // where the characters counted for recordOffset start
  // Set by showRecord when the page filled in the middle of a line:
  // recordOffset then is the start of the row that follows the page.
  unsigned char pageFullInLine;
};

// The attribute of a body line: quotedAttr when a ">" stands among its
// first eight characters (the line's end stops the test), else bodyAttr.
unsigned char isQuote(const char *line);
