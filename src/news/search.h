// Regular expressions for the news screens: the RegExp wrapper over the
// POSIX extended regular-expression library, and the group list's search of
// group names with its own pattern, which always ignores case.
//
//   RegExp re;
//   if (const char *error = re.compile("NEWS", 0)) waitMessage(error);
//   else if (re.search(line, lineLength)) ...
//
// Patterns use the library's extended syntax: "(" ")" group, "|" separates
// alternatives, "*" "+" "?" repeat, "." "[...]" "^" "$", back references
// \1 to \9, the word operators \w \W \< \> \b \B, and braces as interval
// operators. An operator with nothing before it ("*abc") is an error.
// Matching is done byte by byte whatever the process locale is (texts are
// UTF-8, and "." matches one byte). Ignoring case folds A to Z and, when the
// pattern holds letters past ASCII, those letters too (é finds É).
#pragma once

#include <regex.h>

#include <string>

class GroupPickBox;
class UserGroup;

class RegExp {
public:
  // Holds no pattern: search finds nothing until a compile succeeds.
  RegExp();
  ~RegExp();
  RegExp(const RegExp &) = delete;
  RegExp &operator=(const RegExp &) = delete;

  // Compiles pattern (its whole length), replacing the pattern held before.
  // matchCase 1 compares letters exactly, 0 folds A to Z onto a to z in
  // the pattern and the searched text. Returns null on success, else the
  // library's error text (kept until the next compile); after an error the
  // expression matches nothing.
  const char *compile(const char *pattern, int matchCase);
  // 1 when the pattern matches somewhere in the first length characters of
  // text; the text need not end with a NUL (and may hold one). 0 when it
  // does not, or nothing is compiled.
  int search(const char *text, unsigned long length);
  // 1 when the pattern matches inside one of the lines of the length
  // characters of text (each line tested on its own, without its newline,
  // as search would test it; the last line may lack the newline). Faster
  // than calling search line by line: most texts are passed over in one
  // look at the whole text.
  int searchLines(const char *text, unsigned long length);

  // 1 while a compiled pattern is held.
  int isCompiled() const { return compiled; }

private:
  // text copied into copy, a NUL after it.
  const char *terminated(const char *text, unsigned long length);
  // The search for a pattern without operators: plain is somewhere in the
  // text (letters folded when plainFold is set).
  int findPlain(const char *text, unsigned long length) const;

  // The pattern as compiled for search.
  regex_t buffer;
  int compiled;
  // The same pattern compiled with the newline as a line end, for
  // searchLines' first look: it finds a match in a text whenever one of
  // the text's lines holds one (it may also find one that spans lines,
  // which the line test then rejects). Not compiled for the operators that
  // would see the text's own start or end where a line's should be.
  regex_t lines;
  int linesCompiled;
  char errorText[128];
  std::string copy;
  // A pattern of ordinary characters only is searched for as plain text,
  // which gives the library's result much faster: plain holds it (folded
  // to lower case when case is ignored), skip the shifts of the substring
  // search. Empty for every other pattern.
  std::string plain;
  int plainFold;
  unsigned char skip[256];
  // Set when case is ignored and the pattern holds bytes past ASCII: the
  // pattern was compiled folded (foldCaseUtf8) and each text with such
  // bytes is folded into foldedText before it is searched.
  int foldText;
  std::string foldedPattern;
  std::string foldedText;
  void foldInto(const char *&text, unsigned long &length);
};

// The group list's compiled pattern: groupSearch (news/grppick.h) compiled
// ignoring case before every group search.
extern RegExp groupRegExp;

// groupRegExp matches somewhere in the group's name.
int matchRegExp(const UserGroup &group);

// The group-name search of the group list, once the pattern is in
// groupSearch: compiles it into groupRegExp ignoring case (an invalid
// pattern is shown in a message box and nothing is searched), then walks
// the list forward (forward 1) or backward from the cursor, testing the
// group under the cursor first when fromCursor is 1. Found: the cursor
// moves there (the caller redraws) and 1 is returned. Not found, or Esc
// stopped the walk: "No match found", the cursor stays, 0.
int searchGroupNames(GroupPickBox &box, int forward, int fromCursor);
