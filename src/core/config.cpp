// The configuration file format and its readers.
#include "core/config.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

// Turns configuration and alias lines into settings by cutting each line up in place with
// strtok_r. A configuration line's first token picks either a handler for word values or a text
// slot. The tokenizer state is passed on by reference, so whichever function comes next reads on
// where the last one stopped. Destinations come from the ConfigTarget, and its null pointers are
// checked before anything is written through them. Alias files share the line reading and the key
// delimiters but go straight into a map.
const char *const colorNames[16] = {
    "BLACK",    "BLUE",      "GREEN",      "CYAN",      "RED",      "MAGENTA",
    "BROWN",    "LIGHTGRAY", "DARKGRAY",   "LIGHTBLUE", "LIGHTGREEN", "LIGHTCYAN",
    "LIGHTRED", "LIGHTMAGENTA", "YELLOW",  "WHITE",
};

namespace {

struct AttributeName {
  const char *name;
  int slot;
};

// Slots 4, 14, 15 and 16 have no name here, so a configuration line cannot reach them. The order
// of the entries does not matter, as the lookup compares names.
const AttributeName attributeNames[] = {
    {"window-border", 0},  {"window-title", 1},       {"window-text", 2},
    {"list-border", 17},   {"list-title", 18},        {"list-text", 19},
    {"list-select", 20},   {"menu-hotkey", 7},        {"menu-select-hotkey", 8},
    {"form-border", 9},    {"form-title", 10},        {"form-text", 11},
    {"form-active", 12},   {"form-inactive", 13},     {"menu-border", 3},
    {"menu-text", 5},      {"menu-select", 6},
};

// The equals sign ends a key only. Words after the key are split at blanks, so a value may itself
// contain one.
const char KEY_DELIMITERS[] = " \t\n=";
const char WORD_DELIMITERS[] = " \t\n";

// A decimal number that saturates instead of overflowing; what follows the
// digits is ignored and a text without digits gives 0.
long decimal(const char *word) { return std::strtol(word, nullptr, 10); }

// The text settings: key and where its value goes.
enum TextSlot {
  ALIASES, BCC, CC, COMPRESS, EDITOR, HOST, NAME, ORGANIZATION, REPLY, REPLY_TO,
  QUOTE, SENT_MAIL, SENT_NEWS, SPELL, SIGNATURE, UNCOMPRESS, USER,
};

struct TextKey {
  const char *key;
  TextSlot slot;
};

const TextKey textKeys[] = {
    {"aliases", ALIASES},     {"Bcc", BCC},
    {"Cc", CC},               {"compress", COMPRESS},
    {"editor", EDITOR},       {"host", HOST},
    {"name", NAME},           {"Organization", ORGANIZATION},
    {"reply", REPLY},         {"Reply-To", REPLY_TO},
    {"quote", QUOTE},         {"sent-mail", SENT_MAIL},
    {"sent-news", SENT_NEWS}, {"spell", SPELL},
    {"signature", SIGNATURE}, {"uncompress", UNCOMPRESS},
    {"user", USER},
};

// Gives the address of the pointer to set, so the caller can replace the string behind it, or null
// when the target has no place for it.
char **textSetting(TextSlot slot, const ConfigTarget &t) {
  User *u = t.user;
  switch (slot) {
  case ALIASES: return t.aliasesFile;
  case COMPRESS: return t.compressCmd;
  case UNCOMPRESS: return t.uncompressCmd;
  case QUOTE: return t.quote;
  default: break;
  }
  // The slots handled above live outside User and work without one; all the rest are members of
  // it.
  if (!u)
    return nullptr;
  switch (slot) {
  case BCC: return &u->bcc;
  case CC: return &u->cc;
  case EDITOR: return &u->editor;
  case HOST: return &u->hostName;
  case NAME: return &u->fullName;
  case ORGANIZATION: return &u->organization;
  case REPLY: return &u->replyFile;
  case REPLY_TO: return &u->replyTo;
  case SENT_MAIL: return &u->sentMail;
  case SENT_NEWS: return &u->sentNews;
  case SPELL: return &u->spell;
  case SIGNATURE: return &u->signature;
  case USER: return &u->userName;
  default: return nullptr;
  }
}

// The word keys; each reads the words that follow from tokens.
int setCharset(char *&tokens, const ConfigTarget &t) {
  char *word = strtok_r(nullptr, WORD_DELIMITERS, &tokens);
  if (!word)
    return 0;
  if (t.charsetName)
    *t.charsetName = word;
  // Name and flag are independent targets: with only the name wanted the line still counts as set,
  // with neither it gives 0.
  if (!t.mapCharSet)
    return t.charsetName != nullptr;
  *t.mapCharSet = strcasecmp(word, "iso-8859-1") == 0;
  return 1;
}

int setShowHeaders(char *&tokens, const ConfigTarget &t) {
  if (!t.pager)
    return 0;
  // Each line replaces the whole list, so a later line wins over an earlier one and a key without
  // words leaves the list empty.
  t.pager->showHeaders.clear();
  while (char *word = strtok_r(nullptr, WORD_DELIMITERS, &tokens))
    t.pager->showHeaders.emplace_back(word);
  return 1;
}

// The words of the rest of the line, one blank between each two.
int setHtmlDump(char *&tokens, const ConfigTarget &t) {
  if (!t.pager)
    return 0;
  std::string command;
  while (char *word = strtok_r(nullptr, WORD_DELIMITERS, &tokens)) {
    if (!command.empty())
      command += ' ';
    command += word;
  }
  t.pager->htmlDump = command;
  return 1;
}

int setHide(char *&tokens, const ConfigTarget &t) {
  if (!t.pager)
    return 0;
  // Names from an earlier hide line are dropped here too; they do not add up over several lines.
  t.pager->clearHide();
  while (char *word = strtok_r(nullptr, WORD_DELIMITERS, &tokens))
    t.pager->setHide(word);
  return 1;
}

int setMessage(char *&tokens, const ConfigTarget &t) {
  char *word = strtok_r(nullptr, WORD_DELIMITERS, &tokens);
  // Any word other than "on" switches the setting off and still returns 1.
  if (!word || !t.messageOn)
    return 0;
  *t.messageOn = strcasecmp(word, "on") == 0;
  return 1;
}

int setContextLines(char *&tokens, const ConfigTarget &t) {
  char *word = strtok_r(nullptr, WORD_DELIMITERS, &tokens);
  if (!word || !t.pager)
    return 0;
  long n = decimal(word);
  // A long can be wider than an int, so the number is clamped before the cast; negative values
  // pass through.
  if (n > INT_MAX)
    n = INT_MAX;
  if (n < INT_MIN)
    n = INT_MIN;
  t.pager->pageContextLines = static_cast<int>(n);
  return 1;
}

int setColorLine(char *&tokens, const ConfigTarget &t) {
  char *word = strtok_r(nullptr, WORD_DELIMITERS, &tokens);
  if (!word)
    return 0;
  return setColor(word, tokens, t);
}

struct WordKey {
  const char *key;
  int (*apply)(char *&tokens, const ConfigTarget &t);
};

const WordKey wordKeys[] = {
    {"color", setColorLine},
    {"charset", setCharset},
    {"hide", setHide},
    {"html-dump", setHtmlDump},
    {"message", setMessage},
    {"next-screen-context-lines", setContextLines},
    {"show-headers", setShowHeaders},
};

} // namespace

int findColor(const char *word, unsigned char &colour) {
  // A leading digit rules out a sign, so only the upper bound needs a check. "7x" gives 7, while
  // "16" fails without being tried as a name.
  if (std::isdigit(static_cast<unsigned char>(word[0]))) {
    long n = decimal(word);
    if (n > 15)
      return 0;
    colour = static_cast<unsigned char>(n);
    return 1;
  }
  for (int i = 0; i < 16; ++i) {
    if (strcasecmp(word, colorNames[i]) == 0) {
      colour = static_cast<unsigned char>(i);
      return 1;
    }
  }
  return 0;
}

int findAttributeSlot(const char *name) {
  for (const AttributeName &a : attributeNames)
    if (strcasecmp(name, a.name) == 0)
      return a.slot;
  return -1;
}

int setColor(const char *word, const char *name, unsigned char &attr, char *&tokens) {
  if (strcasecmp(word, name) != 0)
    return 0;
  const char *fore = strtok_r(nullptr, WORD_DELIMITERS, &tokens);
  if (!fore)
    return 0;
  const char *back = strtok_r(nullptr, WORD_DELIMITERS, &tokens);
  if (!back)
    return 0;
  unsigned char f, b;
  if (!findColor(fore, f) || !findColor(back, b))
    return 0;
  // Both words are known to be good by now, so a bad second colour leaves attr alone. WHITE on
  // BLUE gives 1 * 16 + 15 = 31, and the largest result, 255, still fits.
  attr = static_cast<unsigned char>(b * 16 + f);
  return 1;
}

int setColor(const char *word, char *&tokens, const ConfigTarget &t) {
  if (t.pager) {
    PagerSettings &p = *t.pager;
    // The entries hold references, so the matching one writes straight into the pager settings.
    struct {
      const char *name;
      unsigned char &attr;
    } pagerAttrs[] = {
        {"header", p.headerAttr}, {"body", p.bodyAttr},
        {"quoted", p.quotedAttr}, {"more", p.moreAttr},
    };
    for (auto &a : pagerAttrs)
      if (strcasecmp(word, a.name) == 0)
        return setColor(word, a.name, a.attr, tokens);
  }
  static const char HEADER_PREFIX[] = "header-";
  const std::size_t prefixLength = sizeof HEADER_PREFIX - 1;
  // A bare "header-" has no header name after the prefix and goes on to the slot lookup, which
  // does not know it.
  if (strncasecmp(word, HEADER_PREFIX, prefixLength) == 0 && word[prefixLength] != '\0') {
    // The colours are read into a local first, so the pager gets no entry for a header whose
    // colours are bad.
    unsigned char attr = 0;
    if (!t.pager || !setColor(word, word, attr, tokens))
      return 0;
    t.pager->setHeaderAttr(word + prefixLength, attr);
    return 1;
  }
  int slot = findAttributeSlot(word);
  if (slot < 0 || !t.attributes)
    return 0;
  return setColor(word, word, t.attributes[slot], tokens);
}

int readConfigLine(char *line, const ConfigTarget &target) {
  char *tokens = nullptr;
  char *key = strtok_r(line, KEY_DELIMITERS, &tokens);
  // The key is tested after leading blanks are skipped, so an indented # also starts a comment.
  if (!key || key[0] == '#')
    return 0;
  // A matching word key ends the search even when its handler returns 0.
  for (const WordKey &w : wordKeys)
    if (strcasecmp(key, w.key) == 0)
      return w.apply(tokens, target);
  for (const TextKey &k : textKeys) {
    if (strcasecmp(key, k.key) != 0)
      continue;
    // Without a destination the value is still parsed, into dummy, and freed below. With one,
    // dummy stays null and delete[] does nothing.
    char *dummy = nullptr;
    char **setting = textSetting(k.slot, target);
    int set = setConfig(key, k.key, setting ? *setting : dummy, tokens);
    delete[] dummy;
    return set;
  }
  return 0;
}

// Opens path for reading as a text file; a directory counts as unopenable.
static std::FILE *openTextFile(const char *path) {
  std::FILE *f = std::fopen(path, "r");
  if (!f)
    return nullptr;
  // Opening a directory for reading can succeed, so the type is checked on the open stream, which
  // also guarantees that the file tested is the one read.
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
    std::fclose(f);
    return nullptr;
  }
  return f;
}

int readConfigFile(const char *path, const ConfigTarget &target) {
  std::FILE *f = openTextFile(path);
  if (!f)
    return 0;
  // Each line is a new array that this loop must free. The result of a line is ignored, so one bad
  // line does not stop the rest.
  while (char *line = getLine(f)) {
    readConfigLine(line, target);
    delete[] line;
  }
  std::fclose(f);
  return 1;
}

int checkSet(const char *name, const char *value) {
  // Only null counts as missing; an empty string passes.
  if (value)
    return 1;
  std::fprintf(stderr, "Must set %s\n", name);
  return 0;
}

int checkMandatorySettings(const User &user) {
  return checkSet("editor", user.editor) && checkSet("host", user.hostName) &&
         checkSet("name", user.fullName) && checkSet("user", user.userName) &&
         checkSet("reply", user.replyFile);
}

int parseAliasLine(char *line, const char *&name, const char *&value) {
  char *tokens = nullptr;
  char *n = strtok_r(line, KEY_DELIMITERS, &tokens);
  if (!n || n[0] == '#')
    return 0;
  // Only a newline ends the value, so it keeps its blanks: "team=ann, joe" gives "team" and "ann,
  // joe".
  char *v = strtok_r(nullptr, "\n", &tokens);
  if (!v)
    return 0;
  // Both results point into line and are valid only as long as it is.
  name = n;
  value = v;
  return 1;
}

int readAliasesFile(const char *path, MapT<KeyString, KeyString> &aliases) {
  std::FILE *f = openTextFile(path);
  if (!f)
    return 0;
  while (char *line = getLine(f)) {
    const char *name, *value;
    if (parseAliasLine(line, name, value))
      aliases.add(KeyString(name), KeyString(value));
    delete[] line;
  }
  std::fclose(f);
  return 1;
}
