// A mail folder of arbitrary bytes: counted, scanned, given new status
// letters and rewritten. The rewrite must succeed, keep every message not
// purged with its new status, carry over whatever followed the scanned
// messages, and leave a file whose scan finds the same messages again. In
// the reply directory, where no status is written, a rewrite that purges
// nothing gives back the very same bytes.
#include "fuzz_support.h"

#include "classlib/array.h"
#include "core/misc.h"
#include "mail/folder.h"
#include "newsdb/article.h"
#include "platform/conio.h"
#include "state/newsuser.h"

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

struct Seen {
  char status;     // as scanned
  char set = 0;    // as given before the rewrite
  std::string subject;
  std::string author;
  std::string messageId;
};

std::vector<Seen> scan(Folder &folder, Array &list) {
  curFolder = &folder;
  scanFolder(list);
  std::vector<Seen> out;
  for (int i = 0; i < list.count(); ++i) {
    const Article &a = *static_cast<Message &>(list[i]).article;
    out.push_back({a.status, a.status, a.subject.text(), a.author.text(),
                   a.messageId ? a.messageId : "(none)"});
  }
  return out;
}

void setUp() {
  static bool done = false;
  if (done)
    return;
  done = true;
  fuzz::attachNoKeysTerminal();
  std::string mail = fuzz::scratchFile("mail");
  std::string replies = fuzz::scratchFile("replies");
  mkdir(mail.c_str(), 0777);
  mkdir(replies.c_str(), 0777);
  replaceText(user.mailDir, mail.c_str());
  replaceText(user.replyDir, replies.c_str());
}

const char statusLetters[] = " NORAD";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  setUp();
  fuzz::Input in(data, size);
  const std::uint8_t control = in.byte();
  const bool purge = control & 1;
  const bool replyDir = control & 2;
  const bool restatus = control & 4;
  const std::string letters = in.piece();
  const std::string bytes = in.rest();

  static std::string dirs[2] = {fuzz::scratchFile("mail"), fuzz::scratchFile("replies")};
  const std::string &dir = dirs[replyDir ? 1 : 0];
  const std::string path = dir + "/box";
  fuzz::writeFile(path, bytes);

  Folder folder(dir.c_str(), "box");
  Array list(32, 0, 0);
  std::vector<Seen> before = scan(folder, list);
  FUZZ_CHECK(folder.messageCount == before.size());
  FUZZ_CHECK(folder.scanEnd >= 0 && static_cast<std::size_t>(folder.scanEnd) <= bytes.size());

  // New status letters, as the screens would set them.
  if (restatus)
    for (int i = 0; i < list.count(); ++i) {
      char c = statusLetters[static_cast<unsigned char>(
                                 i < static_cast<int>(letters.size()) ? letters[i] : 0) %
                             6];
      static_cast<Message &>(list[i]).article->status = c;
      before[i].set = c;
    }

  std::vector<Seen> kept;
  for (const Seen &s : before)
    if (!(purge && s.set == 'D'))
      kept.push_back(s);
  const std::string tail = bytes.substr(static_cast<std::size_t>(folder.scanEnd));

  FUZZ_CHECK(rewriteFolder(folder, list, purge ? 1 : 0) == 1);
  const std::string after = fuzz::readFile(path);
  FUZZ_CHECK(after.size() >= tail.size());
  FUZZ_CHECK(after.compare(after.size() - tail.size(), tail.size(), tail) == 0);
  if (replyDir && (!purge || kept.size() == before.size()))
    FUZZ_CHECK(after == bytes);

  Array again(32, 0, 0);
  std::vector<Seen> rescanned = scan(folder, again);
  FUZZ_CHECK(rescanned.size() == kept.size());
  FUZZ_CHECK(folder.messageCount == kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // The reply directory keeps the letters of the file as they were.
    char want = replyDir ? kept[i].status : kept[i].set;
    if (!replyDir && want == 'N')
      want = 'O';
    FUZZ_CHECK(rescanned[i].status == want);
    FUZZ_CHECK(rescanned[i].subject == kept[i].subject);
    FUZZ_CHECK(rescanned[i].author == kept[i].author);
    FUZZ_CHECK(rescanned[i].messageId == kept[i].messageId);
  }
  curFolder = nullptr;
  return 0;
}
