// Steps of the main flow whose screens and files are not built yet. Each is
// a stub that does nothing; the module that brings the real one replaces
// its stub here (and its declaration moves to that module's header).
#pragma once

// The new-mail notice under the banner (mail screens).
void showHaveMail();

// The top-level screens: the mail inbox, the folder list and the reply
// list.
void readMail();
void listFolders();
void listReplies();
