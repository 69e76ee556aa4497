// Reading group index files byte for byte, and surviving damaged ones.
#include "newsdb/artindex.h"

#include "newsdb/group.h"
#include "newsdb/news.h"
#include "support/newsdb_writer.h"

#include <gtest/gtest.h>

#include <climits>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using newsdb::IndexWriter;
using ArticlePtr = std::unique_ptr<Article>;

// A database with one group whose index file holds the given bytes.
class IndexFile : public testing::Test {
protected:
  // A group finds its index path through the process-wide news object, so that object has to point
  // at the temporary root before an index is opened.
  void SetUp() override { ASSERT_EQ(1, news.loadFrom(db.root.c_str())); }

  // Stores the bytes as the index file of group "g", then reads records until the reader gives
  // null. The caller owns the returned articles. The index object stays behind in the fixture,
  // closed but alive, so that a test can still look at its header words and its subject and author
  // sets. If the file does not open, the result is empty.
  std::vector<ArticlePtr> readAll(const std::string &bytes,
                                  ArticleIndex::ReadOption opt = ArticleIndex::withReferences) {
    // Mode "wb" cuts the old file to nothing, so tests that call this in a loop get exactly the
    // bytes of the current case. It also keeps line ends and NULs as they are given.
    FILE *f = std::fopen(db.indexPath("g").c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    std::vector<ArticlePtr> got;
    index = std::make_unique<ArticleIndex>(group);
    if (!index->open())
      return got;
    // In this form read() returns an article made on the heap, which the caller must delete; the
    // unique_ptr takes over that duty at once.
    while (Article *a = index->read(opt))
      got.emplace_back(a);
    // Closing ends the reading but keeps the sets: tests count the subjects and authors after this
    // point.
    index->close();
    return got;
  }

  // Declared first and so destroyed last: the index goes before the temporary database that holds
  // its file.
  newsdb::TempNewsDb db;
  // The second argument is the index name and must match the name given to indexPath() in readAll,
  // or the reader would look for another file.
  Group group{"test.group", "g", 14, 0};
  std::unique_ptr<ArticleIndex> index;
};

// The fixed part is 13 bytes: three 4-byte words (number, offset, expiry) with the lowest byte
// first, then one byte for crossPosted.
TEST(DecodeRecordHead, IsLittleEndian) {
  // The third word has 0x80 as its lowest byte, which would spread its sign over the upper bytes
  // if it were widened as a signed char. Read correctly, 80 7C 06 2F is 0x2F067C80, or 788954240.
  // The four FF bytes show that the offset is signed.
  const unsigned char bytes[INDEX_FIXED_SIZE] = {1,    2,    3,    4,    0xFF, 0xFF, 0xFF,
                                                 0xFF, 0x80, 0x7C, 0x06, 0x2F, 7};
  IndexRecordHead h = decodeRecordHead(bytes);
  EXPECT_EQ(0x04030201u, h.number);
  EXPECT_EQ(-1, h.offset);
  EXPECT_EQ(788954240u, h.expires);
  EXPECT_EQ(7, h.crossPosted);
}

// A leading blank marks a new text and exactly one blank is removed, so "  two blanks" keeps its
// second one. Any other line is read as a number in the manner of strtol: leading white space such
// as a tab is passed over, trailing junk is ignored, no digits give 0 and a value too large
// becomes LONG_MAX. A lone blank is therefore a new empty text, while an empty line is number 0.
TEST(ParseIndexTextRef, TellsNewTextsFromNumbers) {
  struct Case {
    std::string line;
    bool isNew;
    std::string text;
    long number;
  } cases[] = {
      {" plan", true, "plan", 0},
      {" ", true, "", 0},
      {"  two blanks", true, " two blanks", 0},
      {"12", false, "", 12},
      {"0", false, "", 0},
      {"", false, "", 0},
      {"\t3", false, "", 3},
      {"7 trailing", false, "", 7},
      {"-2", false, "", -2},
      {"abc", false, "", 0},
      {"99999999999999999999999999", false, "", LONG_MAX},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    IndexTextRef ref = parseIndexTextRef(c.line.c_str(), c.line.size());
    EXPECT_EQ(c.isNew, ref.isNew);
    // Only the member that belongs to the kind of line is compared; the other one is left out of
    // the check.
    if (c.isNew)
      EXPECT_EQ(c.text, std::string(ref.text));
    else
      EXPECT_EQ(c.number, ref.number);
  }
}

TEST_F(IndexFile, ReadsEveryFieldOfARecord) {
  // The two constructor arguments become the header words, the lowest and highest article number.
  // They are stored as given and need not agree with the records: here 5 and 900 stand before a
  // single record numbered 17.
  std::string bytes = IndexWriter(5, 900)
                          .record(17, 4242, 788918400, true, "the plan", "Ann Author", "a1@x.org",
                                  "r1@x.org r2@x.org")
                          .str();
  std::vector<ArticlePtr> got = readAll(bytes);
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(5u, index->minArticleNum);
  EXPECT_EQ(900u, index->maxArticleNum);
  const Article &a = *got[0];
  EXPECT_EQ(17u, a.number);
  EXPECT_EQ(4242, a.offset);
  EXPECT_EQ(788918400u, a.expires);
  EXPECT_EQ(1, a.crossPosted);
  EXPECT_STREQ("the plan", a.subject.text());
  EXPECT_STREQ("Ann Author", a.author.text());
  EXPECT_STREQ("a1@x.org", a.messageId);
  EXPECT_STREQ("r1@x.org r2@x.org", a.references);
  // The index format has no line for these two fields, so an article read from it leaves them
  // null.
  EXPECT_EQ(nullptr, a.newsgroups);
  EXPECT_EQ(nullptr, a.to);
  EXPECT_EQ(0, a.status);
  EXPECT_EQ(0, a.threadFlags);
}

// Record 2 spells out " plan" in full again and record 3 refers to it by number. Both ways must
// end at the same text object, so the set holds one subject for three records, and two authors,
// Ann and Bob.
TEST_F(IndexFile, RepeatedTextsShareOneRep) {
  std::string bytes = IndexWriter()
                          .raw(1, 0, 0, 0, " plan\n", " Ann\n", "a\n", "\n")
                          .raw(2, 0, 0, 0, " plan\n", " Bob\n", "b\n", "\n")
                          .raw(3, 0, 0, 0, "0\n", "0\n", "c\n", "\n")
                          .str();
  std::vector<ArticlePtr> got = readAll(bytes);
  ASSERT_EQ(3u, got.size());
  EXPECT_TRUE(got[0]->subject.shares(got[1]->subject));
  EXPECT_TRUE(got[0]->subject.shares(got[2]->subject));
  EXPECT_TRUE(got[0]->author.shares(got[2]->author));
  EXPECT_STREQ("Bob", got[1]->author.text());
  EXPECT_EQ(1, index->subjects->count());
  EXPECT_EQ(2, index->authors->count());
}

// Subject back-references: numbered lines name texts given earlier, each
// kind numbered on its own.
TEST_F(IndexFile, SubjectBackReferences) {
  // The expected texts follow from two leading records that define subjects 0 and 1 and authors 0
  // and 1. In the first case "0" and "1" therefore give "first" and "second author", which would
  // fail if both kinds shared one numbering.
  struct Case {
    const char *subjectLine;
    const char *authorLine;
    const char *subject;
    const char *author;
  } cases[] = {
      {"0\n", "1\n", "first", "second author"},
      {"1\n", "0\n", "second", "first author"},
      {"2\n", "0\n", "", "first author"},     // beyond the set
      {"-1\n", "9\n", "", ""},                // negative, beyond
      {"\n", "x\n", "first", "first author"}, // no digits read as 0
      {"1 junk\n", "1\n", "second", "second author"},
  };
  IndexWriter w;
  w.raw(1, 0, 0, 0, " first\n", " first author\n", "a\n", "\n");
  w.raw(2, 0, 0, 0, " second\n", " second author\n", "b\n", "\n");
  // None of these lines starts with a blank, so no case adds a text. The sets stay at two entries
  // each and the cases do not influence one another.
  for (const Case &c : cases)
    w.raw(3, 0, 0, 0, c.subjectLine, c.authorLine, "c\n", "\n");
  std::vector<ArticlePtr> got = readAll(w.str());
  ASSERT_EQ(2u + std::size(cases), got.size());
  // The first two articles are the defining records, so case i is found at position 2 + i.
  for (std::size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(cases[i].subjectLine);
    EXPECT_STREQ(cases[i].subject, got[2 + i]->subject.text());
    EXPECT_STREQ(cases[i].author, got[2 + i]->author.text());
  }
}

TEST_F(IndexFile, EmptyReferencesStayNull) {
  std::vector<ArticlePtr> got =
      readAll(IndexWriter().raw(1, 0, 0, 0, " s\n", " a\n", "id\n", "\n").str());
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(nullptr, got[0]->references);
}

// The References line must still be consumed when it is not wanted. If "p q" were left in the
// file, the next record's fixed part would start there and "id2" would not come out right.
TEST_F(IndexFile, ReferencesAreDroppedWithoutTheOption) {
  std::vector<ArticlePtr> got = readAll(IndexWriter()
                                            .raw(1, 0, 0, 0, " s\n", " a\n", "id\n", "p q\n")
                                            .raw(2, 0, 0, 0, "0\n", "0\n", "id2\n", "\n")
                                            .str(),
                                        ArticleIndex::skipReferences);
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ(nullptr, got[0]->references);
  EXPECT_STREQ("id2", got[1]->messageId);
}

// Lines past 4095 bytes keep their first 4095 and the file stays in step.
TEST_F(IndexFile, LongLinesKeepTheirStartAndTheNextRecordIsRead) {
  // The lengths 4095 and 4096 lie on either side of the limit: the first is kept whole, the second
  // loses one byte. The newline does not count towards the 4095.
  const std::string refs6000(6000, 'r');
  const std::string refs4095(4095, 'r');
  const std::string refs4096(4096, 'r');
  const std::string subject5000(5000, 's');
  const std::string id5000(5000, 'i');
  // A long subject keeps only 4094 characters because the blank that marks a new text uses up one
  // of the 4095 bytes. A long Message-ID has no such mark and keeps all 4095.
  struct Case {
    const char *what;
    std::string subjectLine, idLine, refsLine;
    std::string subject, id, refs;
  } cases[] = {
      {"References over 4095 bytes", " s\n", "a\n", refs6000 + "\n", "s", "a", refs4095},
      {"References of exactly 4095 bytes", " s\n", "a\n", refs4095 + "\n", "s", "a", refs4095},
      {"References of 4096 bytes", " s\n", "a\n", refs4096 + "\n", "s", "a", refs4095},
      {"subject over 4095 bytes", " " + subject5000 + "\n", "a\n", "\n",
       subject5000.substr(0, 4094), "a", ""},
      {"Message-ID over 4095 bytes", " s\n", id5000 + "\n", "\n", "s", id5000.substr(0, 4095), ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The second record brings its own texts instead of numbers, so its checks depend only on the
    // reader having skipped the rest of the long line up to its newline.
    std::string bytes = IndexWriter()
                            .raw(1, 0, 0, 0, c.subjectLine, " a\n", c.idLine, c.refsLine)
                            .raw(2, 9, 0, 0, " next\n", " b\n", "n\n", "x y\n")
                            .str();
    std::vector<ArticlePtr> got = readAll(bytes);
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(c.subject, got[0]->subject.text());
    EXPECT_EQ(c.id, got[0]->messageId);
    // An empty References line leaves a null pointer, which cannot be made into a string; it is
    // compared as "".
    EXPECT_EQ(c.refs, got[0]->references ? got[0]->references : "");
    EXPECT_EQ(2u, got[1]->number);
    EXPECT_EQ(9, got[1]->offset);
    EXPECT_STREQ("next", got[1]->subject.text());
    EXPECT_STREQ("x y", got[1]->references);
  }
}

// Files that end in the middle of a record: the records before it are read,
// the cut one is dropped.
TEST_F(IndexFile, RecordCutShortAtEndOfFileIsDropped) {
  const std::string good = IndexWriter().raw(1, 0, 0, 0, " s\n", " a\n", "a\n", "\n").str();
  // The writer always starts with the 8-byte header, so substr(8) leaves the bare record, ready to
  // be appended to another file. It is 21 bytes long: 13 fixed, then four lines of two bytes each.
  const std::string record2 =
      IndexWriter(0, 0).raw(2, 0, 0, 0, "0\n", "0\n", "b\n", "p\n").str().substr(8);
  // A line counts as complete only with its newline. Dropping the last byte leaves "p" without
  // one, and the whole record is given up although its text is there. Dropping three bytes takes
  // "p" and both newlines, which leaves the Message-ID line open.
  struct Case {
    const char *what;
    std::string bytes;
    std::size_t records;
  } cases[] = {
      {"only the header", IndexWriter(3, 4).str(), 0},
      {"empty file", "", 0},
      {"header cut short", std::string("\1\0\0\0\2", 5), 0},
      {"complete", good + record2, 2},
      {"References without newline", good + record2.substr(0, record2.size() - 1), 1},
      {"Message-ID line cut", good + record2.substr(0, record2.size() - 3), 1},
      {"fixed part cut", good + record2.substr(0, 7), 1},
      {"just the fixed part", good + record2.substr(0, INDEX_FIXED_SIZE), 1},
      {"subject without newline", good + record2.substr(0, INDEX_FIXED_SIZE + 1), 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.records, readAll(c.bytes).size());
  }
}

TEST_F(IndexFile, HeaderWordsOfAShortFile) {
  // The second header word has only two of its four bytes, 7 and 0. It must read as 0 and not as a
  // 7 pieced together from what was there, while the complete first word keeps its value 5.
  readAll(std::string("\5\0\0\0\7\0", 6));
  EXPECT_EQ(5u, index->minArticleNum);
  EXPECT_EQ(0u, index->maxArticleNum);
}

TEST_F(IndexFile, NulInsideALineEndsItsText) {
  // The lengths 7 and 4 are passed explicitly because a string made from a plain literal would end
  // at the first NUL. The line itself runs on to its newline: "cd" and "d" are read and ignored,
  // and the record after them stays whole.
  std::string bytes =
      IndexWriter()
          .raw(1, 0, 0, 0, std::string(" ab\0cd\n", 7), " a\n", std::string("i\0d\n", 4), "\n")
          .str();
  std::vector<ArticlePtr> got = readAll(bytes);
  ASSERT_EQ(1u, got.size());
  EXPECT_STREQ("ab", got[0]->subject.text());
  EXPECT_STREQ("i", got[0]->messageId);
}

// The fixed seed makes the same ten megabytes on every run, so a failure can be repeated.
TEST_F(IndexFile, RandomBytesAfterGoodRecordsDoNoHarm) {
  IndexWriter w;
  for (int i = 1; i <= 20; i++)
    w.record(i, i * 100, 788918400, i % 3 == 0, "subject " + std::to_string(i % 4), "author",
             "id" + std::to_string(i) + "@x", i > 1 ? "id1@x" : "");
  std::mt19937 random(99);
  std::string garbage;
  for (int i = 0; i < 10 << 20; i++)
    garbage.push_back(static_cast<char>(random()));
  std::vector<ArticlePtr> got = readAll(w.str() + garbage);
  // Random bytes may happen to form further records, so only a lower bound can be asked for. The
  // twenty real ones come first and are checked one by one; with i % 4 their subjects repeat, so
  // shared texts are covered too.
  ASSERT_GE(got.size(), 20u);
  for (int i = 1; i <= 20; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(static_cast<std::uint32_t>(i), got[i - 1]->number);
    EXPECT_EQ("id" + std::to_string(i) + "@x", got[i - 1]->messageId);
    EXPECT_EQ("subject " + std::to_string(i % 4), got[i - 1]->subject.text());
  }
}

// The fixture creates the directories but no index file. After a failed open, read() must give
// null instead of touching a file that is not there.
TEST_F(IndexFile, MissingFileDoesNotOpen) {
  ArticleIndex missing(group);
  EXPECT_EQ(0, missing.open());
  EXPECT_EQ(nullptr, missing.read(ArticleIndex::withReferences));
}

TEST_F(IndexFile, ReopeningStartsFreshSets) {
  readAll(IndexWriter()
              .record(1, 0, 0, false, "s1", "a1", "i1", "")
              .record(2, 0, 0, false, "s2", "a1", "i2", "")
              .str());
  ASSERT_EQ(2, index->subjects->count());
  // Opening the same object again must empty the sets and start at the first record.
  // Back-references are numbered from the start of the file, so texts left from the previous pass
  // would shift what each number means.
  ASSERT_EQ(1, index->open());
  EXPECT_EQ(0, index->subjects->count());
  Article *a = index->read(ArticleIndex::withReferences);
  ASSERT_NE(nullptr, a);
  EXPECT_STREQ("s1", a->subject.text());
  delete a;
}

TEST_F(IndexFile, ArticlesKeepTheirTextsAfterTheIndexGoes) {
  std::vector<ArticlePtr> got =
      readAll(IndexWriter().record(1, 0, 0, false, "kept", "by", "i", "").str());
  // This destroys the sets along with the index. The article's own handle keeps the text alive,
  // and the share count of 1 shows that nothing else still holds it.
  index.reset();
  ASSERT_EQ(1u, got.size());
  EXPECT_STREQ("kept", got[0]->subject.text());
  EXPECT_EQ(1, got[0]->subject.shareCount());
}

} // namespace

// The reader that builds records in an arena sees every file as the one that
// builds them on the heap: the same records, and the References line of each
// (which it does not keep) until the next read, and so the Message-ID line
// when it is told to leave it. The records own nothing: they simply go with
// the arena (the sanitizer would see a leak otherwise).
TEST_F(IndexFile, ArenaRecordsMatchHeapRecords) {
  std::mt19937 random(7);
  std::string garbage;
  for (int i = 0; i < 1 << 16; i++)
    garbage.push_back(static_cast<char>(random()));
  // The second record is 22 bytes long: 13 fixed, two lines of two bytes, the 4-byte Message-ID
  // line and a lone newline. Cutting 12 bytes off the end leaves 10 of it, short of the fixed
  // part; cutting one byte removes only the newline of the empty References line.
  const std::string two = IndexWriter()
                              .raw(1, 5, 6, 1, " plan\n", " Ann\n", "a@x\n", "r1 r2\n")
                              .raw(2, 7, 8, 0, "0\n", "0\n", std::string("b\0c\n", 4), "\n")
                              .str();
  struct Case {
    const char *what;
    std::string bytes;
  } cases[] = {
      {"two records", two},
      {"long lines", IndexWriter()
                         .raw(1, 0, 0, 0, " " + std::string(5000, 's') + "\n", " a\n",
                              std::string(5000, 'i') + "\n", std::string(6000, 'r') + "\n")
                         .raw(2, 0, 0, 0, "0\n", "0\n", "n\n", "x\n")
                         .str()},
      {"cut in the last line", two.substr(0, two.size() - 1)},
      {"cut in the fixed part", two.substr(0, two.size() - 12)},
      {"garbage after the records", two + garbage},
  };
  for (const Case &c : cases)
    for (ArticleIndex::MessageIdCopy ids :
         {ArticleIndex::copyMessageId, ArticleIndex::leaveMessageId}) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(ids == ArticleIndex::copyMessageId ? "Message-ID copied" : "Message-ID left");
      // The heap pass runs first and its articles stay valid when the same index is opened again,
      // since they keep their own hold on their texts.
      std::vector<ArticlePtr> heap = readAll(c.bytes);
      ASSERT_EQ(1, index->open());
      // A new arena for each pass; its articles must not be deleted or put into an ArticlePtr.
      Arena arena;
      std::size_t read = 0;
      for (std::size_t i = 0;; i++) {
        Article *a = index->read(arena, ids);
        if (!a)
          break;
        read++;
        // Stops before heap[i] would run past the end, should the arena reader give more records
        // than the heap reader. The count after the loop catches the opposite case.
        ASSERT_LT(i, heap.size());
        const Article &h = *heap[i];
        EXPECT_EQ(h.number, a->number);
        EXPECT_EQ(h.offset, a->offset);
        EXPECT_EQ(h.expires, a->expires);
        EXPECT_EQ(h.crossPosted, a->crossPosted);
        EXPECT_STREQ(h.subject.text(), a->subject.text());
        EXPECT_STREQ(h.author.text(), a->author.text());
        if (ids == ArticleIndex::copyMessageId) {
          EXPECT_STREQ(h.messageId, a->messageId);
        } else {
          EXPECT_EQ(nullptr, a->messageId);
          // With the line left in the reader, it has to be compared here, before the next read()
          // replaces it.
          EXPECT_STREQ(h.messageId, index->messageIdLine());
        }
        // The two readers show an empty References line differently: null in a heap article, an
        // empty string from the index.
        EXPECT_STREQ(h.references ? h.references : "", index->referencesLine());
        EXPECT_EQ(nullptr, a->references);
      }
      EXPECT_EQ(heap.size(), read);
    }
}

// The subject's number in the set, for readers that keep something per text.
TEST_F(IndexFile, TellsTheNumberOfEachSubject) {
  // "plan" becomes 0 and "budget" 1. The third record spells out "plan" again and gets 0, not a
  // new number; the fourth names 1 directly. The fifth names 9, which the set of two does not
  // have.
  readAll(IndexWriter()
              .raw(1, 0, 0, 0, " plan\n", " a\n", "a\n", "\n")
              .raw(2, 0, 0, 0, " budget\n", "0\n", "b\n", "\n")
              .raw(3, 0, 0, 0, " plan\n", "0\n", "c\n", "\n")
              .raw(4, 0, 0, 0, "1\n", "0\n", "d\n", "\n")
              .raw(5, 0, 0, 0, "9\n", "0\n", "e\n", "\n")
              .str());
  ASSERT_EQ(1, index->open());
  Arena arena;
  std::vector<long> numbers;
  while (Article *a = index->read(arena)) {
    // A number from the file is reported as it stands, even outside the set, so code that uses it
    // to index a table has to check the range first. The text for such a number is the shared
    // empty one, which is why the sharing check holds for 9 as well.
    numbers.push_back(index->subjectNumber());
    EXPECT_TRUE(a->subject.shares(index->subjects->at(index->subjectNumber())));
  }
  EXPECT_EQ((std::vector<long>{0, 1, 0, 1, 9}), numbers);
  EXPECT_STREQ("", index->subjects->at(9).text());
}
