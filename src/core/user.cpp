// The user's identity, directories and composition settings.
#include "core/user.h"

#include "core/homefiles.h"
#include "core/misc.h"
#include "core/xgetenv.h"

#include <sys/stat.h>
#include <unistd.h>

User::User()
    : userName(nullptr), fullName(nullptr), hostName(nullptr), organization(nullptr),
      replyTo(nullptr), cc(nullptr), bcc(nullptr), homeDir(nullptr), mailDir(nullptr),
      newsDir(nullptr), pelkDir(nullptr), replyDir(nullptr), signature(nullptr),
      editor(nullptr), spell(nullptr), replyFile(nullptr), sentMail(nullptr),
      sentNews(nullptr) {}

User::~User() {
  char *owned[] = {userName, fullName, hostName, organization, replyTo, cc,
                   bcc,      mailDir,  newsDir,  pelkDir,      replyDir, signature,
                   editor,   spell,    replyFile, sentMail,    sentNews};
  for (char *text : owned)
    delete[] text;
}

// Sets dir to a copy of homeDir/name, creating the directory when the path
// does not exist yet and create is set. 0 when the path does not fit.
static int setDirectory(char *&dir, const char *home, const char *name, bool create) {
  char path[PATH_BUFFER_SIZE];
  if (!makeFilePath(path, home, name)) {
    reportLongPath(home, name);
    return 0;
  }
  replaceText(dir, path);
  if (create && access(path, F_OK) != 0)
    mkdir(path, USER_DIR_MODE);
  return 1;
}

int User::load() {
  const char *home = checkedGetenv("HOME");
  if (!home)
    return 0;
  homeDir = home;
  return setDirectory(pelkDir, homeDir, "pelk", true) &&
         setDirectory(mailDir, homeDir, "mail", true) &&
         setDirectory(newsDir, homeDir, "news", true) &&
         setDirectory(replyDir, homeDir, "replies", false) && checkHomePaths(*this);
}
