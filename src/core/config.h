// The configuration file format: keys, text and word values, colour words
// and the attribute names of the window colour table. The readers here work
// on a line or a file and put every setting where a ConfigTarget says, so
// they need no process-wide object; the start-up code aims them at user,
// news and the root window.
#pragma once

#include <string>

#include "classlib/keystr.h"
#include "classlib/mapt.h"
#include "core/settings.h"
#include "core/user.h"

// Number of slots of a window attribute table.
constexpr int ATTRIBUTE_TABLE_SIZE = 21;

// The colour numbered n (0 to 15), such as "LIGHTGRAY" for 7.
extern const char *const colorNames[16];

// A colour word: a number of at most 15 when it starts with a digit, else
// one of colorNames ignoring case. 1 with colour set, else 0 (colour
// unchanged).
int findColor(const char *word, unsigned char &colour);

// The attribute-table slot that a configuration name sets ("list-select"
// is 20), ignoring case; -1 for any other name.
int findAttributeSlot(const char *name);

// When word equals name ignoring case, reads a foreground and a background
// colour word from the rest of the line (tokens: the strtok_r state of the
// line) and sets attr to background * 16 + foreground. 1 when attr was
// set; 0 when word is another name or a colour word is missing or bad (attr
// then unchanged).
int setColor(const char *word, const char *name, unsigned char &attr, char *&tokens);

// Where the settings of the configuration files go. A null pointer drops
// the settings aimed at it.
struct ConfigTarget {
  User *user = nullptr;
  char **compressCmd = nullptr;
  char **uncompressCmd = nullptr;
  char **quote = nullptr;
  char **aliasesFile = nullptr;
  unsigned char *attributes = nullptr; // ATTRIBUTE_TABLE_SIZE entries
  PagerSettings *pager = nullptr;
  unsigned char *messageOn = nullptr;
  unsigned char *mapCharSet = nullptr;
  // The charset line's word: the character set of undeclared 8-bit text.
  std::string *charsetName = nullptr;
};

// The rest of a color line whose first word is word: the pager's header,
// body, quoted and more attributes, header-NAME attributes of the pager, or
// a slot of the attribute table. 1 when something was set.
int setColor(const char *word, char *&tokens, const ConfigTarget &target);

// Applies one logical line of a configuration file (changed in place by the
// tokenizer). Returns 1 when the line changed a setting, 0 for comments,
// empty lines, unknown keys and values that set nothing.
int readConfigLine(char *line, const ConfigTarget &target);

// Applies every line of the file at path. A file that cannot be opened or
// read (a directory, no permission) is skipped without a message; returns 0
// then, else 1.
int readConfigFile(const char *path, const ConfigTarget &target);

// Writes "Must set NAME" on the error output and returns 0 when value is
// null; 1 otherwise.
int checkSet(const char *name, const char *value);

// The mandatory settings, in the order they are checked: editor, host,
// name, user, reply. 0 after reporting the first one missing.
int checkMandatorySettings(const User &user);

// Splits one logical line of the aliases file (changed in place) into name
// and value: the name is the first token (blank, tab, newline and "="
// delimit it), the value the rest of the line after the character that
// ended the name, up to the newline. 0 for comments, empty lines and names
// without a value.
int parseAliasLine(char *line, const char *&name, const char *&value);

// Adds every alias of the file at path to aliases (a repeated name replaces
// the earlier value). A file that cannot be opened or read is skipped
// without a message; returns 0 then, else 1.
int readAliasesFile(const char *path, MapT<KeyString, KeyString> &aliases);
