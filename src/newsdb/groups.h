// The list of active groups, in the order of the active file.
#pragma once

#include "classlib/linklist.h"
#include "newsdb/group.h"

#include <string_view>
#include <unordered_map>

// The fields of one active line: group name, index file name, retention and
// Expires ceiling in days. The views point into the parsed line.
struct ActiveLine {
  std::string_view name;
  std::string_view indexName;
  unsigned int days;
  unsigned int maxDays;
};

// Scans one line (without or with its newline) like the pattern
// "%s %s %u %u": blank-separated words, the two numbers unsigned decimal
// with an optional sign, a number's digits ending where a non-digit starts.
// Returns how many fields were read, 0 to 4; fields not read are empty or 0.
// Text after the fourth field is ignored.
int parseActiveLine(std::string_view line, ActiveLine &out);

class ActiveGroups : public LinkedListT<Group> {
public:
  // Reads "active" in news.rootDir (see loadFile).
  int load();
  // Replaces the list by the groups of the active file at path. Each line
  // with at least three fields gives a group (a missing fourth is 0); lines
  // of white space only are passed over; the first line with fewer than
  // three fields ends the list, and later lines are not read. A line whose
  // names are longer than MAX_GROUP_NAME or hold a NUL byte is skipped.
  // Returns 0 when the file cannot be opened (the list is then empty).
  int loadFile(const char *path);
  // Appends g, which the list then owns.
  void add(Group *g);
  // The first group named exactly name (case-sensitive), or null.
  Group *findByName(const char *name) const;
  // Destroys every group.
  void clear();

private:
  // The first group of each name, so that finding one (once per newsrc line
  // when the newsrc is read) does not walk thousands of groups.
  std::unordered_map<std::string_view, Group *> byName;
};
