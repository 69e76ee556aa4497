// The entry points of the mail screens: the new-mail notice of the start
// screen, the inbox, the folder list, and the actions the message list and
// the mail pager share (saving to a folder, following up a message that came
// from news).
#pragma once

#include <cstdio>

class Object;

// 0: the inbox holds no mail (or cannot be opened); 1: mail, none of it
// new; 2: new mail. The inbox is read as its open reads it, through its
// summary (mail/summary.h).
int haveMail();

// The same answer from an open folder file without a summary: the messages
// are read as the folder scan reads them, each header parsed and its status
// noted, and the walk stops at the first new (N) message. headersParsed, when not null,
// receives the number of headers parsed. The file's position is left after
// the last message read.
int mailState(std::FILE *folder, int *headersParsed);

// Writes the notice at column 45, row 8 of the root window in the
// window-text colour: "You have new mail", "You have mail", or nothing; the
// rest of the row is cleared.
void showHaveMail();

// Opens the inbox "INBOX" of the mail directory: its message list, or a new
// mail when it is empty or missing.
void readMail();

// The folder list: every regular file of the mail directory whose name does
// not begin with ".", sorted by name ignoring case. "Cannot open directory"
// on the error output when the directory cannot be read, and "No folders
// available" when there is nothing to list.
void listFolders();

// Orders two Folders by name ignoring case; names that differ only in case
// are ordered by their bytes, so the order does not depend on the sort.
int compareMboxName(const Object &a, const Object &b);

// Asks for a folder name ("Save to folder: ", at most 12 characters, the
// name given last offered again) and appends curArticle to that folder of
// the mail directory with its status. 1 when saved; 0 when cancelled, the
// name is empty or the copy failed.
int saveToFolder();

// The name the folder prompt offers: the last one given, empty at first.
extern char saveFolderName[13];

// A follow-up to curArticle, quoted when quote is 1, when it came from news
// (it has a Newsgroups value); otherwise "You may only followup to an
// article." in a message box.
void followupFolder(int quote);
