/*
 * Fakes a device on a loopback TCP listener or on a pseudo-terminal master. One thread polls the
 * wake eventfd, the listener and every connection, buffers each connection's input, cuts it into
 * requests with the framer and answers each in turn: first from the queued script, otherwise from
 * the responder. A reply is a list of chunks written after a delay and with gaps, optionally
 * followed by closing the link. m_ guards the connections, requests, script and counters, and
 * changed_ wakes their waiters; writing_ keeps writes from answer, push and dropLink from
 * interleaving.
 */
#include "tests/sim/ScriptedDevice.h"

#include "platform/core/Clock.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

Reply Reply::of(const QByteArray& bytes, int delayMs) {
  Reply r;
  r.chunks.push_back(bytes);
  r.delayMs = delayMs;
  return r;
}

// For example bytes "ABCDE" with at 2 give the chunks "AB" and "CDE", written gapMs apart.
Reply Reply::split(const QByteArray& bytes, qsizetype at, int gapMs) {
  Reply r;
  r.chunks.push_back(bytes.left(at));
  r.chunks.push_back(bytes.mid(at));
  r.gapMs = gapMs;
  return r;
}

// No chunks and no drop: the request is still recorded, but nothing is written.
Reply Reply::silence() { return Reply{}; }

Reply Reply::dropLink() {
  Reply r;
  r.drop = true;
  return r;
}

// Flips the low bit of the byte fromEnd places from the end; "AB" with fromEnd 1 becomes "AC", and
// an out-of-range fromEnd returns the bytes unchanged.
QByteArray corrupt(QByteArray bytes, int fromEnd) {
  const qsizetype i = bytes.size() - fromEnd;
  if (i >= 0 && i < bytes.size()) bytes[i] = static_cast<char>(bytes[i] ^ 0x01);
  return bytes;
}

// Gives the length of the first request including the stop sequence, or 0 while it is incomplete;
// with stop ETX, pending "ab" ETX "c" gives 3.
Framer endsWith(const QByteArray& stop) {
  return [stop](const QByteArray& pending) -> qsizetype {
    const qsizetype at = pending.indexOf(stop);
    return at < 0 ? 0 : at + stop.size();
  };
}

Framer singleBytes() {
  return [](const QByteArray& pending) -> qsizetype { return pending.isEmpty() ? 0 : 1; };
}

namespace {

// Writes everything; a socket peer that has gone gives an error, not a signal. A peer that
// reads nothing holds the write only until the device stops or drops the link.
bool writeAll(int fd, const QByteArray& bytes, const std::function<bool()>& abandon) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    if (abandon()) return false;
    ssize_t n = ::send(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done), MSG_NOSIGNAL);
    // A pseudo-terminal master is no socket, so send fails with ENOTSOCK and plain write is used
    // instead.
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    // The descriptor is non-blocking: wait up to 20 ms for room, then check abandon again.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 20);
      continue;
    }
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

}  // namespace

ScriptedDevice::ScriptedDevice(Framer framer, Responder responder)
    : framer_(std::move(framer)), responder_(std::move(responder)) {
  // This eventfd wakes run's poll and cuts pause short.
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) throw std::runtime_error("eventfd");
}

std::unique_ptr<ScriptedDevice> ScriptedDevice::tcp(Framer framer, Responder responder) {
  std::unique_ptr<ScriptedDevice> d(new ScriptedDevice(std::move(framer), std::move(responder)));
  d->listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname reads the chosen one back into port_.
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (d->listen_ < 0 || ::bind(d->listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(d->listen_, 8) != 0 || ::getsockname(d->listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("listen on loopback");
  d->port_ = ntohs(a.sin_port);
  d->start();
  return d;
}

std::unique_ptr<ScriptedDevice> ScriptedDevice::pty(Framer framer, Responder responder) {
  std::unique_ptr<ScriptedDevice> d(new ScriptedDevice(std::move(framer), std::move(responder)));
  char name[256] = {};
  if (::openpty(&d->master_, &d->slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
  // Raw at once: echo and CR/LF translation would garble binary frames.
  termios t{};
  ::tcgetattr(d->slave_, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(d->slave_, TCSANOW, &t);
  ::fcntl(d->master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(d->master_, F_SETFL, ::fcntl(d->master_, F_GETFL) | O_NONBLOCK);
  ::fcntl(d->slave_, F_SETFD, FD_CLOEXEC);
  d->path_ = QString::fromLocal8Bit(name);
  // The master is the only connection and is never accepted, so accepted_ stays 0 for a
  // pseudo-terminal.
  d->conns_.push_back(Connection{d->master_, {}});
  d->start();
  return d;
}

ScriptedDevice::~ScriptedDevice() {
  // Not under the lock: the thread may hold it while it writes.
  stopping_ = true;
  const quint64 one = 1;
  [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
  if (thread_.joinable()) thread_.join();
  // For a pseudo-terminal this closes the master as well, since it is kept in conns_.
  for (Connection& c : conns_) ::close(c.fd);
  if (listen_ >= 0) ::close(listen_);
  if (slave_ >= 0) ::close(slave_);
  ::close(wake_);
}

void ScriptedDevice::start() { thread_ = std::thread([this] { run(); }); }

void ScriptedDevice::script(Reply reply) {
  std::lock_guard lock(m_);
  script_.push_back(std::move(reply));
}

// Waits up to 10 s for a connection and writes to the newest one; if none comes, the bytes are
// dropped.
void ScriptedDevice::push(const QByteArray& bytes) {
  std::lock_guard writing(writing_);
  int fd = -1;
  {
    std::unique_lock lock(m_);
    changed_.wait_for(lock, std::chrono::seconds(10), [this] { return !conns_.empty() || stopping_; });
    if (conns_.empty()) return;
    fd = conns_.back().fd;
  }
  writeAll(fd, bytes, [this] { return stopping_ || dropping_; });
}

void ScriptedDevice::dropLink() {
  // Set before taking writing_ so that a write blocked on a peer that reads nothing gives up and
  // releases it.
  dropping_ = true;
  std::lock_guard writing(writing_);
  dropping_ = false;
  std::lock_guard lock(m_);
  // Every connection goes, the pseudo-terminal master included, and nothing adds it back, so that
  // device stays without a link.
  for (Connection& c : conns_) ::shutdown(c.fd, SHUT_RDWR), ::close(c.fd);
  conns_.clear();
  // The thread may be polling a closed descriptor: wake it to rebuild its list.
  const quint64 one = 1;
  [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
  changed_.notify_all();
}

QList<QByteArray> ScriptedDevice::requests() const {
  std::lock_guard lock(m_);
  return requests_;
}

// answer notifies changed_ on every recorded request, which ends this wait.
bool ScriptedDevice::waitForRequests(int count, int timeoutMs) const {
  std::unique_lock lock(m_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return requests_.size() >= count; });
}

// Counts every TCP connection accepted so far, not the open ones.
int ScriptedDevice::connections() const {
  std::lock_guard lock(m_);
  return accepted_;
}

bool ScriptedDevice::waitForConnections(int count, int timeoutMs) const {
  std::unique_lock lock(m_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return accepted_ >= count; });
}

int ScriptedDevice::maxConcurrentConnections() const {
  std::lock_guard lock(m_);
  return maxConcurrent_;
}

bool ScriptedDevice::waitForNoConnection(int timeoutMs) const {
  std::unique_lock lock(m_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return conns_.empty(); });
}

// Any write to wake_ ends the wait early; it reports false only when the device is stopping.
bool ScriptedDevice::pause(int ms) {
  if (ms <= 0) return true;
  pollfd p{wake_, POLLIN, 0};
  ::poll(&p, 1, platform::clock::scaled(ms));
  return !stopping_;
}

// Only a descriptor still listed is closed, so one already closed by dropLink is not closed twice.
void ScriptedDevice::closeConnection(int fd) {
  std::lock_guard lock(m_);
  for (auto it = conns_.begin(); it != conns_.end(); ++it) {
    if (it->fd == fd) {
      ::close(fd);
      conns_.erase(it);
      break;
    }
  }
  changed_.notify_all();
}

// A pseudo-terminal cannot keep parity: it drops the bit, and glibc then refuses a
// setting that changes nothing else (EINVAL), so the program's second open of the line
// with parity would fail where a serial port takes it every time. A rate the program
// never sets, put on the line before each answer (so before the program can close it),
// makes its next open always change something.
void ScriptedDevice::unsetLineSpeed() {
  if (slave_ < 0) return;
  termios t{};
  if (::tcgetattr(slave_, &t) != 0) return;
  ::cfsetispeed(&t, B1800);
  ::cfsetospeed(&t, B1800);
  ::tcsetattr(slave_, TCSANOW, &t);
}

// The request is recorded and waiters are notified before a reply is chosen. The responder runs
// under m_, so it must not call members that take m_.
void ScriptedDevice::answer(int fd, const QByteArray& request) {
  Reply reply;
  {
    std::lock_guard lock(m_);
    requests_.append(request);
    changed_.notify_all();
    if (!script_.empty()) {
      reply = std::move(script_.front());
      script_.pop_front();
    } else if (responder_) {
      reply = responder_(request);
    }
  }
  unsetLineSpeed();
  if (!pause(reply.delayMs)) return;
  for (size_t i = 0; i < reply.chunks.size(); ++i) {
    if (i > 0 && !pause(reply.gapMs)) return;
    std::lock_guard writing(writing_);
    {
      // The link may have been dropped meanwhile.
      std::lock_guard lock(m_);
      // A reply whose connection was dropped or closed meanwhile is abandoned.
      if (std::none_of(conns_.begin(), conns_.end(), [fd](const Connection& c) { return c.fd == fd; })) return;
    }
    if (!reply.chunks[i].isEmpty()) writeAll(fd, reply.chunks[i], [this] { return stopping_ || dropping_; });
  }
  // The link closes only after all chunks are written.
  if (reply.drop) closeConnection(fd);
}

void ScriptedDevice::run() {
  for (;;) {
    // The poll list is rebuilt on every pass because connections come and go.
    std::vector<pollfd> fds;
    {
      std::lock_guard lock(m_);
      if (stopping_) return;
      fds.push_back({wake_, POLLIN, 0});
      if (listen_ >= 0) fds.push_back({listen_, POLLIN, 0});
      for (const Connection& c : conns_) fds.push_back({c.fd, POLLIN, 0});
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A wake only drains the counter and starts a new pass, which picks up a changed connection
    // list or stopping_.
    if (fds[0].revents) {
      quint64 v;
      [[maybe_unused]] auto n = ::read(wake_, &v, sizeof v);
      continue;
    }
    // Index 0 is wake_, index 1 the listener when there is one, then the connections in order.
    const size_t first = listen_ >= 0 ? 2 : 1;
    // Input (and closes) first: a client that hung up before the next one connected is
    // gone before the next is counted.
    for (size_t i = first; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      const int fd = fds[i].fd;
      char buf[4096];
      const ssize_t n = ::read(fd, buf, sizeof buf);
      // End of input or a hard error means the peer is gone; EINTR and EAGAIN just wait for the
      // next poll.
      if (n <= 0) {
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        closeConnection(fd);
        continue;
      }
      // A copy lets the framer and answer run without holding m_.
      QByteArray pending;
      {
        std::lock_guard lock(m_);
        auto it = std::find_if(conns_.begin(), conns_.end(), [fd](const Connection& c) { return c.fd == fd; });
        if (it == conns_.end()) continue;
        it->pending.append(buf, static_cast<qsizetype>(n));
        pending = it->pending;
      }
      qsizetype used = 0;
      // With endsWith ETX, pending "a" ETX "b" ETX "c" is answered as "a" ETX and then "b" ETX,
      // and "c" stays buffered.
      for (;;) {
        const qsizetype len = framer_(pending.mid(used));
        if (len <= 0) break;
        answer(fd, pending.mid(used, len));
        used += len;
      }
      std::lock_guard lock(m_);
      auto it = std::find_if(conns_.begin(), conns_.end(), [fd](const Connection& c) { return c.fd == fd; });
      // Only the bytes used are removed; this thread is the only one that appends, and a
      // connection dropped meanwhile takes its buffer with it.
      if (it != conns_.end()) it->pending.remove(0, used);
    }
    if (listen_ >= 0 && (fds[1].revents & POLLIN)) {
      // Accepted sockets are non-blocking, so writeAll takes its EAGAIN path on them.
      const int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (c >= 0) {
        std::lock_guard lock(m_);
        conns_.push_back(Connection{c, {}});
        ++accepted_;
        maxConcurrent_ = std::max<int>(maxConcurrent_, static_cast<int>(conns_.size()));
        changed_.notify_all();
      }
    }
  }
}

}  // namespace sim
