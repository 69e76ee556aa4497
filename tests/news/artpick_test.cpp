// The article list and its pager loop, driven from the group list: reading
// a group to its end with Space, the moves of the pager keys over the list,
// marking and killing threads, saving threads to files and folders,
// catching up, and the calls out to the mail and composition screens.
#include "news/artpick.h"

#include "news/grppick.h"
#include "reading_fixture.h"

#include "newsdb/group.h"
#include "platform/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using reading::Frame;
using reading::pad;
using reading::ReadingFixture;

// What the connected entry points were asked to do, in order.
std::vector<std::string> calls;
// The number (from 0) of the save that fails; -1 for none.
int failingSave = -1;
int saves = 0;
// The article number whose file cannot be opened; 0 for none.
unsigned unopenable = 0;

std::string current() { return curArticle ? std::to_string(curArticle->number) : "none"; }

std::FILE *openUnlessUnopenable(const Article &a, long &length) {
  if (a.number == unopenable)
    return nullptr;
  return reading::openFromDayFile(a, length);
}

// Entry points that note each call (with the article they act on).
void connectRecorders() {
  calls.clear();
  failingSave = -1;
  saves = 0;
  unopenable = 0;
  newsLinks.openArticleFile = openUnlessUnopenable;
  newsLinks.saveArticleToFile = [](const char *name, const Article &a, int whole) {
    calls.push_back(std::string("file ") + name + " " + std::to_string(a.number) +
                    (whole ? " whole" : " body"));
    return saves++ == failingSave ? 0 : 1;
  };
  newsLinks.saveArticleToFolder = [](const char *name, const Article &a) {
    calls.push_back(std::string("folder ") + name + " " + std::to_string(a.number));
    return saves++ == failingSave ? 0 : 1;
  };
  newsLinks.saveToFile = [](int whole) {
    calls.push_back("save " + std::to_string(whole) + " " + current());
    return 1;
  };
  newsLinks.saveToFolder = []() {
    calls.push_back("save to folder " + current());
    return saves++ == failingSave ? 0 : 1;
  };
  newsLinks.postOriginal = [](const Group &g) {
    calls.push_back(std::string("post ") + g.name);
    return 1;
  };
  newsLinks.postFollowup = [](int quote) {
    calls.push_back("followup " + std::to_string(quote) + " " + current());
    return 1;
  };
  newsLinks.mailReply = [](int quote) {
    calls.push_back("reply " + std::to_string(quote) + " " + current());
    return 1;
  };
  newsLinks.mailForward = []() {
    calls.push_back("forward " + current());
    return 1;
  };
  newsLinks.cancelArticle = []() { calls.push_back("cancel " + current()); };
  newsLinks.supersedeArticle = []() { calls.push_back("supersede " + current()); };
  newsLinks.runShell = []() {
    calls.push_back("shell");
    return 0;
  };
}

// comp.lang.c: a thread of three articles in two subjects (1; 2 and 3), a
// thread of one (4) and a thread of two (5, 6); rec.food: two articles.
struct ListFixture : ReadingFixture {
  ListFixture() {
    connectRecorders();
    db.addGroup("comp.lang.c", "clc", 14, 30,
                {
                    {1, "plan", "Ann", "a1@x", ""},
                    {2, "plan B", "Bob", "b2@x", "a1@x"},
                    {3, "plan B", "Cy", "c3@x", "a1@x b2@x"},
                    {4, "other", "Dee", "d4@x", ""},
                    {5, "third", "Eve", "e5@x", ""},
                    {6, "third", "Fay", "f6@x", "e5@x"},
                });
    db.addGroup("rec.food", "rf", 14, 30,
                {{1, "soup", "Flo", "f1@rf", ""}, {2, "bread", "Gus", "g2@rf", ""}});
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

TEST(ArticleList, SpaceReadsTheGroupToItsEndAndTheGroupListMovesOn) {
  ListFixture f;
  f.start("comp.lang.c: 1\nrec.food:\n");
  f.terminal().pushKeys({KB_SPACE, KB_SPACE, KB_SPACE, KB_SPACE, KB_SPACE, KB_SPACE, KB_SPACE,
                         KB_ESC});
  readNews();

  EXPECT_TRUE(isArticleList(f.frame(1)));
  // The thread count is of the lines listed, not of the thread's articles.
  const char *ends[] = {
      "--End of article--(1 more in thread, 4 unread)", "--End of article--(3 unread)",
      "--End of article--(2 unread)", "--End of article--(1 more in thread, 1 unread)",
      "--End of article--(0 unread)"};
  const char *authors[] = {"From: Bob", "From: Cy", "From: Dee", "From: Eve", "From: Fay"};
  for (int k = 0; k < 5; k++) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(f.frame(2 + k).contains(ends[k]));
    EXPECT_EQ(authors[k], f.frame(2 + k)[0]);
    EXPECT_EQ(" Space-Next page  n-Next article  k-Kill thread", f.frame(2 + k).text(0, 24, 47));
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
  f.terminal().pushKeys({KB_ALT_S, 't', '.', 't', 'x', 't', KB_ENTER, KB_ALT_W, KB_ENTER, KB_ESC,
                         KB_ESC});
  readNews();
  ASSERT_EQ(14u, f.frameCount());
  EXPECT_TRUE(f.frame(2).contains("Save thread to: "));
  EXPECT_EQ(2, cursorRow(f.frame(3))) << "Esc in the prompt still moves one line";
  EXPECT_EQ(std::vector<std::string>(
                {"file t.txt 2 whole", "file t.txt 3 whole", "file t.txt 4 body"}),
            calls);
  EXPECT_EQ(4, cursorRow(f.frame(10))) << "after the thread's last article saved";
  EXPECT_TRUE(f.frame(11).contains("Write thread to: t.txt"));
  EXPECT_EQ(" RRR  ", statuses(f.frame(12), 6));
  EXPECT_EQ(5, cursorRow(f.frame(12)));
  EXPECT_STREQ("t.txt", ArticlePickBox::threadFileName);
  ArticlePickBox::threadFileName[0] = '\0';
}

TEST(ArticleList, AFailedSaveEndsTheThreadAndKeepsEarlierMarks) {
  ListFixture f;
  f.start("comp.lang.c:\n");
  failingSave = 1;
  f.terminal().pushKeys({KB_ENTER, KB_ALT_O});
  f.terminal().pushText("keep");
  f.terminal().pushKeys({KB_ENTER, KB_ESC, KB_ESC});
  readNews();
  EXPECT_TRUE(f.frame(2).contains("Save thread to folder: "));
  EXPECT_EQ(std::vector<std::string>({"folder keep 1", "folder keep 2"}), calls);
  const Frame &after = f.frame(f.frameCount() - 2);
  EXPECT_EQ("R     ", statuses(after, 6));
  EXPECT_EQ(2, cursorRow(after)) << "on the last saved, then one line on";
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

TEST(ArticleList, PagerKeysCallTheMailAndCompositionScreensOnTheArticle) {
  ListFixture f;
  f.start("comp.lang.c:\n");
  f.terminal().pushKeys({KB_ENTER, KB_DOWN, KB_ENTER, 'r', 'R', 'f', 'F', 'm', 'C', 'S', 'a',
                         KB_ALT_A, 's', 'w', '!', '=', KB_ALT_A, '!', KB_ESC, KB_ESC});
  readNews();
  EXPECT_EQ(std::vector<std::string>({"reply 0 2", "reply 1 2", "followup 0 2", "followup 1 2",
                                      "forward 2", "cancel 2", "supersede 2", "post comp.lang.c",
                                      "post comp.lang.c", "save 1 2", "save 0 2", "shell",
                                      "post comp.lang.c", "shell"}),
            calls);
}

TEST(ArticleList, MarkingKeysInThePager) {
  ListFixture f;
  f.start("comp.lang.c:\n");
  // Shown to its end, the article is read; u makes it unread, s saves
  // without marking; o saves to a folder and marks it read.
  f.terminal().pushKeys({KB_ENTER, KB_ENTER, 'u', 's', '=', KB_ENTER, KB_INS, 'o', '=', KB_ENTER,
                         'u', 'k', '=', KB_ESC, KB_ESC});
  failingSave = -1;
  readNews();
  EXPECT_EQ(' ', status(f.frame(5), 1));
  EXPECT_EQ('R', status(f.frame(9), 1));
  EXPECT_EQ('R', status(f.frame(13), 1));
  EXPECT_EQ(std::vector<std::string>({"save 1 1", "save to folder 1"}), calls);
}

TEST(ArticleList, AnArticleThatCannotBeOpenedLeavesThePagerEmpty) {
  ListFixture f;
  f.start("comp.lang.c:\n");
  unopenable = 2;
  // On 2 the paging keys do nothing; Space goes on to the next unread.
  f.terminal().pushKeys({KB_ENTER, KB_DOWN, KB_ENTER, KB_PGDN, KB_DOWN, KB_UP, KB_HOME, 'b', 'v',
                         'x', KB_SPACE, '=', KB_ESC, KB_ESC});
  readNews();
  EXPECT_FALSE(f.frame(3).contains("--End of"));
  EXPECT_TRUE(f.frame(11).contains("--End of article--"));
  EXPECT_EQ("From: Cy", f.frame(11)[0]);
  EXPECT_EQ(pad(">.", 55), f.frame(12).text(2, 1, 55));
  EXPECT_EQ('R', status(f.frame(12), 1));
  EXPECT_EQ("..R...", readMarks("comp.lang.c", 6));
}

} // namespace
