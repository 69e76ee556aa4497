// An active file of arbitrary bytes: every group read must have names that
// fit the database's buffers and hold no blank or NUL, and the line parser
// must agree with what the loader kept.
#include "fuzz_support.h"

#include "core/misc.h"
#include "newsdb/group.h"
#include "newsdb/groups.h"
#include "newsdb/news.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

bool plainName(const char *name) {
  std::size_t n = std::strlen(name);
  if (n == 0 || n > MAX_GROUP_NAME)
    return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::isspace(static_cast<unsigned char>(name[i])))
      return false;
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static std::string root = [] {
    std::string r = fuzz::scratchFile("db");
    FUZZ_CHECK(news.loadFrom(r.c_str()) == 1);
    return r;
  }();
  std::string text(reinterpret_cast<const char *>(data), size);
  static const std::string path = root + "/active";
  fuzz::writeFile(path, text);

  ActiveGroups groups;
  FUZZ_CHECK(groups.loadFile(path.c_str()) == 1);
  int count = 0;
  for (LinkedListIteratorT<Group> it(groups); it.more(); ++it) {
    const Group &g = *it.current();
    FUZZ_CHECK(plainName(g.name));
    FUZZ_CHECK(plainName(g.indexName));
    char buf[PATH_BUFFER_SIZE];
    FUZZ_CHECK(g.indexPath(buf)[0] != '\0');
    FUZZ_CHECK(groups.findByName(g.name) != nullptr);
    ++count;
  }
  FUZZ_CHECK(count == groups.count());

  // Each line alone through the field parser.
  std::size_t start = 0;
  int lines = 0;
  while (start < text.size() && lines++ < 64) {
    std::size_t nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    ActiveLine fields;
    int n = parseActiveLine(line, fields);
    FUZZ_CHECK(n >= 0 && n <= 4);
    if (n < 1)
      FUZZ_CHECK(fields.name.empty());
    if (n < 2)
      FUZZ_CHECK(fields.indexName.empty());
    if (nl == std::string::npos)
      break;
    start = nl + 1;
  }
  groups.clear();
  return 0;
}
