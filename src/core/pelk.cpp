// Start-up and main flow of the pelk program, and the reading of the
// configuration into the process-wide objects.
#include "core/pelk.h"

#include "compose/replist.h"
#include "compose/reply.h"
#include "core/config.h"
#include "core/homefiles.h"
#include "core/misc.h"
#include "core/settings.h"
#include "core/version.h"
#include "core/xgetenv.h"
#include "mail/mailscr.h"
#include "mail/mailui.h"
#include "mime/mime.h"
#include "news/charset.h"
#include "news/grppick.h"
#include "newsdb/news.h"
#include "state/newsuser.h"
#include "ui/miscio.h"
#include "ui/window.h"


#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>

static_assert(ATTRIBUTE_TABLE_SIZE == ATTRIBUTE_SLOTS,
              "the configuration sets every slot of the window attribute table");

// The charset line's word, handed to the MIME reader once the files are read.
static std::string charsetName;

// Where the configuration files put their settings in this process.
static ConfigTarget processTarget() {
  ConfigTarget t;
  t.user = &user;
  t.compressCmd = &news.compressCmd;
  t.uncompressCmd = &news.uncompressCmd;
  t.quote = &quote.text();
  t.aliasesFile = &aliasesFile;
  t.attributes = rootWindow.attributeTable;
  t.pager = &pagerSettings;
  t.messageOn = &messageOn;
  t.mapCharSet = &mapCharSet;
  t.charsetName = &charsetName;
  return t;
}

void readConfigFile(const char *path) { readConfigFile(path, processTarget()); }

void readAliasesFile(const char *path) { readAliasesFile(path, user.aliases); }

int readConfigFiles() {
  char path[PATH_BUFFER_SIZE];
  if (!makeFilePath(path, user.pelkDir, "aliases")) {
    reportLongPath(user.pelkDir, "aliases");
    return 0;
  }
  replaceText(aliasesFile, path);

  if (!makeFilePath(path, news.rootDir, "config")) {
    reportLongPath(news.rootDir, "config");
    return 0;
  }
  readConfigFile(path);

  if (const char *personal = std::getenv("PELKRC")) {
    readConfigFile(personal);
  } else {
    if (!makeFilePath(path, user.pelkDir, "config")) {
      reportLongPath(user.pelkDir, "config");
      return 0;
    }
    readConfigFile(path);
  }

  if (const char *editor = std::getenv("EDITOR"))
    replaceText(user.editor, editor);
  setFallbackCharset(charsetName.c_str());

  if (!checkMandatorySettings(user))
    return 0;
  // The sent copies are made at the end of each send: a folder name too
  // long for the mail directory would lose every one of them.
  for (const char *folder : {user.sentMail, user.sentNews}) {
    if (folder && !makeFilePath(path, user.mailDir, folder)) {
      reportLongPath(user.mailDir, folder);
      return 0;
    }
  }
  readAliasesFile(aliasesFile);
  return 1;
}

void showBanner() {
  drawBanner();
  showHaveMail();
}

// The database description and the active file. 0 after reporting a
// missing PELK or a root too long for the database's paths.
static int loadNews() {
  const char *root = checkedGetenv("PELK");
  if (!root)
    return 0;
  return news.loadFrom(root);
}

static int haveActiveGroups() { return !news.activeGroups.isEmpty(); }

int willEnterScreen(StartMode mode) { return mode != NEWS_MODE || haveActiveGroups(); }

void enterScreen(StartMode mode) {
  switch (mode) {
  case MAIL_MODE:
    readMail();
    return;
  case FOLDER_MODE:
    listFolders();
    return;
  case REPLY_MODE:
    listReplies();
    return;
  case NEWS_MODE:
    break;
  }
  if (!haveActiveGroups()) {
    std::fputs("\nNo active newsgroups\n", stderr);
    return;
  }
  user.loadNewsrc();
  readNews();
  user.saveNewsrc();
  user.save();
}

// Held from start-up to the end of the run; its destructor lets it go on
// the ways out that end the program early.
static HomeLock homeLock;

int pelkMain(int argc, char **argv) {
  const std::time_t start = std::time(nullptr);
  std::set_new_handler(myNewHandler);
  setTimeZone();
  std::srand(static_cast<unsigned>(start));
  StartMode mode = NEWS_MODE;
  int status = 0;
  if (!parseOptions(argc, argv, mode, status))
    return status;
  if (!loadNews() || !user.load() || !readConfigFiles() || !homeLock.take(user.pelkDir))
    return 1;
  removeStaleFiles(user, start);
  tellFolderWaits();
  // Without a screen to enter the banner would only flash by (and start
  // the full screen just to end it); the message then goes straight to the
  // user's own screen.
  if (willEnterScreen(mode))
    showBanner();
  enterScreen(mode);
  closeReplies();
  homeLock.release();
  return 0;
}
