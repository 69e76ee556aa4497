// Parsing one message header into an article record.
#include "mail/readmail.h"

#include "core/misc.h"
#include "mime/mime.h"
#include "mime/utf8.h"
#include "news/save.h"
#include "newsdb/article.h"
#include "newsdb/news.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

// The header rules in their order; a rule takes the first line of its name.
enum Rule { NEWSGROUPS, FROM, SUBJECT, MESSAGE_ID, REFERENCES, EXPIRES, X_STATUS, TO, RULES };

struct RuleName {
  const char *name;
  unsigned long len;
};
const RuleName ruleNames[RULES] = {
    {"Newsgroups", 10}, {"From", 4},    {"Subject", 7},  {"Message-ID", 10},
    {"References", 10}, {"Expires", 7}, {"X-Status", 8}, {"To", 2},
};

// The stored texts' lengths in characters.
const std::size_t AUTHOR_CHARACTERS = 19;
const std::size_t SUBJECT_CHARACTERS = 127;

bool isBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }

int lower(char c) { return std::tolower(static_cast<unsigned char>(c)); }

// Copies at most size - 1 characters of [from, to) into dst and terminates it.
unsigned long copyCut(char *dst, unsigned long size, const char *from, const char *to) {
  unsigned long n = static_cast<unsigned long>(to - from);
  if (n > size - 1)
    n = size - 1;
  std::memcpy(dst, from, n);
  dst[n] = '\0';
  return n;
}

// Whether the word at w begins a remark to cut: "was" and a colon or blank,
// or "re" and either a colon and a blank or "^", one character and a colon.
bool remarkWord(const char *w) {
  if (lower(w[0]) == 'w' && lower(w[1]) == 'a' && lower(w[2]) == 's' &&
      (w[3] == ':' || w[3] == ' '))
    return true;
  if (lower(w[0]) != 'r' || lower(w[1]) != 'e')
    return false;
  if (w[2] == ':')
    return w[3] == ' ';
  return w[2] == '^' && w[3] != '\0' && w[4] == ':';
}

} // namespace

char *getSubject(char *dst, unsigned long size, char *value) {
  if (size == 0)
    return dst;
  char *p = value;
  while (*p && isBlankOrControl(*p))
    ++p;
  if (!*p) {
    static const char none[] = "<None>";
    copyCut(dst, size, none, none + sizeof none - 1);
    return dst;
  }

  // Reply prefixes: Re:, RE:, re^3: and the like, as often as they come.
  while (lower(p[0]) == 'r' && lower(p[1]) == 'e') {
    char *q = p + 2;
    if (*q == '^') {
      ++q;
      while (std::isdigit(static_cast<unsigned char>(*q)))
        ++q;
    }
    if (*q != ':')
      break;
    ++q;
    while (*q == ' ')
      ++q;
    p = q;
  }

  // A trailing remark such as "(was: old subject)" is cut, with the blank
  // before its word.
  if (*p) {
    for (char *open = std::strchr(p + 1, '('); open; open = std::strchr(open + 1, '(')) {
      char *w = open + 1;
      while (*w == ' ')
        ++w;
      if (remarkWord(w)) {
        w[-1] = '\0';
        break;
      }
      open = w - 1;
    }
  }

  unsigned long n = 0;
  for (; *p && n + 1 < size; ++p) {
    if (!isBlankOrControl(*p)) {
      dst[n++] = *p;
      continue;
    }
    dst[n++] = ' ';
    while (p[1] && isBlankOrControl(p[1]))
      ++p;
  }
  if (n > 0 && dst[n - 1] == ' ')
    --n;
  dst[n] = '\0';
  return dst;
}

char *getAuthor(char *dst, unsigned long size, const char *value) {
  if (size == 0)
    return dst;
  const char *end = value + std::strlen(value);
  const char *from = value, *to = value;
  if (const char *open = std::strchr(value, '(')) {
    from = open + 1;
    const char *close = std::strchr(from, ')');
    to = close ? close : end;
  } else if (const char *quote = std::strchr(value, '"')) {
    from = quote + 1;
    const char *close = std::strchr(from, '"');
    to = close ? close : end;
  } else if (const char *angle = std::strchr(value, '<')) {
    to = angle;
  }
  if (copyCut(dst, size, from, to) == 0)
    copyCut(dst, size, value, end);
  return dst;
}

char *newMessageID(const char *value) {
  if (value[0] == '\0')
    return nullptr;
  const char *end = std::strchr(value, '>');
  if (!end)
    end = value + std::strlen(value);
  if (end <= value + 1)
    return nullptr;
  // As copyText would copy it, without a string in between.
  const std::size_t n = std::size_t(end - (value + 1));
  char *id = new char[n + 1];
  std::memcpy(id, value + 1, n);
  id[n] = '\0';
  return id;
}

std::time_t parseDate(const char *text) {
  while (*text && !std::isdigit(static_cast<unsigned char>(*text)))
    ++text;
  if (!*text)
    return -1;
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  char month[4] = "";
  if (std::sscanf(text, "%d %3s %d %d:%d:%d", &day, month, &year, &hour, &minute, &second) != 6) {
    hour = minute = second = 0;
    if (std::sscanf(text, "%d %3s %d", &day, month, &year) != 3)
      return -1;
  }
  if (year > 1900)
    year -= 1900;
  for (char *m = month; *m; ++m)
    *m = static_cast<char>(lower(*m));
  static const char months[] = "janfebmaraprmayjunjulaugsepoctnovdec";
  const char *found = std::strstr(months, month);
  std::tm tm{};
  tm.tm_mday = day;
  tm.tm_mon = found ? static_cast<int>(found - months) / 3 : 0;
  tm.tm_year = year;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

SpoolParser::SpoolParser(Article &rec, std::uint32_t time, const ActiveGroups &active)
    : record(rec), fileTime(time), groups(active) {}

std::uint32_t SpoolParser::junkExpireTime() const {
  const Group *junk = groups.findByName("junk");
  return junk ? junk->expireTime : 0;
}

void SpoolParser::take(char *line) {
  // A continuation line belongs to the header before it. Subject and From
  // take theirs (an encoded subject is folded after every 75 characters);
  // the other rules keep their first line.
  if (line[0] == ' ' || line[0] == '\t') {
    if (folded.empty())
      return;
    folded += line;
    std::string joined = folded;
    if (foldedRule == SUBJECT)
      takeSubject(&joined[0]);
    else
      takeFrom(joined.c_str());
    return;
  }
  folded.clear();
  // Only the rules whose name starts with the line's first letter can match.
  const int first = lower(line[0]);
  int rule = 0;
  while (rule < RULES && ((seen & (1u << rule)) || lower(ruleNames[rule].name[0]) != first ||
                          !isHeader(line, ruleNames[rule].name, ruleNames[rule].len)))
    ++rule;
  if (rule == RULES)
    return;
  seen |= 1u << rule;
  char *value = line + ruleNames[rule].len + 2;

  switch (rule) {
  case NEWSGROUPS: {
    record.newsgroups = copyText(value);
    record.crossPosted = std::strchr(value, ',') != nullptr;
    std::uint32_t expire = 0;
    bool found = false;
    std::string name;
    for (const char *start = value;;) {
      const char *comma = std::strchr(start, ',');
      name.assign(start, comma ? std::size_t(comma - start) : std::strlen(start));
      if (const Group *g = groups.findByName(name.c_str())) {
        if (!found || g->expireTime > expire)
          expire = g->expireTime;
        if (g->maxExpireTime > maxExpire)
          maxExpire = g->maxExpireTime;
        found = true;
      }
      if (!comma)
        break;
      start = comma + 1;
    }
    if (!found)
      expire = junkExpireTime();
    record.expires = fileTime + expire;
    break;
  }
  case FROM:
  case SUBJECT:
    folded = value;
    foldedRule = rule;
    if (rule == FROM)
      takeFrom(value);
    else
      takeSubject(value);
    break;
  case MESSAGE_ID:
    record.messageId = newMessageID(value);
    break;
  case REFERENCES: {
    // The line is the parser's to change: the brackets go in place.
    char *to = value;
    for (const char *p = value; *p; ++p)
      if (*p != '<' && *p != '>')
        *to++ = *p;
    *to = '\0';
    record.references = copyText(value);
    break;
  }
  case EXPIRES: {
    std::time_t parsed = parseDate(value);
    if (parsed == -1)
      break;
    std::uint32_t r = static_cast<std::uint32_t>(parsed);
    if (r <= record.expires)
      break;
    if (maxExpire > 0 && r > fileTime + maxExpire)
      r = fileTime + maxExpire;
    record.expires = r;
    break;
  }
  case X_STATUS:
    // An empty value counts as unread, like U.
    record.status = value[0] == 'U' || value[0] == '\0' ? ' ' : value[0];
    break;
  case TO: {
    const char *to = line + ruleNames[rule].len + 1;
    while (*to == ' ' || *to == '\t')
      ++to;
    record.to = copyText(to);
    break;
  }
  }
}

void SpoolParser::takeFrom(const char *value) {
  // Stored decoded (UTF-8), at most AUTHOR_CHARACTERS characters.
  const std::string decoded = decodeHeaderText(value, std::strlen(value));
  char author[AUTHOR_CHARACTERS * 4 + 1];
  getAuthor(author, sizeof author, decoded.c_str());
  author[utf8PrefixLength(author, std::strlen(author), AUTHOR_CHARACTERS)] = '\0';
  record.author = Header(author);
}

void SpoolParser::takeSubject(char *value) {
  std::string decoded = decodeHeaderText(value, std::strlen(value));
  char subject[SUBJECT_CHARACTERS * 4 + 1];
  getSubject(subject, sizeof subject, &decoded[0]);
  subject[utf8PrefixLength(subject, std::strlen(subject), SUBJECT_CHARACTERS)] = '\0';
  record.subject = Header(subject);
}

bool SpoolParser::statusTaken() const { return (seen & (1u << X_STATUS)) != 0; }

void SpoolParser::finish() {
  if (!(seen & (1u << NEWSGROUPS)))
    record.expires = fileTime + junkExpireTime();
  if (!(seen & (1u << X_STATUS)))
    record.status = ' ';
}

Article *readSpool(std::FILE *in, long length, std::uint32_t fileTime, const ActiveGroups &groups,
                   StatusSpot *spot) {
  Article *record = new Article;
  SpoolParser parser(*record, fileTime, groups);
  MessageText text(in, length);
  char piece[4096];
  std::string longLine;
  long at = 0; // where the piece read last begins in the text
  // The first X-Status line is the one the parser takes and the one a copy
  // rewrites; its value's first character, when the line has one, lies 10
  // characters into the line ("X-Status: ").
  // letter is the line's 11th character: 0 or a line end when the value is
  // empty (a carriage return is left out, since it may end the line).
  auto noteStatus = [&](bool hadStatus, long lineStart, char letter) {
    if (spot && !hadStatus && parser.statusTaken() && letter != 0 && letter != '\n' &&
        letter != '\r' && lineStart + 10 <= INT32_MAX) {
      spot->at = static_cast<std::int32_t>(lineStart + 10);
      spot->letter = letter;
    }
  };
  while (std::size_t n = text.read(piece, sizeof piece)) {
    const long lineStart = at;
    at += static_cast<long>(n);
    if (text.emptyLine(piece, n))
      break;
    const bool hadStatus = parser.statusTaken();
    const char letter = n > 10 ? piece[10] : 0;
    if (piece[n - 1] == '\n') {
      // A carriage return before the line feed belongs to the line end.
      piece[n - 1] = '\0';
      if (n > 1 && piece[n - 2] == '\r')
        piece[n - 2] = '\0';
      parser.take(piece);
      noteStatus(hadStatus, lineStart, letter);
      continue;
    }
    // A line longer than the buffer, or the text's last line without a line
    // feed: the rest of the line is joined to it.
    longLine.assign(piece, n);
    while (std::size_t more = text.read(piece, sizeof piece)) {
      at += static_cast<long>(more);
      longLine.append(piece, more);
      if (piece[more - 1] == '\n')
        break;
    }
    if (!longLine.empty() && longLine.back() == '\n')
      longLine.pop_back();
    if (!longLine.empty() && longLine.back() == '\r')
      longLine.pop_back();
    parser.take(&longLine[0]);
    noteStatus(hadStatus, lineStart, letter);
  }
  parser.finish();
  return record;
}

Article *readSpoolText(const char *text, std::size_t size, std::uint32_t fileTime,
                       const ActiveGroups &groups) {
  Article *record = new Article;
  SpoolParser parser(*record, fileTime, groups);
  std::string line;
  for (std::size_t pos = 0; pos < size;) {
    const void *lf = std::memchr(text + pos, '\n', size - pos);
    const std::size_t end = lf ? std::size_t(static_cast<const char *>(lf) - text) + 1 : size;
    const std::size_t n = end - pos;
    if ((n == 1 && text[pos] == '\n') || (n == 2 && text[pos] == '\r' && text[pos + 1] == '\n'))
      break; // the empty line
    // As readSpool takes a line: without its line feed and a carriage
    // return before it (or at the very end).
    line.assign(text + pos, n);
    if (line.back() == '\n')
      line.pop_back();
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    parser.take(&line[0]);
    pos = end;
  }
  parser.finish();
  return record;
}

namespace {

std::uint32_t modificationTime(std::FILE *in) {
  struct stat st;
  if (fstat(fileno(in), &st) != 0)
    return 0;
  return static_cast<std::uint32_t>(st.st_mtime);
}

} // namespace

Article *readSpool(std::FILE *in, long length) {
  return readSpool(in, length, modificationTime(in), news.activeGroups);
}

Article *readSpool(std::FILE *in) { return readSpool(in, LONG_MAX); }
