// An NNTP reader client (RFC 3977) with AUTHINFO USER/PASS (RFC 4643),
// STARTTLS (RFC 4642) and implicit TLS, and the parsers of its answers.
// The parsers are pure functions of a line, so they are tested and fuzzed
// alone; the client keeps every answer within the limits of its settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/stream.h"

// The status line of an answer: three digits, then a blank or the end.
// 1 with code and text (after the blank) set, 0 for anything else.
int parseStatusLine(const std::string &line, int &code, std::string &text);

// "211 count low high group": the text after the code.
struct GroupInfo {
  uint64_t count = 0, low = 0, high = 0;
};
int parseGroupReply(const std::string &text, GroupInfo &info);

// One line of OVER/XOVER: the article number and the Message-ID field (the
// fifth); the other fields are not needed. 0 when the number is missing or
// not a number, or there are fewer than five fields.
struct OverviewEntry {
  uint64_t number = 0;
  std::string messageId;
};
int parseOverviewLine(const std::string &line, OverviewEntry &entry);

// One line of LIST ACTIVE: "name high low status". 0 when malformed.
struct ActiveEntry {
  std::string name;
  uint64_t high = 0, low = 0;
  char status = 0;
};
int parseListActiveLine(const std::string &line, ActiveEntry &entry);

// The article number and Message-ID of "220 n <id>" (the text after the
// code; the Message-ID may be missing). 0 when there is no number.
int parseArticleReply(const std::string &text, uint64_t &number, std::string &messageId);

// A message as it goes on the wire: LF (or CR LF) lines become CR LF lines,
// a line that begins with "." gets a second one, and a final line without
// its line feed is ended. The terminating "." line is not added.
std::string dotStuff(const std::string &text);

struct NntpSettings {
  enum Tls { TLS_DEFAULT, TLS_YES, TLS_STARTTLS, TLS_NO };
  std::string host;
  int port = 119;
  Tls tls = TLS_DEFAULT; // default: TLS on port 563, else STARTTLS when offered
  std::string caFile;    // certificates to verify against; empty: the system's
  std::string user, password;
  bool authInsecure = false; // AUTHINFO over plain text (loopback tests only)
  int timeout = 60;          // seconds a read or connect may wait
  size_t maxLine = 65536;
  size_t maxArticle = 100u * 1024 * 1024;
  int pipeline = 16; // ARTICLE commands in flight
};

class NntpClient {
public:
  // Connects, reads the greeting, asks for CAPABILITIES, switches to MODE
  // READER when the server is a transit one, sets up TLS as settings say
  // and logs in when a user is set. 0 on failure with error() set; then
  // refused() tells that going on with this server is not allowed (TLS or
  // login failed, or AUTHINFO would go out in plain text).
  int connect(const NntpSettings &settings);
  void quit();
  bool connected() const { return stream_.isOpen(); }
  bool refused() const { return refused_; }
  bool isTls() const { return stream_.isTls(); }
  const std::string &error() const { return error_; }

  // GROUP: 1 when selected, 0 when the server has no such group (error()
  // holds its answer), -1 when the connection failed or answered out of
  // place (it is closed then).
  int group(const std::string &name, GroupInfo &info);
  // STAT n in the selected group: 1 with messageId set when the server has
  // article n, 0 when it has not, -1 on a connection failure.
  int stat(uint64_t number, std::string &messageId);
  // OVER low-high (XOVER on servers without OVER); each entry to each.
  // 1 when done, 0 when the server refused it, -1 on a connection failure.
  int over(uint64_t low, uint64_t high, const std::function<void(const OverviewEntry &)> &each);
  // LIST ACTIVE wildmat, each group to each. Same results as over().
  int listActive(const std::string &wildmat, const std::function<void(const ActiveEntry &)> &each);
  // ARTICLE for every number, with up to settings.pipeline commands in
  // flight; each article's text (LF line ends, dots unstuffed) goes to got
  // in order, and numbers the server no longer has are passed over. A
  // false return from got stops the fetch. 1 when every number was
  // answered, -1 when the connection failed or an answer broke the limits
  // (closed then); done() tells how many numbers were answered.
  int articles(const std::vector<uint64_t> &numbers,
               const std::function<bool(uint64_t number, const std::string &text)> &got);
  size_t done() const { return answered_; }
  // POST: 1 when the server took the article, 0 when it refused it (code
  // and text are its answer), -1 when the connection failed.
  int post(const std::string &text, int &code, std::string &reply);

  NetStream &stream() { return stream_; }

private:
  int status(int &code, std::string &text);
  int command(const std::string &line, int &code, std::string &text);
  int readBlock(const std::function<int(const std::string &)> &line);
  int readCapabilities();
  int broken(const std::string &what);
  // An answer to command other than the one asked for: a 4xx or 5xx code
  // refuses the command (0, the error being refusal and the answer);
  // anything else breaks the session (broken()).
  int unexpected(const char *command, const char *refusal, int code, const std::string &text);
  int startTls();
  int login();

  NntpSettings settings_;
  NetStream stream_;
  std::vector<std::string> caps_;
  std::string error_;
  bool refused_ = false;
  int overKind_ = 0; // 0 unknown, 1 OVER, 2 XOVER
  size_t answered_ = 0;
  bool hasCap(const char *name, const char *arg = nullptr) const;
};
