// The composition keys of the group list, the article list and the pager:
// each key reaches its entry point, seen by what lands in the reply
// directory when the menu (or the cancel question) is answered: one message
// of the right kind and make-up with Send, nothing with Abort or No. The
// editor is `true`, so the composition goes out as it was written.
#include "news/grppick.h"

#include "reading_fixture.h"

#include "compose/reply.h"
#include "core/misc.h"
#include "platform/keys.h"
#include "support/folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using reading::ReadingFixture;

// A news database of two groups; comp.test has a question, its answer and
// an article of the user's own. The user's identity, the editor `true` and
// a reply directory inside the database's directory.
struct ComposeKeys : ReadingFixture {
  ComposeKeys() {
    db.addGroup(
        "comp.test", "ct", 14, 30,
        {{1, "Question", "bob@example.net (Bob)", "q1@t", "", false, LATER, "What?\n"},
         {2, "Question", "cy@example.net (Cy)", "q2@t", "q1@t", false, LATER, "It is.\n"},
         {3, "Mine", "tester@example.org (Test User)", "t3@t", "", false, LATER, "My text.\n"}});
    db.addGroup("misc.test", "mt", 14, 30,
                {{1, "Hello", "eve@example.net", "e1@t", "", false, LATER, "Hi.\n"}});
    std::filesystem::create_directory(db.root + "/pelk");
    replaceText(user.userName, "tester");
    replaceText(user.hostName, "example.org");
    replaceText(user.fullName, "Test User");
    replaceText(user.editor, "true");
    replaceText(user.pelkDir, (db.root + "/pelk").c_str());
    replaceText(user.replyDir, (db.root + "/replies").c_str());
    replaceText(user.replyFile, (db.root + "/replies.zip").c_str());
    resetReplyRun();
    start("comp.test:\nmisc.test:\n");
  }
  ~ComposeKeys() {
    for (char **f : {&user.userName, &user.hostName, &user.fullName, &user.editor, &user.pelkDir,
                     &user.replyDir, &user.replyFile})
      replaceText(*f, nullptr);
    resetReplyRun();
  }

  // The messages queued in the working file kind.
  std::vector<std::string> queued(const char *kind) const {
    return folders::texts(folders::readFile(db.root + "/replies/" + kind));
  }

  static constexpr std::uint32_t LATER = 4102444800u; // 2100: not expired
};

// The keys that type text.
std::vector<int> typed(const std::string &text) {
  return std::vector<int>(text.begin(), text.end());
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// From the group list: the pager on the answer, or on the user's article.
const std::vector<int> ON_ANSWER = {KB_SPACE, KB_DOWN, KB_ENTER};
const std::vector<int> ON_MINE = {KB_SPACE, KB_DOWN, KB_DOWN, KB_ENTER};
// Esc leaves the pager (or the list) for the group list, Esc again the program.
const std::vector<int> LEAVE = {KB_ESC, KB_ESC};

TEST(ComposeKeys, EachKeyQueuesWhatItsEntryPointComposes) {
  struct Case {
    const char *name;
    std::vector<int> keys;
    const char *kind; // where the message goes; null: nothing queued
    std::vector<const char *> has;
    std::vector<const char *> hasNot;
  } cases[] = {
      {"pager r: a mail reply",
       ON_ANSWER + std::vector<int>{'r', 's'} + LEAVE,
       "mail",
       {"To: cy@example.net\n", "Subject: Re: Question\n", "Newsgroups: comp.test\n",
        "References: <q1@t> <q2@t>\n", "In-Reply-To: <q2@t>\n"},
       {"wrote:", "> It is."}},
      {"pager R: a mail reply with the text quoted",
       ON_ANSWER + std::vector<int>{'R', 's'} + LEAVE,
       "mail",
       {"To: cy@example.net\n", "In-Reply-To: <q2@t>\n",
        "\nIn article <q2@t>, you wrote:\n> It is.\n"},
       {}},
      {"pager r, Abort", ON_ANSWER + std::vector<int>{'r', 'a'} + LEAVE, nullptr, {}, {}},
      {"pager f: a follow-up",
       ON_ANSWER + std::vector<int>{'f', 's'} + LEAVE,
       "news",
       {"Newsgroups: comp.test\n", "Subject: Re: Question\n", "References: <q1@t> <q2@t>\n"},
       {"To:", "wrote:", "> It is."}},
      {"pager F: a follow-up with the text quoted",
       ON_ANSWER + std::vector<int>{'F', 's'} + LEAVE,
       "news",
       {"Newsgroups: comp.test\n", "\nIn article <q2@t>, cy@example.net (Cy) wrote:\n> It is.\n"},
       {}},
      {"pager F, Abort", ON_ANSWER + std::vector<int>{'F', 'a'} + LEAVE, nullptr, {}, {}},
      {"pager m: the article forwarded",
       ON_ANSWER + std::vector<int>{'m'} + typed("bob@example.net") +
           std::vector<int>{KB_ENTER, 's'} + LEAVE,
       "mail",
       {"To: bob@example.net\n", "Subject: Question (fwd)\n", "\nForwarded message:\n",
        "> From: cy@example.net (Cy)\n", "> It is.\n"},
       {"In-Reply-To"}},
      {"pager C: a cancel of the user's article",
       ON_MINE + std::vector<int>{'C', 'y'} + LEAVE,
       "news",
       {"Subject: cancel\n", "Control: cancel <t3@t>\n", "<t3@t> cancelled from pelk\n"},
       {}},
      {"pager C, No", ON_MINE + std::vector<int>{'C', 'n'} + LEAVE, nullptr, {}, {}},
      {"pager S: a replacement of the user's article",
       ON_MINE + std::vector<int>{'S', 's'} + LEAVE,
       "news",
       {"Subject: Mine\n", "Newsgroups: comp.test\n", "Supersedes: <t3@t>\n"},
       {"Control:"}},
      {"pager a: a new article in the group",
       ON_ANSWER + std::vector<int>{'a'} + typed("fresh") + std::vector<int>{KB_ENTER, 's'} + LEAVE,
       "news",
       {"Newsgroups: comp.test\n", "Subject: fresh\n"},
       {"References:", "Re:"}},
      {"pager Alt+A: a new article in the group",
       ON_ANSWER + std::vector<int>{KB_ALT_A} + typed("fresh") + std::vector<int>{KB_ENTER, 's'} +
           LEAVE,
       "news",
       {"Newsgroups: comp.test\n", "Subject: fresh\n"},
       {"References:"}},
      {"article list Alt+A: a new article in the group",
       std::vector<int>{KB_SPACE, KB_ALT_A} + typed("fresh") + std::vector<int>{KB_ENTER, 's'} +
           LEAVE,
       "news",
       {"Newsgroups: comp.test\n", "Subject: fresh\n"},
       {"References:"}},
      {"group list Alt+A: a new article in the group under the cursor",
       std::vector<int>{KB_DOWN, KB_ALT_A} + typed("fresh") +
           std::vector<int>{KB_ENTER, 's', KB_ESC},
       "news",
       {"Newsgroups: misc.test\n", "Subject: fresh\n"},
       {"comp.test"}},
      {"group list Alt+A, Abort",
       std::vector<int>{KB_ALT_A} + typed("fresh") + std::vector<int>{KB_ENTER, 'a', KB_ESC},
       nullptr,
       {},
       {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ComposeKeys f;
    for (int k : c.keys)
      f.terminal().pushKey(k);
    readNews();
    EXPECT_EQ(0u, f.terminal().keysLeft());
    for (const char *kind : {"mail", "news"}) {
      std::vector<std::string> q = f.queued(kind);
      if (!c.kind || std::string(kind) != c.kind) {
        EXPECT_TRUE(q.empty()) << kind << ": " << (q.empty() ? "" : q[0]);
        continue;
      }
      ASSERT_EQ(1u, q.size()) << kind;
      EXPECT_NE(std::string::npos, q[0].find("From: tester@example.org (Test User)\n")) << q[0];
      for (const char *s : c.has)
        EXPECT_NE(std::string::npos, q[0].find(s)) << s << " in\n" << q[0];
      for (const char *s : c.hasNot)
        EXPECT_EQ(std::string::npos, q[0].find(s)) << s << " in\n" << q[0];
    }
  }
}

// The pager is on the same article after a composition, drawn again.
TEST(ComposeKeys, ThePagerShowsTheArticleAgainAfterAReply) {
  ComposeKeys f;
  for (int k : ON_ANSWER + std::vector<int>{'r', 's'} + LEAVE)
    f.terminal().pushKey(k);
  readNews();
  // The frame at the first Esc: after the menu.
  const reading::Frame &after = f.frame(f.frameCount() - 2);
  EXPECT_EQ("From: cy@example.net (Cy)", after[0]);
  EXPECT_TRUE(after.contains("It is."));
  EXPECT_FALSE(after.contains("Check spelling"));
}

} // namespace
