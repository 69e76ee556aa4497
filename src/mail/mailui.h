// The screen calls of the folder code and the mail screens, in one place:
// the error window, the purge question, the message boxes, the screens that
// folders open, and the new-mail form and the reply list the mail keys
// start. Each is a call point for the toolkit or screen that provides it.
#pragma once

#include <string>

class Collection;

// An error in the error window: fmt holds one "%s", filled with arg.
void mailError(const char *fmt, const char *arg);

// "Delete mail messages?": 1 for yes.
int askPurge();

// "Folder is empty" in a message box that waits for a key.
void showFolderEmpty();

// The mail message list over the messages of curFolder.
void listMessages(Collection &messages);

// The reply list over the messages of a reply directory file.
void showReplyList(Collection &messages);

// Refreshes the new-mail notice of the start screen.
void refreshHaveMail();

// Starts a new mail (opening an empty inbox does this, and Alt+M in the
// mail screens): mailOriginal.
void startNewMail();

// The list of the messages queued in the reply packet.
void startReplyList();

// "Waiting for another program to finish with PATH" on the status line,
// drawn at once, while a folder lock is waited for; endFolderWait takes it
// away again. tellFolderWaits makes every folder lock of the run do so.
void showFolderWait(const std::string &folderPath);
void endFolderWait();
void tellFolderWaits();
