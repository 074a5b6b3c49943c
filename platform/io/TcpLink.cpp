/*
 * Implements the blocking TCP client over non-blocking POSIX sockets, with every wait done by
 * poll() against a steady-clock deadline so connect, write and read keep to the caller's time-out.
 * connect resolves the host and tries each address in turn. fill pulls waiting bytes into buffer_,
 * and readByte hands them out one by one. Any failure sets dead_ through markDead, and reads and
 * writes then refuse until close or a new connect clears it.
 */
#include "platform/io/TcpLink.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace platform::io {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Clamped at 0, so a passed deadline gives a non-blocking poll instead of a negative, endless one.
int remainingMs(SteadyClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// poll() restarted after signals, up to the same deadline.
int pollUntil(pollfd& p, int timeoutMs) {
  // A negative time-out counts as 0. After EINTR only the rest is waited: of 1000 ms, with a
  // signal at 300 ms, the next poll gets about 700.
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    const int r = ::poll(&p, 1, remainingMs(deadline));
    if (r >= 0 || errno != EINTR) return r;
  }
}

// A non-blocking connect usually reports EINPROGRESS. The socket turning writable ends the
// attempt, and SO_ERROR tells whether it worked. A poll time-out or error counts as failure.
bool connectOne(int fd, const sockaddr* addr, socklen_t len, int timeoutMs) {
  if (::connect(fd, addr, len) == 0) return true;
  if (errno != EINPROGRESS && errno != EINTR) return false;
  pollfd p{fd, POLLOUT, 0};
  if (pollUntil(p, timeoutMs) <= 0) return false;
  int err = 0;
  socklen_t errLen = sizeof err;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &errLen) != 0) return false;
  return err == 0;
}

}  // namespace

TcpLink::~TcpLink() { close(); }

bool TcpLink::connect(const QString& host, int port, int timeoutMs) {
  // Drops any earlier connection and its buffered bytes, so a failed connect leaves the link
  // closed.
  close();
  if (port < 1 || port > 65535 || host.trimmed().isEmpty()) return false;

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const QByteArray service = QByteArray::number(port);
  if (::getaddrinfo(host.trimmed().toUtf8().constData(), service.constData(), &hints, &found) != 0) return false;

  // All addresses share one deadline: once the time is spent, later addresses get a zero-length
  // poll and fail at once.
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  for (addrinfo* a = found; a && fd_ < 0; a = a->ai_next) {
    // SOCK_NONBLOCK makes connect, send and recv return at once, so all waiting goes through poll.
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (connectOne(fd, a->ai_addr, a->ai_addrlen, remainingMs(deadline))) {
      fd_ = fd;
    } else {
      ::close(fd);
    }
  }
  ::freeaddrinfo(found);
  if (fd_ < 0) return false;

  // Commands are small and answered one by one: do not hold them back.
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  dead_ = false;
  buffer_.clear();
  return true;
}

void TcpLink::markDead() { dead_ = true; }

void TcpLink::reset() {
  if (fd_ < 0) return;
  // Linger on with 0 seconds makes close() discard unsent data and send a reset.
  const linger abort{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  ::close(fd_);
  fd_ = -1;
  buffer_.clear();
}

bool TcpLink::isConnected() {
  if (fd_ < 0 || dead_) return false;
  // A peer that closed shows up as a readable socket with nothing to read.
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, 0) > 0) {
    if (p.revents & (POLLERR | POLLNVAL)) {
      markDead();
      return false;
    }
    if (p.revents & (POLLIN | POLLHUP)) {
      char c;
      // MSG_PEEK leaves the byte queued, so this check consumes no data. 0 means the peer closed,
      // and EAGAIN or EINTR mean the link is fine.
      const ssize_t n = ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        markDead();
        return false;
      }
    }
  }
  return true;
}

void TcpLink::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  dead_ = false;
  buffer_.clear();
}

// A wait that times out returns true with nothing added, so callers tell no data from a dead link
// by buffer_ staying empty.
bool TcpLink::fill(bool wait, int timeoutMs) {
  if (wait) {
    pollfd p{fd_, POLLIN, 0};
    const int r = pollUntil(p, timeoutMs);
    if (r < 0) {
      markDead();
      return false;
    }
    if (r == 0) return true;
  }
  char chunk[4096];
  // Bounded: a peer flooding the line must not grow the program or keep it here.
  while (buffer_.size() < kMaxBuffered) {
    const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
      buffer_.append(chunk, static_cast<qsizetype>(n));
      // A short read means nothing more is queued right now, so no further recv is tried.
      if (static_cast<size_t>(n) < sizeof chunk) return true;
      continue;
    }
    if (n == 0) {
      markDead();
      return false;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    markDead();
    return false;
  }
  return true;
}

// Clears, drains what the socket holds without waiting, and clears again, so the next read sees
// only later bytes.
bool TcpLink::discardInput() {
  if (fd_ < 0 || dead_) return false;
  buffer_.clear();
  const bool alive = fill(false, 0);
  buffer_.clear();
  return alive;
}

bool TcpLink::write(const QByteArray& bytes, int timeoutMs, qsizetype* handed) {
  qsizetype sent = 0;
  if (handed) *handed = 0;
  if (fd_ < 0 || dead_) return false;
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL: a closed peer gives EPIPE here instead of killing the program.
    const ssize_t n = ::send(fd_, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent),
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      sent += n;
      if (handed) *handed = sent;
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      pollfd p{fd_, POLLOUT, 0};
      // Waits for room in the send buffer until the shared deadline. A time-out or an error or
      // hang-up event falls through to failure.
      if (pollUntil(p, remainingMs(deadline)) > 0 && !(p.revents & (POLLERR | POLLHUP | POLLNVAL))) continue;
    }
    // Half a command must not reach the device later, when nobody waits for its answer.
    if (sent > 0) reset();
    markDead();
    return false;
  }
  return true;
}

// Buffered bytes are still handed out after the link went dead. Only an empty buffer then yields
// -1.
int TcpLink::readByte(quint8& byte, int timeoutMs) {
  if (fd_ < 0) return -1;
  if (buffer_.isEmpty()) {
    if (dead_) return -1;
    // fill can return false after appending the last bytes before the peer closed, and those bytes
    // are still returned.
    if (!fill(true, timeoutMs) && buffer_.isEmpty()) return -1;
    if (buffer_.isEmpty()) return 0;
  }
  byte = static_cast<quint8>(buffer_.front());
  buffer_.remove(0, 1);
  return 1;
}

}  // namespace platform::io
