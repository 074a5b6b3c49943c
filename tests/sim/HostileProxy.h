#pragma once
// A peer that misbehaves, for any request-and-answer protocol over TCP: it stands between
// the program and a real simulator (a printer, a terminal, the update server), passes the
// conversation through, and at the exchange its trigger picks spoils the answer in one way:
// slowly, never, garbage, an answer given before, cut off, a flood, or by dropping every
// connection. The simulator behind it still carries out what it was asked, so a test sees
// whether the program records what really happened. Knows no protocol: an answer is what the
// simulator says until it falls quiet.

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace sim {

class HostileProxy {
 public:
  enum class Mode {
    Slow,           // the answer and all that follows, one byte every slowGapMs
    Never,          // the answer is swallowed; the line stays open and later answers pass
    Garbage,        // in place of the answer, 64 bytes that are no message every 10 ms
    OtherAnswer,    // in place of the answer, the one given to the request before
    CloseMidFrame,  // half the answer, then the line closes
    Flood,          // in place of the answer, bytes as fast as the line takes them
    ReconnectLoop,  // the line closes, and every later connection closes at once
  };
  // Exchange number (0: what the simulator says before any request), the request and the
  // answer the simulator gave; true spoils this answer. Fires once.
  using Trigger = std::function<bool(int exchange, const QByteArray& request, const QByteArray& answer)>;

  HostileProxy(int upstreamPort, Mode mode, Trigger trigger, int slowGapMs = 1000);
  ~HostileProxy();
  HostileProxy(const HostileProxy&) = delete;
  HostileProxy& operator=(const HostileProxy&) = delete;

  int port() const { return port_; }
  bool fired() const { return fired_; }
  // Real time since the trigger fired (-1 before): how long the program kept at it.
  qint64 msSinceFired() const;
  // Bytes of garbage or flood that the program's side took.
  qint64 spoiled() const { return spoiled_; }
  int connections() const { return connections_; }
  // The program closed the line the answer was spoiled on.
  bool waitClientGone(int timeoutMs) const;

  static Trigger atExchange(int n) {
    return [n](int e, const QByteArray&, const QByteArray&) { return e == n; };
  }

 private:
  using Clock = std::chrono::steady_clock;
  void run();
  void serve(int client);
  bool spoil(int client, const QByteArray& answer);
  bool sendAll(int fd, const QByteArray& bytes, bool toClient);

  int upstreamPort_;
  Mode mode_;
  Trigger trigger_;
  int slowGapMs_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> fired_{false};
  std::atomic<bool> clientGone_{false};
  std::atomic<qint64> firedAt_{0};
  std::atomic<qint64> spoiled_{0};
  std::atomic<int> connections_{0};
  QByteArray previous_;
  std::thread thread_;
};

}  // namespace sim
