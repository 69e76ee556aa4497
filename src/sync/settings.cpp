// pelk-sync's configuration keys and the .netrc lookup.
#include "sync/settings.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/misc.h"

namespace {

// Strips blanks, tabs, CR and LF from both ends, so a line ending in CRLF reads like any other.
// Text made only of these gives an empty string.
std::string trim(const std::string &s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos)
    return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

bool same(const std::string &a, const char *b) { return ::strcasecmp(a.c_str(), b) == 0; }

// Returns 1 and sets out only for plain digits within min..max, both included; on 0 out is
// untouched. Testing for digits first matters because strtoul alone would accept a sign, leading
// blanks or trailing text: "-1" and "60s" are refused, "0060" gives 60.
int number(const std::string &v, unsigned long min, unsigned long max, unsigned long &out) {
  if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos || v.size() > 12)
    return 0;
  unsigned long n = std::strtoul(v.c_str(), nullptr, 10);
  if (n < min || n > max)
    return 0;
  out = n;
  return 1;
}

// Leaves out alone when it returns 0, which lets applySyncLine pass a settings field directly and
// still keep the old value on bad input.
int yesNo(const std::string &v, bool &out) {
  if (same(v, "yes") || same(v, "on") || same(v, "true") || v == "1")
    out = true;
  else if (same(v, "no") || same(v, "off") || same(v, "false") || v == "0")
    out = false;
  else
    return 0;
  return 1;
}

// Words of a .netrc: blanks, tabs and line feeds separate them.
std::vector<std::string> netrcWords(const std::string &text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && std::strchr(" \t\r\n", text[pos]))
      ++pos;
    size_t start = pos;
    while (pos < text.size() && !std::strchr(" \t\r\n", text[pos]))
      ++pos;
    if (pos > start)
      out.push_back(text.substr(start, pos - start));
    // A macro definition runs to the next empty line; its words are not
    // entries.
    if (!out.empty() && out.back() == "macdef") {
      // The word macdef is dropped too, and the search starts right behind it, so the macro's name
      // and body never reach netrcLookup. Without an empty line after it, the rest of the text
      // counts as macro.
      out.pop_back();
      size_t end = text.find("\n\n", pos);
      pos = end == std::string::npos ? text.size() : end + 2;
    }
  }
  return out;
}

} // namespace

int applySyncLine(const std::string &raw, SyncSettings &s, std::string &problem) {
  std::string line = trim(raw);
  if (line.empty() || line[0] == '#')
    return 0;
  // The key ends at the first blank, tab or "=". A line without any of them is all key, with an
  // empty value.
  size_t end = line.find_first_of(" \t=");
  std::string key = line.substr(0, end);
  std::string value;
  if (end != std::string::npos) {
    // Accepts "key value", "key=value" and "key = value". One "=" is skipped; the rest is kept
    // whole, inner blanks included, as a sendmail command with arguments needs.
    size_t v = line.find_first_not_of(" \t", end);
    if (v != std::string::npos && line[v] == '=')
      v = line.find_first_not_of(" \t", v + 1);
    if (v != std::string::npos)
      value = line.substr(v);
  }
  unsigned long n = 0;
  auto bad = [&](const char *why) {
    problem = key + ": " + why;
    return -1;
  };
  // These keys are answered with -1 instead of being ignored, so that readSyncSettings reports the
  // line and returns 0.
  if (same(key, "nntp-password") || same(key, "nntp-pass"))
    return bad("passwords are not read from configuration files; put it in ~/.netrc");
  if (same(key, "nntp-server")) {
    // Only blanks are refused here; nntpSettingsOf splits and checks the port later. An empty
    // value is accepted and clears the server.
    if (value.find_first_of(" \t") != std::string::npos)
      return bad("a host name or host:port, without blanks");
    s.server = value;
  } else if (same(key, "nntp-tls")) {
    if (!same(value, "yes") && !same(value, "starttls") && !same(value, "no"))
      return bad("yes, starttls or no");
    s.tls = value;
    // Stored in lower case because nntpSettingsOf compares with ==, so "StartTLS" has to become
    // "starttls".
    for (char &c : s.tls)
      c = char(std::tolower(static_cast<unsigned char>(c)));
  } else if (same(key, "nntp-user")) {
    if (value.find_first_of(" \t\r\n") != std::string::npos)
      return bad("a login name without blanks");
    s.user = value;
  } else if (same(key, "nntp-ca-file")) {
    s.caFile = value;
  } else if (same(key, "nntp-auth-insecure")) {
    if (!yesNo(value, s.authInsecure))
      return bad("yes or no");
  } else if (same(key, "nntp-timeout")) {
    if (!number(value, 1, 3600, n))
      return bad("seconds, 1 to 3600");
    s.timeout = int(n);
  } else if (same(key, "nntp-max-line")) {
    if (!number(value, 512, 64ul << 20, n))
      return bad("bytes, 512 to 67108864");
    s.maxLine = n;
  } else if (same(key, "nntp-max-article")) {
    if (!number(value, 1024, 2047ul << 20, n))
      return bad("bytes, 1024 to 2146435072");
    s.maxArticle = n;
  } else if (same(key, "sendmail")) {
    if (value.empty())
      return bad("a command");
    s.sendmail = value;
  } else if (same(key, "mail-spool")) {
    s.mailSpool = value;
  } else if (same(key, "fetch-max")) {
    if (!number(value, 1, 100000000, n))
      return bad("a number of articles, 1 or more");
    s.fetchMax = n;
  } else if (same(key, "fetch-groups")) {
    // The wildmat goes into a command line to the server.
    if (value.empty() || value.find_first_of(" \t\r\n") != std::string::npos)
      return bad("a wildmat without blanks");
    s.fetchGroups = value;
  } else {
    return 0;
  }
  return 1;
}

int readSyncSettings(const std::string &path, SyncSettings &settings) {
  FILE *f = std::fopen(path.c_str(), "r");
  if (!f)
    return 1;
  int ok = 1;
  std::string line;
  unsigned long lineNo = 0;
  while (readLogicalLine(f, line)) {
    ++lineNo;
    std::string problem;
    // A bad line doesn't end the loop: later lines still apply and report their own problems,
    // while ok stays 0.
    if (applySyncLine(line, settings, problem) < 0) {
      std::fprintf(stderr, "pelk-sync: %s line %lu: %s\n", path.c_str(), lineNo, problem.c_str());
      ok = 0;
    }
  }
  std::fclose(f);
  return ok;
}

int nntpSettingsOf(const SyncSettings &s, NntpSettings &out, std::string &problem) {
  // Starts from the defaults, so nothing from an earlier use of out survives, even when a return
  // of 0 follows.
  out = NntpSettings();
  std::string host = s.server;
  int port = 0;
  size_t colon = host.rfind(':');
  // "[::1]:119", "host:119"; a bare IPv6 address has more than one colon.
  if (!host.empty() && host[0] == '[') {
    size_t close = host.find(']');
    if (close == std::string::npos) {
      problem = "nntp-server: \"" + s.server + "\" lacks its ]";
      return 0;
    }
    // For "[::1]:119" close is 4, rest is ":119" and host becomes "::1". After the bracket only
    // nothing or a colon with a valid port may follow.
    std::string rest = host.substr(close + 1);
    host = host.substr(1, close - 1);
    if (!rest.empty()) {
      unsigned long n;
      if (rest[0] != ':' || !number(rest.substr(1), 1, 65535, n)) {
        problem = "nntp-server: bad port in \"" + s.server + "\"";
        return 0;
      }
      port = int(n);
    }
  } else if (colon != std::string::npos && host.find(':') == colon) {
    // Reached with exactly one colon: "host:119" gives host and 119. A bare "::1" has two, so it
    // skips this branch and stays whole as the host.
    unsigned long n;
    if (!number(host.substr(colon + 1), 1, 65535, n)) {
      problem = "nntp-server: bad port in \"" + s.server + "\"";
      return 0;
    }
    port = int(n);
    host = host.substr(0, colon);
  }
  // Catches an empty setting as well as ":119" and "[]", whose host part is empty after the split.
  if (host.empty()) {
    problem = "nntp-server: no host name";
    return 0;
  }
  out.host = host;
  // An empty tls matches none of these and leaves the default of NntpSettings in place.
  if (s.tls == "yes")
    out.tls = NntpSettings::TLS_YES;
  else if (s.tls == "starttls")
    out.tls = NntpSettings::TLS_STARTTLS;
  else if (s.tls == "no")
    out.tls = NntpSettings::TLS_NO;
  // Zero can stand for "no port given" because number() refuses a port of 0. This must follow the
  // tls choice, which decides the default port.
  out.port = port ? port : (out.tls == NntpSettings::TLS_YES ? 563 : 119);
  out.caFile = s.caFile;
  out.user = s.user;
  out.authInsecure = s.authInsecure;
  out.timeout = s.timeout;
  out.maxLine = s.maxLine;
  out.maxArticle = s.maxArticle;
  return 1;
}

int netrcLookup(const std::string &text, const std::string &host, std::string &login,
                std::string &password) {
  std::vector<std::string> w = netrcWords(text);
  struct Entry {
    std::string login, password;
  };
  bool haveMachine = false, haveDefault = false;
  Entry machine, fallback;
  for (size_t i = 0; i < w.size();) {
    bool isDefault = w[i] == "default";
    if (w[i] != "machine" && !isDefault) {
      ++i;
      continue;
    }
    bool match = false;
    if (isDefault) {
      ++i;
    } else {
      // A "machine" that is the last word has no name and can't match; i then passes the end and
      // both loops stop.
      match = i + 1 < w.size() && ::strcasecmp(w[i + 1].c_str(), host.c_str()) == 0;
      i += 2;
    }
    // Entries for other hosts are read through as well, to bring i to the next "machine" or
    // "default".
    Entry e;
    while (i < w.size() && w[i] != "machine" && w[i] != "default") {
      // A keyword is consumed together with its value, so a password that happens to be "login" or
      // "machine" isn't taken for a keyword.
      if (i + 1 < w.size() && (w[i] == "login" || w[i] == "account" || w[i] == "password")) {
        if (w[i] == "login")
          e.login = w[i + 1];
        else if (w[i] == "password")
          e.password = w[i + 1];
        i += 2;
      } else {
        ++i;
      }
    }
    // With login "ann", an entry for "bob" is passed over and a later one for "ann" can still
    // match. An entry without a login fits any.
    bool fits = login.empty() || e.login.empty() || e.login == login;
    if (match && fits && !haveMachine) {
      machine = e;
      haveMachine = true;
    } else if (isDefault && fits && !haveDefault) {
      fallback = e;
      haveDefault = true;
    }
  }
  if (!haveMachine && !haveDefault)
    return 0;
  // A fitting machine entry wins over "default" wherever the two stand in the file; among several
  // of a kind the first fitting one counts.
  const Entry &e = haveMachine ? machine : fallback;
  if (login.empty())
    login = e.login;
  password = e.password;
  return 1;
}

int readNetrc(const std::string &home, const std::string &host, std::string &login,
              std::string &password, std::string &problem) {
  std::string path = home + "/.netrc";
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT)
      return 1;
    problem = "cannot read " + path + ": " + std::strerror(errno);
    return 0;
  }
  struct stat st;
  // Type and mode are taken from the open descriptor, not the path, so they belong to the very
  // file that is read below.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    problem = path + " is not a plain file";
    return 0;
  }
  // Any permission bit for group or others is enough to refuse: 0600 passes, 0640 does not.
  if (st.st_mode & (S_IRWXG | S_IRWXO)) {
    ::close(fd);
    problem = path + " can be read or changed by others; make it private (chmod 600 " + path +
              ") before passwords are taken from it";
    return 0;
  }
  std::string text;
  char buf[4096];
  ssize_t n;
  // Stops collecting once text has reached 1 MiB, which bounds the memory used.
  while ((n = ::read(fd, buf, sizeof buf)) > 0 && text.size() < (1u << 20))
    text.append(buf, size_t(n));
  ::close(fd);
  // The result is ignored on purpose: without a fitting entry login and password stay as they
  // were, and that still counts as success.
  if (!host.empty())
    netrcLookup(text, host, login, password);
  return 1;
}
