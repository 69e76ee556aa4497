// Screen calls of the folder code. The error window, the message box and
// the purge question come from the toolkit; the lists, the new-mail notice
// and the new-mail form from the mail, reply and composition screens. Until
// each of those exists its call point does nothing: the screen is not shown.
#include "mail/mailui.h"

#include "ui/askyesno.h"
#include "ui/errorwin.h"
#include "ui/miscio.h"

void mailError(const char *fmt, const char *arg) { errorWindow.error(fmt, arg); }

int askPurge() { return askYesNo("Delete mail messages?"); }

void showFolderEmpty() { waitMessage("Folder is empty"); }

void listMessages(Collection &) {}

void showReplyList(Collection &) {}

void refreshHaveMail() {}

void startNewMail() {}
