// One message header of arbitrary bytes through readSpool, and its header
// values through getSubject, getAuthor, newMessageID and parseDate: nothing
// may be read past the message's own length or written past a buffer, and
// the results keep their size limits.
#include "fuzz_support.h"

#include "core/misc.h"
#include "mail/readmail.h"
#include "newsdb/article.h"
#include "newsdb/groups.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

// Active groups for the Newsgroups and Expires rules: a few groups with and
// without ceilings, and "junk".
ActiveGroups &groups() {
  static ActiveGroups *active = [] {
    auto *a = new ActiveGroups;
    a->add(new Group("comp.lang.c", "clc", 14, 30));
    a->add(new Group("alt.test", "at", 2, 0));
    a->add(new Group("junk", "junk", 1, 0));
    a->add(new Group("big", "big", 4000000000u, 4000000000u));
    return a;
  }();
  return *active;
}

void checkValues(const std::string &value) {
  // getSubject cuts in its argument, so it gets its own copy; the buffer is
  // exactly the size given, so the sanitizer sees any write past it.
  for (unsigned long size : {1ul, 2ul, 20ul, 128ul}) {
    std::string v = value;
    std::unique_ptr<char[]> dst(new char[size]);
    getSubject(dst.get(), size, &v[0]);
    FUZZ_CHECK(std::strlen(dst.get()) < size);
    std::unique_ptr<char[]> author(new char[size]);
    getAuthor(author.get(), size, value.c_str());
    FUZZ_CHECK(std::strlen(author.get()) < size);
  }
  char *id = newMessageID(value.c_str());
  if (id) {
    FUZZ_CHECK(id[0] != '\0');
    FUZZ_CHECK(std::strchr(id, '>') == nullptr);
    FUZZ_CHECK(std::strlen(id) < std::strlen(value.c_str()));
  }
  delete[] id;
  parseDate(value.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::Input in(data, size);
  // The first byte chooses how much of the text is the message: all of it,
  // or a length that cuts it (the rest of the file then follows it).
  std::uint8_t control = in.byte();
  std::string text = in.rest();
  long length = static_cast<long>(text.size());
  if (control & 1)
    length = control >> 1 < length ? control >> 1 : length;

  // More header lines follow the message in the file: the stream position
  // shows whether any byte past the length was taken.
  std::string file = text + "\nSubject: past the end\n\n";
  std::FILE *f = fmemopen(&file[0], file.size(), "rb");
  FUZZ_CHECK(f != nullptr);
  Article *a = readSpool(f, length, 1000000000u, groups());
  FUZZ_CHECK(a != nullptr);
  FUZZ_CHECK(std::ftell(f) <= length);
  FUZZ_CHECK(a->subject.length() < 128);
  FUZZ_CHECK(a->author.length() < 20);
  FUZZ_CHECK(a->status != '\0');
  delete a;
  std::fclose(f);

  // Every line of the text as a header value.
  std::size_t start = 0;
  int lines = 0;
  while (start <= text.size() && lines++ < 64) {
    std::size_t nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    checkValues(line);
    if (nl == std::string::npos)
      break;
    start = nl + 1;
  }
  return 0;
}
