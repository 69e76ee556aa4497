// A byte stream to a server: a TCP connection, plain or inside an OpenSSL
// TLS session, with reads bounded in line length and time. The only code
// of Pelk that opens sockets.
#pragma once

#include <cstddef>
#include <string>

struct ssl_st;
struct ssl_ctx_st;

// How a read ended.
enum NetResult {
  NET_OK,
  NET_CLOSED,   // the peer closed the connection (or it broke)
  NET_TIMEOUT,  // nothing arrived for the stream's timeout
  NET_TOO_LONG, // a line longer than the limit
  NET_ERROR     // any other failure; error() says what
};

class NetStream {
public:
  NetStream() = default;
  ~NetStream();
  NetStream(const NetStream &) = delete;
  NetStream &operator=(const NetStream &) = delete;

  // Connects to host:port (names resolve through getaddrinfo), with
  // TCP_NODELAY, giving up after timeoutSeconds. 0 on failure (see error()).
  int connect(const std::string &host, int port, int timeoutSeconds);
  // Wraps the connection in TLS: the certificate is verified against the
  // system's store, or caFile when not empty, and must name host. 0 on any
  // failure (the connection is then unusable and closed).
  int startTls(const std::string &host, const std::string &caFile);
  void close();

  bool isOpen() const { return fd_ >= 0; }
  bool isTls() const { return ssl_ != nullptr; }
  const std::string &error() const { return error_; }
  void setTimeout(int seconds) { timeout_ = seconds; }

  // Writes every byte; 0 on failure.
  int write(const std::string &data);
  // One line without its CR LF (a bare LF ends a line too). A line longer
  // than maxLine bytes is NET_TOO_LONG; the stream is then out of step and
  // should be closed.
  NetResult readLine(std::string &line, size_t maxLine);

private:
  NetResult fill();
  void fail(const std::string &what);

  int fd_ = -1;
  int timeout_ = 60;
  ssl_ctx_st *ctx_ = nullptr;
  ssl_st *ssl_ = nullptr;
  std::string error_;
  std::string buf_;
  size_t start_ = 0, end_ = 0;
};
