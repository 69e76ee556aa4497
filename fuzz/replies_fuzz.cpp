// The reply directory's files of arbitrary bytes: a packed file left by an
// earlier run (big-endian lengths) beside a working file. Turning the
// packed file back into the working file must lose none of the working
// file's bytes. For files whose length fields tile them exactly, reversing
// the fields twice must give back the same bytes, and a close followed by
// an open must give back the working file. (Files whose walk stops early,
// at a length of 0 or less, are not checked for that: the field where the
// walk stops is left as it is, so the two directions can read it
// differently.)
#include "fuzz_support.h"

#include "compose/reply.h"
#include "core/misc.h"
#include "state/newsuser.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// Whether the length fields, read in the given byte order, tile the bytes
// exactly, every one above 0.
FUZZ_NO_COVERAGE bool tiles(const std::string &bytes, bool bigEndian) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    if (bytes.size() - pos < 4)
      return false;
    const unsigned char *b = reinterpret_cast<const unsigned char *>(bytes.data() + pos);
    std::uint32_t n = bigEndian ? (std::uint32_t(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3])
                                : (std::uint32_t(b[3]) << 24 | b[2] << 16 | b[1] << 8 | b[0]);
    if (n == 0 || n > 0x7FFFFFFFu || n > bytes.size() - pos - 4)
      return false;
    pos += 4 + n;
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::attachNoKeysTerminal();
  static const std::string dir = [] {
    std::string d = fuzz::scratchFile("replies");
    mkdir(d.c_str(), 0777);
    replaceText(user.replyDir, d.c_str());
    return d;
  }();
  fuzz::Input in(data, size);
  const std::uint8_t control = in.byte();
  const std::string working = in.bytes(in.u16());
  const std::string packed = in.rest();
  const std::string w = dir + "/mail", m = dir + "/MAIL.MSG", x = dir + "/x";
  unlink(w.c_str());
  unlink(m.c_str());

  // Reversing keeps the size, and undoes itself on a file that it walks
  // to the end.
  fuzz::writeFile(x, packed);
  FUZZ_CHECK(fixReplyFile(x.c_str(), 1) == 1);
  FUZZ_CHECK(fuzz::readFile(x).size() == packed.size());
  FUZZ_CHECK(fixReplyFile(x.c_str(), 0) == 1);
  if (tiles(packed, true))
    FUZZ_CHECK(fuzz::readFile(x) == packed);
  fuzz::writeFile(x, packed);
  FUZZ_CHECK(fixReplyFile(x.c_str(), 0) == 1);
  FUZZ_CHECK(fixReplyFile(x.c_str(), 1) == 1);
  if (tiles(packed, false))
    FUZZ_CHECK(fuzz::readFile(x) == packed);
  unlink(x.c_str());

  // The packed file goes in front of the working file, which keeps its bytes.
  if (control & 1)
    fuzz::writeFile(w, working);
  fuzz::writeFile(m, packed);
  int opened = openReplyFile("mail");
  if (opened) {
    FUZZ_CHECK(!exists(m));
    std::string now = fuzz::readFile(w);
    if (control & 1)
      FUZZ_CHECK(now.size() >= working.size() &&
                 now.compare(now.size() - working.size(), working.size(), working) == 0);
  } else {
    FUZZ_CHECK(exists(m) && fuzz::readFile(m) == packed);
    FUZZ_CHECK(!(control & 1) || fuzz::readFile(w) == working);
    unlink(m.c_str());
  }

  // Packing and unpacking the working file gives it back.
  const std::string before = fuzz::readFile(w);
  int closed = closeReplyFile("mail");
  FUZZ_CHECK(closed != -1);
  if (closed == 1) {
    FUZZ_CHECK(!exists(w) && exists(m));
    FUZZ_CHECK(openReplyFile("mail") == 1);
    if (tiles(before, false))
      FUZZ_CHECK(fuzz::readFile(w) == before);
  }
  unlink(w.c_str());
  unlink(m.c_str());
  return 0;
}
