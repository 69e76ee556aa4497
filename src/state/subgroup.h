// The subscription list: the user's UserGroups in newsrc order, and the
// newsrc file they are loaded from and saved to.
//
// A newsrc line is the group name, ":" (subscribed) or "!" (not), and when
// anything in the group's span is read, a blank and the read numbers as a
// comma-separated list of numbers and "first-last" ranges, ascending:
//   comp.lang.c: 1000-1004,1006,1008-1010
#pragma once

#include "classlib/list.h"
#include "state/usrgroup.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

class ActiveGroups;

// The parts of one newsrc line: its first blank-separated word, split into
// the name (all but the last character) and the flag (the last character),
// and the text after the word.
struct NewsrcLine {
  std::string_view name;
  char flag;
  std::string_view numbers;
};

// Splits line (without its newline). Returns 0 for a line that holds no
// word (empty or white space only).
int splitNewsrcLine(std::string_view line, NewsrcLine &out);

// One range of read numbers, first <= last. Numbers too large for 64 bits
// read as the largest 64-bit number, so they lie beyond every span.
struct ReadRange {
  std::uint64_t first;
  std::uint64_t last;
};

// Reads a number list: numbers (blanks before each are skipped), each
// either alone or "first-last" (blanks allowed after the dash). After each
// item one character separates it from the next (a comma or a blank; any
// other character is taken as a separator too); the list ends where no
// number follows. A range whose second number is missing gives its first
// number alone and ends the list; one whose second number is below its
// first marks nothing and is left out.
void parseReadList(std::string_view text, std::vector<ReadRange> &out);

class UserGroups : public List {
public:
  // Replaces the list by the groups named in "newsrc" in user.pelkDir, in
  // file order (see loadFrom). Without a newsrc, every active group is
  // subscribed, in active-file order, and 0 is returned; 1 otherwise.
  int load();
  // load() from the newsrc at path against the given active groups.
  int loadFrom(const char *path, ActiveGroups &active);

  // Writes "newsrc" in user.pelkDir (see saveTo). 1, or 0 after "cannot
  // write %s" on the error output.
  int save();
  // Writes the list to a temporary file beside path, checking every write,
  // the sync and the close; then keeps the previous file as "newsrc.old"
  // (a second name for it, or a copy) and renames the new one over path.
  // On any failure the temporary file is removed, path keeps its old
  // contents, "cannot write PATH" goes to the error output and 0 is
  // returned.
  int saveTo(const char *path, const char *oldPath);

  // One newsrc line for g, with its newline.
  void write(std::FILE *f, const UserGroup &g) const;
  static void formatLine(std::string &out, const UserGroup &g);

  // The first member whose group is named exactly name (case-sensitive),
  // or NOOBJECT.
  Object &findByName(const char *name) const;
  // The subscribed flag of findByName's member, 0 when there is none.
  int subscribed(const char *name) const;

  // Takes every member out (deleting those no one else holds).
  void clear();
};
