// A whole SOUP packet of arbitrary bytes (an AREAS file, and one message
// file given to every area it names) imported into an empty database and
// inbox, twice. Whatever the import says about the packet, what it leaves
// must read back cleanly with Pelk's own readers: the active file, every
// group's index with records pointing at whole messages in their day files,
// and an inbox whose scan takes in the whole file.
#include "fuzz_support.h"

#include "classlib/array.h"
#include "classlib/linklist.h"
#include "core/misc.h"
#include "import/importer.h"
#include "import/soup.h"
#include "mail/folder.h"
#include "newsdb/article.h"
#include "newsdb/artindex.h"
#include "newsdb/group.h"
#include "newsdb/news.h"
#include "newsdb/thread.h"
#include "platform/conio.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace {

constexpr std::uint32_t NOW = 788918400; // 1 January 1995

std::uint32_t le32(const char *p) {
  const unsigned char *b = reinterpret_cast<const unsigned char *>(p);
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// Every record of every active group points at a whole message of its day
// file, and threading takes in every record.
void checkDatabase(const std::string &root) {
  FUZZ_CHECK(news.loadFrom(root.c_str()) == 1);
  for (LinkedListIteratorT<Group> g(news.activeGroups); g.more(); ++g) {
    ArticleIndex index(*g.current());
    if (!index.open())
      continue; // a group named in active without an index file yet
    int records = 0;
    while (Article *a = index.read(ArticleIndex::withReferences)) {
      ++records;
      char path[PATH_BUFFER_SIZE];
      news.articlePath(path, *a);
      std::string day = fuzz::readFile(path);
      FUZZ_CHECK(a->offset >= 0);
      std::size_t at = static_cast<std::size_t>(a->offset);
      FUZZ_CHECK(at + 4 <= day.size());
      std::uint32_t n = le32(day.data() + at);
      FUZZ_CHECK(n > 0 && n <= day.size() - at - 4);
      delete a;
    }
    index.close();
    Threads threads;
    threads.createByReferences(*g.current());
    FUZZ_CHECK(threads.articleCount == records);
  }
}

void checkInbox(const std::string &mail) {
  std::string inbox = fuzz::readFile(mail + "/INBOX");
  Folder folder(mail.c_str(), "INBOX");
  Array list(32, 0, 0);
  curFolder = &folder;
  scanFolder(list);
  FUZZ_CHECK(folder.scanEnd == static_cast<long>(inbox.size()));
  FUZZ_CHECK(static_cast<int>(folder.messageCount) == list.count());
  curFolder = nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::attachNoKeysTerminal();
  fuzz::Input in(data, size);
  const std::string areas = in.bytes(in.u16());
  const std::string messages = in.rest();

  static const std::string base = fuzz::scratchFile("import");
  const std::string root = base + "/db", mail = base + "/mail", packet = base + "/packet";
  std::error_code ec;
  std::filesystem::remove_all(base, ec);
  for (const std::string &d : {base, mail, packet})
    FUZZ_CHECK(mkdir(d.c_str(), 0777) == 0);

  fuzz::writeFile(packet + "/AREAS", areas);
  std::size_t pos = 0;
  int files = 0;
  while (pos < areas.size() && files < 8) {
    std::size_t eol = areas.find('\n', pos);
    std::string line = areas.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
    pos = eol == std::string::npos ? areas.size() : eol + 1;
    SoupArea area;
    if (parseAreasLine(line, area) != SOUP_AREA_OK)
      continue;
    fuzz::writeFile(packet + "/" + area.prefix + ".MSG", messages);
    ++files;
  }

  ImportSettings settings;
  settings.now = NOW;
  settings.tempDir = base;
  settings.waitForLock = false;
  for (int run = 0; run < 2; ++run) {
    Importer importer(root, mail, settings);
    FUZZ_CHECK(importer.open() == 1);
    // Both report a damaged packet with 0; what was filed stays either way.
    importer.importPacket(packet);
    importer.finish();
    checkDatabase(root);
    checkInbox(mail);
  }
  return 0;
}
