// Process-wide switches set from the command line and the configuration
// files, for the screens that read them.
#pragma once

#include "core/misc.h"

#include <string>
#include <utility>
#include <vector>

// Column separator of the article and message lists (option -c); by default
// the code page 437 vertical line.
extern char columnSep;

// Prefix put before quoted lines (configuration key quote), "> " at first.
extern OwnedText quote;

// Path of the aliases file: "aliases" in the pelk directory unless the key
// aliases names another. A new[] copy, null until the configuration is read.
extern char *aliasesFile;

// Whether the list screens show their one-line key help (key message).
// Kept here until the status line's own module takes it over.
extern unsigned char messageOn;

// What the configuration files set for the article pager. The pager applies
// it when it starts: its hidden-header list is cleared and each name of
// hideHeaders is added in order (the pager's own add puts the newest name
// first and skips names already hidden), and each pair of headerAttrs goes
// through its header attribute setter in order, over its built-in entries
// for From and Subject.
struct PagerSettings {
  int pageContextLines = 0;      // next-screen-context-lines
  unsigned char headerAttr = 0x03; // color header: header names and values
  unsigned char bodyAttr = 0x02;   // color body
  unsigned char quotedAttr = 0x06; // color quoted
  unsigned char moreAttr = 0x20;   // color more: the status text
  // The words of the last hide line, in line order.
  std::vector<std::string> hideHeaders;
  // The words of the last show-headers line: when there are any, only these
  // headers show (unless all are asked for) and hideHeaders does not count.
  std::vector<std::string> showHeaders;
  // html-dump: the command that turns an HTML part into text; empty for none.
  std::string htmlDump;
  // color header-NAME lines, in the order read: NAME and its attribute.
  std::vector<std::pair<std::string, unsigned char>> headerAttrs;

  void clearHide() { hideHeaders.clear(); }
  void setHide(const char *name) { hideHeaders.emplace_back(name); }
  void setHeaderAttr(const char *name, unsigned char attr) { headerAttrs.emplace_back(name, attr); }
};

extern PagerSettings pagerSettings;
