// The process-wide user: identity, directories and settings (User) plus the
// reading state built on them.
#pragma once

#include "classlib/keystr.h"
#include "classlib/mapt.h"
#include "core/user.h"

class NewsUser : public User {
public:
  NewsUser();
  ~NewsUser() override;

  // Alias name to the text it stands for in recipient lists (the aliases
  // file); names compare case-sensitively.
  MapT<KeyString, KeyString> aliases;
};

// The one user of the run, constructed after news.
extern NewsUser user;
