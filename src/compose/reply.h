// The outgoing reply packet: finishing a composed message and queuing it in
// the working files of the reply directory, the alias expansion of its
// address lines, and the unpacking and packing of the packet file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "mime/compose.h"

// Turns every control character of the n bytes at text (0 to 31 and 127;
// the tab too unless keepTab) into a blank, so that nothing in them can end
// a header line or begin another: a bare CR is read as a line break by
// many mail systems. Bytes above 127 stay.
void blankControls(char *text, std::size_t n, bool keepTab);

// Whether the header line begins a To, Cc or Bcc header, whose addresses
// go through the aliases.
bool isAddressHeader(const char *line);

// Finishes the composed file at path (countLines) and appends it to the
// working file kind ("mail" or "news") of the reply directory, unpacking the
// old packet first when this run has not done so. To, Cc and Bcc lines and
// their continuation lines go through expandAliases. In every header line
// a control character other than the tab becomes a blank (blankControls).
// A message of ASCII text without attachments is queued as it is; any
// other goes as MIME (mime/compose.h): header fields with encoded words,
// the text in the `charset` setting's character set when it fits it, else
// UTF-8, the attachments in base64 parts of a multipart/mixed message, and
// a Lines line that counts the lines of the encoded body. A copy of the
// queued bytes goes to the sentNews folder for news and to sentMail for
// anything else, when set, with the status letter U. path is left in place
// (finished, still the text as it was written). Returns 1 when the message
// was queued; 0 when path cannot be finished or read, is not valid UTF-8,
// an attachment cannot be read, or the working file cannot be opened or
// written, and then the working file is exactly as it was. A message cut
// short at the end of the working file (an append the program was stopped
// in) is cut off first.
int appendReply(const char *kind, const char *path,
                const std::vector<Attachment> &attachments = std::vector<Attachment>());

// The append of appendReply for message, a finished message text: start
// receives where its length field went; the copy for the sent folder is
// made only with sentCopy. Returns 1 when it was queued; 0 leaves the
// working file as it was.
int appendQueued(const char *kind, const std::string &message, long &start, bool sentCopy);

// Queues the composed file at path as appendReply does, in place of the
// queued message of the working file kind whose length field is at
// oldOffset, with oldLength bytes of text (the version it replaces). The
// working file is written again without the old version and with the new
// one at its end, through a temporary file renamed over it (a message cut
// short at its end is left out), so that at every moment it holds one
// version or the other. Returns 1 when the new version was queued; 0 when
// it cannot be built, the old version is not one of the file's whole
// messages, or the file cannot be written, and then the working file is as
// it was.
int replaceReply(const char *kind, const char *path, const std::vector<Attachment> &attachments,
                 long oldOffset, std::int32_t oldLength);

// Rewrites the header of the composed file at path: header lines Lines,
// X-Status, MIME-Version, Content-Type and Content-Transfer-Encoding are
// dropped with their continuation lines, and so is a single-line header
// whose value is empty ("Cc: "); then "Lines: N" with the count of body
// lines (a line read as at most 4095 characters at a time counts once per
// piece). The body is copied unchanged. The new text goes through
// "message.tmp" in the pelk directory, renamed over path. Returns 1 on
// success; 0 leaves path as it was.
int countLines(const char *path);

// Writes one header line (ending in a line feed, or at its end) to out with
// every word that user.aliases holds replaced by its value. Blanks, tabs and
// commas separate words and are copied; a part in parentheses is copied
// unchanged, up to and including its ")" or the end of the line. A line
// feed always ends what is written.
void expandAliases(const char *line, std::FILE *out);

// Makes sure the reply directory exists and that every queued message is in
// the working files: packed files left by an earlier failed pack are turned
// back into working files, and the packet file is unpacked (at most once a
// run) when its messages are not in the working files yet. The packet's
// REPLIES names its message files (one- or two-letter encodings, any line
// end); files it does not name are left out with a warning that names them.
// A failed unpack, or a packet whose REPLIES names messages of another kind
// or layout, shows "unpack failed: %s" with the packet path and changes
// nothing in the reply directory.
void openReplies();

// Turns the packed file kind + ".MSG" (kind in upper case) of the reply
// directory, when there is one, back into the working file kind, in front
// of any messages the working file holds. Returns 0 when the file is there
// but cannot be turned back (it stays then); 1 otherwise.
int openReplyFile(const char *kind);

// At the end of the run: when the working files hold messages, writes
// REPLIES, turns the working files into the packed files and runs the pack
// command on a directory holding only those files, replacing the packet
// file (nothing else of the reply directory goes into it); "pack failed:
// %s" with the packet path when that cannot be done, and then nothing
// queued is lost (the next run picks it up again). A run that queued
// nothing and never unpacked leaves an old packet untouched; when every
// message of an unpacked packet was deleted, the packet goes too.
void closeReplies();

// Turns the working file kind into the packed file kind + ".MSG" (kind in
// upper case) with big-endian length fields. Returns 1 when it did; 0 when
// the working file holds no message (an empty one is deleted); -1 when it
// could not be converted (the working file stays).
int closeReplyFile(const char *kind);

// The REPLIES line of the working file kind: the kind in upper case, a tab,
// the kind, a tab, and "bn" (binary mail, no index) for a kind beginning
// with "m", else "Bn".
void replyListLine(const char *kind, char *buf, unsigned long size);

// Reverses the byte order of every length field of the message file at
// path; flag 1 says the file is big-endian now (the lengths are read after
// the reversal), 0 that it is in little-endian order. The walk stops at a
// length of 0 or less, or at the end of the file; bytes after it are kept.
// The file is rewritten through a temporary file; on failure it is left as
// it was and 0 is returned.
int fixReplyFile(const char *path, int flag);

// The value with its four low-order bytes in reverse order, as a signed
// 32-bit number.
long fromBigEndian(long value);

// The states of the reply directory (see reply.cpp).
enum ReplyState {
  REPLY_CLEAN,   // nothing queued outside the packet file
  REPLY_PENDING, // replies queued but the packet file not unpacked yet
  REPLY_OPEN,    // the working files hold every queued reply
  REPLY_CLOSING, // packed files present: a pack is under way or failed
  REPLY_BROKEN   // packed files without REPLIES: made by other programs, or
                 // left by a run stopped after a pack that copied them
};

// The state the reply directory is in now.
ReplyState replyState();

// Forgets that this run tried to unpack the packet (for tests, which run
// many "runs" in one process).
void resetReplyRun();
