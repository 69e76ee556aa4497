// The reply list screens: what is queued in the reply packet before it
// leaves, shown as the two working files "mail" and "news" of the reply
// directory, each a folder whose messages can be read, deleted, moved to a
// mail folder, or edited and queued again.
//
// Opening a reply file goes through the folder code like any folder (scan,
// list, rewrite without status lines): ReplyFolder::list shows the messages
// in a ReplyPickBox,
//
//   ReplyPickBox box(messages);   // curFolder is the reply file
//   box.ask();
//
// and the rewrite when the list closes removes the messages marked D after
// "Delete mail messages?". A re-edited message is queued again at the end of
// its file; its old version is marked D and the new one listed last, and
// the old version goes whatever the answer. The Send that queues the new
// version takes the old one out of the file in the same step (the file
// always holds one of them, whenever the program stops), and the list
// keeps its text until it closes, for Ins to take it back.
#pragma once

#include "mail/folderpick.h"
#include "mail/mailpick.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class Folder;

// The reply files that exist (after the packet of an earlier run has been
// unpacked) in a ReplyFolderPickBox; "No folders available" when there is
// none. The start-up option -r, and Alt+R in the group list and the folder
// list, enter it.
void listReplies();

class ReplyFolderPickBox : public FolderPickBox {
public:
  // The folder list's window, titled " Reply" with "Messages" above the
  // count column. replyFiles is an Array of ReplyFolder; it stays the
  // caller's.
  explicit ReplyFolderPickBox(Collection &replyFiles);
  ~ReplyFolderPickBox() override;

  // The key loop, until Esc: Enter and Space open the file under the
  // cursor, Del deletes it with every message queued in it (after "Delete
  // folder?"), F1 help, "!" the shell. Returns 1.
  int ask();
};

class ReplyPickBox : public MailPickBox {
public:
  // The message list of curFolder, a reply file: subject and recipient.
  explicit ReplyPickBox(Collection &messages);
  ~ReplyPickBox() override;

  // The list's key loop, until leaveList is set (Esc here or in the
  // pager). Returns 1.
  int ask();
  // The pager over this list with the reply list's keys; returns to the
  // list with "=" or q, when a move finds no message, or after a re-edit
  // queued the message; with leaveList set on Esc. Returns 1.
  int readArticle();
  // The re-edited version of the current message, which replaceReply put
  // at the end of the reply file in place of the current message, whose
  // length field was at offset and whose text is old: the current message
  // is marked D as replaced (it is out of the file now, and stays out
  // unless Ins takes it back; the rewrite when the list closes asks about
  // it only when the user marked others D himself), the offsets of the
  // messages behind it move up, and the new version, read back from the
  // file, is added to the list and selected. When it cannot be read back
  // only the mark is made; the new version shows the next time the file is
  // opened.
  void addReply(long offset, std::string old);
  // The pager over the message under the cursor; a replaced version out of
  // the file is shown from its kept text.
  void selectArticle() override;

private:
  // Gives the message under the cursor the status letter and flags the
  // folder changed; a replaced version taken back goes into the file again.
  void markCurrent(char status);
  // The kept text of the message under the cursor when it is a replaced
  // version out of the file; null otherwise.
  const std::string *keptText() const;
  // Appends the replaced version under the cursor to the end of the reply
  // file again, in its place in the list; the rewrite when the list closes
  // puts it back there in the file.
  void takeBack();
  // Re-edits the message under the cursor (Alt+E, and e in the pager); 1
  // when the new version was queued and listed. leavePager 1 hides the
  // pager first.
  int reEdit(int leavePager);

  // The replaced versions that re-edits took out of the file, with their
  // texts, until Ins takes them back.
  std::vector<std::pair<const Object *, std::string>> kept;
  // The offset the last of them took: each takes one of its own below 0,
  // since list lookups tell messages apart by their offsets.
  std::int32_t outOfFile = 0;
};
