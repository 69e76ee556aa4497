// Steps of the main flow whose screens and files are not built yet. Each is
// a stub that does nothing; the module that brings the real one replaces
// its stub here (and its declaration moves to that module's header).
#pragma once

// The new-mail notice under the banner (mail screens).
void showHaveMail();

// The top-level screens: the group list (after the subscriptions and the
// read-article store are loaded), the mail inbox, the folder list and the
// reply list.
void readNews();
void readMail();
void listFolders();
void listReplies();

// Loads newsrc and the read-article store before the group list, and
// writes newsrc and prunes the store after it (news mode only).
void loadReadingState();
void saveReadingState();
