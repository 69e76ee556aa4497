// Composing mail and news: the entry points that write a composition file
// with its header lines, the quoting and signature helpers, the editor step
// and the Abort / Check spelling / Edit / Send menus.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

#include "core/misc.h"

class Group;
class Menu;

// The mail and news composition files, "letter" and "article" in the pelk
// directory; set by the entry points.
extern char letterPath[PATH_BUFFER_SIZE];
extern char articlePath[PATH_BUFFER_SIZE];
// The mail menu queued the composition.
extern unsigned char replySent;
// The edit-reply menu queued the composition.
extern unsigned char sendFlag;

extern const char readErrorMsg[];  // "Cannot read file %s"
extern const char writeErrorMsg[]; // "Cannot write file %s"

// The clock of the Date and Message-ID lines (std::time unless a test sets
// another).
extern std::time_t (*postClock)(std::time_t *);

// A new mail: asks for To and Subject. 1 when it was queued.
int mailOriginal();
// A mail reply to curArticle, its text quoted when quoteText is 1. 1 when
// it was queued.
int mailReply(int quoteText);
// curArticle forwarded by mail: asks for To. 1 when it was queued.
int mailForward();
// A new article in group: asks for the subject. 1 once it was composed.
int postOriginal(const Group &group);
// A follow-up to curArticle, its text quoted when quoteText is 1; a mail
// reply instead when its Followup-To is "poster".
int postFollowup(int quoteText);
// A cancel message for the user's own article curArticle (its From value
// begins with the whole user name, in any letter case), queued after
// "Cancel article?". An article without a Message-ID cannot be named in a
// cancel: the error window says so.
void cancelArticle();
// A replacement for the user's own article curArticle.
void supersedeArticle();
// Re-edits the queued message curArticle of the open reply file: a MIME
// message is decoded for the editor (its attached files attached again),
// and encoded again when it is sent, in place of curArticle (replaceReply:
// the reply file holds the old version or the new one, never both). 1 when
// the new version was queued.
int editReply();

// The Date, Organization, Reply-To and Message-ID lines.
void putMessageID(std::FILE *f);
// The Date line of time t in the local time zone: "Date: Tue, 05 Apr 1994
// 10:00:00 +0200" and a line feed.
std::string dateLine(std::time_t t);
// The References line of an answer to curArticle, given the answered
// message's References value or null.
void putReferences(std::FILE *f, const char *references);
// Writes the three bytes at p as four identifier characters.
void encode(std::FILE *f, const unsigned char *p);
// The value of the first header name of the message text at offset (the
// header ends at the first empty line, or length bytes after offset when
// length is not negative), continuation lines joined with a line feed. A
// new[] text for the caller to free, or null when there is none.
char *getHeader(std::FILE *in, long offset, const char *name, long length = -1);
// Copies the body of the message whose text starts at in's position and is
// length bytes long, each line after prefix (when not null).
void copyBody(std::FILE *in, long length, std::FILE *out, const char *prefix);
// Appends the addresses of a From or Reply-To value to dst: the text inside
// "<" and ">" when there is one, else the words outside parentheses; each
// after one blank. Returns where the reading of text stopped.
const char *addAddresses(std::string &dst, const char *text);
// Appends the signature file, when set and readable.
void addSignature(std::FILE *f);
// Runs the editor on the composition file at path. The file is UTF-8 text,
// the terminal's character set: what is copied into it from a received
// message (quoted text, header values) is decoded first.
void editMessage(const char *path);

// The mailbox "From " line of a message kept at time t, in local time, as
// mail programs write it: "From jdoe@pelk.example Tue Apr  5 10:00:00 1994"
// and a line feed.
std::string envelopeLine(std::time_t t);
// Appends the composition at path to "dead.letter" in the pelk directory as
// a mailbox message: envelopeLine first, a ">" before each line that begins
// with "From ", and an empty line after it. A new dead.letter is made 0600.
// An append that fails is cut back, so the earlier letters stay whole, and
// is reported. On success "Message kept in PATH" is the status line's notice
// and 1 is returned; 0 also when there is nothing to keep.
int keepComposition(const char *path);

// The mail and news menus: Abort, Check spelling, Edit, Attach (a file name,
// "~/" standing for the home directory) and Send, and below them one line
// for each attached file (Enter on it offers to remove it; past a dozen
// files the rest are counted on the last line). The news menu
// always answers 1. A menu that ends without queuing its composition
// (Abort, Esc) keeps it (keepComposition), without its attached files.
int askReplyMenu();
int askPostMenu();

// The menu actions. A Send that queued nothing says so in the error window
// and leaves its menu open: a composition that is not valid UTF-8 text
// ("Not sent: line N is not UTF-8 text"), an attached file that cannot be
// read, or a failed append. One that queued its composition shows "Queued
// for sending" on the status line.
void replyCheckSpelling(Menu &menu);
void replyEdit(Menu &menu);
void replySend(Menu &menu);
void postCheckSpelling(Menu &menu);
void postEdit(Menu &menu);
void postSend(Menu &menu);
void editReplySend(Menu &menu);
