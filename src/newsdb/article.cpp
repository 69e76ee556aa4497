// Article records.
#include "newsdb/article.h"

// Builds and frees article records. Both constructors start with null texts and zero fields; a
// default-built record owns what is later hung on it, a Borrowed one nothing.
Article::Article()
    : next(nullptr), number(0), offset(0), messageId(nullptr), references(nullptr),
      newsgroups(nullptr), to(nullptr), expires(0), crossPosted(0), status(0), threadFlags(0) {}

Article::~Article() {
  delete[] messageId;
  delete[] references;
  delete[] newsgroups;
  delete[] to;
}

Article::Article(Header::Borrowed b)
    : next(nullptr), number(0), offset(0), subject(b), author(b), messageId(nullptr),
      references(nullptr), newsgroups(nullptr), to(nullptr), expires(0), crossPosted(0), status(0),
      threadFlags(0) {}
