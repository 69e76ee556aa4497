// A small news database under the fake terminal, for the group list, the
// article list and its pager loop: groups written by the database writers,
// a newsrc read into user.groups, the user's news and mail directories
// (articles and threads are saved there), and a terminal that keeps the
// screen as it was at every key the program asked for.
//
//   ReadingFixture f;
//   f.db.addGroup("comp.lang.c", "clc", 14, 30, {...});
//   f.start("comp.lang.c: 1\n");
//   f.terminal().pushKeys({KB_SPACE, KB_ESC, KB_ESC});
//   readNews();
//   EXPECT_EQ(" Subject ...", f.frame(1)[0]);
#pragma once

#include "core/misc.h"
#include "core/settings.h"
#include "mail/folder.h"
#include "newsdb/article.h"
#include "newsdb/news.h"
#include "state/newsuser.h"
#include "state/usrgroup.h"
#include "support/newsdb_writer.h"
#include "support/recording_screen.h"
#include "ui/errorwin.h"
#include "ui/msgline.h"
#include "ui/window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace reading {

using screens::Frame;
using screens::RecordingTerminal;

struct ReadingFixture {
  ReadingFixture() {
    consoleAttach(&term);
    resetAttributeTables();
    rootWindow.setup();
    errorWindow.attributeTable = defaultPhyAttr;
    errorWindow.attribute = defaultPhyAttr[ATTR_ERROR_TEXT];
    messageOn = 1;
    savedSeparator = columnSep;
    columnSep = '|';
    std::filesystem::create_directory(db.root + "/saved");
    std::filesystem::create_directory(db.root + "/mail");
    replaceText(user.newsDir, (db.root + "/saved").c_str());
    replaceText(user.mailDir, (db.root + "/mail").c_str());
  }
  ~ReadingFixture() {
    user.groups.clear();
    news.activeGroups.clear();
    curGroup = nullptr;
    curArticle = nullptr;
    replaceText(user.newsDir, nullptr);
    replaceText(user.mailDir, nullptr);
    columnSep = savedSeparator;
    resetAttributeTables();
    defaultPhyAttr = clr;
    errorWindow.attributeTable = clr;
    messageOn = 1;
    consoleAttach(nullptr);
  }
  ReadingFixture(const ReadingFixture &) = delete;
  ReadingFixture &operator=(const ReadingFixture &) = delete;

  // Writes the active file, loads the database and reads newsrc (its text
  // given) into user.groups.
  void start(const std::string &newsrc) {
    db.writeActive();
    db.writeFile("newsrc", newsrc);
    ASSERT_TRUE(news.loadFrom(db.root.c_str()));
    user.groups.loadFrom((db.root + "/newsrc").c_str(), news.activeGroups);
  }

  RecordingTerminal &terminal() { return term; }
  // The screen when the program asked for key number k (0 is the first).
  const Frame &frame(size_t k) {
    static const Frame none{std::vector<std::string>(25),
                            std::vector<std::string>(25, std::string(80, '\0'))};
    if (k >= term.frames.size()) {
      ADD_FAILURE() << "no frame " << k << " (" << term.frames.size() << " recorded)";
      return none;
    }
    return term.frames[k];
  }
  const Frame &lastFrame() { return frame(term.frames.empty() ? 0 : term.frames.size() - 1); }
  size_t frameCount() const { return term.frames.size(); }

  // The entry of user.groups named name, or null.
  static UserGroup *group(const char *name) {
    Object &o = user.groups.findByName(name);
    return &o == &NOOBJECT ? nullptr : static_cast<UserGroup *>(&o);
  }
  // The names of user.groups in order, a blank after each, with ":" or "!".
  static std::string newsrcOrder() {
    std::string s;
    CollectionIterator *it = user.groups.newIterator();
    for (; it->more(); ++*it) {
      UserGroup &g = static_cast<UserGroup &>(it->current());
      s += std::string(g.name()) + (g.subscribed ? ":" : "!") + " ";
    }
    delete it;
    return s;
  }

  newsdb::TempNewsDb db;
  RecordingTerminal term;
  char savedSeparator;
};

inline std::string pad(const std::string &s, size_t width) {
  return s.size() >= width ? s.substr(0, width) : s + std::string(width - s.size(), ' ');
}

} // namespace reading
