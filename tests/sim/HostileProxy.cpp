/*
 * Runs a loopback TCP proxy on its own thread. run accepts one client at a time, and serve opens
 * an upstream connection to the simulator for it and shuttles bytes both ways. Upstream bytes are
 * cut into answers by kQuietMs of silence, and each finished answer is offered to the trigger
 * until it fires. From then on, spoil or the Slow queue replaces plain forwarding. The proxy
 * thread writes the counters and flags the test reads (fired_, firedAt_, spoiled_, connections_,
 * clientGone_) as atomics. stop_, set by the destructor, ends every loop before the thread is
 * joined and the listening socket is closed.
 */
#include "tests/sim/HostileProxy.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {
namespace {

// An answer is complete once the simulator has said nothing for this long.
constexpr int kQuietMs = 40;
// A spoiled answer goes on at most this long, so a test whose program gave up still ends.
constexpr int kSpoilCapMs = 20000;
// Flood stops after this many spoiled bytes, even if the client keeps reading.
constexpr qint64 kFloodCapBytes = qint64(1) << 30;

qint64 nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Returns a connected socket with Nagle off, so small frames go out at once, or -1 when socket or
// connect fails.
int connectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
  }
  if (fd >= 0) ::close(fd);
  return -1;
}

// What is there now, without waiting; false once the other side has gone.
bool readNow(int fd, QByteArray& into) {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      into.append(buf, n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A zero result means the peer closed and another error is a real failure, so both return
    // false. EAGAIN or EWOULDBLOCK means nothing more is waiting, so the call returns true with
    // whatever was gathered.
    return !(n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK));
  }
}

}  // namespace

HostileProxy::HostileProxy(int upstreamPort, Mode mode, Trigger trigger, int slowGapMs)
    : upstreamPort_(upstreamPort), mode_(mode), trigger_(std::move(trigger)), slowGapMs_(slowGapMs) {
  listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The address leaves sin_port zero, so the system picks a free loopback port, which getsockname
  // then reads back for port().
  if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 8) != 0 ||
      ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("hostile proxy: cannot listen on loopback");
  port_ = ntohs(a.sin_port);
  // The thread starts only after port_ is known, so port() is usable as soon as the constructor
  // returns.
  thread_ = std::thread([this] { run(); });
}

HostileProxy::~HostileProxy() {
  stop_ = true;
  // Each loop checks stop_ between short polls, sends or sleeps, so the join does not wait for the
  // client to leave.
  if (thread_.joinable()) thread_.join();
  ::close(listen_);
}

// firedAt_ comes from steady_clock rather than the program's clock, so this is real elapsed time.
qint64 HostileProxy::msSinceFired() const { return fired_ ? nowMs() - firedAt_ : -1; }

bool HostileProxy::waitClientGone(int timeoutMs) const {
  const qint64 end = nowMs() + timeoutMs;
  while (!clientGone_ && nowMs() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return clientGone_;
}

void HostileProxy::run() {
  while (!stop_) {
    pollfd p{listen_, POLLIN, 0};
    // A 20 ms poll lets the loop notice stop_ even when no client ever connects.
    if (::poll(&p, 1, 20) <= 0) continue;
    const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    ++connections_;
    // Connections are counted before ReconnectLoop closes them, so connections() shows how often
    // the program came back.
    if (fired_ && mode_ == Mode::ReconnectLoop) {
      ::close(client);
      continue;
    }
    int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Clients are served one after another; a second connection waits in the backlog until serve
    // returns.
    serve(client);
    ::close(client);
  }
}

bool HostileProxy::sendAll(int fd, const QByteArray& bytes, bool toClient) {
  qsizetype sent = 0;
  while (sent < bytes.size() && !stop_) {
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. MSG_DONTWAIT with the POLLOUT wait
    // below lets stop_ interrupt a stalled send.
    const ssize_t n = ::send(fd, bytes.constData() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += n;
      // Only bytes sent to the client after firing, in Flood or Garbage, count as spoiled.
      if (toClient && fired_ && (mode_ == Mode::Flood || mode_ == Mode::Garbage)) spoiled_ += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 20);
      if (p.revents & (POLLERR | POLLHUP)) return false;
      continue;
    }
    return false;
  }
  // Also returns false when stop_ ended the loop with bytes still unsent.
  return sent == bytes.size();
}

// Plays the spoiled answer; false when the line is to close.
bool HostileProxy::spoil(int client, const QByteArray& answer) {
  // firedAt_ is stored before fired_, so a reader that sees fired_ also finds the time already
  // set.
  firedAt_ = nowMs();
  fired_ = true;
  const qint64 end = nowMs() + kSpoilCapMs;
  // The client counts as gone when it has readable input but reading shows it closed or failed;
  // any data it sent is dropped.
  auto gone = [client] {
    QByteArray ignored;
    pollfd p{client, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && !readNow(client, ignored);
  };
  switch (mode_) {
    case Mode::Never: return true;
    // previous_ holds the last answer serve finished with. Before any answer it is empty, and
    // sendAll then sends nothing and returns true.
    case Mode::OtherAnswer: return sendAll(client, previous_, true);
    case Mode::CloseMidFrame:
      // At least one byte is sent, so even a one-byte answer comes out whole before the close; for
      // example, a 7-byte answer sends 3.
      sendAll(client, answer.left(std::max<qsizetype>(1, answer.size() / 2)), true);
      return false;
    // The line closes now, and run then closes every later connection, since fired_ is set.
    case Mode::ReconnectLoop: return false;
    case Mode::Garbage: {
      const QByteArray junk(64, 'A');
      // Garbage stops when the client leaves, a send fails, stop_ is set or kSpoilCapMs have
      // passed.
      while (!stop_ && nowMs() < end && !gone()) {
        if (!sendAll(client, junk, true)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return false;
    }
    case Mode::Flood: {
      const QByteArray junk(65536, 'A');
      while (!stop_ && nowMs() < end && spoiled_ < kFloodCapBytes)
        if (!sendAll(client, junk, true)) break;
      return false;
    }
    // Slow does not reach spoil, because serve queues its bytes itself.
    case Mode::Slow: return true;
  }
  return true;
}

void HostileProxy::serve(int client) {
  // Each client gets its own upstream connection, so the simulator sees a new connection every
  // time the program reconnects.
  const int upstream = connectLoopback(upstreamPort_);
  if (upstream < 0) return;
  QByteArray request, answer, slow;
  int exchange = 0;
  // requestOpen turns false when an answer is done, so the next client bytes start a new exchange.
  // Anything the simulator says before the first request belongs to exchange 0.
  bool requestOpen = false;
  qint64 lastUpstream = 0, nextSlow = 0;
  bool open = true;
  while (open && !stop_) {
    pollfd p[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
    ::poll(p, 2, 10);
    if (p[0].revents) {
      QByteArray got;
      const bool alive = readNow(client, got);
      if (!got.isEmpty()) {
        // A new request once the last one has had its answer.
        if (!requestOpen) {
          ++exchange;
          request.clear();
          requestOpen = true;
        }
        request += got;
        // Request bytes go upstream unchanged even when the answer will be spoiled, so the
        // simulator still carries out the request.
        sendAll(upstream, got, false);
      }
      if (!alive) {
        // clientGone_ is set only for a close after firing; an earlier disconnect does not count.
        if (fired_) clientGone_ = true;
        break;
      }
    }
    if (p[1].revents) {
      QByteArray got;
      const bool alive = readNow(upstream, got);
      if (!got.isEmpty()) {
        answer += got;
        lastUpstream = nowMs();
      }
      // An upstream close ends the session only once no answer is pending. A pending answer is
      // still finished by the quiet check, and the next round then breaks.
      if (!alive && answer.isEmpty()) break;
    }
    // An answer the simulator has finished saying goes on, spoiled once.
    if (!answer.isEmpty() && nowMs() - lastUpstream >= kQuietMs) {
      const QByteArray a = answer;
      answer.clear();
      // The trigger is asked only until it first fires. After that, answers pass through or, in
      // Slow, join the slow queue.
      if (!fired_ && trigger_ && trigger_(exchange, request, a)) {
        if (mode_ == Mode::Slow) {
          firedAt_ = nowMs();
          fired_ = true;
          // Slow queues the answer instead of sending it. Later answers join the same queue, so
          // their order is kept.
          slow += a;
        } else {
          open = spoil(client, a);
          if (!open && fired_) clientGone_ = true;
        }
      } else if (fired_ && mode_ == Mode::Slow) {
        slow += a;
      } else {
        sendAll(client, a, true);
      }
      // previous_ records the simulator's real answer, even when the client got something else.
      previous_ = a;
      requestOpen = false;
    }
    // Sends one byte per slowGapMs, and the first goes out at once. With 1000 and a 5-byte answer,
    // the last byte leaves about 4 s after the first.
    if (!slow.isEmpty() && nowMs() >= nextSlow) {
      sendAll(client, slow.left(1), true);
      slow.remove(0, 1);
      nextSlow = nowMs() + slowGapMs_;
    }
  }
  ::close(upstream);
}

}  // namespace sim
