// The reply packet: finishing and queuing messages, alias expansion, the
// length-field conversions, and unpacking and packing with real zip and
// unzip, including the failures that must not lose a queued reply.
#include "compose/reply.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "compose/home.h"
#include "compose/runprog.h"
#include "platform/keys.h"
#include "support/file_modes.h"

namespace {

// What expandAliases writes for line.
std::string expanded(const char *line) {
  // open_memstream sets buf and size when the stream is flushed or closed, so fclose has to come
  // before the string is built. The buffer then belongs to the caller: its bytes are copied into
  // text before free releases it.
  char *buf = nullptr;
  std::size_t size = 0;
  std::FILE *out = open_memstream(&buf, &size);
  EXPECT_NE(nullptr, out);
  if (!out)
    return std::string();
  expandAliases(line, out);
  std::fclose(out);
  std::string text(buf, size);
  std::free(buf);
  return text;
}

// A new letter with both kinds of header line that finishing touches: Cc and Bcc have no value and
// drop out, and there is no Lines yet. The body has three lines, which gives the "Lines: 3" of the
// finished form.
const std::string NEW_MAIL = "To: friend@example.org\n"
                             "Cc: \n"
                             "Bcc: \n"
                             "From: jdoe@pelk.example (John Doe)\n"
                             "Subject: lunch\n"
                             "Date: Tue, 05 Apr 1994 10:00:00 +0000\n"
                             "Message-ID: <AbCdEfGhIjKl058pk@pelk.example>\n"
                             "\n"
                             "one\n"
                             "two\n"
                             "three\n";

// NEW_MAIL after countLines: the two empty address lines are gone and Lines stands last in the
// header, directly before the empty line. The other lines keep their order and bytes, so tests can
// compare whole files.
const std::string NEW_MAIL_FINISHED = "To: friend@example.org\n"
                                      "From: jdoe@pelk.example (John Doe)\n"
                                      "Subject: lunch\n"
                                      "Date: Tue, 05 Apr 1994 10:00:00 +0000\n"
                                      "Message-ID: <AbCdEfGhIjKl058pk@pelk.example>\n"
                                      "Lines: 3\n"
                                      "\n"
                                      "one\n"
                                      "two\n"
                                      "three\n";

// Fixture for one composition at a time: letter() is a fixed path that each compose() overwrites.
// A test queues through appendReply, packs with closeReplies, and starts the next program run with
// newRun; unpacked() then looks into the packet with unzip itself instead of going through the
// reply code.
class Reply : public ReplyHome {
protected:
  std::string letter() const { return home.file("pelk/letter"); }
  std::string compose(const std::string &text) const { return home.write("pelk/letter", text); }
  // Queues text as kind; expects success.
  void queue(const char *kind, const std::string &text) {
    // The ASSERT below leaves this helper, not the calling test, so after a failed queue the test
    // goes on and its later checks fail as well.
    compose(text);
    ASSERT_EQ(1, appendReply(kind, letter().c_str()));
  }
  // The files of the packet, unpacked into a fresh directory.
  std::string unpacked(const std::string &name) {
    // The directory is removed and unpacked anew on each call, so a file from an earlier packet
    // can't satisfy a later check. It stays in place afterwards, which packetNames relies on.
    std::string dir = home.file("check");
    std::string cmd = "rm -rf " + dir;
    EXPECT_EQ(0, std::system(cmd.c_str()));
    EXPECT_EQ(0, mkdir(dir.c_str(), 0777));
    // -o overwrites without asking and -q keeps unzip silent, so the command never waits for
    // input.
    EXPECT_EQ(0, runProgram("unzip -oq %f -d %d", user.replyFile, dir.c_str(), RUN_QUIET));
    return read(dir + "/" + name);
  }
  // Every name in the packet, sorted.
  std::vector<std::string> packetNames() {
    // The text returned is not needed here; the call is made for the directory it leaves behind.
    unpacked("REPLIES");
    return names(home.file("check"));
  }
  // The names of a directory's entries, sorted.
  static std::vector<std::string> names(const std::string &dir) {
    std::vector<std::string> list;
    std::error_code ec;
    // With the error code overload a directory that can't be opened gives an empty list instead of
    // an exception. Sub-directories are listed like files.
    for (const auto &e : std::filesystem::directory_iterator(dir, ec))
      list.push_back(e.path().filename().string());
    // Directory order is unspecified. The sort goes by byte value, so names with a leading dot
    // come first and capitals come before small letters.
    std::sort(list.begin(), list.end());
    return list;
  }
  // Makes the packet file from the files of the directory src of the home.
  void makePacket(const std::string &src) {
    // -r descends into sub-directories and -j drops the directory part of each name, so src/sub/x
    // ends up in the packet as plain x.
    ASSERT_EQ(0, runProgram("zip -jqr %f %d", user.replyFile, home.file(src).c_str(), RUN_QUIET));
  }
};

} // namespace

// The result is a signed 32-bit value widened to long: 0x000000FF reversed is 0xFF000000, which
// reads as -16777216. In 0x100000001 the fifth byte is ignored and the low four, 00 00 00 01,
// become 01 00 00 00. That case needs a long of more than 32 bits.
TEST(FromBigEndian, ReversesTheFourLowBytes) {
  struct Case {
    long in, out;
  } cases[] = {
      {0x01020304L, 0x04030201L},  {0, 0},   {0x000000FFL, -16777216L},
      {0x78563412L, 0x12345678L},  {-1, -1}, {0x7F000000L, 0x7F},
      {0x100000001L, 0x01000000L}, // only four bytes count
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.out, fromBigEndian(c.in));
  }
}

// The three fields are separated by tabs: the kind in capitals, which is also the prefix of the
// .MSG file, the kind as given, and a code whose first letter is small for mail and capital for
// news.
TEST(ReplyListLine, KindTypeAndUpperCaseName) {
  char buf[64];
  replyListLine("mail", buf, sizeof buf);
  EXPECT_STREQ("MAIL\tmail\tbn\n", buf);
  replyListLine("news", buf, sizeof buf);
  EXPECT_STREQ("NEWS\tnews\tBn\n", buf);
}

// Blanks, tabs and commas separate words and are copied unchanged. Text in parentheses is left
// alone, and an unclosed parenthesis protects the rest of the line: "a (jd" stays as it is. In
// "(jd bob) jd" just the last word is replaced.
TEST_F(Reply, ExpandAliasesReplacesWholeWordsOnly) {
  user.aliases.add("jd", "john@a.example, doe@b.example");
  user.aliases.add("bob", "Bob <bob@c.example>");
  struct Case {
    const char *line, *out;
  } cases[] = {
      {"To: jd\n", "To: john@a.example, doe@b.example\n"},
      {"To: bob,jd\n", "To: Bob <bob@c.example>,john@a.example, doe@b.example\n"},
      {"To: x@y (jd)\n", "To: x@y (jd)\n"},
      {"To: (jd bob) jd\n", "To: (jd bob) john@a.example, doe@b.example\n"},
      {"To: a (jd\n", "To: a (jd\n"},
      {"To: JD jdx\n", "To: JD jdx\n"}, // case and whole words count
      {"\tjd,\t bob\n", "\tjohn@a.example, doe@b.example,\t Bob <bob@c.example>\n"},
      {"To: jd", "To: john@a.example, doe@b.example\n"}, // line feed added
      {"Cc: \n", "Cc: \n"},
      {"To: jd\nbob\n", "To: john@a.example, doe@b.example\n"}, // one line only
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.out, expanded(c.line));
  }
}

// countLines rewrites the composition in place. It drops an old Lines, X-Status and the MIME lines
// together with their continuations, drops certain lines when they have no value, and puts a fresh
// Lines at the end of the header. An unlisted name such as "X:" stays even when empty.
TEST_F(Reply, CountLinesFinishesTheHeader) {
  const std::string e9 = "caf\xE9\n";
  // The literal is split because a hex escape takes as many hex digits as follow: the b of "break"
  // would otherwise become part of \xA0.
  const std::string a0 = "non\xA0"
                         "break\n";
  // The sizes sit around the 4095-character piece. A body line of 5000 is read as 4095 + 905 and
  // counts as two. "References: " has 12 characters, and 12 + 4083 is exactly 4095, so the line
  // feed falls just outside the first piece. In the blank line case the first empty line ends the
  // header, and the two further ones plus "x" give 3.
  struct Case {
    const char *name;
    unsigned char charset;
    std::string in, out;
  } cases[] = {
      {"new mail without copies", 0, NEW_MAIL, NEW_MAIL_FINISHED},
      // The MIME lines are the queued copy's alone: the composition stays
      // the text as it was written.
      {"8-bit body with the setting", 1, "To: a\n\n" + e9, "To: a\nLines: 1\n\n" + e9},
      {"8-bit body without the setting", 0, "To: a\n\n" + e9, "To: a\nLines: 1\n\n" + e9},
      {"only 0xA0 is not 8-bit text", 1, "To: a\n\n" + a0, "To: a\nLines: 1\n\n" + a0},
      {"8-bit header only", 1, "Subject: caf\xE9\n\nplain\n",
       "Subject: caf\xE9\nLines: 1\n\nplain\n"},
      {"re-edited reply", 0,
       "To: a\nLines: 7\nX-Status: U\nSubject: s\nMIME-Version: 1.0\n\nbody\n",
       "To: a\nSubject: s\nLines: 1\n\nbody\n"},
      {"generated header with its continuation", 0,
       "To: a\nContent-Type: text/plain;\n\tcharset=us-ascii\nSubject: s\n\nb\n",
       "To: a\nSubject: s\nLines: 1\n\nb\n"},
      {"empty value continued on the next line is kept", 0, "To: a\nCc: \n\tb@c\n\nx\n",
       "To: a\nCc: \n\tb@c\nLines: 1\n\nx\n"},
      {"empty values of an article", 0, "Newsgroups: g\nSummary: \nKeywords:\nX:\nExpires: \n\nx\n",
       "Newsgroups: g\nX:\nLines: 1\n\nx\n"},
      {"a value ending in a colon is not empty", 0, "Subject: Help:\nTo: a: \nKeywords: : \n\nx\n",
       "Subject: Help:\nTo: a: \nKeywords: : \nLines: 1\n\nx\n"},
      {"no body and no empty line", 0, "To: a\nSubject: b", "To: a\nSubject: b\nLines: 0\n\n"},
      {"empty body", 0, "To: a\n\n", "To: a\nLines: 0\n\n"},
      {"last body line without a line feed", 0, "To: a\n\nx\ny", "To: a\nLines: 2\n\nx\ny"},
      {"a long line counts once per 4095 characters", 0,
       "To: a\n\n" + std::string(5000, 'x') + "\n",
       "To: a\nLines: 2\n\n" + std::string(5000, 'x') + "\n"},
      // Read in 4095-character pieces, its line feed would end the header.
      {"a long header line stays one line", 0,
       "References: " + std::string(4083, 'r') + "\nTo: a\n\nb\n",
       "References: " + std::string(4083, 'r') + "\nTo: a\nLines: 1\n\nb\n"},
      {"blank lines of the body count", 0, "To: a\n\n\n\nx\n", "To: a\nLines: 3\n\n\n\nx\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A global setting, assigned for each case so that the value of the case before does not carry
    // over.
    mapCharSet = c.charset;
    compose(c.in);
    // ASSERT, since after a failure the file would still hold the input and the comparison below
    // would say nothing about the rewriting.
    ASSERT_EQ(1, countLines(letter().c_str()));
    EXPECT_EQ(c.out, read(letter()));
    // The temporary file must be gone after success, whatever the shape of the message.
    EXPECT_FALSE(exists(home.file("pelk/message.tmp")));
  }
}

TEST_F(Reply, CountLinesFailsWithoutTheFileOrTheTemporaryFile) {
  EXPECT_EQ(0, countLines(home.file("pelk/none").c_str()));
  compose(NEW_MAIL);
  // A directory under the temporary file's name makes opening it for writing fail, even for a user
  // whom file permissions would not stop.
  ASSERT_EQ(0, mkdir(home.file("pelk/message.tmp").c_str(), 0777));
  EXPECT_EQ(0, countLines(letter().c_str()));
  // The failure must leave the composition byte for byte, with its empty Cc and Bcc still there:
  // it may be the user's one copy of the text.
  EXPECT_EQ(NEW_MAIL, read(letter()));
}

TEST_F(Reply, QueuedMailHasTheFinishedBytesAndTheirLength) {
  queue("mail", NEW_MAIL);
  // The working file holds each message behind a length field, and that length has to be the one
  // of the finished text. A length taken before countLines would be wrong, as finishing both
  // removes and adds lines.
  EXPECT_EQ(folders::record(NEW_MAIL_FINISHED), read(replyPath("mail")));
  EXPECT_EQ(NEW_MAIL_FINISHED, read(letter())); // left in place, finished
  EXPECT_EQ(REPLY_OPEN, replyState());
  EXPECT_FALSE(exists(replyPath("REPLIES"))); // nothing was unpacked

  // The next one goes after it.
  queue("mail", "To: b\n\nsecond\n");
  EXPECT_EQ(folders::record(NEW_MAIL_FINISHED) + folders::record("To: b\nLines: 1\n\nsecond\n"),
            read(replyPath("mail")));
}

// To, Cc and Bcc are expanded, and a continuation line follows the header line it belongs to: the
// one under To is expanded, the one under Subject is not. Other header lines and the body keep the
// word "jd".
TEST_F(Reply, AddressLinesAndTheirContinuationsAreExpanded) {
  user.aliases.add("jd", "john@a.example, doe@b.example");
  queue("mail", "To: jd\n"
                "\t(jd) jd\n"
                "Cc: jd\n"
                "Bcc: jd\n"
                "Subject: jd\n"
                "\tjd\n"
                "X-Note: jd\n"
                "\n"
                "jd\n");
  const std::string two = "john@a.example, doe@b.example";
  EXPECT_EQ(folders::record("To: " + two + "\n\t(jd) " + two + "\nCc: " + two + "\nBcc: " + two +
                            "\nSubject: jd\n\tjd\nX-Note: jd\nLines: 1\n\njd\n"),
            read(replyPath("mail")));
}

// Each control character inside a header line becomes one space, so the CR can't start a header
// line of its own: "Bcc: injected@evil" stays part of the To value. A word next to such a
// character is still found as an alias, as "ops" before the CR shows. The tab that folds a line is
// kept.
TEST_F(Reply, OnlyTheLineFeedEndsAQueuedHeaderLine) {
  user.aliases.add("ops", "ops@a.example");
  // A CR, a NUL, an Esc and a DEL inside header lines, a tab folding one;
  // the body is copied as it is.
  queue("mail", std::string("To: a@b.c\rBcc: injected@evil\n"
                            "Cc: ops\r\n"
                            "\tops\x1b[2J\n"
                            "Subject: x\x7fy\0z\n"
                            "\n"
                            "body\r\n",
                            69));
  // The input is built with its length, 69, since it contains a NUL at which a plain literal would
  // end: 29 + 9 + 9 + 15 for the header lines, 1 for the empty line and 6 for the body. The
  // expected text has a space there and needs no length.
  EXPECT_EQ(folders::record(std::string("To: a@b.c Bcc: injected@evil\n"
                                        "Cc: ops@a.example \n"
                                        "\tops@a.example [2J\n"
                                        "Subject: x y z\n"
                                        "Lines: 1\n"
                                        "\n"
                                        "body\r\n")),
            read(replyPath("mail")));
}

TEST_F(Reply, SentCopiesGoToTheirFoldersWithTheLetterU) {
  replaceText(user.sentMail, "outbox");
  replaceText(user.sentNews, "posted");
  queue("mail", "To: a\n\nm\n");
  queue("news", "Newsgroups: g\n\nn\n");
  // The folder copy differs from the queued one by the X-Status line at the end of the header. The
  // queued message checked below must not carry it, as it goes into the packet.
  EXPECT_EQ(folders::record("To: a\nLines: 1\nX-Status: U\n\nm\n"), read(home.file("mail/outbox")));
  EXPECT_EQ(folders::record("Newsgroups: g\nLines: 1\nX-Status: U\n\nn\n"),
            read(home.file("mail/posted")));
  EXPECT_EQ(folders::record("Newsgroups: g\nLines: 1\n\nn\n"), read(replyPath("news")));

  // Without a folder name the message is queued but not copied: "posted" still holds its single
  // earlier record afterwards.
  replaceText(user.sentNews, nullptr);
  queue("news", "Newsgroups: h\n\nn\n");
  EXPECT_EQ(folders::record("Newsgroups: g\nLines: 1\nX-Status: U\n\nn\n"),
            read(home.file("mail/posted")));
  EXPECT_EQ(folders::record("To: a\nLines: 1\nX-Status: U\n\nm\n"),
            read(home.file("mail/outbox"))); // news never goes to sentMail
}

TEST_F(Reply, NothingIsQueuedWhenTheCompositionCannotBeRead) {
  EXPECT_EQ(0, appendReply("mail", home.file("pelk/none").c_str()));
  // The composition has to be readable before the working file is touched; not even an empty
  // "mail" may appear.
  EXPECT_FALSE(exists(replyPath("mail")));
}

// Fails one file operation after another: round n makes the nth one fail, and the loop ends with
// the first round in which none was left to fail. That last round shows that the append works, so
// the earlier results really came from the failures.
TEST_F(Reply, AFailedAppendLeavesTheWorkingFileAsItWas) {
  queue("mail", NEW_MAIL);
  const std::string before = read(replyPath("mail"));
  const std::string text = "To: b\n\n" + std::string(20000, 'x') + "\n";
  for (long n = 1;; n++) {
    SCOPED_TRACE(n);
    // Written again each round, because an attempt that failed late may already have finished the
    // letter in place.
    compose(text);
    fileio::failAt(n);
    int queued = appendReply("mail", letter().c_str());
    bool failed = fileio::failureHappened();
    // 0 switches the failures off, so that the next round prepares its files undisturbed. Whether
    // one happened has been noted just before.
    fileio::failAt(0);
    if (!failed) {
      EXPECT_EQ(1, queued);
      // 20001 bytes are five pieces of at most 4095.
      EXPECT_TRUE(before +
                      folders::record("To: b\nLines: 5\n\n" + std::string(20000, 'x') + "\n") ==
                  read(replyPath("mail")));
      break;
    }
    // A failure at any step must both be reported and leave the working file byte for byte: half a
    // record at its end would shift the reading of everything appended later.
    EXPECT_EQ(0, queued);
    EXPECT_TRUE(before == read(replyPath("mail")));
    // Bounds the loop should the injected failure be hit in every round.
    ASSERT_LT(n, 100);
  }
}

// Reversing a field is its own inverse, but the walk needs the length in its true value to find
// the next field. The second argument therefore tells the direction: 0 goes from the working
// file's order to the packet's, 1 goes back.
TEST_F(Reply, FixReplyFileReversesEveryLengthField) {
  const std::string a = "To: a\n\nfirst\n", b = "To: b\n\nsecond one\n";
  const std::string little = folders::record(a) + folders::record(b);
  const std::string big = bigRecord(a) + bigRecord(b);
  std::string path = home.write("pelk/file", little);
  ASSERT_EQ(1, fixReplyFile(path.c_str(), 0));
  EXPECT_EQ(big, read(path));
  ASSERT_EQ(1, fixReplyFile(path.c_str(), 1));
  EXPECT_EQ(little, read(path));

  // A zero length ends the walk; what follows is kept as it is.
  const std::string stop = folders::record(a) + std::string(4, '\0') + folders::record(b);
  // Only the record before the zero field is reversed. The one behind it keeps its old byte order,
  // which the comparison shows.
  home.write("pelk/file", stop);
  ASSERT_EQ(1, fixReplyFile(path.c_str(), 0));
  EXPECT_EQ(bigRecord(a) + std::string(4, '\0') + folders::record(b), read(path));

  // A length running past the end: reversed, the short text kept.
  home.write("pelk/file", folders::lengthField(100) + "short");
  // The field says 100 but 5 bytes follow. This counts as success, and nothing is cut off or
  // filled up.
  ASSERT_EQ(1, fixReplyFile(path.c_str(), 0));
  EXPECT_EQ(bigLength(100) + "short", read(path));

  // A file that can't be opened is a failure, unlike the odd contents above.
  EXPECT_EQ(0, fixReplyFile(home.file("pelk/none").c_str(), 0));
}

TEST_F(Reply, ARunThatQueuedOneMailPacksItWithZip) {
  queue("mail", NEW_MAIL);
  // The end of a run: the working file becomes MAIL.MSG with reversed length fields, REPLIES is
  // written to name it, and the pack command makes the packet.
  closeReplies();
  EXPECT_EQ(REPLY_CLEAN, replyState());
  // Neither the working form nor the packed form may stay behind, or the next run would take the
  // message for a further reply and send it twice.
  for (const char *n : {"mail", "MAIL.MSG", "REPLIES", "news", "NEWS.MSG"})
    EXPECT_FALSE(exists(replyPath(n))) << n;
  // No news was queued, so the packet has neither a NEWS.MSG nor a line for it in REPLIES.
  EXPECT_EQ((std::vector<std::string>{"MAIL.MSG", "REPLIES"}), packetNames());
  EXPECT_EQ("MAIL\tmail\tbn\n", unpacked("REPLIES"));
  EXPECT_EQ(bigRecord(NEW_MAIL_FINISHED), unpacked("MAIL.MSG"));
}

// Queued mail, its sent copy and the packet are the user's alone; files
// that were there keep the modes the user gave them.
TEST_F(Reply, QueuedFilesAndThePacketAreTheUsersAloneAndKeepTheirModes) {
  using filemodes::modeOf;
  // Under this mask a file created in the ordinary way would get 0644 and a directory 0755. The
  // 0600 and 0700 expected below therefore have to come from the reply code itself.
  filemodes::Umask mask(022);
  replaceText(user.sentMail, "outbox");
  compose(NEW_MAIL);
  // 0640 is neither the private 0600 nor the usual 0644, so it can survive the rewriting only if
  // the mode is carried over to the new file.
  ASSERT_EQ(0, chmod(letter().c_str(), 0640));
  ASSERT_EQ(1, appendReply("mail", letter().c_str()));
  EXPECT_EQ(0640, modeOf(letter())); // finished through a copy renamed over it
  EXPECT_EQ(0700, modeOf(home.file("replies")));
  EXPECT_EQ(0600, modeOf(replyPath("mail")));
  EXPECT_EQ(0600, modeOf(home.file("mail/outbox")));
  closeReplies();
  ASSERT_EQ(REPLY_CLEAN, replyState());
  EXPECT_EQ(0600, modeOf(user.replyFile));

  // The next run unpacks the packet into the working files and packs again.
  ASSERT_EQ(0, chmod(user.replyFile, 0640));
  ASSERT_EQ(0, chmod(home.file("mail/outbox").c_str(), 0644));
  newRun();
  queue("mail", "To: b\n\nsecond\n");
  EXPECT_EQ(0600, modeOf(replyPath("REPLIES")));
  EXPECT_EQ(0600, modeOf(replyPath("mail")));
  EXPECT_EQ(0644, modeOf(home.file("mail/outbox")));
  closeReplies();
  ASSERT_EQ(REPLY_CLEAN, replyState());
  EXPECT_EQ(0640, modeOf(user.replyFile));
}

TEST_F(Reply, TheNextRunUnpacksOnceAndPacksOldAndNewReplies) {
  queue("mail", NEW_MAIL);
  closeReplies();
  ASSERT_TRUE(exists(user.replyFile));

  newRun();
  // The first append of a run unpacks the old packet by itself; no openReplies is needed before
  // it. The old mail comes back as a working file although a news article is being queued.
  queue("news", "Newsgroups: g\n\nn\n");
  EXPECT_EQ(REPLY_OPEN, replyState());
  EXPECT_TRUE(exists(replyPath("REPLIES")));
  EXPECT_EQ(folders::record(NEW_MAIL_FINISHED), read(replyPath("mail")));
  // The directory used for unpacking is removed once its files have been taken over.
  EXPECT_FALSE(exists(home.file("pelk/.unpack")));
  queue("mail", "To: b\n\nsecond\n"); // no second unpack
  EXPECT_EQ(folders::record(NEW_MAIL_FINISHED) + folders::record("To: b\nLines: 1\n\nsecond\n"),
            read(replyPath("mail")));
  closeReplies();

  // Mail is listed before news, though the article was queued first in this run.
  EXPECT_EQ("MAIL\tmail\tbn\nNEWS\tnews\tBn\n", unpacked("REPLIES"));
  EXPECT_EQ(bigRecord(NEW_MAIL_FINISHED) + bigRecord("To: b\nLines: 1\n\nsecond\n"),
            unpacked("MAIL.MSG"));
  EXPECT_EQ(bigRecord("Newsgroups: g\nLines: 1\n\nn\n"), unpacked("NEWS.MSG"));
  EXPECT_EQ(REPLY_CLEAN, replyState());
}

TEST_F(Reply, ARunThatQueuedNothingLeavesTheOldPacketAlone) {
  queue("news", "Newsgroups: g\n\nn\n");
  closeReplies();
  const std::string packet = read(user.replyFile);
  // Equal bytes alone would not show that the packet was left alone. st_mtime counts whole
  // seconds, so a rewrite within the same second would go unseen; the inode number catches a new
  // file renamed over the old one.
  struct stat before;
  ASSERT_EQ(0, stat(user.replyFile, &before));

  newRun();
  closeReplies();
  struct stat after;
  ASSERT_EQ(0, stat(user.replyFile, &after));
  EXPECT_EQ(packet, read(user.replyFile));
  EXPECT_EQ(before.st_mtime, after.st_mtime);
  EXPECT_EQ(before.st_ino, after.st_ino);
  // The packet was not even unpacked, since nothing asked for the replies.
  EXPECT_FALSE(exists(replyPath("REPLIES")));
}

TEST_F(Reply, NoReplyDirectoryAndNoPacketIsNothingToDo) {
  // Closing must not create the reply directory, while opening does. An open directory with
  // nothing queued in it then gives no packet either.
  closeReplies();
  EXPECT_FALSE(exists(replyPath("")));
  EXPECT_FALSE(exists(user.replyFile));
  openReplies();
  EXPECT_TRUE(exists(replyPath("")));
  closeReplies();
  EXPECT_FALSE(exists(user.replyFile));
  EXPECT_FALSE(exists(replyPath("REPLIES")));
}

TEST_F(Reply, RepliesQueuedAfterAFailedUnpackWaitForTheOldPacket) {
  queue("mail", NEW_MAIL);
  closeReplies();
  const std::string packet = read(user.replyFile);

  // This run cannot unpack: the new reply is kept beside the packet.
  newRun();
  // "false" ignores its arguments and exits with status 1, so the unpack fails without touching a
  // file.
  replaceText(news.uncompressCmd, "false %f %d");
  // One key for each message expected in this run: the failed unpack at the first queue and the
  // refused pack at the end. The count of keys left further down shows that the second queue
  // brought up no message.
  screen.terminal.pushKeys({KB_ENTER, KB_ENTER});
  queue("mail", "To: b\n\nnew\n");
  EXPECT_EQ("unpack failed: " + std::string(user.replyFile), errorShown());
  // Pending means that new replies lie beside a packet that has not been unpacked. Packing them
  // now would replace that packet and lose the mail in it, so closeReplies reports a failure and
  // leaves both as they are.
  EXPECT_EQ(REPLY_PENDING, replyState());
  queue("news", "Newsgroups: g\n\nn\n"); // no second try, no second message
  EXPECT_EQ(1u, screen.terminal.keysLeft());
  closeReplies();
  EXPECT_EQ("pack failed: " + std::string(user.replyFile), errorShown());
  EXPECT_EQ(packet, read(user.replyFile));
  EXPECT_EQ(folders::record("To: b\nLines: 1\n\nnew\n"), read(replyPath("mail")));
  EXPECT_EQ(REPLY_PENDING, replyState());

  // A run that queues nothing merges them as soon as the unpack works.
  newRun();
  replaceText(news.uncompressCmd, DEFAULT_UNCOMPRESS_CMD);
  closeReplies();
  EXPECT_EQ(REPLY_CLEAN, replyState());
  // The old message comes first and the one that waited follows it, each once.
  EXPECT_EQ(bigRecord(NEW_MAIL_FINISHED) + bigRecord("To: b\nLines: 1\n\nnew\n"),
            unpacked("MAIL.MSG"));
  EXPECT_EQ(bigRecord("Newsgroups: g\nLines: 1\n\nn\n"), unpacked("NEWS.MSG"));
}

TEST_F(Reply, AFailedPackKeepsEverythingForTheNextRun) {
  queue("mail", NEW_MAIL);
  closeReplies();
  const std::string first = read(user.replyFile);

  newRun();
  queue("mail", "To: b\n\nsecond\n");
  // Set after the queue, so the old packet has been unpacked normally and it is the packing that
  // fails.
  replaceText(news.compressCmd, "false %f %d");
  screen.terminal.pushKeys({KB_ENTER});
  closeReplies();
  EXPECT_EQ("pack failed: " + std::string(user.replyFile), errorShown());
  // Closing means that the replies are already in packed form, REPLIES and the .MSG files, but
  // have not reached the packet. They hold the old and the new mail, so nothing depends on the
  // packet any more.
  EXPECT_EQ(REPLY_CLOSING, replyState());
  EXPECT_EQ("MAIL\tmail\tbn\n", read(replyPath("REPLIES")));
  EXPECT_EQ(bigRecord(NEW_MAIL_FINISHED) + bigRecord("To: b\nLines: 1\n\nsecond\n"),
            read(replyPath("MAIL.MSG")));

  // The next run turns the packed file back before it queues.
  newRun();
  replaceText(news.compressCmd, DEFAULT_COMPRESS_CMD);
  // Appending to the packed file directly would mix two byte orders in one file. The leftover is
  // first turned back into "mail", MAIL.MSG goes away, and the third message is added behind the
  // other two.
  queue("mail", "To: c\n\nthird\n");
  EXPECT_EQ(REPLY_OPEN, replyState());
  EXPECT_FALSE(exists(replyPath("MAIL.MSG")));
  closeReplies();
  EXPECT_EQ(bigRecord(NEW_MAIL_FINISHED) + bigRecord("To: b\nLines: 1\n\nsecond\n") +
                bigRecord("To: c\nLines: 1\n\nthird\n"),
            unpacked("MAIL.MSG"));
  EXPECT_NE(first, read(user.replyFile));
}

TEST_F(Reply, ALeftoverOfAFailedPackIsPackedByARunThatQueuedNothing) {
  queue("news", "Newsgroups: g\n\nn\n");
  replaceText(news.compressCmd, "false %f %d");
  screen.terminal.pushKeys({KB_ENTER});
  closeReplies();
  ASSERT_EQ(REPLY_CLOSING, replyState());

  newRun();
  replaceText(news.compressCmd, DEFAULT_COMPRESS_CMD);
  // Nothing was opened or queued in this run; the leftover in the reply directory is reason enough
  // to pack.
  closeReplies();
  EXPECT_EQ(REPLY_CLEAN, replyState());
  EXPECT_EQ("NEWS\tnews\tBn\n", unpacked("REPLIES"));
  EXPECT_EQ(bigRecord("Newsgroups: g\nLines: 1\n\nn\n"), unpacked("NEWS.MSG"));
}

TEST_F(Reply, APackCommandThatCopiesLeavesNothingBehind) {
  // Without -m zip leaves its input files where they are, so closeReplies has to delete them
  // itself.
  replaceText(news.compressCmd, "zip -jqr %f %d");
  queue("mail", NEW_MAIL);
  closeReplies();
  EXPECT_EQ(REPLY_CLEAN, replyState());
  EXPECT_FALSE(exists(replyPath("REPLIES")));
  EXPECT_FALSE(exists(replyPath("MAIL.MSG")));
  EXPECT_EQ(bigRecord(NEW_MAIL_FINISHED), unpacked("MAIL.MSG"));
}

TEST_F(Reply, APackThatMakesNoPacketFileIsAFailure) {
  // zip adds ".zip" to a name without an extension.
  replaceText(user.replyFile, home.file("outgoing").c_str());
  // zip succeeds here but writes "outgoing.zip". The exit status alone would pass as success and
  // the replies would be deleted, so the packet has to exist under its own name as well.
  replaceText(news.compressCmd, "zip -jqr %f %d");
  queue("mail", NEW_MAIL);
  screen.terminal.pushKeys({KB_ENTER});
  closeReplies();
  EXPECT_EQ("pack failed: " + home.file("outgoing"), errorShown());
  EXPECT_EQ(REPLY_CLOSING, replyState());
  // The packed file is kept, so a later run with a working command can still send it.
  EXPECT_EQ(bigRecord(NEW_MAIL_FINISHED), read(replyPath("MAIL.MSG")));
}

TEST_F(Reply, DeletingEveryUnpackedReplyRemovesThePacket) {
  queue("mail", NEW_MAIL);
  closeReplies();

  newRun();
  openReplies(); // as the reply list does
  // Makes sure that the packet was unpacked; otherwise the deletion below would have nothing to
  // delete and the test would prove nothing.
  ASSERT_EQ(folders::record(NEW_MAIL_FINISHED), read(replyPath("mail")));
  ASSERT_EQ(0, unlink(replyPath("mail").c_str())); // the reply list's Del
  // The run opened the packet and no reply is left. Leaving the old packet in place would still
  // send the deleted mail, so it is removed instead of being replaced by an empty one.
  closeReplies();
  EXPECT_FALSE(exists(user.replyFile));
  EXPECT_FALSE(exists(replyPath("REPLIES")));
  EXPECT_EQ(REPLY_CLEAN, replyState());
}

TEST_F(Reply, AnEmptiedWorkingFileIsDeletedAndNotPacked) {
  queue("mail", NEW_MAIL);
  queue("news", "Newsgroups: g\n\nn\n");
  // The file exists but has no message in it, as after deleting the last one in the list. It must
  // not become an empty MAIL.MSG with a line in REPLIES.
  home.write("replies/mail", "");
  closeReplies();
  EXPECT_EQ((std::vector<std::string>{"NEWS.MSG", "REPLIES"}), packetNames());
  EXPECT_EQ("NEWS\tnews\tBn\n", unpacked("REPLIES"));
  EXPECT_FALSE(exists(replyPath("mail")));
}

TEST_F(Reply, PacketFilesAreFoundInAnyLetterCase) {
  std::string src = home.file("src");
  ASSERT_EQ(0, mkdir(src.c_str(), 0777));
  home.write("src/replies", "MAIL\tmail\tb\n");
  home.write("src/mail.msg", bigRecord("To: a\nLines: 1\n\nold\n"));
  // The packet holds "replies" and "mail.msg" in small letters, while the list inside names
  // "MAIL". Both have to be found, or the old mail would be lost when the packet is replaced.
  ASSERT_EQ(0, runProgram("zip -jqr %f %d", user.replyFile, src.c_str(), RUN_QUIET));

  queue("mail", "To: b\n\nnew\n");
  EXPECT_EQ(folders::record("To: a\nLines: 1\n\nold\n") +
                folders::record("To: b\nLines: 1\n\nnew\n"),
            read(replyPath("mail")));
}

TEST_F(Reply, EveryMessageFileThatRepliesNamesIsMerged) {
  // Both encoding forms, any line end, files of any prefix; mail first.
  const struct Case {
    const char *name;
    std::string replies;
  } cases[] = {
      {"one letter, LF", "R2\tnews\tB\nMAIL\tmail\tb\nR1\tmail\tb\n"},
      {"two letters, CRLF", "R2\tnews\tBn\r\nMAIL\tmail\tbn\r\nR1\tmail\tbi\r\n"},
      {"CR only, no end on the last line", "R2\tnews\tBn\rMAIL\tmail\tb\rR1\tmail\tbnm"},
      {"blank lines, kind in capitals", "\nR2\tNEWS\tB\n\nMAIL\tmail\tb\nR1\tMail\tb\n"},
  };
  // Each case has the same three message files and differs only in how REPLIES is written, so the
  // expected result is the same for all.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string cmd = "rm -rf " + replyPath("") + " " + home.file("src") + " " + user.replyFile;
    ASSERT_EQ(0, std::system(cmd.c_str()));
    // The round before left the reply code with an open state; without a new run the packet made
    // below would not be unpacked.
    newRun();
    ASSERT_EQ(0, mkdir(home.file("src").c_str(), 0777));
    home.write("src/REPLIES", c.replies);
    home.write("src/MAIL.MSG", bigRecord("To: a\nLines: 1\n\nold\n"));
    home.write("src/R1.MSG", bigRecord("To: c\nLines: 1\n\nother\n"));
    home.write("src/R2.MSG", bigRecord("Newsgroups: g\n\nn\n"));
    makePacket("src");

    queue("mail", "To: b\n\nnew\n");
    // The mail files are joined in the order of their lines in REPLIES, MAIL before R1, and the
    // new message goes last.
    EXPECT_EQ(folders::record("To: a\nLines: 1\n\nold\n") +
                  folders::record("To: c\nLines: 1\n\nother\n") +
                  folders::record("To: b\nLines: 1\n\nnew\n"),
              read(replyPath("mail")));
    // Messages from a packet are taken over as they are: this one has no Lines, and none is added.
    EXPECT_EQ(folders::record("Newsgroups: g\n\nn\n"), read(replyPath("news")));
    closeReplies();
    // The prefixes R1 and R2 do not come back. The new packet has one file for each kind, and
    // REPLIES is written afresh in the two-letter form.
    EXPECT_EQ((std::vector<std::string>{"MAIL.MSG", "NEWS.MSG", "REPLIES"}), packetNames());
    EXPECT_EQ("MAIL\tmail\tbn\nNEWS\tnews\tBn\n", unpacked("REPLIES"));
  }
}

// One line that can't be taken over makes the whole packet count as not unpacked. Taking just the
// mail would lose the other replies when the new packet replaces the old one.
TEST_F(Reply, APacketNamingRepliesNoWorkingFileTakesIsNotTakenApart) {
  const char *const lists[] = {
      "MAIL\tmail\tb\nR0001\tmail\tun\n", // another layout
      "MAIL\tmail\tb\nR0001\tfax\tbn\n",  // another kind
      "MAIL\tmail\n",                       // no encoding
  };
  for (const char *list : lists) {
    SCOPED_TRACE(list);
    std::string cmd = "rm -rf " + replyPath("") + " " + home.file("src") + " " + user.replyFile;
    ASSERT_EQ(0, std::system(cmd.c_str()));
    newRun();
    ASSERT_EQ(0, mkdir(home.file("src").c_str(), 0777));
    home.write("src/REPLIES", list);
    home.write("src/MAIL.MSG", bigRecord("To: a\nLines: 1\n\nold\n"));
    home.write("src/R0001.MSG", "#! rnews 3\nabc");
    makePacket("src");
    const std::string packet = read(user.replyFile);

    // One key for the failed unpack and one for the pack that is refused at the end, as the old
    // packet still stands.
    screen.terminal.pushKeys({KB_ENTER, KB_ENTER});
    queue("mail", "To: b\n\nnew\n");
    EXPECT_EQ("unpack failed: " + std::string(user.replyFile), errorShown());
    EXPECT_EQ(folders::record("To: b\nLines: 1\n\nnew\n"), read(replyPath("mail")));
    closeReplies();
    // The user's new reply waits in the working file while the old packet stays byte for byte,
    // even though its MAIL line alone could have been read in the first two lists.
    EXPECT_EQ(packet, read(user.replyFile));
    EXPECT_FALSE(exists(home.file("pelk/.unpack")));
  }
}

TEST_F(Reply, OtherFilesOfAnUnpackedPacketAreIgnoredWithAWarning) {
  ASSERT_EQ(0, mkdir(home.file("src").c_str(), 0777));
  ASSERT_EQ(0, mkdir(home.file("src/sub").c_str(), 0777));
  home.write("src/REPLIES", "MAIL\tmail\tbn\n");
  home.write("src/MAIL.MSG", bigRecord("To: a\nLines: 1\n\nold\n"));
  home.write("src/.mail.tmp", "left over");
  // A proper message file that REPLIES does not name is still ignored: the list decides, not the
  // file name.
  home.write("src/NEWS.MSG", bigRecord("Newsgroups: g\n\nnot named\n"));
  home.write("src/sub/x", "x");
  makePacket("src");

  screen.terminal.pushKeys({KB_ENTER});
  queue("mail", "To: b\n\nnew\n");
  // zip -j put the file of the sub-directory at the top.
  EXPECT_EQ("Ignored in the reply packet: .mail.tmp, NEWS.MSG, x", errorShown());
  // The single key was used, so the three names came in one warning and not in three.
  EXPECT_EQ(0u, screen.terminal.keysLeft());
  EXPECT_EQ(folders::record("To: a\nLines: 1\n\nold\n") +
                folders::record("To: b\nLines: 1\n\nnew\n"),
            read(replyPath("mail")));
  EXPECT_FALSE(exists(replyPath("news")));
  closeReplies();
  EXPECT_EQ(REPLY_CLEAN, replyState());
  // The ignored files are not carried over into the new packet.
  EXPECT_EQ((std::vector<std::string>{"MAIL.MSG", "REPLIES"}), packetNames());
}

TEST_F(Reply, OnlyRepliesAndTheMessageFilesGoIntoThePacket) {
  queue("mail", NEW_MAIL);
  queue("news", "Newsgroups: g\n\nn\n");
  // Files of the reply directory that are not the packet's: temporary
  // files of other writers, a user's own file, a directory.
  home.write("replies/.mail.AbC123", "half written");
  home.write("replies/.work.XyZ789", "x");
  home.write("replies/notes.txt", "mine\n");
  ASSERT_EQ(0, mkdir(replyPath("old").c_str(), 0777));
  // A file called REPLIES one level down must not be taken for the packet's own.
  home.write("replies/old/REPLIES", "x");
  closeReplies();
  EXPECT_EQ(REPLY_CLEAN, replyState());
  EXPECT_EQ((std::vector<std::string>{"MAIL.MSG", "NEWS.MSG", "REPLIES"}), packetNames());
  // The foreign files are still there after the pack, so clearing up deletes by name and does not
  // empty the directory.
  EXPECT_EQ((std::vector<std::string>{".mail.AbC123", ".work.XyZ789", "notes.txt", "old"}),
            names(replyPath("")));
  EXPECT_EQ("mine\n", read(replyPath("notes.txt")));

  // The next run finds nothing but its own replies: no warning takes the key.
  newRun();
  screen.terminal.pushKeys({KB_ENTER});
  queue("mail", "To: b\n\nnew\n");
  EXPECT_EQ(1u, screen.terminal.keysLeft());
}

TEST_F(Reply, AWorkingFileThatCannotBeWrittenQueuesNothing) {
  // Creates the reply directory, in which a directory called "mail" then takes the working file's
  // place and makes opening it fail.
  openReplies();
  ASSERT_EQ(0, mkdir(replyPath("mail").c_str(), 0777));
  compose(NEW_MAIL);
  EXPECT_EQ(0, appendReply("mail", letter().c_str()));
}

namespace {

// The packet's messages after a run that packs whatever is left.
class ReplyFaults : public Reply {
protected:
  // A packet holding one mail, and a new run.
  void oldPacket() {
    // Each round starts without replies and packet, so nothing that a failure left behind in the
    // round before can help or spoil this one.
    std::string cmd = "rm -rf " + replyPath("") + " " + user.replyFile;
    ASSERT_EQ(0, std::system(cmd.c_str()));
    queue("mail", "To: a\n\nold\n");
    closeReplies();
    ASSERT_TRUE(exists(user.replyFile));
    newRun();
  }
  // Packs what is left in a later run without failures.
  void packLater() {
    // The failure must be off before the later run, which stands for the user starting the program
    // again with a working disk.
    fileio::failAt(0);
    newRun();
    closeReplies();
    EXPECT_EQ(REPLY_CLEAN, replyState());
  }
  // The expected messages in packet form, with the Lines that finishing adds to the queued text.
  const std::string oldMail = bigRecord("To: a\nLines: 1\n\nold\n");
  const std::string newNews = bigRecord("Newsgroups: g\nLines: 1\n\nnew\n");
};

} // namespace

TEST_F(ReplyFaults, AFailingDiskDuringThePackLosesNothing) {
  for (long n = 1;; n++) {
    SCOPED_TRACE(n);
    oldPacket();
    // Queued before the failure is set, so the unpack and the append succeed and the failing step
    // lies within closeReplies.
    queue("news", "Newsgroups: g\n\nnew\n");
    screen.terminal.pushKeys({KB_ENTER});
    fileio::failAt(n);
    closeReplies();
    bool failed = fileio::failureHappened();
    packLater();
    // Whole files are compared, so a message packed twice fails the test just like a lost one.
    EXPECT_EQ(oldMail, unpacked("MAIL.MSG"));
    EXPECT_EQ(newNews, unpacked("NEWS.MSG"));
    if (!failed)
      break;
    ASSERT_LT(n, 100);
  }
}

TEST_F(ReplyFaults, AFailingDiskDuringTheUnpackLosesNothing) {
  for (long n = 1;; n++) {
    SCOPED_TRACE(n);
    oldPacket();
    screen.terminal.pushKeys({KB_ENTER, KB_ENTER});
    fileio::failAt(n);
    // Written and appended without queue(), which expects success; here either result is allowed.
    home.write("pelk/letter", "Newsgroups: g\n\nnew\n");
    int queued = appendReply("news", letter().c_str());
    bool failed = fileio::failureHappened();
    // The run is dropped without closeReplies, so the later run has to cope with whatever the
    // failed step left on the disk.
    packLater();
    EXPECT_EQ(oldMail, unpacked("MAIL.MSG"));
    // The result has to be true in both directions. After 1 the article must be in the packet;
    // after 0 it must not be, or a user who sends it again would post it twice.
    if (queued)
      EXPECT_EQ(newNews, unpacked("NEWS.MSG"));
    else
      EXPECT_EQ("", unpacked("NEWS.MSG"));
    if (!failed) {
      EXPECT_EQ(1, queued);
      break;
    }
    ASSERT_LT(n, 100);
  }
}

TEST_F(Reply, APackedFileLeftBesideItsWorkingFileIsNotQueuedTwice) {
  // As after an interruption between writing MAIL.MSG and deleting "mail".
  const std::string text = "To: a\nLines: 1\n\nm\n";
  ASSERT_EQ(0, mkdir(replyPath("").c_str(), 0777));
  home.write("replies/REPLIES", "MAIL\tmail\tb\n");
  home.write("replies/MAIL.MSG", bigRecord(text));
  home.write("replies/mail", folders::record(text));
  // The state is found from the files in the directory: REPLIES beside a .MSG file means a pack
  // that did not finish.
  EXPECT_EQ(REPLY_CLOSING, replyState());
  openReplies();
  EXPECT_EQ(REPLY_OPEN, replyState());
  // One record, not two: both files hold the same message, so appending one to the other would
  // double it.
  EXPECT_EQ(folders::record(text), read(replyPath("mail")));
  EXPECT_FALSE(exists(replyPath("MAIL.MSG")));
}

TEST_F(Reply, APackedFileWithoutRepliesIsTakenBackToo) {
  ASSERT_EQ(0, mkdir(replyPath("").c_str(), 0777));
  home.write("replies/NEWS.MSG", bigRecord("Newsgroups: g\n\nx\n"));
  // A .MSG file with no REPLIES to name it. The queue below still takes it back by its file name
  // and puts the new article behind it.
  EXPECT_EQ(REPLY_BROKEN, replyState());
  queue("news", "Newsgroups: h\n\ny\n");
  EXPECT_EQ(REPLY_OPEN, replyState());
  EXPECT_EQ(folders::record("Newsgroups: g\n\nx\n") +
                folders::record("Newsgroups: h\nLines: 1\n\ny\n"),
            read(replyPath("news")));
}

TEST_F(Reply, APackedFileAloneIsPackedAtTheEndOfARun) {
  ASSERT_EQ(0, mkdir(replyPath("").c_str(), 0777));
  home.write("replies/MAIL.MSG", bigRecord("To: a\n\nx\n"));
  closeReplies();
  EXPECT_EQ(REPLY_CLEAN, replyState());
  // The message passes through the working form and back unchanged; no Lines is added, since
  // finishing is done for compositions alone.
  EXPECT_EQ(bigRecord("To: a\n\nx\n"), unpacked("MAIL.MSG"));
}

TEST_F(Reply, BlanksQuotesAndDollarsInTheHomeStayInsideTheirNames) {
  // "my" beside "my home ...": a name split at its blank would pack into
  // "my.zip" and move the files of "my" into it.
  ASSERT_EQ(0, mkdir(home.file("my").c_str(), 0777));
  home.write("my/precious.txt", "keep\n");
  // Blanks would split the name into several words, and quotes or a dollar would change it if it
  // reached the shell unquoted. Having both kinds of quote means that simply wrapping the name in
  // either of them is not enough.
  const std::string odd = home.file("my home 'q' \"$HOME\"");
  ASSERT_EQ(0, mkdir(odd.c_str(), 0777));
  replaceText(user.replyDir, (odd + "/replies").c_str());
  replaceText(user.replyFile, (odd + "/reply $x.zip").c_str());

  queue("mail", NEW_MAIL);
  closeReplies();
  EXPECT_EQ(REPLY_CLEAN, replyState());
  EXPECT_EQ("keep\n", read(home.file("my/precious.txt")));
  EXPECT_FALSE(exists(home.file("my.zip")));
  EXPECT_EQ(bigRecord(NEW_MAIL_FINISHED), unpacked("MAIL.MSG"));

  // The unpack command receives the same names, so it is tried as well.
  newRun();
  queue("mail", "To: b\n\nsecond\n");
  EXPECT_EQ(folders::record(NEW_MAIL_FINISHED) + folders::record("To: b\nLines: 1\n\nsecond\n"),
            read(user.replyDir + std::string("/mail")));
}

TEST_F(Reply, AReplyPathOfHundredsOfCharactersIsPackedAndUnpacked) {
  std::string deep = home.path();
  for (int i = 0; i < 6; i++) {
    // Six levels of 61 characters with their slash add 366 to the home path, more than a 256-byte
    // buffer holds, while each single name stays at 60. mkdir makes one level at a time, hence the
    // call in each round.
    deep += "/" + std::string(60, static_cast<char>('a' + i));
    ASSERT_EQ(0, mkdir(deep.c_str(), 0777));
  }
  replaceText(user.replyDir, (deep + "/replies").c_str());
  replaceText(user.replyFile, (deep + "/reply.zip").c_str());
  queue("mail", NEW_MAIL);
  closeReplies();
  EXPECT_EQ(REPLY_CLEAN, replyState());
  EXPECT_EQ(bigRecord(NEW_MAIL_FINISHED), unpacked("MAIL.MSG"));

  newRun();
  queue("mail", "To: b\n\nsecond\n");
  EXPECT_EQ(folders::record(NEW_MAIL_FINISHED) + folders::record("To: b\nLines: 1\n\nsecond\n"),
            read(deep + "/replies/mail"));
}
