// Threading: the layout of threads, subject groups and articles that one
// pass over an index gives, and the subject key's hash and folding.
#include "newsdb/thread.h"

#include "newsdb/group.h"
#include "newsdb/news.h"
#include "support/newsdb_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using newsdb::Post;

// id, subject, references; numbers count from 1.
struct P {
  const char *id;
  const char *subject;
  // Reference ids are separated by blanks, the oldest first. The default makes an article that
  // names no other, so subject alone can join it to a thread.
  const char *references = "";
};

// "subject: id id / subject: id | next thread ..." in list order.
std::string layout(Threads &threads) {
  std::string out;
  for (LinkedListIteratorT<Thread> t(threads); t.more(); ++t) {
    // Even a thread with an empty subject adds its colon to out, so the empty check is true for
    // the first thread alone and no separator gets lost.
    if (!out.empty())
      out += " | ";
    std::string thread;
    for (LinkedListIteratorT<SubjectThread> s(*t.current()); s.more(); ++s) {
      if (!thread.empty())
        thread += " / ";
      // The text printed is the group's own spelling, which is that of the article that opened it:
      // "Plan, budget" followed by "plan budget" prints as "Plan, budget: 1 2".
      thread += std::string(s.current()->subject.text()) + ":";
      for (LinkedListIteratorT<Article> a(*s.current()); a.more(); ++a)
        thread += std::string(" ") + a.current()->messageId;
    }
    out += thread;
  }
  return out;
}

// Gives each test a temporary news database and a group whose index file a test writes before
// createByReferences reads it. A Threads object is made in the test itself, so nothing threaded is
// carried from one test to the next.
class Threading : public testing::Test {
protected:
  // The database member is built before SetUp runs, so its root exists here. A failed assertion in
  // SetUp keeps the test body from running on a database that did not load.
  void SetUp() override { ASSERT_EQ(1, news.loadFrom(db.root.c_str())); }

  // Writes the articles as records numbered 1, 2, 3 and so on in vector order. That order matters,
  // as threading is a single pass: an article can be joined only to what came before it.
  void writeGroup(const std::vector<P> &articles) {
    std::vector<Post> posts;
    std::uint32_t n = 1;
    for (const P &p : articles)
      posts.push_back({n++, p.subject, "Author", p.id, p.references});
    // These four values must stay the same as those of the group member below, since the tests
    // write through this call and read through that object.
    db.addGroup("test.group", "g", 14, 0, posts);
  }

  newsdb::TempNewsDb db;
  Group group{"test.group", "g", 14, 0};
};

struct LayoutCase {
  const char *what;
  std::vector<P> articles;
  const char *layout;
};

// An article goes to the thread of its oldest known reference; failing that, to the thread that
// last used its subject; failing that, it starts one. References not yet seen are recorded too:
// with "1" naming p q and "2" naming r q, the second finds q already tied to the first thread.
// Within a thread, the folded subject picks the group.
TEST_F(Threading, LaysOutThreadsInIndexOrder) {
  // Two cases rest on hash values. "(plan)" hashes to 40 + 112 = 152 and "[plan]" to 91 + 112 =
  // 203, which fall in different buckets, so neither finds the other by subject. "~~abc" gives 252
  // and "@[abc" 155, yet these share a bucket and join because both fold to " abc". A change to
  // the hash or the number of buckets changes these layouts.
  const LayoutCase cases[] = {
      {"no references and different subjects: one thread each",
       {{"a", "alpha"}, {"b", "beta"}, {"c", "gamma"}},
       "alpha: a | beta: b | gamma: c"},
      {"a reply joins, a new subject makes a second group",
       {{"x", "plan"}, {"b", "plan", "x"}, {"c", "budget", "x"}},
       "plan: x b / budget: c"},
      {"a reply that comes before the article it answers",
       {{"b", "Re: q", "y"}, {"y", "q"}},
       "Re: q: b / q: y"},
      {"missing references shared by two articles",
       {{"1", "s1", "p q"}, {"2", "s2", "r q"}},
       "s1: 1 / s2: 2"},
      {"subjects equal when folded, equal hashes",
       {{"1", "Plan, budget"}, {"2", "plan budget"}},
       "Plan, budget: 1 2"},
      {"subjects equal when folded, different buckets: not joined by subject",
       {{"1", "(plan)"}, {"2", "[plan]"}},
       "(plan): 1 | [plan]: 2"},
      {"subjects equal when folded, different hashes, one bucket: joined",
       {{"1", "~~abc"}, {"2", "@[abc"}},
       "~~abc: 1 2"},
      {"within a thread, folded subjects share a group whatever their hash",
       {{"a", "(plan)"}, {"b", "[plan]", "a"}},
       "(plan): a b"},
      {"a reply in another bucket records its subject there: a later one finds it",
       {{"a", "(plan)"}, {"b", "[plan]", "a"}, {"c", "[plan]"}, {"d", "(plan)"}},
       "(plan): a b c d"},
      {"every article of a subject group records the subject's thread again",
       {{"a", "s"}, {"b", "t"}, {"c", "s", "b"}, {"d", "s"}, {"e", "s", "a"}, {"f", "s"}},
       "s: a e f | t: b / s: c d"},
      {"a subject joins the thread that used it last",
       {{"a", "s"}, {"b", "x"}, {"c", "s", "b"}, {"d", "s"}},
       "s: a | x: b / s: c d"},
      {"the oldest known reference wins",
       {{"a", "s1"}, {"b", "s2"}, {"c", "s3", "a b"}},
       "s1: a / s3: c | s2: b"},
      {"a later article moves a reference to its thread",
       {{"a", "s1"}, {"b", "s2", "z"}, {"c", "s3", "a z"}, {"d", "s4", "z"}},
       "s1: a / s3: c / s4: d | s2: b"},
      {"an article goes back to an earlier subject group",
       {{"a", "s1"}, {"b", "s2", "a"}, {"c", "S1", "a"}},
       "s1: a c / s2: b"},
      {"tabs separate references", {{"a", "s1"}, {"b", "s2", "\tmissing\ta\t"}}, "s1: a / s2: b"},
      {"a thread never merges with a later one",
       {{"a", "s1"}, {"b", "s2"}, {"c", "s3", "b"}, {"d", "s4", "a"}},
       "s1: a / s4: d | s2: b / s3: c"},
      {"the references after the one found are moved to its thread",
       {{"a", "s1"}, {"b", "s2"}, {"c", "s3", "b a"}, {"d", "s4", "a"}},
       "s1: a | s2: b / s3: c / s4: d"},
      {"an article that names itself", {{"x", "s", "x x"}, {"y", "t", "x"}}, "s: x / t: y"},
      // Subjects that say nothing join no articles by subject.
      {"no subject at all", {{"a", ""}, {"b", ""}}, ": a | : b"},
      {"the placeholders, in any case",
       {{"a", "<None>"}, {"b", "(none)"}, {"c", "<none>"}, {"d", "(NONE)"}},
       "<None>: a | (none): b | <none>: c | (NONE): d"},
      {"blanks and punctuation only", {{"a", "--"}, {"b", "--!"}, {"c", " "}}, "--: a | --!: b |  : c"},
      {"references still join them",
       {{"a", ""}, {"b", "", "a"}, {"c", "<None>", "a"}, {"d", "(none)"}},
       ": a b / <None>: c | (none): d"},
      {"a placeholder neither finds nor records the thread of a subject",
       {{"a", "s"}, {"b", "<None>", "a"}, {"c", "<None>"}, {"d", "s"}},
       "s: a d / <None>: b | <None>: c"},
      {"a subject that only contains the word still joins",
       {{"a", "None"}, {"b", "none"}, {"c", "Re: (none)"}, {"d", "re (none)"}},
       "None: a b | Re: (none): c d"},
  };
  for (const LayoutCase &c : cases) {
    SCOPED_TRACE(c.what);
    // The same group is written again for each case and a new Threads reads it, so no id or
    // subject recorded by an earlier case can join articles here.
    writeGroup(c.articles);
    Threads threads;
    threads.createByReferences(group);
    EXPECT_EQ(static_cast<int>(c.articles.size()), threads.articleCount);
    EXPECT_EQ(c.layout, layout(threads));
  }
}

// Record 3 repeats the subject of record 1 and so joins its thread. Record 4 repeats "budget" but
// names a, and a known reference comes before the subject, so it opens a second group in the
// thread of a and leaves b alone.
TEST_F(Threading, SubjectBackReferencesThreadLikeTexts) {
  // The index names repeated subjects by number; threading sees the texts.
  newsdb::IndexWriter w(1, 3);
  // The last four texts are subject, author, id and references. A text with a leading blank is
  // given in full, while a bare number points back to an earlier one, counted from 0 for subjects
  // and authors apart: subject "1" is budget, author "0" is Ann.
  w.raw(1, 0, 0, 0, " plan\n", " Ann\n", "a\n", "\n");
  w.raw(2, 0, 0, 0, " budget\n", "0\n", "b\n", "\n");
  w.raw(3, 0, 0, 0, "0\n", "0\n", "c\n", "\n");
  w.raw(4, 0, 0, 0, "1\n", "0\n", "d\n", "a\n");
  // The file is written straight to the path of group "g", because writeGroup takes subjects as
  // texts and could not spell out the back references.
  w.writeTo(db.indexPath("g"));
  Threads threads;
  threads.createByReferences(group);
  EXPECT_EQ("plan: a c / budget: d | budget: b", layout(threads));
}

// The root's thread gets 22 subject groups, enough that finding a group among many is put to the
// test, with late articles that must go back to early groups.
TEST_F(Threading, ManySubjectsInOneThreadFindTheirGroups) {
  std::vector<P> articles = {{"root", "s0"}};
  // Both vectors are filled before any c_str() is taken. P keeps bare pointers, and a push_back
  // that moves the strings would leave those pointers dangling.
  std::vector<std::string> ids, subjects;
  for (int i = 1; i <= 20; i++) {
    ids.push_back("r" + std::to_string(i));
    subjects.push_back("Topic " + std::to_string(i));
  }
  for (int i = 0; i < 20; i++)
    articles.push_back({ids[i].c_str(), subjects[i].c_str(), "root"});
  articles.push_back({"late5", "topic-5", "root"}); // folds equal to Topic 5
  articles.push_back({"late0", "S0!", "root"});     // folds to "s0 ": a new group
  // It names r3, whose subject is Topic 3, but lands beside r1: the reference chooses the thread
  // and the subject chooses the group.
  articles.push_back({"late1", "TOPIC 1", "r3"});
  writeGroup(articles);
  Threads threads;
  threads.createByReferences(group);
  // Groups are expected in the order they were opened, and a late article at the end of its group,
  // not at the end of the thread.
  std::string want = "s0: root";
  for (int i = 1; i <= 20; i++) {
    want += " / Topic " + std::to_string(i) + ": r" + std::to_string(i);
    if (i == 1)
      want += " late1";
    if (i == 5)
      want += " late5";
  }
  want += " / S0!: late0";
  EXPECT_EQ(want, layout(threads));
}

// Articles b and c are written with references, one known and two unknown, so the null pointers
// show that threading drops the field after using it.
TEST_F(Threading, ArticlesKeepNoReferences) {
  writeGroup({{"a", "s"}, {"b", "s", "a"}, {"c", "t", "x y"}});
  Threads threads;
  threads.createByReferences(group);
  // Without this count the loops would pass on an empty Threads, having checked nothing.
  int seen = 0;
  for (LinkedListIteratorT<Thread> t(threads); t.more(); ++t)
    for (LinkedListIteratorT<SubjectThread> s(*t.current()); s.more(); ++s)
      for (LinkedListIteratorT<Article> a(*s.current()); a.more(); ++a, ++seen)
        EXPECT_EQ(nullptr, a.current()->references);
  EXPECT_EQ(3, seen);
}

// The records own nothing and go with the Threads; a copy of a subject or
// author taken from one is a share of its own and outlives them.
TEST_F(Threading, TextsTakenFromArticlesOutliveTheThreads) {
  writeGroup({{"a", "first"}, {"b", "second", "a"}});
  // These stand outside the block so that they are still alive when the Threads and its records
  // are destroyed.
  Header subject, author;
  {
    Threads threads;
    threads.createByReferences(group);
    threads.createByReferences(group); // a second filling starts afresh
    EXPECT_EQ(2, threads.articleCount);
    EXPECT_EQ("first: a / second: b", layout(threads));
    // The path is first thread, its first group "first", the next group "second", and that group's
    // first article, which is b.
    Article *b = threads.first()->first()->next->first();
    subject = b->subject;
    author = b->author;
  }
  EXPECT_STREQ("second", subject.text());
  // A count of 1 means the records have given up their shares and this copy alone holds the text.
  // A higher count would mean that something of the Threads still holds on to it.
  EXPECT_EQ(1, subject.shareCount());
  EXPECT_STREQ("Author", author.text());
  EXPECT_EQ(1, author.shareCount());
}

// No index is written here, so the group has no file to read. The result is an empty list and a
// count of 0, not an error the caller has to handle.
TEST_F(Threading, MissingIndexLeavesThemEmpty) {
  Threads threads;
  threads.createByReferences(group);
  EXPECT_EQ(0, threads.articleCount);
  EXPECT_TRUE(threads.isEmpty());
}

// Each article from the third on names the one two places before it, so id0, id2, id4 form one
// chain and id1, id3, id5 another. The subjects alternate in step, which leaves exactly two
// threads for 300 records.
TEST_F(Threading, CountsEveryRecordRead) {
  std::vector<P> articles;
  // The ids are complete before the second loop takes pointers into them, for P does not own its
  // texts.
  std::vector<std::string> ids;
  for (int i = 0; i < 300; i++)
    ids.push_back("id" + std::to_string(i));
  for (int i = 0; i < 300; i++)
    articles.push_back({ids[i].c_str(), i % 2 ? "odd" : "even", i > 1 ? ids[i - 2].c_str() : ""});
  writeGroup(articles);
  Threads threads;
  threads.createByReferences(group);
  EXPECT_EQ(300, threads.articleCount);
  EXPECT_EQ(2, threads.count());
}

// The hash is the sum of the first two characters in lower case, so "AB" gives 97 + 98 = 195.
// Punctuation is not folded to a blank here, which is why subjects that compare equal can hash
// differently. A text of one character adds nothing for the second, and an empty one gives 0.
TEST(SubjectHash, IsTheFirstTwoCharactersFolded) {
  struct Case {
    const char *text;
    unsigned int hash;
  } cases[] = {
      {"", 0},
      {"a", 97},
      {"ab", 97 + 98},
      {"AB", 97 + 98},
      {"aB and more", 97 + 98},
      {"Re: plan", 'r' + 'e'},
      {"[plan]", '[' + 'p'},
      {"\xE9\xC9", 0xE9 + 0xC9}, // bytes beyond ASCII count as themselves, unsigned
      {"9", '9'},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.hash, Subject(c.text).hashValue());
  }
}

// A run of blanks and punctuation counts as one blank, but it is not trimmed at the ends: "plan!"
// folds to "plan " and differs from "plan". Tab and DEL are no blanks, and letters beyond ASCII
// keep their case.
TEST(SubjectEquality, FoldsCaseAndRunsOfPunctuation) {
  struct Case {
    const char *a;
    const char *b;
    bool equal;
  } cases[] = {
      {"Re: the plan", "re - the plan", true},
      {"plan", "plan!", false},
      {"plan", "PLAN", true},
      {"a  b", "a b", true},
      {"a--b", "a b", true},
      {"a~b", "a_b", true},
      {"x.y", "x y", true},
      {"a\tb", "a b", false},
      {"a1", "a 1", false},
      {"\xE9", "\xC9", false},
      {"", "", true},
      {"", " ", false},
      {" x", "x", false},
      {"a\x7F", "a ", false},
      {"a", "ab", false},
      {"{x}", "(x)", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    // Equality is checked both ways round, and foldSubject must agree with it, so a comparison
    // that walks the two texts unevenly shows up.
    EXPECT_EQ(c.equal, Subject(c.a) == Header(c.b));
    EXPECT_EQ(c.equal, Subject(c.b) == Header(c.a));
    EXPECT_EQ(c.equal, foldSubject(c.a) == foldSubject(c.b));
  }
}

// The results match a simple reading of the folded text: empty, one blank, or "none" with a blank
// on both sides. "[NONE]" folds to " none " and counts; "(none" lacks the last blank and "none"
// lacks both, so they are ordinary subjects.
TEST(PlaceholderSubject, IsEmptyBlankOrNoneInBrackets) {
  struct Case {
    const char *text;
    bool placeholder;
  } cases[] = {
      {"", true},         {" ", true},        {"...", true},      {"<None>", true},
      {"(none)", true},   {"[NONE]", true},   {" <none> ", true}, {"none", false},
      {"(none", false},   {"<nonex>", false}, {"(no ne)", false}, {"Re: (none)", false},
      {"(none) x", false}, {"a", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.placeholder, isPlaceholderSubject(c.text));
  }
}

// The Subject is made from the Header, not from its characters, so both refer to one text.
TEST(SubjectEquality, SharedTextIsEqualAtOnce) {
  Header h("anything");
  EXPECT_TRUE(Subject(h) == h);
}

TEST(FoldSubject, GivesTheFoldedText) {
  EXPECT_EQ("re the plan ", foldSubject("Re: The Plan!"));
  EXPECT_EQ("re the plan ", foldSubject("RE -- the plan?!"));
  EXPECT_EQ("", foldSubject(""));
}

// Equal keys must mean equal subjects and the reverse, so all pairs are tried, each text with
// itself too. The first three fold to "re the plan", and "(plan)" and "[plan]" to " plan ", while
// "plan", "" and " " each stay apart.
TEST(SubjectCanonicalKey, IsEqualExactlyWhenTheSubjectsAre) {
  const char *texts[] = {
      "Re: the plan", "re - the plan", "RE the plan", "the plan", "Re: the plan!", "", " ",
      "(plan)",       "[plan]",        "plan"};
  for (const char *a : texts)
    for (const char *b : texts) {
      SCOPED_TRACE(std::string(a) + " vs " + b);
      Subject sa(a), sb(b);
      EXPECT_EQ(sa == sb, sa.canonicalKey() == sb.canonicalKey());
      // Hashes are compared for equal keys only, as different keys may well share a hash.
      if (sa == sb) {
        EXPECT_EQ(std::hash<SubjectForm>()(sa.canonicalKey()),
                  std::hash<SubjectForm>()(sb.canonicalKey()));
      }
    }
}

// Every byte folds as the rule says: the 32 punctuation marks and the blank
// to one blank, A to Z to lower case, everything else (controls, digits,
// DEL, bytes 128 to 255) to itself.
TEST(FoldSubject, EveryByteFoldsByTheRule) {
  // Zero is left out because it would end the text.
  for (int c = 1; c < 256; c++) {
    SCOPED_TRACE(c);
    bool blank = c == ' ' || (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
                 (c >= 123 && c <= 126);
    EXPECT_EQ(blank, isSubjectBlank(static_cast<unsigned char>(c)));
    char expected = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    // The byte stands twice between two letters, which shows folding and joining at once: two
    // marks must come out as one blank, "x y", while two other bytes must both be kept.
    const char text[] = {'x', static_cast<char>(c), static_cast<char>(c), 'y', '\0'};
    std::string folded = blank ? std::string("x y") : std::string{'x', expected, expected, 'y'};
    EXPECT_EQ(folded, foldSubject(text));
  }
}

} // namespace
