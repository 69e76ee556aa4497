// The process-wide user: identity, directories and settings (User) plus the
// reading state built on them: the subscription list, the read-article
// store and the mail aliases.
//
// The read-article store ("readart" in pelkDir) maps the Message-ID of every
// cross-posted article the user has read to the article's expiry time
// (4 bytes, little-endian), so that an article read in one group counts as
// read in the others. It is open from loadNewsrc to save, in news mode only.
#pragma once

#include "classlib/keystr.h"
#include "classlib/mapt.h"
#include "core/user.h"
#include "state/dbmpp.h"
#include "state/subgroup.h"

#include <cstdint>

class NewsUser : public User {
public:
  NewsUser();
  ~NewsUser() override;

  // Finishes a save that stopped between its two renames (see save), opens
  // the read-article store, creating a new empty one when it cannot
  // be opened (no store yet, or a damaged one), then loads the
  // subscription list. Returns what UserGroups::load returns. A store that
  // can be neither opened nor created stays closed: cross-posted articles
  // are then tracked by each group's own marks only.
  int loadNewsrc();
  // Writes newsrc; 1, or 0 after reporting the failure.
  int saveNewsrc();
  // Prunes the read-article store of entries that expired before now and
  // closes it (see save(now)).
  void save();
  // Copies every entry whose expiry time is now or later into a fresh store
  // "readtmp". Only when at least one entry was dropped, and the copy was
  // written and reads back as a sound store, does it replace "readart";
  // otherwise the store's files stay as they were and "readtmp" is
  // removed. Nothing happens when the store is not open.
  void save(std::uint32_t now);

  UserGroups groups;
  Dbm readArticles;
  // Alias name to the text it stands for in recipient lists (the aliases
  // file); names compare case-sensitively.
  MapT<KeyString, KeyString> aliases;
};

// The one user of the run, constructed after news.
extern NewsUser user;
