// A newsrc of arbitrary bytes, loaded against groups whose spans are
// ordinary, empty, too wide for the mark table, reversed and at the top of
// the number range. The mark tables must keep their invariants, and what is
// loaded must survive a save and a second load unchanged.
#include "fuzz_support.h"

#include "classlib/linklist.h"
#include "core/misc.h"
#include "newsdb/group.h"
#include "newsdb/groups.h"
#include "newsdb/news.h"
#include "state/subgroup.h"
#include "state/usrgroup.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

// Puts the lowest byte first whatever the host's byte order, so 500 (0x1F4) becomes the bytes F4
// 01 00 00.
std::string le32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i)
    s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// When hasIndex is false no index file is written for the group, and min and max go unused.
struct Span {
  const char *name;
  const char *index;
  std::uint32_t min, max;
  bool hasIndex;
};

const Span spans[] = {
    {"comp.lang.c", "clc", 1, 200, true},
    {"alt.test", "at", 0, 0, false},
    {"wide", "wide", 1, 4000000000u, true},
    {"back", "back", 500, 100, true},
    {"top", "top", 4294967000u, 4294967295u, true},
    {"one", "one", 7, 7, true},
};

// Built on the first call and kept for the whole process, so every input is loaded against the
// same groups. Each index file holds just eight bytes, min and then max; for "back" that is 500
// followed by 100.
ActiveGroups &active() {
  static ActiveGroups *groups = [] {
    static std::string root = fuzz::scratchFile("db");
    FUZZ_CHECK(news.loadFrom(root.c_str()) == 1);
    auto *a = new ActiveGroups;
    for (const Span &s : spans) {
      Group *g = new Group(s.name, s.index, 14, 0);
      a->add(g);
      if (s.hasIndex) {
        char path[PATH_BUFFER_SIZE];
        g->indexPath(path);
        fuzz::writeFile(path, le32(s.min) + le32(s.max));
      }
    }
    return a;
  }();
  return *groups;
}

// Invariants 1 to 3 of UserGroup, checked through its table.
void checkTable(const UserGroup &g) {
  FUZZ_CHECK(g.minArticleNum <= g.maxArticleNum);
  FUZZ_CHECK(g.maxArticleNum - g.minArticleNum < MAX_ARTNUM_RANGE);
  std::size_t bits = static_cast<std::size_t>(g.maxArticleNum) - g.minArticleNum + 1;
  std::size_t bytes = g.markBytes();
  // Bits beyond the last article must stay clear. A group spanning only article 7 has one valid
  // bit, so bits 1 to 7 of a first byte must be 0.
  for (std::size_t b = bits; b < bytes * 8; ++b)
    FUZZ_CHECK((g.readMarks[b >> 3] & (1u << (b & 7))) == 0);
  // A minimum of 0 has no number below it, and subtracting 1 would wrap round.
  if (g.minArticleNum > 0)
    FUZZ_CHECK(!g.read(g.minArticleNum - 1));
  // Widened before the addition: where unsigned long has 64 bits, 4294967295 gives 4294967296 here
  // instead of wrapping to 0.
  FUZZ_CHECK(!g.read(static_cast<unsigned long>(g.maxArticleNum) + 1));
}

// Checks each group's table on the way and returns the formatted lines in list order, so comparing
// two results also compares the order of the groups.
std::vector<std::string> lines(UserGroups &list) {
  std::vector<std::string> out;
  ListIterator it(list);
  for (; it.more(); ++it) {
    const UserGroup &g = static_cast<const UserGroup &>(it.current());
    checkTable(g);
    std::string line;
    UserGroups::formatLine(line, g);
    out.push_back(line);
  }
  return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  ActiveGroups &groups = active();
  std::string text(reinterpret_cast<const char *>(data), size);

  std::vector<ReadRange> ranges;
  // The whole input is also parsed directly as one read list, whatever its line structure; no
  // range that comes out may be reversed.
  parseReadList(text, ranges);
  for (const ReadRange &r : ranges)
    FUZZ_CHECK(r.first <= r.last);

  static const std::string path = fuzz::scratchFile("newsrc");
  static const std::string saved = fuzz::scratchFile("newsrc.saved");
  static const std::string old = fuzz::scratchFile("newsrc.old");
  fuzz::writeFile(path, text);
  UserGroups list;
  FUZZ_CHECK(list.loadFrom(path.c_str(), groups) == 1);
  std::vector<std::string> first = lines(list);

  FUZZ_CHECK(list.saveTo(saved.c_str(), old.c_str()) == 1);
  std::string written = fuzz::readFile(saved);
  std::string joined;
  for (const std::string &l : first)
    joined += l;
  // The lines are joined with nothing between them, so formatLine has to supply the line ends
  // itself for this to hold.
  FUZZ_CHECK(written == joined);

  UserGroups again;
  FUZZ_CHECK(again.loadFrom(saved.c_str(), groups) == 1);
  FUZZ_CHECK(lines(again) == first);
  list.clear();
  again.clear();
  return 0;
}
