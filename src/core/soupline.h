// The lines of SOUP's list files, AREAS and REPLIES: how a file is cut into
// lines, the encoding field both share, and a REPLIES line. Pure functions
// over text, so that every program reading a packet (Pelk's merge of its
// reply packet, pelk-import) reads it alike.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The lines of a list file. LF, CRLF and CR each end a line (files made on
// other systems use any of them; no field may hold a CR). The lines carry
// no line end; a last line without one counts, an empty file has none.
std::vector<std::string> soupLines(const char *data, std::size_t size);

// The encoding field of an AREAS or REPLIES line.
struct SoupEncoding {
  char format = 0;  // message-file layout letter as written: 'u', 'm', 'M', 'b', 'B', 'i', ...
  char index = 0;   // index letter; 'n' (no index) when the field has only the format
  char kind = 0;    // 'm' mail or 'n' news: the third letter when it is one
                    // of those, else what the format implies ('m', 'M' and
                    // 'b' are mail, everything else news)
};

// Parses an encoding of one, two or three letters (letters after the third
// are left for later versions of the format). A one-letter encoding, as old
// writers made, takes index 'n' and the kind its format implies. Returns 0
// for an empty field.
int parseSoupEncoding(const std::string &field, SoupEncoding &encoding);

// One line of a REPLIES file: prefix TAB kind TAB encoding, more fields
// possibly following.
struct SoupReplyLine {
  std::string prefix;  // the message file is prefix + ".MSG"
  std::string kind;    // "mail" or "news" (others may come), as written
  SoupEncoding encoding;
};

// Parses one REPLIES line (without its line end). Returns 0 for a line
// without the three fields or with an empty prefix, kind or encoding.
int parseRepliesLine(const std::string &line, SoupReplyLine &reply);

// The REPLIES line for a message file Pelk writes: prefix, kind and the
// binary format with no index, "b" for mail and "B" for news ("MAIL\tmail\tbn\n").
std::string repliesLine(const std::string &prefix, const std::string &kind);
