// Parsing the header of one mail message into an article record: subject,
// author, Message-ID, References, Newsgroups, To, expiry time and status.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

class Article;
class ActiveGroups;

// The header rules applied to one message's lines, in one pass. Each rule
// takes the first line of its header only; the Expires rule compares with
// whatever expiry time the record holds when the line comes, so it matters
// only after a Newsgroups line. Pure apart from the group lookups: the file
// time and the groups are given.
class SpoolParser {
public:
  // fileTime is the modification time T of the message's file.
  SpoolParser(Article &record, std::uint32_t fileTime, const ActiveGroups &groups);

  // Offers one header line, without its line feed. The text may be changed.
  // A line that starts with a blank or tab continues the header before it:
  // the Subject and From rules take their continuation lines too (the
  // value decoded again as a whole), the others ignore them.
  void take(char *line);

  // After the last line: the expiry time and status of a message without a
  // Newsgroups or X-Status line.
  void finish();

  // Whether an X-Status line has been taken.
  bool statusTaken() const;

private:
  std::uint32_t junkExpireTime() const;

  Article &record;
  std::uint32_t fileTime;
  const ActiveGroups &groups;
  std::uint32_t maxExpire = 0; // M: the largest Expires ceiling of the groups
  unsigned seen = 0;           // one bit per rule that has taken its line

  // The Subject or From value taken last, with its continuation lines so
  // far; empty after any other header line.
  void takeFrom(const char *value);
  void takeSubject(char *value);
  std::string folded;
  int foldedRule = 0;
};

// Parses the header that starts at in's position into a new record owned by
// the caller, with the active groups of news. Reads up to and including the
// empty line that ends the header, or to the end of the file. The record's
// offset is left for the caller to set.
Article *readSpool(std::FILE *in);

// The same for a message of length bytes in a message file: nothing past the
// message's own end is read, even when its header has no empty line.
Article *readSpool(std::FILE *in, long length);

// Where the status letter of a message lies in its text: the first
// character of its X-Status value, which a copy with a new status (see
// copyMessage) replaces by the new letter and which can therefore be
// written in place. at is -1 when the message has no X-Status line or its
// value is empty or begins with a carriage return (a copy would insert the
// letter, or the value may be empty).
struct StatusSpot {
  std::int32_t at = -1;
  char letter = 0; // the character there
  // The status the record of a message with this letter has.
  char status() const { return letter == 'U' ? ' ' : letter; }
};

// The same with the file time and the groups given (readSpool asks the file
// system for the time of in's file and takes the active groups of news).
// spot, when not null, receives where the status letter lies.
Article *readSpool(std::FILE *in, long length, std::uint32_t fileTime, const ActiveGroups &groups,
                   StatusSpot *spot = nullptr);

// The same for a message already in memory (size bytes at text): the record
// readSpool makes of the same bytes, read without a stream.
Article *readSpoolText(const char *text, std::size_t size, std::uint32_t fileTime,
                       const ActiveGroups &groups);

// The normalised subject of a Subject value, at most size - 1 characters:
// reply prefixes (Re:, RE:, re^3:) and a trailing "(was: ...)" remark
// removed, runs of blanks and control characters folded into one blank,
// "<None>" for a value of blanks only. The remark is cut in value itself.
char *getSubject(char *dst, unsigned long size, char *value);

// The display name of a From value, at most size - 1 characters: the text in
// parentheses, else in double quotes, else before "<"; the value itself when
// that leaves nothing.
char *getAuthor(char *dst, unsigned long size, const char *value);

// The message-id of a Message-ID value: its first character dropped, up to
// the first ">" or the end; a new[] text, or null when that is empty.
char *newMessageID(const char *value);

// The local time of a date such as "Tue, 5 Apr 1994 10:00:00 GMT", or of its
// day, month and year alone (midnight); -1 when not even those are there.
std::time_t parseDate(const char *text);
