// The reply list screens on the fake terminal: the list of reply files,
// the queued messages with their pager, re-editing a queued message,
// deleting and moving messages out of the packet, and what the packing at
// the end of the run then sends.
#include "compose/replist.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "classlib/array.h"
#include "compose/reply.h"
#include "compose/runprog.h"
#include "core/settings.h"
#include "home.h"
#include "mail/folder.h"
#include "platform/keys.h"
#include "support/recording_screen.h"

namespace {

// A reply file whose list is the reply list, as the folder code shows it
// for every ReplyFolder.
class ShownReplyFolder : public ReplyFolder {
public:
  using ReplyFolder::ReplyFolder;
  void list(Collection &messages) override {
    ReplyPickBox box(messages);
    box.ask();
  }
};

std::string mail(int n) {
  const std::string id = std::to_string(n);
  return "To: friend" + id + "@example.org\nSubject: letter " + id + "\nLines: 1\n\nText " + id +
         ".\n";
}

std::string article(int n) {
  const std::string id = std::to_string(n);
  return "Newsgroups: comp.test\nSubject: post " + id + "\nLines: 1\n\nPost " + id + ".\n";
}

class ReplyList : public ReplyHome {
protected:
  void SetUp() override {
    ReplyHome::SetUp();
    const char *src = std::getenv("PELK_SOURCE_DIR");
    ASSERT_NE(nullptr, src);
    const std::string editor = std::string("sh ") + src + "/tests/compose/edit.sh";
    replaceText(user.editor, editor.c_str());
    unsetenv("PELK_EDIT_COPY");
    unsetenv("PELK_EDIT_LOG");
    unsetenv("PELK_EDIT_LINE");
    replaceText(user.userName, "jdoe");
    replaceText(user.hostName, "pelk.example");
    openReplies(); // the reply directory
    columnSep = '|';
  }
  void TearDown() override {
    curArticle = nullptr;
    curFolder = nullptr;
    curGroup = nullptr;
    replaceText(user.editor, nullptr);
    replaceText(user.userName, nullptr);
    replaceText(user.hostName, nullptr);
    columnSep = savedSeparator;
    ReplyHome::TearDown();
  }

  void queue(const char *kind, const std::vector<std::string> &texts) {
    std::string bytes;
    for (const std::string &t : texts)
      bytes += folders::record(t);
    home.write(std::string("replies/") + kind, bytes);
  }
  std::vector<std::string> queued(const char *kind) const {
    return folders::texts(read(replyPath(kind)));
  }

  // The reply file list over the files named, each opening in the reply
  // list.
  void runFiles(const std::vector<const char *> &names) {
    Array files(2, 0, 0);
    for (const char *name : names)
      files.add(*new ShownReplyFolder(user.replyDir, name));
    {
      ReplyFolderPickBox box(files);
      box.ask();
    }
    curFolder = nullptr;
  }

  screens::RecordingTerminal &keys() { return rec.terminal; }
  void push(std::initializer_list<int> k) { rec.terminal.pushKeys(k); }
  // The list line of row y (from the first column inside the frame).
  std::string line(const std::vector<std::string> &frame, int y) const {
    std::string r = frame[static_cast<std::size_t>(y)];
    return r.size() > 2 ? r.substr(2) : "";
  }
  const std::vector<std::string> &frame(std::size_t k) const {
    return rec.terminal.frames.at(k).rows;
  }

  screens::RecordingScreen rec;
  char savedSeparator = columnSep;
};

TEST_F(ReplyList, NothingQueuedNoFolders) {
  push({KB_ENTER});
  listReplies();
  ASSERT_EQ(1u, keys().frames.size());
  EXPECT_TRUE(keys().shows(0, "No folders available"));
  EXPECT_EQ(nullptr, curFolder);
}

TEST_F(ReplyList, OnlyNewsQueuedShowsOneLine) {
  queue("news", {article(1), article(2)});
  push({KB_ESC});
  listReplies();
  const std::vector<std::string> &f = frame(0);
  // The title: " Reply", "Messages" over the count column, to the frame.
  EXPECT_NE(std::string::npos, f[0].find(" Reply" + std::string(25, ' ') + "Messages "));
  EXPECT_EQ("news" + std::string(30, ' ') + "   2", line(f, 1).substr(0, 38));
  EXPECT_EQ(std::string(38, ' '), line(f, 2).substr(0, 38));
  EXPECT_NE(std::string::npos, f[24].find("Space-List messages"));
  EXPECT_NE(std::string::npos, f[24].find("Esc-Exit"));
  EXPECT_EQ(nullptr, curFolder);
}

TEST_F(ReplyList, TheQueuedMessagesListAndPager) {
  queue("mail", {mail(1), mail(2)});
  // Open the file, read the first message, back to the list, leave.
  push({KB_ENTER, KB_ENTER, '=', KB_ALT_R, KB_ALT_M, KB_ESC, KB_ESC});
  runFiles({"mail"});
  const std::vector<std::string> &list = frame(1);
  EXPECT_NE(std::string::npos, list[0].find(" Subject" + std::string(43, ' ') + "To"));
  EXPECT_EQ("letter 1" + std::string(41, ' ') + "|friend1@example.org",
            line(list, 1).substr(0, 69));
  EXPECT_EQ(' ', line(list, 1)[75]);
  EXPECT_NE(std::string::npos, list[23].find(" mail "));
  EXPECT_NE(std::string::npos, list[24].find("Space-Read  Del-Delete  Alt-E-Edit"));
  EXPECT_NE(std::string::npos, list[24].find("F1-Help  Esc-Folder list"));

  const std::vector<std::string> &pager = frame(2);
  EXPECT_EQ("To: friend1@example.org", pager[0]);
  EXPECT_NE(std::string::npos, pager[24].find("Space-Next page  d-Delete  e-Edit"));
  EXPECT_NE(std::string::npos, pager[24].find("=-Message list  Esc-Folder list"));
  // Reading to the end marked it R; the rewrite wrote the same bytes.
  EXPECT_EQ('R', line(frame(3), 1)[75]);
  // Alt+R and Alt+M did nothing.
  EXPECT_EQ(frame(3), frame(4));
  EXPECT_EQ(frame(3), frame(5));
  EXPECT_EQ((std::vector<std::string>{mail(1), mail(2)}), queued("mail"));
}

TEST_F(ReplyList, ReEditingTheSecondOfThreeMails) {
  queue("mail", {mail(1), mail(2), mail(3)});
  // Second line, Alt+E, the editor appends "Edited.", Send.
  push({KB_ENTER, KB_DOWN, KB_ALT_E, 's', KB_ESC, KB_ESC});
  runFiles({"mail"});
  // The list after the re-edit: four lines, the second marked D, the new
  // version last and selected.
  const std::vector<std::string> &f = frame(4);
  EXPECT_EQ("letter 1", line(f, 1).substr(0, 8));
  EXPECT_EQ("letter 2", line(f, 2).substr(0, 8));
  EXPECT_EQ('D', line(f, 2)[75]);
  EXPECT_EQ("letter 3", line(f, 3).substr(0, 8));
  EXPECT_EQ("letter 2", line(f, 4).substr(0, 8));
  EXPECT_EQ(' ', line(f, 4)[75]);
  // The replaced version goes without a question: three messages, the
  // edited one last.
  EXPECT_FALSE(keys().shows(5, "Delete mail messages?"));
  const std::string edited =
      "To: friend2@example.org\nSubject: letter 2\nLines: 2\n\nText 2.\nEdited.\n";
  EXPECT_EQ((std::vector<std::string>{mail(1), mail(3), edited}), queued("mail"));
}

TEST_F(ReplyList, AReplacedVersionGoesWhateverTheAnswer) {
  const std::string edited =
      "To: friend1@example.org\nSubject: letter 1\nLines: 2\n\nText 1.\nEdited.\n";
  struct Case {
    const char *name;
    std::vector<int> keys;
    std::vector<std::string> left;
  } cases[] = {
      // From the pager: e, Send; the user also marks the second message D
      // and answers the question.
      {"no", {KB_ENTER, KB_ENTER, 'e', 's', KB_UP, KB_DEL, KB_ESC, 'n', KB_ESC},
       {mail(2), edited}},
      {"yes", {KB_ENTER, KB_ENTER, 'e', 's', KB_UP, KB_DEL, KB_ESC, 'y', KB_ESC}, {edited}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    queue("mail", {mail(1), mail(2)});
    keys().frames.clear();
    for (int k : c.keys)
      keys().pushKey(k);
    runFiles({"mail"});
    // Back in the list with the new version last, the old one marked D,
    // and the status line saying so until the next key.
    const std::vector<std::string> &f = frame(4);
    EXPECT_EQ(" Queued for sending", f[24]);
    EXPECT_NE(std::string::npos, frame(5)[24].find("Space-Read  Del-Delete"));
    EXPECT_EQ('D', line(f, 1)[75]);
    EXPECT_EQ("letter 1", line(f, 3).substr(0, 8));
    EXPECT_TRUE(keys().shows(7, "Delete mail messages?"));
    EXPECT_EQ(c.left, queued("mail"));
    EXPECT_EQ(0u, keys().keysLeft());
  }

  // Taken back with Ins, the old version is the user's to keep.
  queue("mail", {mail(1), mail(2)});
  push({KB_ENTER, KB_ENTER, 'e', 's', KB_UP, KB_UP, KB_UP, KB_INS, KB_ESC, KB_ESC});
  runFiles({"mail"});
  EXPECT_EQ((std::vector<std::string>{mail(1), mail(2), edited}), queued("mail"));
}

// The Send took the old version out of the file; the list still shows it
// from its kept text, and Ins puts it back where it was.
TEST_F(ReplyList, AReplacedVersionOutOfTheFileIsReadAndTakenBack) {
  queue("mail", {mail(1), mail(2), mail(3)});
  push({KB_ENTER, KB_DOWN, KB_ALT_E, 's', KB_UP, KB_UP, KB_ENTER});
  push({'=', KB_INS, KB_ESC, KB_ESC});
  runFiles({"mail"});
  bool shown = false;
  for (const auto &f : keys().frames)
    if (f.rows[0] == "To: friend2@example.org") {
      shown = true;
      EXPECT_EQ("Text 2.", f.rows[4]);
      EXPECT_EQ("--End of message--", f.rows[5].substr(0, 18));
    }
  EXPECT_TRUE(shown);
  const std::string edited =
      "To: friend2@example.org\nSubject: letter 2\nLines: 2\n\nText 2.\nEdited.\n";
  EXPECT_EQ((std::vector<std::string>{mail(1), mail(2), mail(3), edited}), queued("mail"));
}

TEST_F(ReplyList, AbortingTheReEditChangesNothing) {
  queue("mail", {mail(1), mail(2), mail(3)});
  const std::string before = read(replyPath("mail"));
  push({KB_ENTER, KB_DOWN, KB_ALT_E, 'a', KB_ESC, KB_ESC});
  runFiles({"mail"});
  const std::vector<std::string> &f = frame(4);
  EXPECT_EQ(' ', line(f, 2)[75]);
  EXPECT_EQ(std::string(20, ' '), line(f, 4).substr(0, 20));
  EXPECT_FALSE(keys().lastShows("Delete mail messages?"));
  EXPECT_EQ(before, read(replyPath("mail")));
}

TEST_F(ReplyList, DeletingAMessageInThePagerAndInTheList) {
  queue("mail", {mail(1), mail(2), mail(3)});
  // d in the pager marks the first and shows the second; Ins in the list
  // takes a mark back, Del marks.
  push({KB_ENTER, KB_ENTER, 'd', '=', KB_INS, KB_UP, KB_UP, KB_DEL, KB_ESC, 'y', KB_ESC});
  runFiles({"mail"});
  EXPECT_EQ("To: friend2@example.org", frame(3)[0]);
  EXPECT_EQ((std::vector<std::string>{mail(2), mail(3)}), queued("mail"));
}

TEST_F(ReplyList, AltOMovesAMessageOutOfThePacket) {
  queue("mail", {mail(1), mail(2)});
  push({KB_ENTER, KB_ALT_O});
  keys().pushText("kept");
  push({KB_ENTER, KB_ESC, 'y', KB_ESC});
  runFiles({"mail"});
  EXPECT_EQ((std::vector<std::string>{mail(2)}), queued("mail"));
  const std::vector<std::string> moved = folders::texts(read(home.file("mail/kept")));
  ASSERT_EQ(1u, moved.size());
  EXPECT_NE(std::string::npos, moved[0].find("Subject: letter 1\n"));
}

TEST_F(ReplyList, AnEmptyReplyFile) {
  queue("mail", {});
  push({KB_ENTER, KB_ENTER, KB_ESC});
  listReplies();
  EXPECT_EQ("mail" + std::string(30, ' '), line(frame(0), 1).substr(0, 34));
  EXPECT_TRUE(keys().shows(1, "Folder is empty"));
}

TEST_F(ReplyList, DeletingTheMailFileSendsNewsOnly) {
  queue("mail", {mail(1), mail(2)});
  queue("news", {article(1)});
  push({KB_DEL, 'y', KB_ESC});
  listReplies();
  EXPECT_TRUE(keys().shows(1, "Delete folder?"));
  EXPECT_EQ("news", line(frame(2), 1).substr(0, 4));
  EXPECT_FALSE(exists(replyPath("mail")));

  closeReplies();
  const std::string dir = home.file("check");
  ASSERT_EQ(0, mkdir(dir.c_str(), 0777));
  ASSERT_EQ(0, runProgram("unzip -oq %f -d %d", user.replyFile, dir.c_str(), RUN_QUIET));
  EXPECT_EQ("NEWS\tnews\tBn\n", read(dir + "/REPLIES"));
  EXPECT_FALSE(exists(dir + "/MAIL.MSG"));
  EXPECT_EQ(bigRecord(article(1)), read(dir + "/NEWS.MSG"));
}

} // namespace

TEST_F(ReplyList, TheQueuedMimeMessageShowsDecodedInThePager) {
  const std::string photo = home.write("photo.png", std::string("\x89PNG\0\xFF", 6));
  Attachment a;
  a.path = photo;
  a.name = "photo.png";
  a.type = "image/png";
  a.size = 6;
  const std::string letter =
      home.write("pelk/letter", "To: friend@example.org\nSubject: Grüße\n\nGrüße aus Köln\n");
  ASSERT_EQ(1, appendReply("mail", letter.c_str(), {a}));
  push({KB_ENTER, KB_ENTER, KB_ESC, KB_ESC});
  runFiles({"mail"});
  // One cell for each character ("#" stands for those beyond ASCII here).
  EXPECT_EQ("Gr##e" + std::string(44, ' ') + "|friend@example.org",
            line(frame(1), 1).substr(0, 68));
  const screens::Frame &pager = keys().frames.at(2);
  EXPECT_TRUE(pager.contains("Subject: Gr##e"));
  EXPECT_TRUE(pager.contains("Gr##e aus K#ln"));
  EXPECT_TRUE(pager.contains("[-- 2: image/png, \"photo.png\""));
  EXPECT_FALSE(pager.contains("=?UTF-8?"));
  EXPECT_FALSE(pager.contains("base64"));
}
