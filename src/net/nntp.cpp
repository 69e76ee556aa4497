// An NNTP reader client and the parsers of its answers.
#include "net/nntp.h"

#include <cstring>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number at pos (leading blanks skipped); 0 when there is none
// or it would not fit 64 bits.
int readNumber(const std::string &s, size_t &pos, uint64_t &v) {
  while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t'))
    ++pos;
  if (pos >= s.size() || !isDigit(s[pos]))
    return 0;
  v = 0;
  while (pos < s.size() && isDigit(s[pos])) {
    uint64_t d = uint64_t(s[pos] - '0');
    // Tested before multiplying, so v cannot wrap: after 1844674407370955161 a digit 5 still fits
    // 64 bits, while a 6 is refused. v may hold a partial number on failure, which is why the
    // parsers read into locals.
    if (v > (UINT64_MAX - d) / 10)
      return 0;
    v = v * 10 + d;
    ++pos;
  }
  return 1;
}

// Folds ASCII letters only, whatever the locale.
std::string upper(std::string s) {
  for (char &c : s)
    if (c >= 'a' && c <= 'z')
      c = char(c - 'a' + 'A');
  return s;
}

// Words of a line separated by blanks or tabs.
std::vector<std::string> words(const std::string &line) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
      ++pos;
    size_t start = pos;
    while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t')
      ++pos;
    // Blanks at the end of the line leave start equal to pos, so no empty word is added.
    if (pos > start)
      out.push_back(line.substr(start, pos - start));
  }
  return out;
}

// A line of the server's, cut to a length a message can show; its control
// characters are escaped where it is shown.
std::string shown(const std::string &text) { return text.substr(0, 200); }

} // namespace

int parseStatusLine(const std::string &line, int &code, std::string &text) {
  if (line.size() < 3 || !isDigit(line[0]) || !isDigit(line[1]) || !isDigit(line[2]))
    return 0;
  // A fourth character other than a blank means this is no three-digit code: "2000 ok" is
  // rejected, "200" alone is accepted with an empty text.
  if (line.size() > 3 && line[3] != ' ')
    return 0;
  code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
  text = line.size() > 4 ? line.substr(4) : std::string();
  return 1;
}

int parseGroupReply(const std::string &text, GroupInfo &info) {
  size_t pos = 0;
  // Filled apart from info, so a reply that fails half way leaves the caller's struct as it was.
  // The group name after the numbers is not looked at.
  GroupInfo g;
  if (!readNumber(text, pos, g.count) || !readNumber(text, pos, g.low) ||
      !readNumber(text, pos, g.high))
    return 0;
  info = g;
  return 1;
}

int parseOverviewLine(const std::string &line, OverviewEntry &entry) {
  size_t pos = 0;
  OverviewEntry e;
  if (!readNumber(line, pos, e.number) || pos >= line.size() || line[pos] != '\t')
    return 0;
  // Fields: number, subject, from, date, message-id.
  size_t field = 0, start = pos + 1;
  // Starts on the tab after the number, so the first step only moves field to 1, the subject. The
  // loop runs one past the last character so that a Message-ID ending the line is also closed: in
  // "7\ta\tb\tc\t<x>" field reaches 4 at "<x>".
  for (size_t i = pos; i <= line.size(); ++i) {
    if (i < line.size() && line[i] != '\t')
      continue;
    if (field == 4) {
      e.messageId = line.substr(start, i - start);
      entry = e;
      return 1;
    }
    ++field;
    start = i + 1;
  }
  return 0;
}

int parseListActiveLine(const std::string &line, ActiveEntry &entry) {
  std::vector<std::string> w = words(line);
  if (w.size() < 3)
    return 0;
  ActiveEntry e;
  e.name = w[0];
  size_t p1 = 0, p2 = 0;
  // The position checks make each whole word a number: "12x" stops at 2 of 3 characters and is
  // refused. Leading zeros do no harm, so "0000000120" reads as 120.
  if (!readNumber(w[1], p1, e.high) || p1 != w[1].size() || !readNumber(w[2], p2, e.low) ||
      p2 != w[2].size())
    return 0;
  // Only the first character of the status counts; a line with no status field is taken as 'y'.
  e.status = w.size() > 3 && !w[3].empty() ? w[3][0] : 'y';
  entry = e;
  return 1;
}

int parseArticleReply(const std::string &text, uint64_t &number, std::string &messageId) {
  size_t pos = 0;
  uint64_t n;
  if (!readNumber(text, pos, n))
    return 0;
  number = n;
  // readNumber left pos just after the digits, so the first remaining word is the Message-ID.
  std::vector<std::string> w = words(text.substr(pos));
  messageId = w.empty() ? std::string() : w[0];
  return 1;
}

std::string dotStuff(const std::string &text) {
  std::string out;
  out.reserve(text.size() + text.size() / 30 + 2);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    size_t end = eol == std::string::npos ? text.size() : eol;
    size_t len = end - pos;
    // The CR is dropped because CR LF is added below; keeping it would send CR CR LF.
    if (len > 0 && text[end - 1] == '\r')
      --len;
    // "a\n.b" becomes "a\r\n..b\r\n", so a line of the text cannot be taken for the "." that ends
    // it.
    if (len > 0 && text[pos] == '.')
      out += '.';
    out.append(text, pos, len);
    out += "\r\n";
    // Text ending in a line feed leaves pos at its size, which ends the loop without adding an
    // empty line.
    pos = eol == std::string::npos ? text.size() : eol + 1;
  }
  return out;
}

// The client.

int NntpClient::unexpected(const char *command, const char *refusal, int code,
                           const std::string &text) {
  const std::string answer = std::to_string(code) + " " + text;
  // A 480 to OVER gives "overview refused: 480 ..." and leaves the connection open. A 2xx or 3xx
  // here means the two sides are out of step, so the session is closed.
  if (code / 100 == 4 || code / 100 == 5) {
    error_ = refusal + answer;
    return 0;
  }
  return broken(std::string(command) + " answered \"" + answer + "\"");
}

// Closes the stream because the position within the server's answers is no longer known. The -1
// lets callers return the result directly.
int NntpClient::broken(const std::string &what) {
  error_ = what;
  stream_.close();
  return -1;
}

// code and text are set only once a status line has been parsed, so callers must test the result
// before using them.
int NntpClient::status(int &code, std::string &text) {
  std::string line;
  NetResult r = stream_.readLine(line, settings_.maxLine);
  switch (r) {
  case NET_OK:
    break;
  case NET_CLOSED:
    return broken("the server closed the connection");
  case NET_TIMEOUT:
    return broken("the server did not answer within " + std::to_string(settings_.timeout) +
                  " seconds");
  case NET_TOO_LONG:
    return broken("the server sent a line longer than " + std::to_string(settings_.maxLine) +
                  " bytes");
  case NET_ERROR:
    return broken(stream_.error());
  }
  if (!parseStatusLine(line, code, text))
    return broken("the server answered \"" + shown(line) + "\", not a status line");
  text = shown(text);
  // 400: the server is going away; nothing more comes on this connection.
  if (code == 400 || code == 502) {
    int c = code;
    std::string t = text;
    broken("the server ended the connection: " + std::to_string(c) + " " + t);
    // code and text stay set beside the -1, so a caller can still see which answer ended the
    // session.
    code = c;
    return -1;
  }
  return 1;
}

// line comes without its CR LF. Only the status line is read here; after a code that announces a
// block, the caller must call readBlock before sending anything that expects an answer.
int NntpClient::command(const std::string &line, int &code, std::string &text) {
  if (!stream_.write(line + "\r\n"))
    return broken(stream_.error());
  return status(code, text);
}

// The lines of a multi-line answer up to its "." line, unstuffed. line may
// return 0 to have the rest read and dropped, or -1 to stop at once.
int NntpClient::readBlock(const std::function<int(const std::string &)> &each) {
  std::string line;
  bool keep = true;
  for (;;) {
    NetResult r = stream_.readLine(line, settings_.maxLine);
    if (r == NET_TOO_LONG)
      return broken("the server sent a line longer than " + std::to_string(settings_.maxLine) +
                    " bytes");
    if (r == NET_TIMEOUT)
      return broken("the server stalled for " + std::to_string(settings_.timeout) + " seconds");
    if (r != NET_OK)
      return broken(r == NET_CLOSED ? "the server closed the connection in mid-answer"
                                    : stream_.error());
    // Checked before unstuffing: a text line holding a single dot arrives as ".." and so does not
    // end the block.
    if (line.size() == 1 && line[0] == '.')
      return 1;
    // Reading goes on to the "." line although nothing is passed on; stopping here would leave
    // text to be read as the next status line.
    if (!keep)
      continue;
    // Just one dot is removed, so "..sig" gives ".sig". On an empty line, line[0] is the string's
    // null character and the line is passed as it is.
    int k = each(line[0] == '.' ? line.substr(1) : line);
    if (k < 0)
      return broken("answer abandoned");
    if (k == 0)
      keep = false;
  }
}

bool NntpClient::hasCap(const char *name, const char *arg) const {
  for (const std::string &c : caps_) {
    // The server's words are put in upper case, so name and arg must be given in upper case. name
    // is compared with the first word, arg with the words after it.
    std::vector<std::string> w = words(upper(c));
    if (w.empty() || w[0] != name)
      continue;
    if (!arg)
      return true;
    for (size_t i = 1; i < w.size(); ++i)
      if (w[i] == arg)
        return true;
  }
  return false;
}

int NntpClient::readCapabilities() {
  // Cleared before asking, so after a failure or a server without the command hasCap answers false
  // for everything.
  caps_.clear();
  int code;
  std::string text;
  if (command("CAPABILITIES", code, text) < 0)
    return -1;
  if (code != 101)
    return 0; // an old server: no list
  return readBlock([&](const std::string &l) {
    // Lines past the limit are still read to the end of the block, but not kept.
    if (caps_.size() < 1000)
      caps_.push_back(l);
    return 1;
  });
}

int NntpClient::startTls() {
  int code;
  std::string text;
  if (command("STARTTLS", code, text) < 0) {
    refused_ = true;
    return 0;
  }
  // Any answer but 382 ends the connection instead of carrying on unencrypted.
  if (code != 382) {
    refused_ = true;
    error_ = settings_.host + " refused STARTTLS (" + std::to_string(code) + " " + text +
             "); nothing is sent in plain text";
    stream_.close();
    return 0;
  }
  if (!stream_.startTls(settings_.host, settings_.caFile)) {
    refused_ = true;
    error_ = stream_.error();
    return 0;
  }
  return 1;
}

int NntpClient::login() {
  // Checked before the first AUTHINFO, so neither the user name nor the password has been written
  // when this refuses.
  if (!stream_.isTls() && !settings_.authInsecure) {
    refused_ = true;
    error_ = "AUTHINFO to " + settings_.host +
             " would go out without TLS; set nntp-tls, or nntp-auth-insecure yes for a test server";
    stream_.close();
    return 0;
  }
  int code;
  std::string text;
  if (command("AUTHINFO USER " + settings_.user, code, text) < 0)
    return 0;
  // 381 asks for the password; a server may also accept the user name alone with 281 and skip this
  // step. After AUTHINFO PASS, code holds the answer to the password, and the check below serves
  // both cases.
  if (code == 381) {
    if (settings_.password.empty()) {
      refused_ = true;
      error_ = settings_.host + " wants a password for " + settings_.user +
               " and .netrc has none";
      stream_.close();
      return 0;
    }
    if (command("AUTHINFO PASS " + settings_.password, code, text) < 0)
      return 0;
  }
  if (code != 281) {
    refused_ = true;
    error_ = settings_.host + " refused the login of " + settings_.user + ": " +
             std::to_string(code) + " " + text;
    stream_.close();
    return 0;
  }
  return 1;
}

int NntpClient::connect(const NntpSettings &settings) {
  settings_ = settings;
  refused_ = false;
  error_.clear();
  // What was learnt about OVER belongs to the previous connection, so it is asked anew.
  overKind_ = 0;
  if (!stream_.connect(settings_.host, settings_.port, settings_.timeout)) {
    error_ = stream_.error();
    return 0;
  }
  NntpSettings::Tls tls = settings_.tls;
  if (tls == NntpSettings::TLS_DEFAULT && settings_.port == 563)
    tls = NntpSettings::TLS_YES;
  // Implicit TLS must be set up before the greeting is read, since the server sends even that
  // inside TLS.
  if (tls == NntpSettings::TLS_YES && !stream_.startTls(settings_.host, settings_.caFile)) {
    refused_ = true;
    error_ = stream_.error();
    return 0;
  }
  int code;
  std::string text;
  if (status(code, text) < 0)
    return 0;
  if (code != 200 && code != 201) {
    error_ = settings_.host + " does not serve readers: " + std::to_string(code) + " " + text;
    stream_.close();
    return 0;
  }
  int listed = readCapabilities();
  if (listed < 0)
    return 0;
  // The code answering MODE READER is not examined on this path; only a failed connection stops
  // it. With an empty capability list, over() will later choose XOVER.
  if (listed == 0) {
    // A server older than CAPABILITIES cannot say that it is a transit one:
    // it is asked for reader mode, and a reader one answers it too.
    if (command("MODE READER", code, text) < 0)
      return 0;
  } else if (hasCap("MODE-READER") && !hasCap("READER")) {
    if (command("MODE READER", code, text) < 0)
      return 0;
    if (code != 200 && code != 201) {
      error_ = settings_.host + " refused MODE READER: " + std::to_string(code) + " " + text;
      stream_.close();
      return 0;
    }
    // The mode switch can change what the server offers, so the list is read again before STARTTLS
    // is looked up in it.
    if (readCapabilities() < 0)
      return 0;
  }
  // TLS_STARTTLS tries the command even when it is not announced, so a server without it fails the
  // connection. TLS_DEFAULT uses it only when listed, and not on port 563, where tls has become
  // TLS_YES.
  bool wantStartTls = tls == NntpSettings::TLS_STARTTLS ||
                      (tls == NntpSettings::TLS_DEFAULT && hasCap("STARTTLS"));
  if (wantStartTls) {
    if (!startTls())
      return 0;
    // Capabilities learnt before TLS may have been forged (RFC 4642).
    if (readCapabilities() < 0)
      return 0;
  }
  // Login comes last, so that the credentials go out after any TLS set up above.
  if (!settings_.user.empty() && !login())
    return 0;
  return 1;
}

void NntpClient::quit() {
  if (!stream_.isOpen())
    return;
  int code;
  std::string text;
  // The answer is read but its result is ignored, as the stream is closed either way.
  command("QUIT", code, text);
  stream_.close();
}

int NntpClient::group(const std::string &name, GroupInfo &info) {
  int code;
  std::string text;
  if (command("GROUP " + name, code, text) < 0)
    return -1;
  if (code == 411) {
    error_ = "no such group on the server";
    return 0;
  }
  // A 211 whose numbers cannot be read also lands in unexpected(), which closes the connection
  // because the code is neither 4xx nor 5xx.
  if (code != 211 || !parseGroupReply(text, info))
    return unexpected("GROUP", "", code, text);
  return 1;
}

int NntpClient::stat(uint64_t number, std::string &messageId) {
  int code;
  std::string text;
  if (command("STAT " + std::to_string(number), code, text) < 0)
    return -1;
  uint64_t said;
  if (code == 223 && parseArticleReply(text, said, messageId))
    return 1;
  return 0;
}

int NntpClient::over(uint64_t low, uint64_t high,
                     const std::function<void(const OverviewEntry &)> &each) {
  std::string range = std::to_string(low) + "-" + std::to_string(high);
  int code;
  std::string text;
  // Chosen at the first call and kept for the connection, so later ranges do not search the
  // capabilities again.
  if (overKind_ == 0)
    overKind_ = hasCap("OVER") ? 1 : 2;
  if (command((overKind_ == 1 ? "OVER " : "XOVER ") + range, code, text) < 0)
    return -1;
  // The switch to XOVER is remembered, so the failed OVER costs one extra exchange per connection.
  if (code == 500 && overKind_ == 1) { // announced but not understood
    overKind_ = 2;
    if (command("XOVER " + range, code, text) < 0)
      return -1;
  }
  if (code == 423) // no articles in the range
    return 1;
  if (code != 224)
    return unexpected("OVER", "overview refused: ", code, text);
  return readBlock([&](const std::string &l) {
    OverviewEntry e;
    // A line that does not parse is skipped without failing the whole answer.
    if (parseOverviewLine(l, e))
      each(e);
    return 1;
  });
}

int NntpClient::listActive(const std::string &wildmat,
                           const std::function<void(const ActiveEntry &)> &each) {
  int code;
  std::string text;
  if (command("LIST ACTIVE " + wildmat, code, text) < 0)
    return -1;
  if (code != 215)
    return unexpected("LIST ACTIVE", "LIST ACTIVE refused: ", code, text);
  return readBlock([&](const std::string &l) {
    ActiveEntry e;
    // Malformed lines are passed over, so one bad group does not end the listing.
    if (parseListActiveLine(l, e))
      each(e);
    return 1;
  });
}

int NntpClient::articles(const std::vector<uint64_t> &numbers,
                         const std::function<bool(uint64_t, const std::string &)> &got) {
  answered_ = 0;
  size_t sent = 0;
  // A setting of zero or less becomes 1; a window of 0 would send nothing and then wait for an
  // answer.
  int window = settings_.pipeline > 0 ? settings_.pipeline : 1;
  std::string text, batch;
  while (answered_ < numbers.size()) {
    batch.clear();
    // Tops up the window: with 40 numbers and a pipeline of 16, the first batch holds 16 commands,
    // and each answer then lets one more go. Once all are sent the batch stays empty and only
    // reading continues.
    while (sent < numbers.size() && sent - answered_ < size_t(window))
      batch += "ARTICLE " + std::to_string(numbers[sent++]) + "\r\n";
    if (!batch.empty() && !stream_.write(batch))
      return broken(stream_.error());
    int code;
    if (status(code, text) < 0)
      return -1;
    // Answers come in the order of the commands, so the next one belongs to numbers[answered_].
    uint64_t n = numbers[answered_];
    if (code == 423 || code == 430) {
      ++answered_;
      continue;
    }
    uint64_t said;
    std::string id;
    // A number other than the expected one means answers and commands no longer match, and later
    // articles would be credited to the wrong numbers.
    if (code != 220 || !parseArticleReply(text, said, id) || said != n)
      return broken("ARTICLE " + std::to_string(n) + " answered \"" + std::to_string(code) + " " +
                    text + "\"");
    std::string article;
    bool tooBig = false;
    int r = readBlock([&](const std::string &l) {
      // The 1 counts the line feed added below. Testing before appending keeps article within
      // maxArticle.
      if (article.size() + l.size() + 1 > settings_.maxArticle) {
        tooBig = true;
        return -1;
      }
      article.append(l);
      article += '\n';
      return 1;
    });
    // Replaces the general "answer abandoned" that readBlock set when the callback returned -1.
    if (tooBig)
      return broken("article " + std::to_string(n) + " is larger than " +
                    std::to_string(settings_.maxArticle) + " bytes");
    if (r < 0)
      return -1;
    // Counted before got is called, so done() includes the article being handed over, even when
    // got stops the fetch.
    ++answered_;
    if (!got(n, article)) {
      // The answers still in flight are read and dropped, so the
      // connection stays usable.
      while (answered_ < sent) {
        if (status(code, text) < 0)
          return -1;
        // Only a 220 is followed by text; for other codes the status line is the whole answer.
        // Returning 0 makes readBlock drop the lines up to the ".".
        if (code == 220 && readBlock([](const std::string &) { return 0; }) < 0)
          return -1;
        ++answered_;
      }
      return 1;
    }
  }
  return 1;
}

int NntpClient::post(const std::string &article, int &code, std::string &reply) {
  if (command("POST", code, reply) < 0)
    return -1;
  // Without a 340 the server is not waiting for an article, and its lines would be read as
  // commands.
  if (code != 340)
    return 0;
  // dotStuff ends every line with CR LF, so the "." added here stands on a line of its own, also
  // when the article is empty.
  if (!stream_.write(dotStuff(article) + ".\r\n"))
    return broken(stream_.error());
  if (status(code, reply) < 0)
    return -1;
  return code == 240 ? 1 : 0;
}
