// Test servers on loopback: a scripted NNTP server (a thread that answers
// each connection with a function of the test's), for the faults real
// servers will not show on demand, and the INN of the machine (127.0.0.1
// port 119, set up by .ci/servers) for everything else.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <thread>

namespace nntptest {

// One accepted connection, as the script sees it.
class Peer {
public:
  explicit Peer(int fd) : fd_(fd) {}
  void send(const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0)
        return;
      done += size_t(n);
    }
  }
  void line(const std::string &text) { send(text + "\r\n"); }
  int fd() const { return fd_; }
  // Drops the connection (the client sees it closed); command() then ends.
  void hangUp() { ::shutdown(fd_, SHUT_RDWR); }
  // The next command line without CR LF; "" when the client has gone.
  std::string command() {
    for (;;) {
      size_t eol = buf_.find('\n');
      if (eol != std::string::npos) {
        std::string l = buf_.substr(0, eol);
        buf_.erase(0, eol + 1);
        if (!l.empty() && l.back() == '\r')
          l.pop_back();
        return l;
      }
      char b[4096];
      ssize_t n = ::recv(fd_, b, sizeof b, 0);
      if (n <= 0)
        return "";
      buf_.append(b, size_t(n));
    }
  }
  // The lines of a posted article up to its "." line.
  std::string block() {
    std::string text;
    for (std::string l = command(); l != "."; l = command())
      text += l + "\n";
    return text;
  }

private:
  int fd_;
  std::string buf_;
};

// Serves up to `connections` connections, one after another, each with the
// script (which gets the connection's number, 0 first).
class ScriptedServer {
public:
  using Script = std::function<void(Peer &, int connection)>;
  explicit ScriptedServer(Script script, int connections = 8) : script_(std::move(script)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr *>(&a), sizeof a);
    ::listen(listen_, 8);
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr *>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, connections] {
      for (int i = 0; i < connections && !stop_; ++i) {
        struct pollfd p = {listen_, POLLIN, 0};
        while (!stop_ && ::poll(&p, 1, 100) == 0) {
        }
        if (stop_)
          break;
        int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
          break;
        Peer peer(fd);
        script_(peer, i);
        ::close(fd);
        ++served_;
      }
    });
  }
  ~ScriptedServer() {
    stop_ = true;
    ::shutdown(listen_, SHUT_RDWR);
    thread_.join();
    ::close(listen_);
  }
  int port() const { return port_; }
  int served() const { return served_; }

private:
  Script script_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> served_{0};
  std::thread thread_;
};

// The usual opening of a reader server: greeting, then CAPABILITIES,
// answered with caps. Returns the first command after them.
inline std::string greet(Peer &p, const std::string &caps = "VERSION 2\r\nREADER\r\nOVER\r\nPOST") {
  p.line("200 scripted server ready");
  std::string c = p.command();
  if (c == "CAPABILITIES") {
    p.line("101 Capability list:");
    p.send(caps + "\r\n.\r\n");
    c = p.command();
  }
  return c;
}

// Whether INN answers on 127.0.0.1:119.
inline bool innRunning() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(119);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// A group of INN's, new for this test run. INN keeps groups and articles
// from run to run and process ids come round again, so the name holds the
// time too (and a count, for a process that makes several in one second).
inline std::string innGroup(const std::string &stem) {
  static int made = 0;
  std::string name = "pelk.test." + stem + "." + std::to_string(::getpid()) + "." +
                     std::to_string(std::time(nullptr)) + "." + std::to_string(++made);
  std::string cmd = "/usr/lib/news/bin/ctlinnd -s newgroup " + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0 ? name : std::string();
}

} // namespace nntptest

#include "net/stream.h"

#include <ctime>
#include <vector>

namespace nntptest {

// Feeds count articles of about size bytes into INN's group by streaming
// (TAKETHIS on INN's feed port, as a peer would): far faster than POST.
// The Message-IDs, oldest first; empty on failure.
inline std::vector<std::string> feed(const std::string &group, int count, size_t size = 200,
                                     const std::string &stem = "a") {
  NetStream s;
  std::vector<std::string> ids;
  std::string line;
  if (!s.connect("127.0.0.1", 119, 10) || s.readLine(line, 4096) != NET_OK ||
      !s.write("MODE STREAM\r\n") || s.readLine(line, 4096) != NET_OK || line.rfind("203", 0) != 0)
    return ids;
  char date[64];
  time_t now = std::time(nullptr);
  struct tm tm;
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", gmtime_r(&now, &tm));
  std::string body;
  while (body.size() < size)
    body += "Line of the article body, long enough to be a line of text.\r\n";
  std::string batch;
  for (int i = 0; i < count; ++i) {
    std::string id = "<" + stem + "." + std::to_string(i) + "." + std::to_string(::getpid()) + "." +
                     std::to_string(now) + "@pelk.test>";
    ids.push_back(id);
    batch += "TAKETHIS " + id + "\r\nPath: pelk.test!not-for-mail\r\nFrom: Feeder <feeder@pelk.test>\r\n"
             "Newsgroups: " + group + "\r\nSubject: " + stem + " " + std::to_string(i) +
             "\r\nMessage-ID: " + id + "\r\nDate: " + date + "\r\n\r\n" + body + ".\r\n";
    if (batch.size() > (1u << 20) || i + 1 == count) {
      if (!s.write(batch))
        return {};
      batch.clear();
    }
  }
  for (int i = 0; i < count; ++i)
    if (s.readLine(line, 4096) != NET_OK || line.rfind("239", 0) != 0)
      return {};
  return ids;
}

} // namespace nntptest
