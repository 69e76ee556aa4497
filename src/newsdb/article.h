// The record of one news article or mail message: where its text lives and
// the few header values that the lists, the pager and threading need.
#pragma once

#include "newsdb/header.h"

#include <cstdint>

class Article {
public:
  // Bits of threadFlags, set when the article list is built.
  enum ThreadFlag : std::uint8_t {
    threadFirst = 0x01,  // first listed article of its thread
    firstSubject = 0x02, // belongs to the first subject group of its thread
    sameSubject = 0x04,  // not the first listed article of its subject group
  };

  // Subject and author share the empty text, the four texts are null and
  // every other field is zero.
  Article();
  // Frees the four owned texts and releases both shared ones.
  ~Article();
  Article(const Article &) = delete;
  Article &operator=(const Article &) = delete;

  // A record that owns nothing, for an Arena (ArticleIndex::read(Arena &)):
  // subject and author borrow their texts (see Header::borrow), the texts
  // are the arena's. It is never destroyed: it goes with the arena.
  explicit Article(Header::Borrowed);

  Article *next;
  std::uint32_t number;
  std::int32_t offset;
  Header subject;
  Header author;
  // Owned texts or null: new[] copies (core's copyText), freed with delete[]
  // (the arena's for a record that owns nothing).
  char *messageId;
  char *references;
  char *newsgroups;
  char *to;
  std::uint32_t expires;
  std::uint8_t crossPosted;
  char status;
  std::uint8_t threadFlags;
};
