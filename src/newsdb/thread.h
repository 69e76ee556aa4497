// Threading: a group's articles arranged into threads (linked by References
// or by subject), each thread split into runs of one subject.
//
// Order is that of the index: threads in the order of their first article,
// subject groups in the order their subject first comes in the thread,
// articles of a subject group in index order. Nothing is ever sorted.
#pragma once

#include "classlib/arena.h"
#include "classlib/linklist.h"
#include "newsdb/article.h"
#include "newsdb/header.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class Group;
class Thread;

// True for the blank and the 32 ASCII punctuation characters, the characters
// that subject comparison folds into one blank.
bool isSubjectBlank(unsigned char c);

// The folded form of a subject: every run of blanks and punctuation becomes
// one blank, A to Z become lower case, all else (digits, tabs, bytes 128 to
// 255) stays. Two subjects are equal exactly when their folded forms are.
std::string foldSubject(const char *text);
// A hash of the folded form, computed without building it.
std::uint32_t foldedSubjectHash(const char *text);
// Whether two texts have the same folded form.
bool foldedSubjectsEqual(const char *a, const char *b);
// Whether a subject says nothing: its folded form is empty, one blank, or
// the word none in brackets as the placeholders "<None>" and "(none)" fold.
// Such subjects are common to unrelated articles, so threading never joins
// articles by them (their References still do).
bool isPlaceholderSubject(const char *text);

// The canonical form of a subject for the maps' indexes: the text (shared)
// and the hash of its folded form. Equal exactly when the folded forms are,
// which spares building the folded text on every probe.
struct SubjectForm {
  Header text;
  std::uint32_t hash;

  bool operator==(const SubjectForm &other) const {
    return hash == other.hash &&
           (text.shares(other.text) || foldedSubjectsEqual(text.text(), other.text.text()));
  }
};

namespace std {
template <> struct hash<SubjectForm> {
  size_t operator()(const SubjectForm &f) const { return f.hash; }
};
} // namespace std

// A subject used as a map key: shares a Header's text, hashes on its first
// two characters and compares with case and punctuation folded.
class Subject : public Header {
public:
  explicit Subject(const Header &h) : Header(h) {}
  explicit Subject(const char *text) : Header(text) {}
  // A subject that borrows h's text (see Header::borrow).
  Subject(Header::Borrowed b, const Header &h) : Header(b) { borrow(h); }

  // Lower-cased first character plus lower-cased second character (only A to
  // Z change; a missing character counts as 0), as unsigned bytes.
  unsigned int hashValue() const;
  // True at once for a shared text, else when the folded texts are equal.
  bool operator==(const Header &other) const;
  // MapT's per-bucket index: the folded form.
  SubjectForm canonicalKey() const { return SubjectForm{*this, foldedSubjectHash(text())}; }
};

// The threads, subject groups and articles of one Threads are all built in
// its arena and go with it: none of them owns anything, and the lists below
// never free nor destroy an element.

// The articles of one thread that share one subject. It owns nothing
// either, and is never destroyed.
class SubjectThread : public LinkedListT<Article, KeepElement<Article>> {
public:
  explicit SubjectThread(Article *a);

  SubjectThread *next;
  Subject subject; // borrowed from the first article

  Article *first() const { return head; }

private:
  friend class Thread;
  friend class Threads;
  SubjectThread(Article *a, std::uint32_t folded);

  // foldedSubjectHash(subject), so that a thread's walk passes over the
  // other subjects without reading their texts.
  std::uint32_t foldedHash;
  // Only while the Threads is being filled: where its map by subject keeps
  // the thread for this group's subject in bucket `bySubjectBucket` (null
  // when not known yet). Every article of the group has a subject equal to
  // that key, so one in the same bucket updates the entry here instead of
  // looking it up again.
  Thread **bySubjectValue;
  unsigned int bySubjectBucket;
};

class Thread : public LinkedListT<SubjectThread, KeepElement<SubjectThread>> {
public:
  // New subject groups (and the thread's index of them) are built in
  // `records`; the thread owns nothing and is never destroyed.
  Thread(Article *a, Arena &records);
  Thread(const Thread &) = delete;
  Thread &operator=(const Thread &) = delete;

  // Appends a to the subject group whose subject equals a's, or to a new
  // subject group at the end.
  void add(Article *a);

  SubjectThread *first() const { return head; }

  Thread *next;

private:
  friend class Threads;
  // The same, with foldedSubjectHash(a->subject) already at hand.
  Thread(Article *a, std::uint32_t folded, Arena &records);
  // The subject group that a joined.
  SubjectThread *add(Article *a, std::uint32_t folded);
  SubjectThread *newSubjectThread(Article *a, std::uint32_t folded);

  // A thread with few subjects walks its first subject groups; one with
  // more than WALK_LIMIT finds its subject group through an index by folded
  // hash. The subject groups of one thread never fold equal to one another,
  // so the walk's first match is the only one and both ways find the same
  // group.
  SubjectThread *findSubject(const Header &subject, std::uint32_t folded);
  // Records s in the index, growing it (in the arena) to stay at most half
  // full; the first time, with the groups of the walk before it.
  void indexSubject(SubjectThread *s);
  void placeSubject(SubjectThread *s);

  static constexpr int WALK_LIMIT = 8;

  struct SubjectSlot {
    std::uint32_t hash;   // the group's foldedHash
    SubjectThread *group; // null for an empty slot
  };

  Arena &records;
  int subjectCount;
  // The walk: the first subject groups and their folded hashes, kept here
  // so that it reads no subject group but one whose hash agrees (over a
  // large group each would be a wait for memory).
  std::uint32_t walkHashes[WALK_LIMIT];
  SubjectThread *walkGroups[WALK_LIMIT];
  // The index (open addressing, a power of two of slots), null until the
  // walk would grow too long.
  SubjectSlot *subjectSlots;
  std::uint32_t subjectSlotMask;
};

class Threads : public LinkedListT<Thread, KeepElement<Thread>> {
public:
  Threads() = default;
  Threads(const Threads &) = delete;
  Threads &operator=(const Threads &) = delete;

  // Fills the Threads from g's index file in one pass (threads of an earlier
  // call are dropped first); stays empty, with articleCount 0, when the
  // index cannot be opened.
  void createByReferences(const Group &g);

  Thread *first() const { return head; }

  int articleCount = 0; // index records read

private:
  // The articles own nothing (see ArticleIndex::read(Arena &)): their
  // subjects and authors live in these sets, taken over from the index.
  std::unique_ptr<HeaderSet> subjects;
  std::unique_ptr<HeaderSet> authors;
  Arena records; // threads, subject groups, articles and their Message-IDs
};
