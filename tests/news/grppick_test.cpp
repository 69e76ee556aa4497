// The group list: its layout, Space and Enter, subscribing at the cursor's
// place with old read marks restored, unsubscribing, catching up, and the
// "Loading" window of readNews.
#include "news/grppick.h"

#include "reading_fixture.h"

#include "classlib/list.h"
#include "newsdb/group.h"
#include "platform/keys.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using reading::Frame;
using reading::pad;
using reading::ReadingFixture;

// Read at each call, not once at startup, because the fixture's constructor and destructor both
// reset the attribute tables.
unsigned char selectedAttr() { return clr[ATTR_LIST_SELECT]; }

// The row of the group list (column 2 is inside every line) that is
// highlighted, or -1.
int cursorRow(const Frame &f) { return f.rowWithAttr(2, selectedAttr(), 1); }

// Four groups: a thread of three articles in two subjects and a thread of
// one in comp.lang.c, one article in misc.test, two in rec.food, three in
// alt.new; sci.new has one.
void addGroups(ReadingFixture &f) {
  // Each entry gives number, subject, author, message id and references. The references make the
  // threads: 2 and 3 hang below a1@x, while 4 has none and starts its own. With "1" in newsrc the
  // group therefore counts 3 unread.
  f.db.addGroup("comp.lang.c", "clc", 14, 30,
                {
                    {1, "plan", "Ann", "a1@x", ""},
                    {2, "plan B", "Bob", "b2@x", "a1@x"},
                    {3, "plan B", "Cy", "c3@x", "a1@x b2@x"},
                    {4, "other", "Dee", "d4@x", ""},
                });
  f.db.addGroup("misc.test", "mt", 14, 30, {{1, "hello", "Eve", "e1@mt", ""}});
  f.db.addGroup("rec.food", "rf", 14, 30,
                {{1, "soup", "Flo", "f1@rf", ""}, {2, "bread", "Gus", "g2@rf", ""}});
  f.db.addGroup("alt.new", "an", 14, 30,
                {{1, "fresh", "Hal", "h1@an", ""},
                 {2, "fresher", "Ida", "i2@an", ""},
                 {3, "freshest", "Jo", "j3@an", ""}});
  f.db.addGroup("sci.new", "sn", 14, 30, {{1, "news", "Kim", "k1@sn", ""}});
}

// The group list's line for a group: the pick box's blank, the name in 34
// columns and the count in 4 (none when 0).
std::string groupLine(const char *name, int count) {
  // A line is 1 + 34 + 4 = 39 cells, so callers pad it to the box's inner 40. Count 3 becomes
  // three blanks and "3". The count may have at most four digits, because 4 minus the length is
  // unsigned and must not drop below zero.
  return " " + pad(name, 34) +
         (count ? pad("", 4 - std::to_string(count).size()) + std::to_string(count) : "");
}

// The terminal records one frame for each key the program asks for, so with a lone Esc frame 0 is
// the list as first drawn. The checks take text by column, row and length.
TEST(GroupList, LayoutTitleLinesAndHints) {
  ReadingFixture f;
  addGroups(f);
  f.start("comp.lang.c: 1\nmisc.test: 1\nrec.food:\nalt.new! 1\n");
  f.terminal().pushKeys({KB_ESC});
  readNews();

  const Frame &s = f.frame(0);
  EXPECT_EQ(" Newsgroup" + std::string(23, ' ') + "Unread ", s.text(1, 0, 40));
  EXPECT_EQ(pad(groupLine("comp.lang.c", 3), 40), s.text(1, 1, 40));
  EXPECT_EQ(pad(groupLine("misc.test", 0), 40), s.text(1, 2, 40));
  EXPECT_EQ(pad(groupLine("rec.food", 2), 40), s.text(1, 3, 40));
  EXPECT_EQ(pad("", 40), s.text(1, 4, 40)) << "unsubscribed groups are not listed";
  EXPECT_EQ('#', s[23][0]);
  // The box fills columns 0 to 41, frame included, so column 42 is the first one outside it.
  EXPECT_EQ(' ', s.text(42, 10, 1)[0]) << "the list covers the left half only";
  EXPECT_EQ(1, cursorRow(s));
  EXPECT_EQ(pad(" Space-Read  Enter-Read all  Alt-M-Mail  Alt-F-Folders  Alt-R-Replies", 71) +
                "Esc-Exit ",
            s.text(0, 24, 80));
  // Column 1 is the "S" of "Space", drawn as a hotkey; column 6 is the "-" after it, where the
  // plain text begins.
  EXPECT_EQ(clr[ATTR_MENU_HOTKEY], s.attr(1, 24));
  EXPECT_EQ(clr[ATTR_MENU_TEXT], s.attr(6, 24));
}

// Frame 0 is the group list, frame 1 the article list that Space opened, and frame 2 the group
// list after the first Esc. On the way back the cursor passes misc.test, whose one article is
// read.
TEST(GroupList, SpaceReadsTheUnreadThenMovesToTheNextGroupWithUnread) {
  ReadingFixture f;
  addGroups(f);
  f.start("comp.lang.c: 1\nmisc.test: 1\nrec.food:\n");
  f.terminal().pushKeys({KB_SPACE, KB_ESC, KB_ESC});
  readNews();

  const Frame &list = f.frame(1);
  EXPECT_EQ(" Subject", list.text(1, 0, 8));
  EXPECT_EQ(" comp.lang.c ", list.text(1, 23, 13));
  // Article 1 is read: the thread starts with its later subject.
  EXPECT_EQ(pad(">plan B", 55), list.text(2, 1, 55));
  // Article 3 has the same subject as article 2 above it, so a dot stands in for the repeated
  // text.
  EXPECT_EQ(pad(">.", 55), list.text(2, 2, 55));
  EXPECT_EQ(pad("other", 55), list.text(2, 3, 55));
  EXPECT_EQ(pad("", 55), list.text(2, 4, 55));

  const Frame &back = f.frame(2);
  EXPECT_EQ(3, cursorRow(back)) << "on rec.food, the next group with unread articles";
  // Listing a group marks nothing: no article was opened, so the count is still 3.
  EXPECT_EQ(pad(groupLine("comp.lang.c", 3), 40), back.text(1, 1, 40));
  EXPECT_EQ(curGroup, ReadingFixture::group("comp.lang.c"));
  EXPECT_EQ(nullptr, curArticle) << "the article records went with the threads";
}

// The cursor starts on misc.test with count 0. Space passes comp.lang.c too, where 1-4 are all
// read, and opens rec.food without stopping at the group list in between.
TEST(GroupList, SpaceOnAGroupWithNoneOpensTheNextGroupWithUnreadAtOnce) {
  ReadingFixture f;
  addGroups(f);
  f.start("misc.test: 1\ncomp.lang.c: 1-4\nrec.food:\n");
  f.terminal().pushKeys({KB_SPACE, KB_ESC, KB_ESC});
  readNews();

  EXPECT_EQ(" rec.food ", f.frame(1).text(1, 23, 10));
  EXPECT_EQ(pad("soup", 55), f.frame(1).text(2, 1, 55));
  EXPECT_EQ(3, cursorRow(f.frame(2))) << "no later group has unread articles: it stays";
}

TEST(GroupList, SpaceWhenNoGroupHasUnreadDoesNothing) {
  ReadingFixture f;
  addGroups(f);
  f.start("misc.test: 1\ncomp.lang.c: 1-4\n");
  f.terminal().pushKeys({KB_SPACE, KB_ESC});
  readNews();

  // One frame for Space and one for Esc: had Space opened a screen, that screen would have taken
  // the Esc and the list would have asked for another key.
  ASSERT_EQ(2u, f.frameCount());
  EXPECT_EQ(f.frame(0).rows, f.frame(1).rows);
  EXPECT_EQ(1, cursorRow(f.frame(1)));
}

TEST(GroupList, EnterListsReadArticlesTooButCountsOnlyTheUnread) {
  ReadingFixture f;
  addGroups(f);
  f.start("comp.lang.c: 1\n");
  f.terminal().pushKeys({KB_ENTER, KB_ESC, KB_ESC});
  readNews();

  const Frame &list = f.frame(1);
  // The thread starts with "plan" here, since Enter keeps the read article 1 and flags it "R" in
  // the last column. The line is 1 + 55 + 1 + 18 + 1 + 1 = 77 cells.
  EXPECT_EQ(" " + pad("plan", 55) + "|" + pad("Ann", 18) + "|R", list.text(1, 1, 77));
  EXPECT_EQ(" " + pad(">plan B", 55) + "|" + pad("Bob", 18) + "| ", list.text(1, 2, 77));
  EXPECT_EQ(" " + pad(">.", 55) + "|" + pad("Cy", 18) + "| ", list.text(1, 3, 77));
  EXPECT_EQ(" " + pad("other", 55) + "|" + pad("Dee", 18) + "| ", list.text(1, 4, 77));
  EXPECT_EQ(pad(groupLine("comp.lang.c", 3), 40), f.frame(2).text(1, 1, 40));
  EXPECT_EQ(1, cursorRow(f.frame(2))) << "Enter does not move on";
}

TEST(GroupList, ReadingCorrectsACountThatWasTooHigh) {
  ReadingFixture f;
  addGroups(f);
  f.start("rec.food:\n");
  UserGroup *g = ReadingFixture::group("rec.food");
  ASSERT_NE(nullptr, g);
  g->countUnread();
  List groups;
  groups.add(*new UserGroupRef(*g));
  g->mark(1, 1);
  g->mark(2, 1);
  // Set after both marks, so the count is 2 while nothing is unread, whatever mark did to it.
  g->unreadCount = 2;
  f.terminal().pushKeys({KB_SPACE, KB_ESC});
  {
    // The box is run directly because readNews recounts the subscribed groups first and would put
    // the count right before Space was pressed.
    GroupPickBox box(groups);
    box.ask();
  }
  EXPECT_EQ(0, g->unreadCount) << "the count comes from the threads";
  EXPECT_EQ(pad(groupLine("rec.food", 0), 40), f.frame(1).text(1, 1, 40));
}

// Frame 2 is the picker and frame 3 the list after Enter. The entry alt.new starts at the top of
// newsrc, unsubscribed, and must move to the place just before misc.test.
TEST(GroupList, SubscribingPlacesTheGroupAboveTheCursorAndRestoresItsMarks) {
  ReadingFixture f;
  addGroups(f);
  f.start("alt.new! 1-2\ncomp.lang.c: 1\nmisc.test:\nrec.food:\n");
  // Down to misc.test; Ins; the picker lists alt.new and sci.new by name.
  f.terminal().pushKeys({KB_DOWN, KB_INS, KB_ENTER, KB_ESC});
  readNews();

  const Frame &picker = f.frame(2);
  EXPECT_EQ(" Subscribe to newsgroup ", picker.text(43, 0, 24));
  EXPECT_EQ(pad(" alt.new", 36), picker.text(43, 1, 36));
  EXPECT_EQ(pad(" sci.new", 36), picker.text(43, 2, 36));
  EXPECT_EQ('#', picker[1][42]);

  const Frame &after = f.frame(3);
  EXPECT_EQ(pad(groupLine("comp.lang.c", 3), 40), after.text(1, 1, 40));
  // Articles 1 and 2 were marked read while the group was unsubscribed, so of its three only one
  // counts as unread.
  EXPECT_EQ(pad(groupLine("alt.new", 1), 40), after.text(1, 2, 40));
  EXPECT_EQ(pad(groupLine("misc.test", 1), 40), after.text(1, 3, 40));
  EXPECT_EQ(3, cursorRow(after)) << "the cursor stays on misc.test";
  EXPECT_EQ(" 75%", after.text(37, 23, 4)) << "misc.test is the third of four";
  EXPECT_EQ(' ', after.text(43, 1, 1)[0]) << "the picker is gone";

  EXPECT_EQ("comp.lang.c: alt.new: misc.test: rec.food: ", ReadingFixture::newsrcOrder());
  UserGroup *g = ReadingFixture::group("alt.new");
  ASSERT_NE(nullptr, g);
  EXPECT_TRUE(g->read(1));
  EXPECT_TRUE(g->read(2));
  EXPECT_FALSE(g->read(3));
  // The new group becomes the current one although the highlight stays on misc.test.
  EXPECT_EQ(g, curGroup);
}

TEST(GroupList, SubscribingANewGroupOnTheFirstLineAndIntoAnEmptyList) {
  ReadingFixture f;
  addGroups(f);
  f.start("comp.lang.c: 1\n");
  // Picker: alt.new, misc.test, rec.food, sci.new; Down three times.
  f.terminal().pushKeys({KB_INS, KB_DOWN, KB_DOWN, KB_DOWN, KB_ENTER, KB_ESC});
  readNews();
  // The cursor was on the first line, so the new group goes above it and comp.lang.c, still
  // highlighted, slips to row 2.
  EXPECT_EQ(pad(groupLine("sci.new", 1), 40), f.lastFrame().text(1, 1, 40));
  EXPECT_EQ(2, cursorRow(f.lastFrame()));
  EXPECT_EQ("sci.new: comp.lang.c: ", ReadingFixture::newsrcOrder());

  // From here f must not be used: this fixture attaches its own terminal and its start replaces
  // the shared group list. It is destroyed before f, so the separator it saved, already '|', is
  // put back first and f then restores the original.
  ReadingFixture empty;
  addGroups(empty);
  empty.start("misc.test! 1\n");
  // Alt+S opens the same picker as Ins. With no line to insert above, the group becomes the first.
  empty.terminal().pushKeys({KB_ALT_S, KB_DOWN, KB_DOWN, KB_ENTER, KB_ESC});
  readNews();
  // Picker: alt.new, comp.lang.c, misc.test, rec.food, sci.new.
  EXPECT_EQ(pad(groupLine("misc.test", 0), 40), empty.lastFrame().text(1, 1, 40));
  EXPECT_EQ(1, cursorRow(empty.lastFrame()));
  EXPECT_EQ("misc.test: ", ReadingFixture::newsrcOrder());
  EXPECT_TRUE(ReadingFixture::group("misc.test")->read(1)) << "old marks restored";
}

TEST(GroupList, SubscribeShowsNothingWhenEveryGroupIsSubscribed) {
  ReadingFixture f;
  addGroups(f);
  f.start("comp.lang.c:\nmisc.test:\nrec.food:\nalt.new:\nsci.new:\n");
  f.terminal().pushKeys({KB_INS, KB_ESC});
  readNews();
  // No picker opens, not even an empty one; the Esc that follows therefore leaves the program.
  EXPECT_EQ(f.frame(0).rows, f.frame(1).rows);
}

TEST(GroupList, UnsubscribingTheLastLineMovesTheCursorToTheNewLastLine) {
  ReadingFixture f;
  addGroups(f);
  f.start("comp.lang.c: 1\nmisc.test:\nrec.food:\n");
  // Del asks no question: frame 1 is the list after End, frame 2 the list already one line
  // shorter.
  f.terminal().pushKeys({KB_END, KB_DEL, KB_ESC});
  readNews();

  const Frame &after = f.frame(2);
  EXPECT_EQ(pad(groupLine("misc.test", 1), 40), after.text(1, 2, 40));
  EXPECT_EQ(pad("", 40), after.text(1, 3, 40));
  EXPECT_EQ(2, cursorRow(after));
  EXPECT_EQ("100%", after.text(37, 23, 4));
  // The entry stays in newsrc, unsubscribed, with its place.
  EXPECT_EQ("comp.lang.c: misc.test: rec.food! ", ReadingFixture::newsrcOrder());
}

TEST(GroupList, UnsubscribingInTheMiddleAndTheOnlyGroup) {
  ReadingFixture f;
  addGroups(f);
  f.start("comp.lang.c: 1\nmisc.test:\nrec.food:\n");
  f.terminal().pushKeys({KB_DOWN, KB_ALT_U, KB_ESC});
  readNews();
  EXPECT_EQ(pad(groupLine("rec.food", 2), 40), f.frame(2).text(1, 2, 40));
  EXPECT_EQ(2, cursorRow(f.frame(2))) << "on the group that followed";

  ReadingFixture only;
  addGroups(only);
  only.start("misc.test:\n");
  // The first Del empties the list; the second Del, Space, Enter and Alt+C then run without a
  // current line. Each must do nothing and leave the final Esc to the list.
  only.terminal().pushKeys({KB_DEL, KB_DEL, KB_SPACE, KB_ENTER, KB_ALT_C, KB_ESC});
  readNews();
  EXPECT_EQ(pad("", 40), only.lastFrame().text(1, 1, 40));
  EXPECT_EQ(-1, cursorRow(only.lastFrame()));
  EXPECT_EQ("misc.test! ", ReadingFixture::newsrcOrder());
}

TEST(GroupList, CatchUpAsksNothingAtCountZero) {
  ReadingFixture f;
  addGroups(f);
  f.start("misc.test: 1\nrec.food:\n");
  // Were a question asked, Esc would answer it and the list would wait on.
  f.terminal().pushKeys({KB_ALT_C, KB_ESC});
  readNews();
  ASSERT_EQ(2u, f.frameCount());
  EXPECT_FALSE(f.frame(1).contains("Mark all articles as read?"));
  // The cursor does not go on to rec.food, although that group has unread articles: only a
  // catch-up that was carried out moves it.
  EXPECT_EQ(1, cursorRow(f.frame(1)));
}

TEST(GroupList, CatchUpMarksTheGroupReadAndMovesOn) {
  ReadingFixture f;
  addGroups(f);
  f.start("comp.lang.c: 1\nmisc.test: 1\nrec.food:\n");
  // Frame 1 is the first question and frame 2 the list after 'y', with the cursor past misc.test.
  // The second Alt+C asks about rec.food, and the first Esc answers that question.
  f.terminal().pushKeys({KB_ALT_C, 'y', KB_ALT_C, KB_ESC, KB_ESC});
  readNews();
  EXPECT_TRUE(f.frame(1).contains("Mark all articles as read?"));
  EXPECT_EQ(pad(groupLine("comp.lang.c", 0), 40), f.frame(2).text(1, 1, 40));
  EXPECT_EQ(3, cursorRow(f.frame(2)));
  UserGroup *g = ReadingFixture::group("comp.lang.c");
  for (unsigned n = 1; n <= 4; n++)
    EXPECT_TRUE(g->read(n)) << n;
  // Answered with Esc: nothing changes.
  EXPECT_EQ(pad(groupLine("rec.food", 2), 40), f.lastFrame().text(1, 3, 40));
  EXPECT_EQ(3, cursorRow(f.lastFrame()));
}

TEST(GroupList, TabAndShiftTabMoveBetweenGroupsWithUnread) {
  ReadingFixture f;
  addGroups(f);
  f.start("comp.lang.c: 1\nmisc.test: 1\nrec.food:\nalt.new: 1-3\n");
  f.terminal().pushKeys({KB_TAB, KB_TAB, KB_SHIFT_TAB, KB_ALT_P, KB_ALT_N, KB_ESC});
  readNews();
  // Frame k is the screen before key k. Tab goes from 1 to 3 past misc.test; the second Tab finds
  // only the fully read alt.new and stays. Shift+Tab returns to 1, Alt+P has nothing above and
  // stays, and Alt+N goes to 3 again.
  const int rows[] = {1, 3, 3, 1, 1, 3};
  for (size_t k = 0; k < 6; k++)
    EXPECT_EQ(rows[k], cursorRow(f.frame(k))) << "frame " << k;
}

TEST(GroupList, SearchMovesToTheMatchingGroupIgnoringCase) {
  ReadingFixture f;
  addGroups(f);
  f.start("comp.lang.c: 1\nmisc.test: 1\n");
  // "/MISC" finds misc.test (read already); Enter then lists it. ";" repeats the stored
  // pattern without asking; a pattern that matches nothing says so.
  f.terminal().pushKey('/');
  f.terminal().pushText("MISC");
  f.terminal().pushKeys({KB_ENTER, KB_ENTER, KB_ESC, '/'});
  f.terminal().pushText("nowhere");
  f.terminal().pushKeys({KB_ENTER, KB_ENTER, KB_ESC});
  readNews();
  EXPECT_TRUE(f.frame(1).contains("Search for: "));
  // The pattern is stored even though it matched nothing.
  EXPECT_STREQ("nowhere", groupSearch);
  bool opened = false, notFound = false;
  // Every typed letter is a key with its own frame, so the loop looks through all frames instead
  // of relying on fixed numbers.
  for (size_t k = 0; k < f.frameCount(); k++) {
    opened = opened || f.frame(k).contains("# misc.test #");
    notFound = notFound || f.frame(k).contains("No match found");
  }
  EXPECT_TRUE(opened) << "Enter opened the group the search moved to";
  EXPECT_TRUE(notFound);
  // The pattern is global and the fixture does not reset it, so it is emptied here for the tests
  // that follow.
  groupSearch[0] = '\0';
}

TEST(GroupList, ReadNewsRecountsTheSubscribedGroupsOnly) {
  ReadingFixture f;
  addGroups(f);
  // 99 is more than either group holds, so a count left alone is easy to tell from a recounted
  // one: comp.lang.c must come to 4 - 1 = 3.
  f.start("comp.lang.c: 1\nalt.new! 1\nrec.food:\n");
  // Counts were not known before: readNews recounts each subscribed group.
  ReadingFixture::group("comp.lang.c")->unreadCount = 99;
  ReadingFixture::group("alt.new")->unreadCount = 99;
  f.terminal().pushKeys({KB_ESC});
  readNews();
  EXPECT_EQ(3, ReadingFixture::group("comp.lang.c")->unreadCount);
  EXPECT_EQ(99, ReadingFixture::group("alt.new")->unreadCount) << "not subscribed: not counted";
  EXPECT_FALSE(f.frame(0).contains("Loading")) << "the window is closed when the list shows";
}

TEST(GroupList, EscStopsALongWalkAndAShortOneTakesNoKey) {
  ReadingFixture f;
  std::string newsrc;
  char name[16];
  for (int i = 0; i < 150; i++) {
    std::snprintf(name, sizeof name, "g%03d", i);
    f.db.addGroup(name, name, 14, 30, {{1, "subject", "Ann", std::string(name) + "@x", ""}});
    // Only the last group, g149, has an unread article, which makes Tab pass g001 to g148 to reach
    // it.
    newsrc += std::string(name) + (i < 149 ? ": 1\n" : ":\n");
  }
  f.start(newsrc);
  // Tab walks 148 groups without unread articles: the Esc typed after it
  // stops the walk, and the cursor stays.
  f.terminal().pushKeys({KB_TAB, KB_ESC, KB_ESC});
  readNews();
  EXPECT_EQ(0u, f.terminal().keysLeft());
  // Three keys are used but only two frames exist: the walk takes the first Esc without a recorded
  // wait for it, and the second one leaves the list.
  ASSERT_EQ(2u, f.frameCount());
  EXPECT_EQ(1, cursorRow(f.frame(1)));
}

TEST(GroupList, AltMFAndROpenTheMailFolderAndReplyScreens) {
  ReadingFixture f;
  addGroups(f);
  f.start("comp.lang.c: 1\n");
  // An inbox of one message, a folder list of that inbox, no reply packet.
  const std::string text = "From: ann@x (Ann)\nSubject: Inbox letter\n\nHi.\n";
  const std::uint32_t n = static_cast<std::uint32_t>(text.size());
  // The message is preceded by its length in four bytes, low byte first; the 45 characters here
  // give 45, 0, 0, 0. Only the low two bytes are computed, so the text must stay below 65536
  // characters.
  const char length[4] = {static_cast<char>(n), static_cast<char>(n >> 8), 0, 0};
  // The array's size is passed explicitly because it contains zero bytes and has no terminator.
  f.db.writeFile("mail/INBOX", std::string(length, 4) + text);
  replaceText(user.replyDir, (f.db.root + "/replies").c_str());
  // The Enter after Alt+R dismisses the notice that there are no folders; the last Esc leaves the
  // program.
  f.terminal().pushKeys({KB_ALT_M, KB_ESC, KB_ALT_F, KB_ESC, KB_ALT_R, KB_ENTER, KB_ESC});
  readNews();
  // The fixture's destructor does not reset the reply directory, so the test does it itself.
  replaceText(user.replyDir, nullptr);
  bool inbox = false, folders = false, replies = false;
  for (size_t k = 0; k < f.frameCount(); k++) {
    const Frame &fr = f.frame(k);
    inbox = inbox || fr.contains("Inbox letter");
    folders = folders || (fr.contains(" Folder ") && fr.contains("Messages") && fr.contains("INBOX"));
    replies = replies || fr.contains("No folders available");
  }
  EXPECT_TRUE(inbox) << "Alt+M lists the inbox";
  EXPECT_TRUE(folders) << "Alt+F lists the folders";
  EXPECT_TRUE(replies) << "Alt+R finds no reply files";
}

TEST(GroupRef, FormatsTheNameIn34ColumnsAndSortsIgnoringCase) {
  Group a("Comp.B", "x", 1, 1), b("comp.a", "y", 1, 1);
  GroupRef ra(a), rb(b);
  char buf[80];
  EXPECT_EQ(pad("Comp.B", 34), std::string(ra.format(buf)));
  // A plain byte comparison would give the opposite order, since "C" sorts before "c"; ignoring
  // case, "b" after the dot decides.
  EXPECT_GT(compareGroupName(ra, rb), 0);
  EXPECT_LT(compareGroupName(rb, ra), 0);
  Group c("COMP.A", "z", 1, 1);
  GroupRef rc(c);
  EXPECT_EQ(0, compareGroupName(rb, rc));
  EXPECT_TRUE(rb.isEqual(rc));
  EXPECT_FALSE(ra.isEqual(rc));
  Group longName(std::string(50, 'g').c_str(), "w", 1, 1);
  // A name of 50 characters is cut to 34, so the count's column stays in place.
  EXPECT_EQ(std::string(34, 'g'), std::string(GroupRef(longName).format(buf)));
}

} // namespace
