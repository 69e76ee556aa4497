// The article list and its pager loop, driven from the group list: reading
// a group to its end with Space, the moves of the pager keys over the list,
// marking and killing threads, saving threads to files and folders,
// catching up, and saving from the pager.
#include "news/artpick.h"

#include "news/grppick.h"
#include "reading_fixture.h"

#include "mail/folder.h"
#include "news/save.h"
#include "newsdb/group.h"
#include "platform/keys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using reading::Frame;
using reading::pad;
using reading::ReadingFixture;

// Article 2 alone has a day file of its own, so that it can be made
// unreadable.
const std::uint32_t DAY = 788918400u;
const std::uint32_t DAY_OF_2 = DAY + 86400u;

// comp.lang.c: a thread of three articles in two subjects (1; 2 and 3), a
// thread of one (4) and a thread of two (5, 6).
const std::vector<newsdb::Post> &clcPosts() {
  static const std::vector<newsdb::Post> posts = {
      {1, "plan", "Ann", "a1@x", "", false, DAY, "One.\n"},
      {2, "plan B", "Bob", "b2@x", "a1@x", false, DAY_OF_2, "Two.\n"},
      {3, "plan B", "Cy", "c3@x", "a1@x b2@x", false, DAY, "Three.\n"},
      {4, "other", "Dee", "d4@x", "", false, DAY, "Four.\n"},
      {5, "third", "Eve", "e5@x", "", false, DAY, "Five.\n"},
      {6, "third", "Fay", "f6@x", "e5@x", false, DAY, "Six.\n"},
  };
  return posts;
}

// The stored text of comp.lang.c's article n, whole or its body only.
std::string clcText(unsigned n, bool whole = true) {
  const newsdb::Post &p = clcPosts()[n - 1];
  return whole ? newsdb::messageText("comp.lang.c", p) : p.body;
}

// comp.lang.c and rec.food, two articles.
struct ListFixture : ReadingFixture {
  ListFixture() {
    db.addGroup("comp.lang.c", "clc", 14, 30, clcPosts());
    db.addGroup("rec.food", "rf", 14, 30,
                {{1, "soup", "Flo", "f1@rf", ""}, {2, "bread", "Gus", "g2@rf", ""}});
  }
  // Article 2's day file goes: its text can no longer be read.
  void loseArticle2() {
    std::filesystem::remove(db.root + "/news/" + std::to_string(DAY_OF_2 / 86400u));
  }
  std::string saved(const std::string &name) { return readFile(db.root + "/saved/" + name); }

  static std::string readFile(const std::string &path) {
    std::string text;
    if (std::FILE *f = std::fopen(path.c_str(), "rb")) {
      char buf[4096];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
      std::fclose(f);
    }
    return text;
  }
};

unsigned char selected() { return clr[ATTR_LIST_SELECT]; }
int cursorRow(const Frame &f) { return f.rowWithAttr(2, selected(), 1); }
// The read mark of the list line on row y.
char status(const Frame &f, int y) { return f.text(77, y, 1)[0]; }
std::string statuses(const Frame &f, int rows) {
  std::string s;
  for (int y = 1; y <= rows; y++)
    s += status(f, y);
  return s;
}
bool isGroupList(const Frame &f) { return f.text(1, 0, 10) == " Newsgroup"; }
bool isArticleList(const Frame &f) { return f.text(1, 0, 8) == " Subject"; }

std::string readMarks(const char *group, unsigned last) {
  UserGroup *g = ReadingFixture::group(group);
  std::string s;
  for (unsigned n = 1; n <= last; n++)
    s += g->read(n) ? 'R' : '.';
  return s;
}

TEST(ArticleList, LayoutTitleGroupNameAndHints) {
  ListFixture f;
  f.start("comp.lang.c: 1\n");
  f.terminal().pushKeys({KB_ENTER, KB_ESC, KB_ESC});
  readNews();

  const Frame &s = f.frame(1);
  EXPECT_EQ(" " + pad("Subject", 55) + " " + pad("From", 20) + " ", s.text(1, 0, 78));
  EXPECT_EQ(" comp.lang.c ", s.text(1, 23, 13));
  EXPECT_EQ(clr[ATTR_LIST_TITLE], s.attr(2, 23));
  EXPECT_EQ('#', s[23][14]);
  EXPECT_EQ(pad(" Space-Read  Alt-K-Kill thread  Alt-C-Catch up", 56) + "F1-Help  Esc-Group list ",
            s.text(0, 24, 80));
  EXPECT_EQ(" " + pad("plan", 55) + "|" + pad("Ann", 18) + "|R", s.text(1, 1, 77));
  EXPECT_EQ(pad(">plan B", 55), s.text(2, 2, 55));
  EXPECT_EQ(pad(">.", 55), s.text(2, 3, 55));
  EXPECT_EQ(pad("other", 55), s.text(2, 4, 55));
  EXPECT_EQ(pad("third", 55), s.text(2, 5, 55));
  EXPECT_EQ(pad(".", 55), s.text(2, 6, 55));
  EXPECT_EQ(1, cursorRow(s));
  // The list's status line gives way to the group list's again.
  EXPECT_EQ(f.frame(0).rows[24], f.frame(2).rows[24]);
}

TEST(ArticleList, ControlCharactersOfSubjectsAndAuthorsStayInTheirCells) {
  ReadingFixture f;
  f.db.addGroup("misc.test", "mt", 1, 2,
                {{1, "Wipe\rout", "Mal\bory", "m1@x", ""}, {2, "Ring\a", "Ned", "n2@x", ""}});
  f.start("misc.test:\n");
  f.terminal().pushKeys({KB_ENTER, KB_ESC, KB_ESC});
  readNews();

  const Frame &s = f.frame(1);
  EXPECT_EQ(" " + pad("Wipe#out", 55) + "|" + pad("Mal#ory", 18) + "| ", s.text(1, 1, 77));
  EXPECT_EQ(" " + pad("Ring#", 55) + "|" + pad("Ned", 18) + "| ", s.text(1, 2, 77));
  EXPECT_EQ(0, f.terminal().beeps);
}

TEST(ArticleList, SpaceReadsTheGroupToItsEndAndTheGroupListMovesOn) {
  ListFixture f;
  f.start("comp.lang.c: 1\nrec.food:\n");
  f.terminal().pushKeys(
      {KB_SPACE, KB_SPACE, KB_SPACE, KB_SPACE, KB_SPACE, KB_SPACE, KB_SPACE, KB_ESC});
  readNews();

  EXPECT_TRUE(isArticleList(f.frame(1)));
  // The thread count is of the lines listed, not of the thread's articles.
  const char *ends[] = {"--End of article--(1 more in thread, 4 unread)",
                        "--End of article--(3 unread)", "--End of article--(2 unread)",
                        "--End of article--(1 more in thread, 1 unread)",
                        "--End of article--(0 unread)"};
  const char *authors[] = {"From: Bob", "From: Cy", "From: Dee", "From: Eve", "From: Fay"};
  for (int k = 0; k < 5; k++) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(f.frame(2 + k).contains(ends[k]));
    EXPECT_EQ(authors[k], f.frame(2 + k)[0]);
    EXPECT_EQ(" Space-Next page  n-Next article  K-Kill thread", f.frame(2 + k).text(0, 24, 47));
  }
  const Frame &back = f.frame(7);
  ASSERT_TRUE(isGroupList(back));
  EXPECT_EQ(2, cursorRow(back)) << "on rec.food";
  EXPECT_EQ(pad(" comp.lang.c", 40), back.text(1, 1, 40));
  EXPECT_EQ("RRRRRR", readMarks("comp.lang.c", 6));
}

TEST(ArticleList, PagerMovesEndInTheListOrTheGroupList) {
  struct Case {
    const char *what;
    std::vector<int> keys; // from the article list
    bool inList;           // the loop went back to the list, not the group list
    int firstLine;         // the article on the list's first line then
  } cases[] = {
      {"N on the last line", {KB_END, KB_ENTER, 'N'}, true, 6},
      {"P on the first line", {KB_ENTER, 'P'}, true, 1},
      {"p with no unread before", {KB_ENTER, 'p'}, true, 1},
      {"= and q", {KB_DOWN, KB_ENTER, 'N', '='}, true, 3},
      {"q", {KB_ENTER, 'q'}, true, 1},
      {"Esc", {KB_ENTER, KB_ESC}, false, 0},
      {"n with no unread after", {KB_END, KB_ENTER, 'n'}, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ListFixture f;
    f.start("comp.lang.c:\n");
    f.terminal().pushKey(KB_ENTER);
    for (int k : c.keys)
      f.terminal().pushKey(k);
    f.terminal().pushKey(KB_ESC);
    if (c.inList)
      f.terminal().pushKey(KB_ESC);
    readNews();
    const Frame &last = f.lastFrame();
    if (!c.inList) {
      EXPECT_TRUE(isGroupList(last));
      EXPECT_EQ(f.frameCount(), c.keys.size() + 2);
      continue;
    }
    const Frame &list = f.frame(f.frameCount() - 2);
    ASSERT_TRUE(isArticleList(list));
    EXPECT_EQ(1, cursorRow(list)) << "the current article is the first visible line";
    const char *subjects[] = {"", "plan", ">plan B", ">.", "other", "third", "."};
    EXPECT_EQ(pad(subjects[c.firstLine], 55), list.text(2, 1, 55));
  }
}

TEST(ArticleList, AfterThePagerTheCurrentArticleIsTheFirstVisibleLine) {
  ListFixture f;
  std::vector<newsdb::Post> posts;
  for (unsigned n = 1; n <= 30; n++) {
    std::string id = "p" + std::to_string(n) + "@big";
    posts.push_back({n, "subject " + std::to_string(100 + n), "Ann", id, ""});
  }
  f.db.addGroup("big.group", "big", 14, 30, posts);
  f.start("big.group:\n");
  f.terminal().pushKeys({KB_ENTER, KB_ENTER});
  for (int k = 0; k < 25; k++)
    f.terminal().pushKey('N');
  f.terminal().pushKeys({'=', KB_ESC, KB_ESC});
  readNews();

  const Frame &list = f.frame(f.frameCount() - 2);
  ASSERT_TRUE(isArticleList(list));
  EXPECT_EQ(pad("subject 126", 55), list.text(2, 1, 55));
  EXPECT_EQ(pad("subject 130", 55), list.text(2, 5, 55));
  EXPECT_EQ(pad("", 55), list.text(2, 6, 55));
  EXPECT_EQ(1, cursorRow(list));
  EXPECT_EQ(" 86%", list.text(75, 23, 4));
}

TEST(ArticleList, EscStopsALongWalkForTheNextUnread) {
  ListFixture f;
  std::vector<newsdb::Post> posts;
  for (unsigned n = 1; n <= 100; n++)
    posts.push_back(
        {n, "subject " + std::to_string(n), "Ann", "p" + std::to_string(n) + "@big", ""});
  f.db.addGroup("big.group", "big", 14, 30, posts);
  f.start("big.group: 2-99\n");
  // Del on 1 looks for the next unread over 98 read articles; the Esc typed
  // after it stops the walk there.
  f.terminal().pushKeys({KB_ENTER, KB_DEL, KB_ESC, KB_ESC, KB_ESC});
  readNews();
  EXPECT_EQ(0u, f.terminal().keysLeft());
  ASSERT_EQ(4u, f.frameCount());
  EXPECT_EQ(1, cursorRow(f.frame(2)));
  EXPECT_EQ('R', status(f.frame(2), 1));
}

TEST(ArticleList, DelAndInsMarkAndMove) {
  ListFixture f;
  f.start("comp.lang.c: 1-5\n");
  // End: the only unread (6) is last, and Del leaves the cursor there. Up
  // to 3, Ins marks it unread and moves one line; up to 2, Del moves on to
  // the next unread, 3.
  f.terminal().pushKeys({KB_ENTER, KB_END, KB_DEL, KB_UP, KB_UP, KB_UP, KB_INS, KB_UP, KB_UP,
                         KB_DEL, KB_ESC, KB_ESC});
  readNews();
  EXPECT_EQ(6, cursorRow(f.frame(3)));
  EXPECT_EQ("RRRRRR", statuses(f.frame(3), 6));
  EXPECT_EQ(4, cursorRow(f.frame(7)));
  EXPECT_EQ("RR RRR", statuses(f.frame(7), 6));
  EXPECT_EQ(3, cursorRow(f.frame(10)));
  EXPECT_EQ("RR RRR", statuses(f.frame(10), 6));
  EXPECT_EQ("RR.RRR", readMarks("comp.lang.c", 6));
}

TEST(ArticleList, KillThreadMarksFromTheCursorToTheThreadsEnd) {
  ListFixture f;
  f.start("comp.lang.c:\n");
  // On 2, Alt+K: 2 and 3 read (1 is before the cursor), on to 4. Back on
  // 2, Alt+U: 2 and 3 unread, the cursor stays.
  f.terminal().pushKeys({KB_ENTER, KB_DOWN, KB_ALT_K, KB_UP, KB_UP, KB_ALT_U, KB_ESC, KB_ESC});
  readNews();
  EXPECT_EQ(" RR   ", statuses(f.frame(3), 6));
  EXPECT_EQ(4, cursorRow(f.frame(3)));
  EXPECT_EQ("      ", statuses(f.frame(6), 6));
  EXPECT_EQ(2, cursorRow(f.frame(6)));
  EXPECT_EQ("......", readMarks("comp.lang.c", 6));
}

TEST(ArticleList, KillingTheLastUnreadThreadGoesBackToTheGroupList) {
  ListFixture f;
  f.start("comp.lang.c: 1-4\nrec.food:\n");
  f.terminal().pushKeys({KB_SPACE, KB_ALT_K, KB_ESC});
  readNews();
  ASSERT_EQ(3u, f.frameCount());
  EXPECT_TRUE(isGroupList(f.frame(2)));
  EXPECT_EQ(2, cursorRow(f.frame(2)));
  EXPECT_EQ("RRRRRR", readMarks("comp.lang.c", 6));
}

TEST(ArticleList, SavingAThreadPromptsAndMovesOn) {
  ListFixture f;
  f.start("comp.lang.c:\n");
  f.terminal().pushKeys({KB_ENTER, KB_ALT_S, KB_ESC});
  // The second prompt offers t.txt again.
  f.terminal().pushKeys(
      {KB_ALT_S, 't', '.', 't', 'x', 't', KB_ENTER, KB_ALT_W, KB_ENTER, KB_ESC, KB_ESC});
  readNews();
  ASSERT_EQ(14u, f.frameCount());
  EXPECT_TRUE(f.frame(2).contains("Save thread to: "));
  EXPECT_EQ(2, cursorRow(f.frame(3))) << "Esc in the prompt still moves one line";
  EXPECT_EQ(4, cursorRow(f.frame(10))) << "after the thread's last article saved";
  EXPECT_TRUE(f.frame(11).contains("Write thread to: t.txt"));
  EXPECT_EQ(" RRR  ", statuses(f.frame(12), 6));
  EXPECT_EQ(5, cursorRow(f.frame(12)));
  EXPECT_EQ(clcText(2) + clcText(3) + clcText(4, false), f.saved("t.txt"));
  EXPECT_STREQ("t.txt", ArticlePickBox::threadFileName);
  ArticlePickBox::threadFileName[0] = '\0';
}

TEST(ArticleList, AFailedSaveEndsTheThreadAndKeepsEarlierMarks) {
  ListFixture f;
  f.start("comp.lang.c:\n");
  f.loseArticle2();
  // The error of article 2 waits for a key.
  f.terminal().pushKeys({KB_ENTER, KB_ALT_S});
  f.terminal().pushText("t.txt");
  f.terminal().pushKeys({KB_ENTER, KB_ENTER, KB_ESC, KB_ESC});
  readNews();
  EXPECT_TRUE(f.frame(8).contains(": not found")) << "the error window";
  const Frame &after = f.frame(f.frameCount() - 2);
  EXPECT_EQ("R     ", statuses(after, 6));
  EXPECT_EQ(2, cursorRow(after)) << "on the last saved, then one line on";
  EXPECT_EQ(clcText(1), f.saved("t.txt"));
  ArticlePickBox::threadFileName[0] = '\0';
}

TEST(ArticleList, SavingAThreadToAFolder) {
  ListFixture f;
  f.start("comp.lang.c:\n");
  f.terminal().pushKeys({KB_ENTER, KB_TAB, KB_TAB, KB_ALT_O});
  f.terminal().pushText("keep");
  f.terminal().pushKeys({KB_ENTER, KB_ESC, KB_ESC});
  readNews();
  EXPECT_TRUE(f.frame(4).contains("Save thread to folder: "));
  const Frame &after = f.frame(f.frameCount() - 2);
  EXPECT_EQ("    RR", statuses(after, 6));
  EXPECT_EQ(6, cursorRow(after)) << "the last line: nowhere further to go";
  const std::string mailDir = f.db.root + "/mail";
  Folder keep(mailDir.c_str(), "keep");
  EXPECT_EQ(2u, keep.countMessages());
  EXPECT_NE(std::string::npos, ListFixture::readFile(f.db.root + "/mail/keep").find("Five.\n"));
  EXPECT_STREQ("keep", ArticlePickBox::threadFolderName);
  ArticlePickBox::threadFolderName[0] = '\0';
}

TEST(ArticleList, CatchUpAsksThenMarksTheGroupAndLeaves) {
  ListFixture f;
  f.start("comp.lang.c:\nrec.food:\n");
  f.terminal().pushKeys({KB_ENTER, KB_ALT_C, 'n', KB_ALT_C, 'y', KB_ESC});
  readNews();
  EXPECT_TRUE(f.frame(2).contains("Mark all articles as read?"));
  EXPECT_TRUE(isArticleList(f.frame(3)));
  EXPECT_TRUE(isGroupList(f.frame(5)));
  EXPECT_EQ(pad(" comp.lang.c", 40), f.frame(5).text(1, 1, 40));
  EXPECT_EQ("RRRRRR", readMarks("comp.lang.c", 6));
}

TEST(ArticleList, SavingFromThePagerMarksNothing) {
  ListFixture f;
  f.start("comp.lang.c:\n");
  // Shown to its end, article 1 is read; u makes it unread; s and w save
  // it (whole, then its body, to the name offered again) and leave it
  // unread.
  f.terminal().pushKeys({KB_ENTER, KB_ENTER, 'u', 's'});
  f.terminal().pushText("one.txt");
  f.terminal().pushKeys({KB_ENTER, 'w', KB_ENTER, '=', KB_ESC, KB_ESC});
  readNews();
  EXPECT_TRUE(f.frame(4).contains("Save to: "));
  EXPECT_TRUE(f.frame(13).contains("Write to: one.txt"));
  EXPECT_EQ(' ', status(f.frame(f.frameCount() - 2), 1));
  EXPECT_EQ(clcText(1) + clcText(1, false), f.saved("one.txt"));
  saveFileName[0] = '\0';
}

TEST(ArticleList, MarkingKeysInThePager) {
  ListFixture f;
  f.start("comp.lang.c:\n");
  f.terminal().pushKeys({KB_ENTER, KB_ENTER, KB_INS, '=', KB_ENTER, 'u', 'k', '=', KB_ENTER, KB_DEL,
                         'u', '=', KB_ESC, KB_ESC});
  readNews();
  EXPECT_EQ(' ', status(f.frame(4), 1));
  EXPECT_EQ('R', status(f.frame(8), 1));
  EXPECT_EQ(' ', status(f.frame(12), 1));
}

TEST(ArticleList, AnArticleThatCannotBeOpenedLeavesThePagerEmpty) {
  ListFixture f;
  f.start("comp.lang.c:\n");
  f.loseArticle2();
  // On 2 the error waits for a key, then the paging keys do nothing;
  // Space goes on to the next unread.
  f.terminal().pushKeys({KB_ENTER, KB_DOWN, KB_ENTER, KB_ENTER, KB_PGDN, KB_DOWN, KB_UP, KB_HOME,
                         'b', 'v', 'x', KB_SPACE, '=', KB_ESC, KB_ESC});
  readNews();
  EXPECT_TRUE(f.frame(3).contains(": not found"));
  EXPECT_FALSE(f.frame(4).contains("--End of"));
  EXPECT_EQ("", f.frame(4)[0]);
  EXPECT_TRUE(f.frame(12).contains("--End of article--"));
  EXPECT_EQ("From: Cy", f.frame(12)[0]);
  EXPECT_EQ(pad(">.", 55), f.frame(13).text(2, 1, 55));
  EXPECT_EQ('R', status(f.frame(13), 1));
  EXPECT_EQ("..R...", readMarks("comp.lang.c", 6));
}

} // namespace
