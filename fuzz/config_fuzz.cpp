// Configuration and aliases files of arbitrary bytes, read by the same file
// loops the start-up code uses (getLine, readConfigLine, parseAliasLine).
// Every setting must land in its own slot, text values must be whole
// owned copies without a newline, and the logical lines getLine gives must
// be the file with its backslash-newline pairs taken out.
#include "fuzz_support.h"

#include "classlib/keystr.h"
#include "classlib/mapt.h"
#include "core/config.h"
#include "core/misc.h"
#include "core/settings.h"
#include "core/user.h"

#include <cstring>
#include <string>

namespace {

void checkText(const char *t) {
  if (t)
    FUZZ_CHECK(std::strchr(t, '\n') == nullptr);
}

// The logical lines of a text, joined the way getLine promises.
std::string joinedLines(const std::string &text) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
    std::string physical = text.substr(pos, end - pos);
    pos = end;
    if (physical.size() >= 2 && physical.compare(physical.size() - 2, 2, "\\\n") == 0)
      physical.resize(physical.size() - 2);
    out += physical;
  }
  return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  static const std::string path = fuzz::scratchFile("config");
  fuzz::writeFile(path, text);

  // getLine: the lines, each cut at a NUL by the caller's view, are the
  // file's bytes with the continuations removed.
  {
    std::FILE *f = std::fopen(path.c_str(), "r");
    FUZZ_CHECK(f != nullptr);
    std::string all;
    while (char *line = getLine(f)) {
      std::string l(line);
      delete[] line;
      // A line without its newline is the last one.
      FUZZ_CHECK(l.find('\n') == std::string::npos || l.find('\n') == l.size() - 1);
      all += l;
    }
    std::fclose(f);
    std::string expect = joinedLines(text);
    if (text.find('\0') == std::string::npos)
      FUZZ_CHECK(all == expect);
  }

  User u;
  char *compress = nullptr, *uncompress = nullptr, *quoteText = nullptr, *aliases = nullptr;
  unsigned char attributes[ATTRIBUTE_TABLE_SIZE + 1] = {};
  attributes[ATTRIBUTE_TABLE_SIZE] = 0xA5; // a guard after the table
  PagerSettings pager;
  unsigned char msgOn = 7, charset = 7;
  ConfigTarget target;
  target.user = &u;
  target.compressCmd = &compress;
  target.uncompressCmd = &uncompress;
  target.quote = &quoteText;
  target.aliasesFile = &aliases;
  target.attributes = attributes;
  target.pager = &pager;
  target.messageOn = &msgOn;
  target.mapCharSet = &charset;
  FUZZ_CHECK(readConfigFile(path.c_str(), target) == 1);
  FUZZ_CHECK(attributes[ATTRIBUTE_TABLE_SIZE] == 0xA5);
  FUZZ_CHECK(msgOn <= 1 || msgOn == 7);
  FUZZ_CHECK(charset <= 1 || charset == 7);
  for (const char *t : {compress, uncompress, quoteText, aliases, u.userName, u.fullName,
                        u.hostName, u.organization, u.replyTo, u.cc, u.bcc, u.signature, u.editor,
                        u.spell, u.replyFile, u.sentMail, u.sentNews})
    checkText(t);
  for (const std::string &h : pager.hideHeaders)
    FUZZ_CHECK(!h.empty());
  checkMandatorySettings(u);
  // Nothing aimed nowhere: the same file with every target left out.
  FUZZ_CHECK(readConfigFile(path.c_str(), ConfigTarget()) == 1);
  for (char *t : {compress, uncompress, quoteText, aliases})
    delete[] t;

  MapT<KeyString, KeyString> map(97);
  FUZZ_CHECK(readAliasesFile(path.c_str(), map) == 1);
  // Line by line through the alias splitter, with the results in the line.
  std::FILE *f = std::fopen(path.c_str(), "r");
  FUZZ_CHECK(f != nullptr);
  while (char *line = getLine(f)) {
    std::size_t n = std::strlen(line);
    const char *name = nullptr, *value = nullptr;
    if (parseAliasLine(line, name, value)) {
      FUZZ_CHECK(name >= line && name < line + n && *name != '\0');
      FUZZ_CHECK(value > name && value <= line + n);
      FUZZ_CHECK(std::strchr(value, '\n') == nullptr);
      KeyString got;
      FUZZ_CHECK(map.find(KeyString(name), got));
    }
    delete[] line;
  }
  std::fclose(f);
  return 0;
}
