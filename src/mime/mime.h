// Reading MIME messages: header texts decoded into UTF-8, and whole messages
// rendered into the text a reader sees (a "rendition"): header lines
// decoded, text parts transfer-decoded and converted to UTF-8, one line for
// every other part. The only module that uses GMime; nothing of it shows in
// this header.
//
// Undeclared 8-bit text (a header without encoded words, a text part
// without a charset) is read as UTF-8 when it is valid UTF-8, else in the
// fallback character set (the `charset` setting), else as ISO 8859-1.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// The `charset` setting's character set for undeclared 8-bit text; empty
// (the default) for none. Names iconv does not know are passed over.
void setFallbackCharset(const char *name);
const std::string &fallbackCharset();

// The UTF-8 text of a header value (one logical line, unfolded or not): RFC
// 2047 encoded words decoded from their character sets, undeclared 8-bit
// text as above, line breaks and other control characters made blanks. A
// value of plain ASCII comes back as it is.
std::string decodeHeaderText(const char *text, std::size_t length);
inline std::string decodeHeaderText(const std::string &text) {
  return decodeHeaderText(text.data(), text.size());
}

// A message header (its lines, without the empty line after them) with
// each header decoded as decodeHeaderText does: one line a header, its
// continuation lines joined to it. A header needing no decoding comes back
// as it is.
std::string decodeHeaderLines(const char *header, std::size_t length);

// One part of a message as the part list shows it. Numbers count the leaf
// parts (those with content) depth first from 1; a message/rfc822 part is a
// leaf of its own and its parts are numbered after it.
struct MessagePart {
  int number = 0;
  std::string type; // "image/png", lower case
  std::string name; // the filename parameter, decoded; may be empty
  long size = 0;    // decoded bytes (estimated for base64 and quoted-printable)
  int isText = 0;   // text/* or message/rfc822: can be shown in the pager
};

// "[-- 2: image/png, "photo.png", 34 KB --]": the line a part that is not
// shown gets in the rendition, also used for the part list.
std::string partLine(const MessagePart &part);
// "34 KB", "512 bytes", "1.5 MB".
std::string sizeText(long size);

// How a rendition is made.
struct RenderOptions {
  // Flowed paragraphs (format=flowed) are wrapped to lines of at most this
  // many characters.
  int width = 80;
  // The html-dump command line, split at blanks; the HTML part goes to its
  // standard input and its standard output is shown. Empty: tags removed
  // and entities decoded instead.
  std::string htmlDump;
  // When set, header lines of enclosed messages (message/rfc822) for which
  // it returns non-zero are left out of the rendition.
  int (*hiddenHeader)(const char *line) = nullptr;
  // Limits, each reported with a line of its own in the rendition.
  int maxDepth = 32;             // multiparts and messages inside each other
  int maxParts = 1000;           // leaf parts listed or shown
  long maxTextBytes = 64L << 20; // bytes of text written in all
};

// Whether the length bytes at the file's offset start need a rendition to be
// read right: MIME structure, a transfer encoding, a charset other than
// US-ASCII and UTF-8, format=flowed, encoded words in the header, or 8-bit
// text that is not valid UTF-8. A message of plain 7-bit or valid UTF-8 text
// is paged straight from its file. Reads the header, and the body only when
// the header leaves the question open.
int messageNeedsRendition(std::FILE *in, long start, long length);

// Writes the rendition of the length bytes at offset start of in to out:
// the message's header lines decoded, an empty line, then its body. Parts
// are listed in parts when it is not null. 0 when the message could not be
// read or out could not be written (what was written stays); 1 otherwise.
int renderMessage(std::FILE *in, long start, long length, std::FILE *out,
                  const RenderOptions &options, std::vector<MessagePart> *parts);

// Writes part `number` (as parts lists it) to out: decodeOnly non-zero
// writes its decoded bytes as they are (saving an attachment); zero writes
// it as the pager shows it (a text part converted to UTF-8, an enclosed
// message rendered with its header). 0 when there is no such part or a
// read or write fails.
int writePart(std::FILE *in, long start, long length, int number, int decodeOnly, std::FILE *out,
              const RenderOptions &options);

// A file name for saving a part: its filename parameter's last path
// component with no "/", no leading "." and no control characters; "part-N"
// (N its number) when nothing is left.
std::string safePartFileName(const MessagePart &part);

// The visible text of an HTML document (UTF-8) as lines: tags removed (line
// breaks at block tags), script and style contents dropped, entities decoded
// into UTF-8. Bytes outside tags and entities are copied as they are.
std::string htmlToText(const char *html, std::size_t length);
