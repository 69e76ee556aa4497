// Writing MIME messages: outgoing header fields with RFC 2047 encoded words
// and folded lines, text bodies in the character set that fits them,
// multipart/mixed messages with base64 attachments (RFC 2231 names), and
// the way back for the editor: quoted text and queued messages decoded into
// UTF-8. Like mime/mime.h, nothing of GMime shows in this header.
//
// The text the user writes is UTF-8; an outgoing message is either plain
// ASCII, written as it is, or labelled MIME, so that the label always tells
// the truth about the bytes.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// A file that goes with a message.
struct Attachment {
  std::string path; // where its bytes are read at sending
  std::string name; // the name it is sent with (UTF-8)
  std::string type; // "image/png"
  long size = 0;    // bytes, as listed
};

// 1 when every one of the n bytes at s is below 0x80.
int isAscii(const char *s, std::size_t n);
inline int isAscii(const std::string &s) { return isAscii(s.data(), s.size()); }

// The number (from 1) of the first line of text that is not valid UTF-8; 0
// when all of it is.
long firstInvalidUtf8Line(const std::string &text);

// The MIME type of a file by its name's extension, as the mime.types file
// at typesFile lists it (extensions compared ignoring case);
// "application/octet-stream" when it is not listed or the file is missing.
std::string mimeTypeOfName(const std::string &name, const char *typesFile = "/etc/mime.types");

// One header field as it goes out: name, colon and value, its continuation
// lines after it, each line ending in "\n". A field of ASCII whose lines are
// all shorter than 998 bytes comes back as it is. Otherwise the value is
// unfolded, its non-ASCII text becomes RFC 2047 encoded words in UTF-8 (in
// From, To, Cc, Bcc, Reply-To, Sender and Mail-Followup-To only the names
// and comments are encoded, never an address), and the field is folded into
// lines at blanks.
std::string encodeHeaderField(const std::string &field);

// The character set an outgoing text is labelled with: the canonical name
// of preferred ("iso-8859-1") in upper case when the UTF-8 text converts
// into it whole, and then that conversion is in converted; else "UTF-8" and
// converted is the text itself. An empty or unknown preferred set, and the
// ASCII and UTF-8 sets, give "UTF-8".
std::string outgoingCharset(const std::string &text, const std::string &preferred,
                            std::string &converted);

// The body of an outgoing message and the header lines that describe it.
struct OutgoingBody {
  std::string mimeHeader; // "MIME-Version: 1.0\n" ... ; empty for plain ASCII
  std::string body;       // the bytes after the header's empty line
  unsigned lines = 0;     // lines of body
};

// Builds the body of a message whose UTF-8 text is text (every line ending
// in "\n" but perhaps the last). Without attachments, ASCII text stays as it
// is with no MIME lines; other text gets charset (outgoingCharset) and
// 8bit, or quoted-printable when a line of it is 998 bytes or longer (8bit
// allows none). With attachments the message is multipart/mixed under boundary: the
// text first, then each file in base64 with its type and name. 0 when a
// file cannot be read (its path in error) or text is not valid UTF-8.
int buildOutgoingBody(const std::string &text, const std::vector<Attachment> &attachments,
                      const std::string &preferredCharset, const std::string &boundary,
                      OutgoingBody &out, std::string &error);

// A From, To or Cc value of a received message in UTF-8: encoded words
// decoded, and a name that needs it put in quotes ("Doe, Jane"
// <jd@example.org>), so that the list means the same when it goes out again.
std::string decodeAddressText(const std::string &raw);

// Writes the body of the message of length bytes at start of in as its
// reader sees it (decoded, in UTF-8), each line after prefix. With
// dropSignature, the signature (from its last "-- " line on) is left out.
// 0 when the message cannot be read.
int writeDecodedBody(std::FILE *in, long start, long length, std::FILE *out, const char *prefix,
                     int dropSignature, const std::string &htmlDump);

// The queued message of length bytes at start of in made ready for the
// editor again: 1 when it is MIME, and then its header lines (without
// MIME-Version and Content-*) decoded into UTF-8, an empty line and its text
// in UTF-8 go to out, and each attached file is written into directory dir
// and listed in attachments; 1 also for 8-bit text that is not UTF-8 and
// declares nothing, written in UTF-8 (read in the `charset` setting's set,
// else as ISO 8859-1). 0 when it is plain text already (it can be edited as
// it is) or cannot be read; -1 when an attached file cannot be written.
int decodeForEditing(std::FILE *in, long start, long length, std::FILE *out, const std::string &dir,
                     std::vector<Attachment> &attachments);
