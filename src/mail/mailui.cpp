// Screen calls of the folder code. The error window and the message box
// come from the toolkit; the purge question from the forms; the lists, the
// new-mail notice and the new-mail form from the mail, reply and composition
// screens. Until each of those exists its call point does the least that is
// safe: the purge question is answered no (marked messages stay, marked),
// and the screens are not shown.
#include "mail/mailui.h"

#include "ui/errorwin.h"
#include "ui/miscio.h"

void mailError(const char *fmt, const char *arg) { errorWindow.error(fmt, arg); }

// askYesNo("Delete mail messages?")
int askPurge() { return 0; }

void showFolderEmpty() { waitMessage("Folder is empty"); }

void listMessages(Collection &) {}

void showReplyList(Collection &) {}

void refreshHaveMail() {}

void startNewMail() {}
