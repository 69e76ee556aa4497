// pelk-sync's settings: its keys of the configuration files (the same
// files and syntax as Pelk's), and the password of the news server from
// ~/.netrc, which is the only place a password is read from.
#pragma once

#include <cstddef>
#include <string>

#include "net/nntp.h"

struct SyncSettings {
  std::string server;  // nntp-server: host or host:port; empty: no news server
  std::string tls;     // nntp-tls: "yes", "starttls", "no"; empty: the default
  std::string user;    // nntp-user
  std::string caFile;  // nntp-ca-file
  bool authInsecure = false;
  int timeout = 60;
  size_t maxLine = 65536;
  size_t maxArticle = 100u * 1024 * 1024;
  std::string sendmail = "/usr/sbin/sendmail -oi -t";
  std::string mailSpool; // empty: /var/mail/USER when it exists
  unsigned long fetchMax = 1000;
  std::string fetchGroups = "*";
};

// Applies one configuration line to settings when its key is one of
// pelk-sync's. 1 when it set something; 0 for other keys, comments and
// blank lines; -1 when the key is pelk-sync's and the value is bad, with
// problem saying why (the setting then keeps its value).
int applySyncLine(const std::string &line, SyncSettings &settings, std::string &problem);

// Every line of the file at path; problems go to the error output with the
// file's name and line number. 0 when a line was bad (missing files are
// fine).
int readSyncSettings(const std::string &path, SyncSettings &settings);

// The NNTP settings of the client for settings' server: host and port
// split (port 119, or 563 when nntp-tls is yes and no port is given).
// 0 when the server text cannot be read, with problem set.
int nntpSettingsOf(const SyncSettings &settings, NntpSettings &out, std::string &problem);

// The login and password for machine host in the text of a .netrc file
// ("default" when there is no entry for host). A login already given
// (nntp-user) must match the entry's. 1 when an entry was found.
int netrcLookup(const std::string &text, const std::string &host, std::string &login,
                std::string &password);

// Reads HOME/.netrc for host into login and password. A missing file is
// fine (1, nothing set). 0, with problem set, when the file is readable by
// group or others, or cannot be read: the run must stop then.
int readNetrc(const std::string &home, const std::string &host, std::string &login,
              std::string &password, std::string &problem);
