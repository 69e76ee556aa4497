// A group's index file of arbitrary bytes: the record reader must give
// exactly the records a plain reading of the format finds, and threading
// must place every record once, in subject groups that agree with the
// subject comparison.
#include "fuzz_support.h"

#include "classlib/linklist.h"
#include "core/misc.h"
#include "newsdb/artindex.h"
#include "newsdb/group.h"
#include "newsdb/news.h"
#include "newsdb/thread.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The record as the format describes it, read without the reader's buffer.
struct Expected {
  std::uint32_t number;
  std::int32_t offset;
  std::uint32_t expires;
  std::uint8_t crossPosted;
  std::string subject;
  std::string author;
  std::string messageId;
  std::string references;
};

// The text a kept line stands for: the first 4095 bytes, up to any NUL.
std::string keptText(const std::string &line) {
  std::string kept = line.substr(0, INDEX_LINE_KEEP);
  return kept.substr(0, kept.find('\0'));
}

// Resolves a subject or author line against the texts given so far.
std::string textOf(const std::string &line, std::vector<std::string> &texts) {
  std::string kept = line.substr(0, INDEX_LINE_KEEP);
  if (!kept.empty() && kept[0] == ' ') {
    std::string text = kept.substr(1);
    text = text.substr(0, text.find('\0'));
    for (const std::string &t : texts)
      if (t == text)
        return t;
    texts.push_back(text);
    return text;
  }
  long n = std::strtol(kept.c_str(), nullptr, 10);
  if (n < 0 || static_cast<unsigned long>(n) >= texts.size())
    return std::string();
  return texts[static_cast<std::size_t>(n)];
}

std::vector<Expected> plainReading(const std::string &data) {
  std::vector<Expected> out;
  std::vector<std::string> subjects, authors;
  std::size_t pos = 8;
  if (data.size() < 8)
    return out; // the reader sees the end of the file at once
  for (;;) {
    if (data.size() - pos < INDEX_FIXED_SIZE)
      return out;
    IndexRecordHead head =
        decodeRecordHead(reinterpret_cast<const unsigned char *>(data.data() + pos));
    pos += INDEX_FIXED_SIZE;
    std::string lines[4];
    for (std::string &l : lines) {
      std::size_t nl = data.find('\n', pos);
      if (nl == std::string::npos)
        return out;
      l = data.substr(pos, nl - pos);
      pos = nl + 1;
    }
    Expected e{head.number, head.offset, head.expires, head.crossPosted, {}, {}, {}, {}};
    e.subject = textOf(lines[0], subjects);
    e.author = textOf(lines[1], authors);
    e.messageId = keptText(lines[2]);
    e.references = keptText(lines[3]);
    out.push_back(e);
  }
}

void setUpDatabase() {
  static bool done = false;
  if (done)
    return;
  done = true;
  static std::string root = fuzz::scratchFile("db");
  FUZZ_CHECK(news.loadFrom(root.c_str()) == 1);
}

// Every field of a record but its References.
void checkRecord(const Article &a, const Expected &e) {
  FUZZ_CHECK(a.number == e.number);
  FUZZ_CHECK(a.offset == e.offset);
  FUZZ_CHECK(a.expires == e.expires);
  FUZZ_CHECK(a.crossPosted == e.crossPosted);
  FUZZ_CHECK(a.subject.text() == e.subject);
  FUZZ_CHECK(a.author.text() == e.author);
  FUZZ_CHECK(a.messageId && a.messageId == e.messageId);
}

void checkReader(const Group &group, const std::vector<Expected> &expected,
                 ArticleIndex::ReadOption opt) {
  ArticleIndex index(group);
  FUZZ_CHECK(index.open() == 1);
  std::size_t n = 0;
  while (Article *a = index.read(opt)) {
    FUZZ_CHECK(n < expected.size());
    const Expected &e = expected[n++];
    checkRecord(*a, e);
    if (opt == ArticleIndex::withReferences && !e.references.empty())
      FUZZ_CHECK(a->references && a->references == e.references);
    else
      FUZZ_CHECK(a->references == nullptr);
    delete a;
  }
  FUZZ_CHECK(n == expected.size());
  FUZZ_CHECK(index.read(opt) == nullptr);
  index.close();
  FUZZ_CHECK(index.read(opt) == nullptr);
}

// The reader that builds records in an arena gives the same records, and the
// References line of each until the next read (and the Message-ID line when
// it leaves it).
void checkArenaReader(const Group &group, const std::vector<Expected> &expected,
                      ArticleIndex::MessageIdCopy ids) {
  ArticleIndex index(group);
  FUZZ_CHECK(index.open() == 1);
  Arena arena;
  std::size_t n = 0;
  while (Article *a = index.read(arena, ids)) {
    FUZZ_CHECK(n < expected.size());
    const Expected &e = expected[n++];
    if (ids == ArticleIndex::leaveMessageId) {
      FUZZ_CHECK(a->messageId == nullptr);
      FUZZ_CHECK(index.messageIdLine() == e.messageId);
      a->messageId = const_cast<char *>(index.messageIdLine()); // as its keeper would
    }
    checkRecord(*a, e);
    FUZZ_CHECK(a->references == nullptr);
    FUZZ_CHECK(index.referencesLine() == e.references);
  }
  FUZZ_CHECK(n == expected.size());
}

void checkThreads(const Group &group, std::size_t records) {
  Threads threads;
  threads.createByReferences(group);
  FUZZ_CHECK(threads.articleCount == static_cast<int>(records));
  std::size_t placed = 0;
  for (LinkedListIteratorT<Thread> t(threads); t.more(); ++t) {
    std::vector<SubjectThread *> groups;
    for (LinkedListIteratorT<SubjectThread> s(*t.current()); s.more(); ++s) {
      SubjectThread *st = s.current();
      FUZZ_CHECK(!st->isEmpty());
      for (LinkedListIteratorT<Article> a(*st); a.more(); ++a) {
        FUZZ_CHECK(st->subject == a.current()->subject);
        ++placed;
      }
      // Subject groups of one thread never fold equal to one another.
      if (groups.size() < 64)
        for (SubjectThread *other : groups)
          FUZZ_CHECK(!(other->subject == st->subject));
      groups.push_back(st);
    }
  }
  FUZZ_CHECK(placed == records);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  setUpDatabase();
  static Group group("fuzz.group", "g", 14, 0);
  std::string bytes(reinterpret_cast<const char *>(data), size);
  char path[PATH_BUFFER_SIZE];
  fuzz::writeFile(group.indexPath(path), bytes);

  std::vector<Expected> expected = plainReading(bytes);
  checkReader(group, expected, ArticleIndex::withReferences);
  checkReader(group, expected, ArticleIndex::skipReferences);
  checkArenaReader(group, expected, ArticleIndex::copyMessageId);
  checkArenaReader(group, expected, ArticleIndex::leaveMessageId);
  checkThreads(group, expected.size());
  return 0;
}
