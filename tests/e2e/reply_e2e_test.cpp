// Replying end to end: the real pelk program in tmux at 80 by 25, an editor
// that is a small sh script appending one line to the file it is given, and
// the real zip and unzip as the pack and unpack commands. A mail reply and a
// quoted follow-up from the news pager, and a mail reply from the mail
// pager of `pelk -m`; after each run the packet file named by `reply`
// unpacks to REPLIES and the message file of the reply's kind, big-endian,
// holding the reply with the lines the program generated; a second run
// unpacks the packet and packs its reply together with the new one.
// Skipped when tmux is not installed.
#include "support/folders.h"
#include "support/newsdb_writer.h"
#include "support/parsed_mime.h"
#include "support/tmux_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace e2e;

// The line the editor script adds.
const char EDITED[] = "Thanks, I see now.";

// A news database of one group with a question and its answer, a home with
// the configuration (the editor script, the packet file), and the start
// script of a run.
struct ReplyHome {
  ReplyHome() {
    const std::uint32_t later = 4102444800u; // 2100: not expired
    db.addGroup("comp.lang.c", "clc", 14, 30,
                {{1, "Question", "bob@example.net (Bob Baker)", "q1@e2e", "", false, later,
                  "What is it?\n"},
                 {2, "Question", "cy@example.net (Cy Young)", "q2@e2e", "q1@e2e", false, later,
                  "It is.\nReally.\n"}});
    db.writeActive();
    home = db.root + "/home";
    std::filesystem::create_directories(home + "/pelk");
    std::filesystem::create_directories(home + "/mail");
    const std::string editor = db.root + "/edit.sh";
    writeFile(editor, std::string("printf '%s\\n' '") + EDITED + "' >> \"$1\"\n");
    writeFile(home + "/pelk/config", "user tester\nname Test User\nhost example.org\n"
                                     "editor sh " +
                                         editor +
                                         "\n"
                                         "reply " +
                                         packet() + "\n");
    writeFile(home + "/pelk/newsrc", "comp.lang.c:\n");
  }

  // The script that runs pelk with the option and leaves its exit status in
  // the file status (written last, under a temporary name first).
  std::string script(const std::string &option) const {
    const std::string path = db.root + "/run.sh";
    writeFile(path, "unset PELKRC EDITOR\n"
                    "cd '" +
                        db.root +
                        "'\n"
                        "TZ=UTC0 PELK='" +
                        db.root + "' HOME='" + home + "' '" PELK_BINARY "' " + option + " 2>'" +
                        db.root +
                        "/stderr'\n"
                        "echo $? >'" +
                        db.root +
                        "/status.tmp'\n"
                        "mv '" +
                        db.root + "/status.tmp' '" + status() + "'\n");
    return "sh " + path;
  }
  std::string status() const { return db.root + "/status"; }
  std::string packet() const { return home + "/replies.zip"; }
  std::string inbox() const { return home + "/mail/INBOX"; }

  // Unpacks the packet with the real unzip into a fresh directory; the names
  // of the files it holds, sorted.
  std::vector<std::string> unpack() const {
    std::filesystem::remove_all(unpacked());
    std::filesystem::create_directories(unpacked());
    const std::string command =
        "unzip -oq '" + packet() + "' -d '" + unpacked() + "' >/dev/null 2>&1";
    EXPECT_EQ(0, std::system(command.c_str())) << command;
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(unpacked()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string unpacked() const { return db.root + "/unpacked"; }
  std::string unpackedFile(const std::string &name) const {
    return readFile(unpacked() + "/" + name);
  }

  // The files left in the reply directory (none, or it is gone).
  std::vector<std::string> replyDirFiles() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(home + "/replies", ec))
      names.push_back(e.path().filename().string());
    return names;
  }

  newsdb::TempNewsDb db;
  std::string home;
};

// The texts of a message file whose length fields are big-endian: each
// length must cover its text exactly, up to the end of the file.
std::vector<std::string> bigEndianTexts(const std::string &bytes) {
  std::vector<std::string> out;
  std::size_t p = 0;
  while (p + 4 <= bytes.size()) {
    std::uint32_t n = 0;
    for (int i = 0; i < 4; i++)
      n = n << 8 | static_cast<unsigned char>(bytes[p + i]);
    if (n == 0 || p + 4 + n > bytes.size()) {
      ADD_FAILURE() << "length " << n << " at " << p << " of " << bytes.size() << " bytes";
      return out;
    }
    out.push_back(bytes.substr(p + 4, n));
    p += 4 + n;
  }
  EXPECT_EQ(bytes.size(), p) << "bytes after the last message";
  return out;
}

// The lines of a queued message, with its Date and Message-ID lines checked
// against their formats (UTC, the user's host) and replaced by "@DATE" and
// "@ID".
std::vector<std::string> stampedLines(const std::string &text) {
  static const std::regex date(
      "Date: (Sun|Mon|Tue|Wed|Thu|Fri|Sat), [0-3][0-9] "
      "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} [0-2][0-9]:[0-5][0-9]:[0-6][0-9] "
      "\\+0000");
  static const std::regex id("Message-ID: <[0-9A-Za-z$-]{12}058pk@example\\.org>");
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, 6, "Date: ") == 0) {
      EXPECT_TRUE(std::regex_match(line, date)) << line;
      line = "@DATE";
    } else if (line.compare(0, 12, "Message-ID: ") == 0) {
      EXPECT_TRUE(std::regex_match(line, id)) << line;
      line = "@ID";
    }
    lines.push_back(line);
  }
  EXPECT_FALSE(text.empty() || text.back() != '\n') << "the text ends with a line feed";
  return lines;
}

// Opens comp.lang.c with all its articles (read ones too), moves to the
// answer and reads it in the pager; the pager is then on the answer.
void openTheAnswer(Tmux &t) {
  t.waitFor("Esc-Exit");
  t.keys("Enter");
  t.waitFor(" Subject ");
  t.keys("Down");
  t.keys("Enter");
  t.waitFor("From: cy@example.net (Cy Young)");
}

// Waits for the menu after the editor and sends the composition; the pager
// is back afterwards.
void send(Tmux &t, const std::string &pagerText) {
  std::vector<std::string> scr = t.waitFor("Check spelling");
  for (const char *item : {"Abort", "Edit", "Send"}) {
    bool shown = false;
    for (const std::string &row : scr)
      shown = shown || row.find(item) != std::string::npos;
    EXPECT_TRUE(shown) << item << "\n" << Tmux::dump(scr);
  }
  t.keys("s");
  t.waitFor(pagerText);
}

TEST(ReplyE2e, MailReplyFromTheNewsPagerIsPackedWithItsReferences) {
  if (!haveTmux())
    GTEST_SKIP() << "tmux is not installed";
  ReplyHome h;
  {
    Tmux t(h.script(""));
    ASSERT_TRUE(t.started);
    openTheAnswer(t);
    t.keys("r");
    send(t, "From: cy@example.net (Cy Young)");
    t.keys("Escape");
    t.waitFor("Esc-Exit");
    t.keys("Escape");
    EXPECT_EQ("0\n", waitForFile(h.status()));
  }
  EXPECT_EQ("", readFile(h.db.root + "/stderr"));
  EXPECT_EQ(std::vector<std::string>({"MAIL.MSG", "REPLIES"}), h.unpack());
  EXPECT_EQ("MAIL\tmail\tbn\n", h.unpackedFile("REPLIES"));
  std::vector<std::string> texts = bigEndianTexts(h.unpackedFile("MAIL.MSG"));
  ASSERT_EQ(1u, texts.size());
  // The empty Cc and Bcc lines are gone; the body is the empty line of the
  // composition and the line of the editor.
  EXPECT_EQ((std::vector<std::string>{"To: cy@example.net", "From: tester@example.org (Test User)",
                                      "Subject: Re: Question", "Newsgroups: comp.lang.c", "@DATE",
                                      "@ID", "References: <q1@e2e> <q2@e2e>",
                                      "In-Reply-To: <q2@e2e>", "Lines: 2", "", "", EDITED}),
            stampedLines(texts[0]));
  // The pack command moved the files into the packet.
  EXPECT_EQ(std::vector<std::string>(), h.replyDirFiles());
}

TEST(ReplyE2e, QuotedFollowUpFromTheNewsPagerIsPackedAsNews) {
  if (!haveTmux())
    GTEST_SKIP() << "tmux is not installed";
  ReplyHome h;
  {
    Tmux t(h.script(""));
    ASSERT_TRUE(t.started);
    openTheAnswer(t);
    t.keys("F");
    send(t, "From: cy@example.net (Cy Young)");
    t.keys("Escape");
    t.waitFor("Esc-Exit");
    t.keys("Escape");
    EXPECT_EQ("0\n", waitForFile(h.status()));
  }
  EXPECT_EQ("", readFile(h.db.root + "/stderr"));
  EXPECT_EQ(std::vector<std::string>({"NEWS.MSG", "REPLIES"}), h.unpack());
  EXPECT_EQ("NEWS\tnews\tBn\n", h.unpackedFile("REPLIES"));
  std::vector<std::string> texts = bigEndianTexts(h.unpackedFile("NEWS.MSG"));
  ASSERT_EQ(1u, texts.size());
  // Summary, Keywords, Followup-To, Distribution and Expires were empty and
  // are gone.
  EXPECT_EQ((std::vector<std::string>{
                "From: tester@example.org (Test User)", "Newsgroups: comp.lang.c",
                "Subject: Re: Question", "@DATE", "@ID", "References: <q1@e2e> <q2@e2e>",
                "Lines: 5", "", "In article <q2@e2e>, cy@example.net (Cy Young) wrote:", "> It is.",
                "> Really.", "", EDITED}),
            stampedLines(texts[0]));
  EXPECT_EQ(std::vector<std::string>(), h.replyDirFiles());
}

TEST(ReplyE2e, ASecondRunUnpacksThePacketAndPacksOldAndNewReplies) {
  if (!haveTmux())
    GTEST_SKIP() << "tmux is not installed";
  ReplyHome h;
  for (const char *key : {"r", "f"}) {
    SCOPED_TRACE(key);
    std::filesystem::remove(h.status());
    Tmux t(h.script(""));
    ASSERT_TRUE(t.started);
    openTheAnswer(t);
    t.keys(key);
    send(t, "From: cy@example.net (Cy Young)");
    t.keys("Escape");
    t.waitFor("Esc-Exit");
    t.keys("Escape");
    EXPECT_EQ("0\n", waitForFile(h.status()));
    EXPECT_EQ("", readFile(h.db.root + "/stderr"));
  }
  EXPECT_EQ(std::vector<std::string>({"MAIL.MSG", "NEWS.MSG", "REPLIES"}), h.unpack());
  EXPECT_EQ("MAIL\tmail\tbn\nNEWS\tnews\tBn\n", h.unpackedFile("REPLIES"));
  std::vector<std::string> mail = bigEndianTexts(h.unpackedFile("MAIL.MSG"));
  ASSERT_EQ(1u, mail.size());
  EXPECT_EQ("To: cy@example.net", stampedLines(mail[0])[0]);
  std::vector<std::string> news = bigEndianTexts(h.unpackedFile("NEWS.MSG"));
  ASSERT_EQ(1u, news.size());
  EXPECT_EQ("Newsgroups: comp.lang.c", stampedLines(news[0])[1]);
  EXPECT_EQ(std::vector<std::string>(), h.replyDirFiles());
}

TEST(ReplyE2e, MailReplyFromTheMailPagerMarksTheMessageAnswered) {
  if (!haveTmux())
    GTEST_SKIP() << "tmux is not installed";
  ReplyHome h;
  ASSERT_TRUE(folders::writeFile(h.inbox(), folders::record(folders::letter(1, "N"))));
  {
    Tmux t(h.script("-m"));
    ASSERT_TRUE(t.started);
    t.waitFor(" Subject ");
    t.keys("Enter");
    t.waitFor("--End of message--");
    t.keys("r");
    send(t, "--End of message--");
    t.keys("Escape");
    EXPECT_EQ("0\n", waitForFile(h.status()));
  }
  EXPECT_EQ("", readFile(h.db.root + "/stderr"));
  EXPECT_EQ(folders::record(folders::letter(1, "A")), folders::readFile(h.inbox()));
  EXPECT_EQ(std::vector<std::string>({"MAIL.MSG", "REPLIES"}), h.unpack());
  EXPECT_EQ("MAIL\tmail\tbn\n", h.unpackedFile("REPLIES"));
  std::vector<std::string> texts = bigEndianTexts(h.unpackedFile("MAIL.MSG"));
  ASSERT_EQ(1u, texts.size());
  // A folder message: no Newsgroups and no References line.
  EXPECT_EQ(
      (std::vector<std::string>{"To: sender1@example.org", "From: tester@example.org (Test User)",
                                "Subject: Re: status report 1", "@DATE", "@ID",
                                "In-Reply-To: <1.msg@example.org>", "Lines: 2", "", "", EDITED}),
      stampedLines(texts[0]));
  EXPECT_EQ(std::vector<std::string>(), h.replyDirFiles());
}

} // namespace

// A reply written in UTF-8 under a UTF-8 locale, with a file attached from
// the menu: the packet's MAIL.MSG holds a MIME message that decodes back to
// the text and the file.
TEST(ReplyE2e, AUtf8ReplyWithAnAttachmentIsPackedAsMime) {
  if (!haveTmux())
    GTEST_SKIP() << "tmux is not installed";
  ReplyHome h;
  writeFile(h.db.root + "/edit.sh", "printf '%s\\n' 'Grüße €' >> \"$1\"\n");
  const std::string photo = h.db.root + "/photo.png";
  const std::string data("\x89PNG\r\n\x1a\n\0\x01\x02\xFF", 12);
  writeFile(photo, data);
  {
    Tmux t("LC_ALL=C.UTF-8 LANG=C.UTF-8 " + h.script(""));
    ASSERT_TRUE(t.started);
    openTheAnswer(t);
    t.keys("r");
    t.waitFor("Check spelling");
    t.keys("t");
    t.waitFor("File:");
    t.keys("'" + photo + "' Enter");
    t.waitFor("+ photo.png (image/png, 12 bytes)");
    t.keys("s");
    t.waitFor("From: cy@example.net (Cy Young)");
    t.keys("Escape");
    t.waitFor("Esc-Exit");
    t.keys("Escape");
    EXPECT_EQ("0\n", waitForFile(h.status()));
  }
  EXPECT_EQ("", readFile(h.db.root + "/stderr"));
  EXPECT_EQ(std::vector<std::string>({"MAIL.MSG", "REPLIES"}), h.unpack());
  const std::vector<std::string> texts = bigEndianTexts(h.unpackedFile("MAIL.MSG"));
  ASSERT_EQ(1u, texts.size());
  ParsedMime mail(texts[0]);
  ASSERT_TRUE(mail.ok());
  EXPECT_EQ("Re: Question", mail.subject());
  EXPECT_EQ("\nGrüße €\n", mail.text());
  EXPECT_EQ("photo.png", mail.filename(1));
  EXPECT_EQ("image/png", mail.type(1));
  EXPECT_EQ(data, mail.content(1));
}
