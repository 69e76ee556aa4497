// The composition keys of the folder list, the message list and the mail
// pager: each key reaches its entry point, seen by what lands in the reply
// directory when the menu is answered (one message of the right kind and
// make-up with Send, nothing with Abort), and a reply that was queued marks
// its message answered in the folder. The editor is `true`.
#include "mail/mailpick.h"

#include "mail_screen.h"

#include "compose/reply.h"
#include "core/misc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The status letter of a stored message text.
char statusOf(const std::string &text) {
  // The line feed in the pattern ties the match to the start of a line. The pattern is 11
  // characters long, so the letter stands at the match plus 11; a text without the line gives
  // '\0'.
  std::size_t at = text.find("\nX-Status: ");
  return at == std::string::npos ? '\0' : text[at + 11];
}

// A letter, then an article that was saved from news; the user's identity,
// the editor `true` and the packet's paths.
class MailComposeKeys : public mailscreen::MailHome {
protected:
  // The base fixture is set up first and torn down last, so the paths and texts set here live
  // inside its lifetime. The reply state is reset at both ends to keep one test's replies out of
  // the next.
  void SetUp() override {
    MailHome::SetUp();
    mkdir(home.file("pelk").c_str(), 0777);
    replaceText(user.userName, "tester");
    replaceText(user.hostName, "example.org");
    replaceText(user.fullName, "Test User");
    // This command ends at once with success and changes nothing, so the queued message is exactly
    // what the program composed.
    replaceText(user.editor, "true");
    replaceText(user.pelkDir, home.file("pelk").c_str());
    replaceText(user.replyFile, home.file("replies.zip").c_str());
    resetReplyRun();
    write("INBOX", {folders::letter(1, "N"), SAVED});
  }
  void TearDown() override {
    for (char **f : {&user.userName, &user.hostName, &user.fullName, &user.editor, &user.pelkDir,
                     &user.replyFile})
      replaceText(*f, nullptr);
    resetReplyRun();
    MailHome::TearDown();
  }

  // The messages waiting in one reply file, "mail" or "news". A file that does not exist has to
  // come out as an empty list, because the rows that queue nothing rely on it.
  std::vector<std::string> queued(const char *kind) const {
    return folders::texts(folders::readFile(home.file("replies/") + kind));
  }
  std::vector<std::string> inbox() const { return folders::texts(read("INBOX")); }

  // The follow-up rows look for these values again: comp.test as the group, <s2@t> as the
  // reference and the body line behind a "> ".
  const std::string SAVED = "From: ann@example.net (Ann)\nNewsgroups: comp.test\n"
                            "Subject: Saved\nMessage-ID: <s2@t>\nX-Status: R\n\nSaved text.\n";
};

// One key code for each character, as if the text were typed at a prompt.
std::vector<int> typed(const std::string &text) {
  return std::vector<int>(text.begin(), text.end());
}

// Joins key sequences so that a row can put typed text between single keys. The left one is taken
// by value and extended, so shared sequences such as NEW_MAIL stay as they are.
std::vector<int> operator+(std::vector<int> a, const std::vector<int> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The new-mail form filled in and sent.
const std::vector<int> NEW_MAIL = typed("bob@example.net") + std::vector<int>{KB_ENTER} +
                                  typed("hi") + std::vector<int>{KB_ENTER, 's'};

enum Screen { INBOX_LIST, FOLDER_LIST };

TEST_F(MailComposeKeys, EachKeyQueuesWhatItsEntryPointComposes) {
  struct Case {
    const char *name;
    Screen start;
    std::vector<int> keys;
    const char *kind; // where the message goes; null: nothing queued
    std::vector<const char *> has;
    // Texts that must be absent, which tells similar keys apart: r must not quote the letter, and
    // a forwarded message must not claim to be a reply.
    std::vector<const char *> hasNot;
    char letterStatus; // of the first message afterwards (a listed N becomes O)
  } cases[] = {
      {"pager r: a reply",
       INBOX_LIST,
       {KB_ENTER, 'r', 's', KB_ESC},
       "mail",
       {"To: sender1@example.org\n", "Subject: Re: status report 1\n",
        "In-Reply-To: <1.msg@example.org>\n"},
       {"Newsgroups:", "References:", "> Line"},
       'A'},
      {"pager R: a reply with the text quoted",
       INBOX_LIST,
       {KB_ENTER, 'R', 's', KB_ESC},
       "mail",
       {"To: sender1@example.org\n", "\n\n> Line 0 of message 1"},
       {"wrote:"},
       'A'},
      {"pager r, Abort: not answered",
       INBOX_LIST,
       {KB_ENTER, 'r', 'a', KB_ESC},
       nullptr,
       {},
       {},
       'R'},
      {"pager r, Esc in the menu: not answered",
       INBOX_LIST,
       {KB_ENTER, 'r', KB_ESC, KB_ESC},
       nullptr,
       {},
       {},
       'R'},
      {"pager m: the message forwarded, not answered",
       INBOX_LIST,
       std::vector<int>{KB_ENTER, 'm'} + typed("bob@example.net") +
           std::vector<int>{KB_ENTER, 's', KB_ESC},
       "mail",
       {"To: bob@example.net\n", "Subject: Re: status report 1 (fwd)\n", "\nForwarded message:\n"},
       {"In-Reply-To:"},
       'R'},
      {"pager f on a letter: refused",
       INBOX_LIST,
       {KB_ENTER, 'f', KB_ENTER, KB_ESC},
       nullptr,
       {},
       {},
       'R'},
      {"pager F on a saved article: a follow-up",
       INBOX_LIST,
       {KB_DOWN, KB_ENTER, 'F', 's', KB_ESC},
       "news",
       {"Newsgroups: comp.test\n", "Subject: Re: Saved\n", "References: <s2@t>\n",
        "\n> Saved text.\n"},
       {"To:"},
       'O'},
      {"pager f on a saved article: a follow-up without the text",
       INBOX_LIST,
       {KB_DOWN, KB_ENTER, 'f', 's', KB_ESC},
       "news",
       {"Newsgroups: comp.test\n", "References: <s2@t>\n"},
       {"Saved text."},
       'O'},
      {"pager Alt+M: a new mail",
       INBOX_LIST,
       std::vector<int>{KB_ENTER, KB_ALT_M} + NEW_MAIL + std::vector<int>{KB_ESC},
       "mail",
       {"To: bob@example.net\n", "Subject: hi\n"},
       {"In-Reply-To:"},
       'R'},
      {"message list Alt+M: a new mail",
       INBOX_LIST,
       std::vector<int>{KB_ALT_M} + NEW_MAIL + std::vector<int>{KB_ESC},
       "mail",
       {"To: bob@example.net\n", "Subject: hi\n"},
       {},
       'O'},
      {"folder list Alt+M: a new mail",
       FOLDER_LIST,
       std::vector<int>{KB_ALT_M} + NEW_MAIL + std::vector<int>{KB_ESC},
       "mail",
       {"To: bob@example.net\n", "Subject: hi\n"},
       {},
       'N'},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The row before changed status letters and may have queued something, so each row starts with
    // a new folder and no reply files.
    write("INBOX", {folders::letter(1, "N"), SAVED});
    std::remove(home.file("replies/mail").c_str());
    std::remove(home.file("replies/news").c_str());
    // All keys are queued before the screen starts, because the call below returns only after the
    // last one has closed it.
    for (int k : c.keys)
      console.terminal.pushKey(k);
    if (c.start == INBOX_LIST)
      readMail();
    else
      listFolders();
    // A key left over would mean that the screens closed earlier than the row expects.
    EXPECT_EQ(0u, keysLeft());
    for (const char *kind : {"mail", "news"}) {
      std::vector<std::string> q = queued(kind);
      // Both files are checked in each row, so a message that lands in the wrong one fails as
      // well. With a null kind both must be empty.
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
    std::vector<std::string> messages = inbox();
    ASSERT_EQ(2u, messages.size());
    // This is the letter, even in rows that work on the saved article. Those expect O, since the
    // letter was only listed; opening it gives R, a queued reply A, and staying in the folder list
    // leaves N.
    EXPECT_EQ(c.letterStatus, statusOf(messages[0]));
  }
}

TEST_F(MailComposeKeys, FollowUpToALetterIsRefusedWithAMessage) {
  // The second Enter answers the refusal and Esc leaves the list. The table has the same keys and
  // checks that nothing is queued; here the words shown to the user count.
  keys({KB_ENTER, 'f', KB_ENTER, KB_ESC});
  readMail();
  EXPECT_TRUE(frame(2).contains("You may only followup to an article."));
}

} // namespace
