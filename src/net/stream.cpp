// A byte stream to a server: TCP, optionally inside TLS, bounded reads.
#include "net/stream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <cstring>

namespace {

const size_t READ_CHUNK = 65536;

std::string sslErrors() {
  std::string text;
  while (unsigned long e = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    if (!text.empty())
      text += "; ";
    text += buf;
  }
  return text;
}

void setTimeouts(int fd, int seconds) {
  struct timeval tv;
  tv.tv_sec = seconds > 0 ? seconds : 0;
  tv.tv_usec = 0;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// A connect that gives up after timeoutSeconds: 0 when connected, else errno.
int connectWithin(int fd, const sockaddr *addr, socklen_t len, int timeoutSeconds) {
  int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int rc = ::connect(fd, addr, len);
  int err = rc == 0 ? 0 : errno;
  if (rc != 0 && errno == EINPROGRESS) {
    struct pollfd p = {fd, POLLOUT, 0};
    int n;
    do
      n = ::poll(&p, 1, timeoutSeconds * 1000);
    while (n < 0 && errno == EINTR);
    if (n == 0) {
      err = ETIMEDOUT;
    } else {
      socklen_t l = sizeof err;
      if (n < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &l) != 0)
        err = errno ? errno : EIO;
    }
  }
  ::fcntl(fd, F_SETFL, flags);
  return err;
}

// SSL_write to a peer that has gone raises SIGPIPE, which would end the
// program: the signal is blocked around the write and a pending one taken
// back, so the failure comes back as a return value like any other.
int tlsWrite(SSL *ssl, const char *data, size_t size) {
  sigset_t pipe, old;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &old);
  int n = SSL_write(ssl, data, int(size));
  sigset_t pending;
  sigpending(&pending);
  if (sigismember(&pending, SIGPIPE) && !sigismember(&old, SIGPIPE)) {
    struct timespec zero = {0, 0};
    sigtimedwait(&pipe, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return n;
}

} // namespace

NetStream::~NetStream() { close(); }

void NetStream::fail(const std::string &what) {
  error_ = what;
}

int NetStream::connect(const std::string &host, int port, int timeoutSeconds) {
  close();
  error_.clear();
  timeout_ = timeoutSeconds;
  struct addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo *res = nullptr;
  std::string service = std::to_string(port);
  int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &res);
  if (rc != 0) {
    fail("cannot find " + host + ": " + ::gai_strerror(rc));
    return 0;
  }
  int err = 0;
  for (struct addrinfo *a = res; a; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      err = errno;
      continue;
    }
    err = connectWithin(fd, a->ai_addr, a->ai_addrlen, timeoutSeconds);
    if (err == 0) {
      fd_ = fd;
      break;
    }
    ::close(fd);
  }
  ::freeaddrinfo(res);
  if (fd_ < 0) {
    fail("cannot connect to " + host + " port " + service + ": " + std::strerror(err));
    return 0;
  }
  // Commands go out in small writes; the answers must not wait for acks.
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  setTimeouts(fd_, timeout_);
  buf_.assign(READ_CHUNK, '\0');
  start_ = end_ = 0;
  return 1;
}

int NetStream::startTls(const std::string &host, const std::string &caFile) {
  if (fd_ < 0 || ssl_) {
    fail("no plain connection to start TLS on");
    return 0;
  }
  ERR_clear_error();
  ctx_ = SSL_CTX_new(TLS_client_method());
  if (!ctx_) {
    fail("cannot set up TLS: " + sslErrors());
    close();
    return 0;
  }
  SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
  int stored = caFile.empty() ? SSL_CTX_set_default_verify_paths(ctx_)
                              : SSL_CTX_load_verify_locations(ctx_, caFile.c_str(), nullptr);
  if (stored != 1) {
    fail("cannot read the certificates " + (caFile.empty() ? std::string("of the system") : caFile) +
         ": " + sslErrors());
    close();
    return 0;
  }
  ssl_ = SSL_new(ctx_);
  // An address is checked against the certificate's IP entries, and is no
  // server name to send (SNI); a name against its DNS entries.
  unsigned char addr[16];
  bool literal = ::inet_pton(AF_INET, host.c_str(), addr) == 1 ||
                 ::inet_pton(AF_INET6, host.c_str(), addr) == 1;
  bool named = ssl_ && (literal ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host.c_str()) == 1
                                : SSL_set1_host(ssl_, host.c_str()) == 1 &&
                                      SSL_set_tlsext_host_name(ssl_, host.c_str()) == 1);
  if (!ssl_ || SSL_set_fd(ssl_, fd_) != 1 || !named) {
    fail("cannot set up TLS: " + sslErrors());
    close();
    return 0;
  }
  // Bytes read ahead of the handshake would belong to the plain stream;
  // a server that sent any is out of step.
  if (end_ > start_) {
    fail("the server of " + host + " sent data before the TLS handshake");
    close();
    return 0;
  }
  if (SSL_connect(ssl_) != 1) {
    long verify = SSL_get_verify_result(ssl_);
    std::string why = verify != X509_V_OK ? X509_verify_cert_error_string(verify) : sslErrors();
    if (why.empty())
      why = "the connection broke";
    fail("TLS with " + host + " failed: " + why);
    close();
    return 0;
  }
  return 1;
}

void NetStream::close() {
  if (ssl_) {
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  if (ctx_) {
    SSL_CTX_free(ctx_);
    ctx_ = nullptr;
  }
  if (fd_ >= 0)
    ::close(fd_);
  fd_ = -1;
  start_ = end_ = 0;
}

int NetStream::write(const std::string &data) {
  if (fd_ < 0) {
    fail("not connected");
    return 0;
  }
  size_t done = 0;
  while (done < data.size()) {
    if (ssl_) {
      int n = tlsWrite(ssl_, data.data() + done, std::min<size_t>(data.size() - done, 1 << 20));
      if (n <= 0) {
        fail("cannot send to the server: " + sslErrors());
        return 0;
      }
      done += size_t(n);
      continue;
    }
    ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      fail(std::string("cannot send to the server: ") +
           (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? "timed out" : std::strerror(errno)));
      return 0;
    }
    done += size_t(n);
  }
  return 1;
}

NetResult NetStream::fill() {
  if (fd_ < 0)
    return NET_CLOSED;
  if (start_ > 0) {
    std::memmove(&buf_[0], buf_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  if (buf_.size() - end_ < READ_CHUNK)
    buf_.resize(end_ + READ_CHUNK);
  for (;;) {
    // Acknowledge at once (Linux turns quick acknowledgements off again by
    // itself): a server that writes an answer in pieces without TCP_NODELAY
    // waits for the acknowledgement of one piece before it sends the next,
    // and a delayed acknowledgement costs tens of milliseconds an answer.
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
    if (ssl_) {
      int n = SSL_read(ssl_, &buf_[end_], int(buf_.size() - end_));
      if (n > 0) {
        end_ += size_t(n);
        return NET_OK;
      }
      int e = SSL_get_error(ssl_, n);
      if (e == SSL_ERROR_ZERO_RETURN)
        return NET_CLOSED;
      if ((e == SSL_ERROR_WANT_READ || e == SSL_ERROR_SYSCALL) &&
          (errno == EAGAIN || errno == EWOULDBLOCK))
        return NET_TIMEOUT;
      if (e == SSL_ERROR_SYSCALL && errno == EINTR)
        continue;
      fail("TLS read failed: " + sslErrors());
      return e == SSL_ERROR_SYSCALL ? NET_CLOSED : NET_ERROR;
    }
    ssize_t n = ::recv(fd_, &buf_[end_], buf_.size() - end_, 0);
    if (n > 0) {
      end_ += size_t(n);
      return NET_OK;
    }
    if (n == 0)
      return NET_CLOSED;
    if (errno == EINTR)
      continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK)
      return NET_TIMEOUT;
    if (errno == ECONNRESET || errno == EPIPE)
      return NET_CLOSED;
    fail(std::string("cannot read from the server: ") + std::strerror(errno));
    return NET_ERROR;
  }
}

NetResult NetStream::readLine(std::string &line, size_t maxLine) {
  size_t scanned = start_;
  for (;;) {
    const char *p = static_cast<const char *>(std::memchr(buf_.data() + scanned, '\n', end_ - scanned));
    if (p) {
      size_t eol = size_t(p - buf_.data());
      size_t len = eol - start_;
      if (len > 0 && buf_[eol - 1] == '\r')
        --len;
      if (len > maxLine)
        return NET_TOO_LONG;
      line.assign(buf_.data() + start_, len);
      start_ = eol + 1;
      return NET_OK;
    }
    // CR LF not counted: a line of exactly maxLine bytes may be waiting for it.
    if (end_ - start_ > maxLine + 1)
      return NET_TOO_LONG;
    size_t have = end_ - start_;
    NetResult r = fill();
    if (r != NET_OK)
      return r;
    scanned = start_ + have; // fill moved the unread bytes to the front
  }
}
