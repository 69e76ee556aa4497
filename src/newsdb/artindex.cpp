// Reading a group's index file record by record.
#include "newsdb/artindex.h"

#include "core/misc.h"
#include "newsdb/group.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Turns a group's index file into Article records. After open() has read the 8-byte header, each
// read() decodes a 13-byte head and four text lines through the object's own buffer. Subject and
// author lines pass through two sets that number texts in order of appearance, so records are read
// from the first on without skipping: a later line may give just a number. Both forms of read()
// share readHead and readLines, and a null arena tells readLines to make owned copies.
constexpr int SET_CAPACITY = 750;

// Reads exactly n bytes straight from the file; 0 when it ends first.
int readFileBytes(FILE *f, unsigned char *buf, std::size_t n) { return fread(buf, 1, n, f) == n; }

// A record's subject or author: borrowed by a record built in an arena
// (which owns nothing), else a share of its own.
void takeText(Header &field, const Header &text, const Arena *arena) {
  // A borrowed handle points at the text block, not at the set's entry, so it stays valid when the
  // set grows and moves its entries.
  if (arena)
    field.borrow(text);
  else
    field = text;
}

} // namespace

// Bytes are widened before shifting, since b[3] << 24 on a promoted int could overflow. Bytes 01
// 02 00 00 give 513.
std::uint32_t decodeLittleEndian32(const unsigned char *b) {
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

IndexRecordHead decodeRecordHead(const unsigned char *b) {
  IndexRecordHead h;
  h.number = decodeLittleEndian32(b);
  h.offset = static_cast<std::int32_t>(decodeLittleEndian32(b + 4));
  h.expires = decodeLittleEndian32(b + 8);
  h.crossPosted = b[12];
  return h;
}

IndexTextRef parseIndexTextRef(const char *line, std::size_t length) {
  IndexTextRef ref{false, {}, 0};
  if (length > 0 && line[0] == ' ') {
    ref.isNew = true;
    ref.text = std::string_view(line + 1, length - 1);
    return ref;
  }
  // The terminator after the line stops strtol. An empty line gives 0, which names the first text.
  ref.number = std::strtol(line, nullptr, 10);
  return ref;
}

ArticleIndex::ArticleIndex(const Group &g)
    : group(g), file(nullptr), subjects(nullptr), authors(nullptr), minArticleNum(0),
      maxArticleNum(0), line{}, lineLength(0), bufferPos(0), bufferEnd(0) {}

ArticleIndex::~ArticleIndex() {
  close();
  delete subjects;
  delete authors;
}

int ArticleIndex::open() {
  close();
  char path[PATH_BUFFER_SIZE];
  file = fopen(group.indexPath(path), "rb");
  if (!file)
    return 0;
  // Must precede any read of the stream. The header then comes straight from the file, and fill()
  // goes on at byte 8.
  setvbuf(file, nullptr, _IONBF, 0);
  readHeader(file);
  bufferPos = bufferEnd = 0;
  // Arena records borrow from these sets, so a caller keeping such records must have taken both
  // pointers over before reopening.
  delete subjects;
  delete authors;
  subjects = new HeaderSet(SET_CAPACITY);
  authors = new HeaderSet(SET_CAPACITY);
  return 1;
}

void ArticleIndex::readHeader(FILE *f) {
  unsigned char word[4];
  minArticleNum = 0;
  maxArticleNum = 0;
  if (!readFileBytes(f, word, 4))
    return;
  minArticleNum = decodeLittleEndian32(word);
  if (!readFileBytes(f, word, 4))
    return;
  maxArticleNum = decodeLittleEndian32(word);
}

void ArticleIndex::close() {
  if (file)
    fclose(file);
  file = nullptr;
  bufferPos = bufferEnd = 0;
}

int ArticleIndex::fill() {
  bufferPos = 0;
  bufferEnd = fread(buffer, 1, BUFFER_SIZE, file);
  return bufferEnd > 0;
}

int ArticleIndex::readBytes(unsigned char *dst, std::size_t n) {
  // A field may straddle two fills: with 5 of 13 bytes left, the first pass copies 5 and the
  // second 8.
  while (n > 0) {
    if (bufferPos == bufferEnd && !fill())
      return 0;
    std::size_t part = std::min(n, bufferEnd - bufferPos);
    std::memcpy(dst, buffer + bufferPos, part);
    bufferPos += part;
    dst += part;
    n -= part;
  }
  return 1;
}

int ArticleIndex::readLine() {
  lineLength = 0;
  for (;;) {
    if (bufferPos == bufferEnd && !fill())
      break;
    const char *start = buffer + bufferPos;
    std::size_t available = bufferEnd - bufferPos;
    const char *newline = static_cast<const char *>(std::memchr(start, '\n', available));
    std::size_t length = newline ? static_cast<std::size_t>(newline - start) : available;
    // Once 4095 bytes are held, keep is 0, yet the loop runs on to the newline so that the next
    // line starts in the right place.
    std::size_t keep = std::min(length, INDEX_LINE_KEEP - lineLength);
    std::memcpy(line + lineLength, start, keep);
    lineLength += keep;
    if (newline) {
      bufferPos += length + 1;
      line[lineLength] = '\0';
      return 1;
    }
    bufferPos = bufferEnd;
  }
  line[lineLength] = '\0';
  return 0;
}

long ArticleIndex::readText(HeaderSet &set) {
  IndexTextRef ref = parseIndexTextRef(line, lineLength);
  if (ref.isNew)
    return set.intern(ref.text.data(), ref.text.size());
  return ref.number;
}

int ArticleIndex::readHead(Article &a) {
  unsigned char fixed[INDEX_FIXED_SIZE];
  if (!readBytes(fixed, INDEX_FIXED_SIZE))
    return 0;
  IndexRecordHead head = decodeRecordHead(fixed);
  a.number = head.number;
  a.offset = head.offset;
  a.expires = head.expires;
  a.crossPosted = head.crossPosted;
  return 1;
}

Article *ArticleIndex::read(ReadOption opt) {
  if (!file)
    return nullptr;
  Article *a = new Article;
  if (!readHead(*a) || !readLines(*a, opt, nullptr, copyMessageId)) {
    // A record cut short may already own a Message-ID and shares of its texts; the destructor
    // gives them back.
    delete a;
    return nullptr;
  }
  return a;
}

Article *ArticleIndex::read(Arena &arena, MessageIdCopy ids) {
  if (!file)
    return nullptr;
  Article *a = new (arena.allocate(sizeof(Article), alignof(Article))) Article(Header::Borrowed{});
  // skipReferences only prevents the copy: the References line is still read last and stays in
  // `line` for referencesLine().
  if (!readHead(*a) || !readLines(*a, skipReferences, &arena, ids))
    return nullptr; // it owns nothing: the arena takes it back
  return a;
}

int ArticleIndex::readLines(Article &a, ReadOption opt, Arena *arena, MessageIdCopy ids) {
  if (!readLine())
    return 0;
  lastSubject = readText(*subjects);
  takeText(a.subject, subjects->at(lastSubject), arena);
  if (!readLine())
    return 0;
  takeText(a.author, authors->at(readText(*authors)), arena);
  if (!readLine())
    return 0;
  // The Message-ID must leave `line` now, before the next readLine() overwrites it.
  if (!arena)
    a.messageId = copyText(line);
  else if (ids == copyMessageId)
    a.messageId = arena->copyText(line, lineLength);
  else
    std::memcpy(idLine, line, lineLength + 1);
  if (!readLine())
    return 0;
  if (opt == withReferences && line[0] != '\0')
    a.references = copyText(line);
  return 1;
}
