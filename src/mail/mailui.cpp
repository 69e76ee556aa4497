// Screen calls of the folder code and the mail screens. The error window,
// the message box and the purge question come from the toolkit, the lists
// and the new-mail notice from the mail screens, the new-mail form from
// composition, the reply lists from the reply list screens.
#include "mail/mailui.h"

#include "compose/post.h"
#include "compose/replist.h"
#include "mail/deliver.h"
#include "mail/mailpick.h"
#include "mail/mailscr.h"
#include "platform/conio.h"
#include "ui/askyesno.h"
#include "ui/errorwin.h"
#include "ui/miscio.h"
#include "ui/msgline.h"

void mailError(const char *fmt, const char *arg) { errorWindow.error(fmt, arg); }

int askPurge() { return askYesNo("Delete mail messages?"); }

void showFolderEmpty() { waitMessage("Folder is empty"); }

void listMessages(Collection &messages) {
  MailPickBox box(messages);
  box.ask();
}

void showReplyList(Collection &messages) {
  ReplyPickBox box(messages);
  box.ask();
}

void refreshHaveMail() { showHaveMail(); }

void startNewMail() { mailOriginal(); }

void startReplyList() { listReplies(); }

void showFolderWait(const std::string &folderPath) {
  showNotice(("Waiting for another program to finish with " + folderPath).c_str());
  consolePresent();
}

void endFolderWait() { endNotice(); }

void tellFolderWaits() {
  FolderLockWait wait;
  wait.begin = showFolderWait;
  wait.end = endFolderWait;
  setFolderLockWait(wait);
}
