// Reading SOUP packets: the AREAS list and the four message-file layouts.
// Everything here works on bytes already in memory; the file handling is
// done by the importer around it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One line of an AREAS file, already checked.
struct SoupArea {
  std::string prefix;      // the area's files are prefix.MSG and prefix.IDX
  std::string name;        // newsgroup name, or any name for mail areas
  std::string description; // optional, may be empty
  char format = 0;         // message-file layout: 'u', 'm', 'M' or 'b'/'B'
  char kind = 0;           // 'm' for mail, 'n' for news
  unsigned long count = 0; // message count the line announces, 0 if none
};

// What parseAreasLine found.
enum SoupAreaResult {
  SOUP_AREA_OK,             // area is filled in and can be imported
  SOUP_AREA_EMPTY,          // blank line: nothing to do
  SOUP_AREA_TOO_FEW_FIELDS, // fewer than prefix, name and encoding
  SOUP_AREA_BAD_PREFIX,     // prefix that is not a plain file-name stem
  SOUP_AREA_INDEX_ONLY,     // format 'i': a summary without messages
  SOUP_AREA_UNKNOWN_FORMAT  // first encoding letter not understood
};

// Parses one AREAS line (without its line end; a trailing CR is ignored).
// The encoding may have one letter, as old writers made it: the index is
// then none and the kind is what the format implies.
// On any result but SOUP_AREA_EMPTY, area.prefix and area.name hold what the
// line gave, so a warning can name the area.
SoupAreaResult parseAreasLine(const std::string &line, SoupArea &area);

// The text of a warning or error for a result other than OK and EMPTY.
const char *soupAreaProblem(SoupAreaResult result);

// A message inside a message file: where its text starts and how long it is.
// For the mbox layout the "From " line is not part of the text.
struct SoupSpan {
  size_t start = 0;
  size_t length = 0;
};

// The result of splitting a message file: every whole message before the
// first damage, and when the file is damaged, what and where.
struct SoupSplit {
  std::vector<SoupSpan> messages;
  bool damaged = false;
  // The damage is where the data ends (a length or header line cut short,
  // a count past the end): more of the file after it might make it whole.
  bool cutShort = false;
  std::string problem;     // e.g. "rnews count past the end of the file"
  size_t damageOffset = 0; // byte offset of the damaged piece
};

// Splits a message file of the given layout ('u', 'm', 'M', 'b', 'B').
// Damage ends the split; the messages before it are kept.
SoupSplit splitMessages(char format, const char *data, size_t size);

// The text to store for one message: for mbox, ">From " lines lose their
// quoting '>' and the blank line before the next "From " is dropped; then
// makeFileable.
std::string messageText(char format, const char *data, const SoupSpan &span);
// The same text without a copy when the message is fileable as it stands;
// otherwise messageText's, kept in scratch (valid until its next use).
std::string_view messageView(char format, const char *data, const SoupSpan &span,
                             std::string &scratch);

// Makes a message's text fit to be filed: lines end in LF alone (the CR of
// a CRLF goes; a CR elsewhere stays), and a message without an empty line
// after its header gets one at its end, so a header reader never runs past
// the message.
void makeFileable(std::string &text);
