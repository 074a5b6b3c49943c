/*
 * Implements the script builder and the peer that plays scripts. PeerScript's chained calls only
 * append steps. The constructor binds a loopback port and starts one thread that accepts
 * connections one at a time and serves each with the next queued script, or with an empty one that
 * just holds the line. Received bytes are cut by the framer into an inbox that expect steps
 * consume in order, and each message is also logged in heard_ under m_. changed_ wakes waitPlayed
 * and waitClosed whenever a connection opens, ends or brings a message. The destructor sets
 * stopping_ and writes to the eventfd so that every poll returns.
 */
#include "tests/sim/ScriptedPeer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cmath>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {

// ---- scripts

PeerScript& PeerScript::expect(const QString& what, std::function<bool(const QByteArray&)> test) {
  steps_.push_back(Step{Kind::Expect, what, std::move(test), {}, 0});
  return *this;
}

PeerScript& PeerScript::expect(const QByteArray& message) {
  // The failure text names the expected message by its bytes in hex, separated by spaces, e.g. "1b
  // 50".
  return expect(QString::fromLatin1(message.toHex(' ')), [message](const QByteArray& m) { return m == message; });
}

PeerScript& PeerScript::send(const QByteArray& bytes) {
  steps_.push_back(Step{Kind::Send, {}, {}, bytes, 0});
  return *this;
}

PeerScript& PeerScript::delay(int ms) {
  steps_.push_back(Step{Kind::Delay, {}, {}, {}, ms});
  return *this;
}

PeerScript& PeerScript::silence() {
  steps_.push_back(Step{Kind::Silence, {}, {}, {}, 0});
  return *this;
}

PeerScript& PeerScript::close() {
  steps_.push_back(Step{Kind::Close, {}, {}, {}, 0});
  return *this;
}

// ---- the peer

ScriptedPeer::ScriptedPeer(PeerFramer framer, double timeScale, int expectCapMs)
    : framer_(std::move(framer)), scale_(timeScale), expectCapMs_(expectCapMs) {
  // The eventfd is the wake-up channel: the destructor writes to it, so the polls in run() and
  // receive() return at once instead of waiting out their timeouts.
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero here, so bind lets the system choose a free port, and getsockname reads
  // back which one it chose.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (wake_ < 0 || listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listen_, 4) != 0 || ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("scripted peer: cannot listen on loopback");
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { run(); });
}

ScriptedPeer::~ScriptedPeer() {
  {
    std::lock_guard lock(m_);
    // stopping_ is set under m_ because the serving thread reads it through stopping(), which
    // takes the same lock.
    stopping_ = true;
  }
  const quint64 one = 1;
  // The counter is never read back, so wake_ stays readable from now on and every later poll wakes
  // at once until the thread sees stopping_.
  [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
  // The thread is joined before the descriptors it polls are closed.
  if (thread_.joinable()) thread_.join();
  ::close(listen_);
  ::close(wake_);
}

void ScriptedPeer::play(PeerScript script) {
  std::lock_guard lock(m_);
  scripts_.push_back(std::move(script));
  // unplayed_ counts scripts queued and not yet finished; run() lowers it only when a connection
  // that took a script ends.
  ++unplayed_;
}

QList<ScriptedPeer::Heard> ScriptedPeer::heard() const {
  std::lock_guard lock(m_);
  return heard_;
}

QStringList ScriptedPeer::failures() const {
  std::lock_guard lock(m_);
  return failures_;
}

int ScriptedPeer::connections() const {
  std::lock_guard lock(m_);
  return accepted_;
}

bool ScriptedPeer::waitPlayed(int timeoutMs) const {
  std::unique_lock lock(m_);
  // With a predicate, wait_for returns the predicate's value at the end, so false means the time
  // ran out with scripts still unplayed.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return unplayed_ == 0; });
}

bool ScriptedPeer::waitClosed(int timeoutMs) const {
  std::unique_lock lock(m_);
  // A single flag is enough because run() serves one connection at a time.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !open_; });
}

bool ScriptedPeer::stopping() const {
  std::lock_guard lock(m_);
  return stopping_;
}

void ScriptedPeer::fail(const QString& what) {
  std::lock_guard lock(m_);
  failures_ << what;
}

int ScriptedPeer::scaled(int ms) const {
  if (ms <= 0) return 0;
  // A positive nominal wait never rounds down to zero: with scale 0.1, 3 ms gives lround(0.3) = 0,
  // raised to 1; 0 or less stays 0.
  return std::max(1, static_cast<int>(std::lround(ms * scale_)));
}

void ScriptedPeer::run() {
  for (;;) {
    // No timeout: only a new connection, a signal or the wake-up ends the wait.
    pollfd p[2] = {{wake_, POLLIN, 0}, {listen_, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0 && errno != EINTR) return;
    if (stopping()) return;
    // A signal, or a wake-up without stopping, just polls again.
    if (!(p[1].revents & POLLIN)) continue;
    const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    PeerScript script;
    bool scripted = false;
    int connection = 0;
    {
      std::lock_guard lock(m_);
      connection = ++accepted_;
      open_ = true;
      // Without a queued script the default one has no steps, so serve() goes straight to holding
      // the line silently.
      if (!scripts_.empty()) {
        script = std::move(scripts_.front());
        scripts_.pop_front();
        scripted = true;
      }
      changed_.notify_all();
    }
    // Leftover partial bytes and unconsumed messages of the previous connection must not feed this
    // one's expects; lastSend_ starts at accept, so the first message's msAfterSend counts from
    // the connection.
    pending_.clear();
    inbox_.clear();
    lastSend_ = Clock::now();
    // While one connection is served no other is accepted; later ones wait in the listen backlog.
    serve(fd, std::move(script), connection);
    ::close(fd);
    std::lock_guard lock(m_);
    open_ = false;
    // A script counts as played however serve() ended: run to its end, stopped by a failure, by a
    // close or by stopping.
    if (scripted) --unplayed_;
    changed_.notify_all();
  }
}

void ScriptedPeer::serve(int fd, PeerScript script, int connection) {
  bool gone = false;
  auto finish = [&] {
    // The script is over: the line stays open and silent until the other side leaves.
    while (!gone && !stopping()) gone = !receive(fd, 50, connection);
  };
  for (const PeerScript::Step& s : script.steps_) {
    if (stopping()) return;
    switch (s.kind) {
      case PeerScript::Kind::Expect: {
        // The cap is real time and not scaled, so an expect gives up after expectCapMs_ whatever
        // the time scale.
        const auto cap = Clock::now() + std::chrono::milliseconds(expectCapMs_);
        while (inbox_.empty() && !gone && Clock::now() < cap && !stopping()) gone = !receive(fd, 50, connection);
        // After a failed expect the remaining steps are skipped and the line is held silent until
        // the other side leaves.
        if (inbox_.empty()) {
          fail(QStringLiteral("expected %1, but %2").arg(s.what, gone ? QStringLiteral("the line was closed")
                                                                      : QStringLiteral("nothing came")));
          return finish();
        }
        const QByteArray m = inbox_.front();
        inbox_.pop_front();
        if (!s.test(m)) {
          fail(QStringLiteral("expected %1, got %2").arg(s.what, QString::fromLatin1(m)));
          return finish();
        }
        break;
      }
      case PeerScript::Kind::Send:
        // The other side may have left already (it gave up waiting): the script ends.
        if (gone || !sendAll(fd, s.bytes)) return;
        lastSend_ = Clock::now();
        break;
      case PeerScript::Kind::Delay: {
        // The deadline is fixed up front; messages read during the pause go to the inbox and wait
        // there for a later expect.
        const auto until = Clock::now() + std::chrono::milliseconds(scaled(s.ms));
        while (!stopping()) {
          const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
          if (left <= 0) break;
          // Once the other side has gone there is nothing to read: poll with no descriptors serves
          // as a sleep for the rest of the pause.
          if (gone) {
            ::poll(nullptr, 0, static_cast<int>(std::min<long long>(left, 50)));
            continue;
          }
          gone = !receive(fd, static_cast<int>(std::min<long long>(left, 50)), connection);
        }
        break;
      }
      case PeerScript::Kind::Silence: return finish();
      // Shutting down both directions ends the connection at once; run() closes the descriptor
      // after serve() returns.
      case PeerScript::Kind::Close: ::shutdown(fd, SHUT_RDWR); return;
    }
  }
  finish();
}

bool ScriptedPeer::receive(int fd, int ms, int connection) {
  pollfd p[2] = {{fd, POLLIN, 0}, {wake_, POLLIN, 0}};
  const int r = ::poll(p, 2, ms);
  // A timeout, a poll error or a wake-up alone reports the line as still open; POLLHUP and POLLERR
  // go on to recv so the close or error is read.
  if (r <= 0 || !(p[0].revents & (POLLIN | POLLHUP | POLLERR))) return true;
  char buf[4096];
  const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
  // Try-again errors count as still connected; any other error counts as the other side gone.
  if (n < 0) return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
  if (n == 0) return false;
  pending_.append(buf, static_cast<qsizetype>(n));
  // One read may carry several messages, so the framer runs until it returns 0, leaving an
  // incomplete tail in pending_ for the next read.
  for (;;) {
    const qsizetype len = framer_(pending_);
    if (len <= 0) break;
    const QByteArray m = pending_.left(len);
    pending_.remove(0, len);
    inbox_.push_back(m);
    // Elapsed real time since this connection's last send, e.g. a send at 100 ms and a message
    // framed at 350 ms gives msAfterSend = 250.
    const qint64 after = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastSend_).count();
    std::lock_guard lock(m_);
    heard_.append(Heard{m, connection, after});
    changed_.notify_all();
  }
  return true;
}

bool ScriptedPeer::sendAll(int fd, const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL makes a write to a closed connection fail with an error instead of raising
    // SIGPIPE.
    const ssize_t n = ::send(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte send is treated as failure so the loop cannot spin forever.
    if (n <= 0) return false;
    done += n;
  }
  return true;
}

}  // namespace sim
