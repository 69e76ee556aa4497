// Threading a group's index in one pass.
#include "newsdb/thread.h"

#include "classlib/keystr.h"
#include "classlib/mapt.h"
#include "newsdb/artindex.h"
#include "newsdb/group.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr unsigned int MAP_BUCKETS = 97;

constexpr unsigned char lower(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

constexpr bool blankOrPunctuation(unsigned char c) {
  return (c >= 32 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
         (c >= 123 && c <= 126);
}

// Every byte's folded form: a blank for the blanks and punctuation (no other
// byte folds to a blank), lower case for A to Z, the byte itself otherwise
// (0 stays 0).
struct FoldTable {
  unsigned char to[256];
};

constexpr FoldTable makeFoldTable() {
  FoldTable t{};
  for (int i = 0; i < 256; i++) {
    unsigned char c = static_cast<unsigned char>(i);
    t.to[i] = blankOrPunctuation(c) ? static_cast<unsigned char>(' ') : lower(c);
  }
  return t;
}

constexpr FoldTable FOLD = makeFoldTable();

// Walks a text in its folded form, one folded character at a time.
struct Folder {
  const unsigned char *p;

  // The next folded character, or 0 at the end.
  unsigned char next() {
    unsigned char c = FOLD.to[*p];
    if (c == 0)
      return 0;
    p++;
    if (c == ' ')
      while (FOLD.to[*p] == ' ')
        p++;
    return c;
  }
};

// Cuts a References text into its message-ids in place (blanks and tabs
// become terminators) and collects a probe of each, oldest first.
void splitReferences(char *refs, std::vector<KeyProbe> &ids) {
  ids.clear();
  char *p = refs;
  for (;;) {
    while (*p == ' ' || *p == '\t')
      *p++ = '\0';
    if (*p == '\0')
      return;
    // The id is cut before its probe measures it.
    char *end = p + std::strcspn(p, " \t");
    bool last = *end == '\0';
    *end = '\0';
    ids.emplace_back(p);
    if (last)
      return;
    p = end + 1;
  }
}

// The two hashes of a subject text, that of its folded form and the map's
// (Subject::hashValue), and whether it is a placeholder.
struct SubjectHashes {
  std::uint32_t folded;
  unsigned int bucketHash;
  bool placeholder;

  explicit SubjectHashes(const Header &text)
      : folded(foldedSubjectHash(text.text())), bucketHash(Subject(text).hashValue()),
        placeholder(isPlaceholderSubject(text.text())) {}
};

// A bySubject probe: an article's subject with its hashes, worked out once
// for the lookup, the record and the thread's own walk. Finding an entry
// whose key shares the text reads nothing of the text.
struct SubjectProbe {
  const Header &text;
  SubjectHashes hashes;

  unsigned int hashValue() const { return hashes.bucketHash; }
  SubjectForm canonicalKey() const { return SubjectForm{text, hashes.folded}; }
  std::size_t formHash() const { return hashes.folded; } // as std::hash<SubjectForm>
  bool matches(const Subject &stored) const { return stored == text; }
  // The key of a new entry borrows the text: the maps are dropped before the
  // sets that hold the texts, and keep their keys (KeepKeys).
  operator Subject() const { return Subject(Header::Borrowed{}, text); }
};

} // namespace

bool isSubjectBlank(unsigned char c) { return blankOrPunctuation(c); }

std::string foldSubject(const char *text) {
  std::string folded;
  Folder f{reinterpret_cast<const unsigned char *>(text)};
  while (unsigned char c = f.next())
    folded.push_back(static_cast<char>(c));
  return folded;
}

std::uint32_t foldedSubjectHash(const char *text) {
  // FNV-1a over the folded characters.
  std::uint32_t h = 2166136261u;
  Folder f{reinterpret_cast<const unsigned char *>(text)};
  while (unsigned char c = f.next())
    h = (h ^ c) * 16777619u;
  return h;
}

bool foldedSubjectsEqual(const char *x, const char *y) {
  Folder a{reinterpret_cast<const unsigned char *>(x)};
  Folder b{reinterpret_cast<const unsigned char *>(y)};
  for (;;) {
    unsigned char ca = a.next();
    unsigned char cb = b.next();
    if (ca != cb)
      return false;
    if (ca == 0)
      return true;
  }
}

bool isPlaceholderSubject(const char *text) {
  Folder f{reinterpret_cast<const unsigned char *>(text)};
  unsigned char c = f.next();
  if (c == 0)
    return true;
  if (c != ' ')
    return false;
  c = f.next();
  if (c == 0)
    return true; // blanks and punctuation only
  for (const char *word = "none "; *word; word++, c = f.next())
    if (c != static_cast<unsigned char>(*word))
      return false;
  return c == 0;
}

unsigned int Subject::hashValue() const {
  const unsigned char *t = reinterpret_cast<const unsigned char *>(text());
  if (t[0] == 0)
    return 0;
  return static_cast<unsigned int>(lower(t[0])) + lower(t[1]);
}

bool Subject::operator==(const Header &other) const {
  return shares(other) || foldedSubjectsEqual(text(), other.text());
}

SubjectThread::SubjectThread(Article *a) : SubjectThread(a, foldedSubjectHash(a->subject.text())) {}

SubjectThread::SubjectThread(Article *a, std::uint32_t folded)
    : next(nullptr), subject(Header::Borrowed{}, a->subject), foldedHash(folded),
      bySubjectValue(nullptr), bySubjectBucket(0) {
  add(a);
}

Thread::Thread(Article *a, Arena &arena) : Thread(a, foldedSubjectHash(a->subject.text()), arena) {}

Thread::Thread(Article *a, std::uint32_t folded, Arena &arena)
    : next(nullptr), records(arena), subjectCount(1), subjectSlots(nullptr), subjectSlotMask(0) {
  SubjectThread *s = newSubjectThread(a, folded);
  LinkedListT::add(s);
  walkHashes[0] = folded;
  walkGroups[0] = s;
}

SubjectThread *Thread::newSubjectThread(Article *a, std::uint32_t folded) {
  return new (records.allocate(sizeof(SubjectThread), alignof(SubjectThread)))
      SubjectThread(a, folded);
}

SubjectThread *Thread::findSubject(const Header &subject, std::uint32_t folded) {
  // Subject::operator==, with the texts compared only when their folded
  // hashes agree (equal folded texts, shared ones too, have equal hashes).
  auto equal = [&](const SubjectThread *s) {
    return s->subject.shares(subject) || foldedSubjectsEqual(s->subject.text(), subject.text());
  };
  if (subjectSlots) {
    for (std::uint32_t i = folded & subjectSlotMask; subjectSlots[i].group;
         i = (i + 1) & subjectSlotMask)
      if (subjectSlots[i].hash == folded && equal(subjectSlots[i].group))
        return subjectSlots[i].group;
    return nullptr;
  }
  for (int i = 0; i < subjectCount; i++)
    if (walkHashes[i] == folded && equal(walkGroups[i]))
      return walkGroups[i];
  return nullptr;
}

void Thread::indexSubject(SubjectThread *s) {
  std::uint32_t size = subjectSlots ? subjectSlotMask + 1 : 0;
  if (2 * static_cast<std::uint32_t>(subjectCount) > size) {
    // The old table stays in the arena: the tables of a thread add up to
    // less than twice the last one.
    std::uint32_t fresh = size ? 2 * size : 4 * WALK_LIMIT;
    SubjectSlot *old = subjectSlots;
    subjectSlots = static_cast<SubjectSlot *>(
        records.allocate(fresh * sizeof(SubjectSlot), alignof(SubjectSlot)));
    std::fill(subjectSlots, subjectSlots + fresh, SubjectSlot{0, nullptr});
    subjectSlotMask = fresh - 1;
    if (old) {
      for (std::uint32_t i = 0; i < size; i++)
        if (old[i].group)
          placeSubject(old[i].group);
    } else {
      for (SubjectThread *e = head; e != s; e = e->next)
        placeSubject(e);
    }
  }
  placeSubject(s);
}

void Thread::placeSubject(SubjectThread *s) {
  std::uint32_t i = s->foldedHash & subjectSlotMask;
  while (subjectSlots[i].group)
    i = (i + 1) & subjectSlotMask;
  subjectSlots[i] = SubjectSlot{s->foldedHash, s};
}

void Thread::add(Article *a) { add(a, foldedSubjectHash(a->subject.text())); }

SubjectThread *Thread::add(Article *a, std::uint32_t folded) {
  if (SubjectThread *s = findSubject(a->subject, folded)) {
    s->add(a);
    return s;
  }
  SubjectThread *s = newSubjectThread(a, folded);
  LinkedListT::add(s);
  subjectCount++;
  if (subjectCount <= WALK_LIMIT) {
    walkHashes[subjectCount - 1] = folded;
    walkGroups[subjectCount - 1] = s;
  } else {
    indexSubject(s);
  }
  return s;
}

void Threads::createByReferences(const Group &g) {
  clear();
  articleCount = 0;
  ArticleIndex index(g);
  if (!index.open())
    return;
  // The entries of byId are built among the records: an article's
  // Message-ID is the text of its key there, one copy for both.
  using ById = MapT<KeyString, Thread *>;
  ById byId(MAP_BUCKETS, records);
  MapT<Subject, Thread *, KeepKeys> bySubject(MAP_BUCKETS);
  std::vector<KeyProbe> ids; // the References, oldest first
  // The hashes of each subject text of the index, by its number, worked out
  // when it first comes: an article whose subject came before then reads
  // nothing of its text, which over a large group lies far in memory.
  std::vector<SubjectHashes> subjectHashes;
  auto hashesOf = [&](long number, const Header &text) {
    if (number < 0 || number >= index.subjects->count())
      return SubjectHashes(text);
    while (subjectHashes.size() <= static_cast<std::size_t>(number))
      subjectHashes.emplace_back(index.subjects->at(static_cast<long>(subjectHashes.size())));
    return subjectHashes[static_cast<std::size_t>(number)];
  };

  while (Article *a = index.read(records, ArticleIndex::leaveMessageId)) {
    articleCount++;
    Thread *t = nullptr;
    // Which key gave t: it already maps to t, so adding it again would
    // change nothing and is skipped.
    std::size_t foundRef = SIZE_MAX;
    bool foundById = false;
    bool foundBySubject = false;
    splitReferences(index.referencesLine(), ids);
    // Every id of the article and its subject are looked up or recorded
    // below; their places in the indexes are fetched from memory together
    // first.
    for (const KeyProbe &id : ids)
      byId.prefetch(id);
    KeyProbe own(index.messageIdLine());
    byId.prefetch(own);
    SubjectProbe subject{a->subject, hashesOf(index.subjectNumber(), a->subject)};
    bySubject.prefetch(subject);
    for (std::size_t i = 0; i < ids.size() && !t; i++)
      if (byId.find(ids[i], t))
        foundRef = i;
    const ById::Entry *ownEntry = nullptr;
    if (!t && (ownEntry = byId.findEntry(own)) != nullptr) {
      t = ownEntry->value;
      foundById = true;
    }
    if (!t && !subject.hashes.placeholder)
      foundBySubject = bySubject.find(subject, t) != 0;
    SubjectThread *group;
    if (!t) {
      t = new (records.allocate(sizeof(Thread), alignof(Thread)))
          Thread(a, subject.hashes.folded, records);
      add(t);
      group = t->first();
    } else {
      group = t->add(a, subject.hashes.folded);
    }
    if (!foundById)
      ownEntry = &byId.assignEntry(own, t);
    // The key's text is the arena's, like the rest of the record.
    a->messageId = const_cast<char *>(static_cast<const char *>(ownEntry->key));
    for (std::size_t i = 0; i < ids.size(); i++)
      if (i != foundRef)
        byId.add(ids[i], t);
    if (!foundBySubject && !subject.hashes.placeholder) {
      unsigned int bucket = subject.hashValue() % MAP_BUCKETS;
      if (group->bySubjectValue && group->bySubjectBucket == bucket) {
        *group->bySubjectValue = t;
      } else {
        group->bySubjectValue = &bySubject.assign(subject, t);
        group->bySubjectBucket = bucket;
      }
    }
  }
  subjects.reset(index.subjects);
  authors.reset(index.authors);
  index.subjects = index.authors = nullptr;
  index.close();
}
