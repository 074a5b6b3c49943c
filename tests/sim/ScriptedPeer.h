#pragma once
// A scripted peer on a loopback TCP port: each connection plays the next script, a run of
// steps (expect a message, send bytes, pause, hold the line silently, close). It knows
// nothing of any protocol beyond a framer that cuts the received bytes into messages, so
// terminal simulators of every kind build on it. Self-contained (POSIX sockets, a thread
// and Qt Core), so it can also run outside the tests.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace sim {

// Length of the first whole message at the front of the received bytes; 0 while incomplete.
using PeerFramer = std::function<qsizetype(const QByteArray& pending)>;

class PeerScript {
 public:
  // The next message must pass the test (what names it in failures).
  PeerScript& expect(const QString& what, std::function<bool(const QByteArray& message)> test);
  // The next message must be exactly these bytes.
  PeerScript& expect(const QByteArray& message);
  PeerScript& send(const QByteArray& bytes);
  // Pauses ms (nominal, scaled by the peer); what arrives meanwhile waits for an expect.
  PeerScript& delay(int ms);
  // Says nothing more and keeps the line until the other side leaves.
  PeerScript& silence();
  // Closes the connection (the script ends).
  PeerScript& close();

 private:
  friend class ScriptedPeer;
  enum class Kind { Expect, Send, Delay, Silence, Close };
  struct Step {
    Kind kind;
    QString what;
    std::function<bool(const QByteArray&)> test;
    QByteArray bytes;
    int ms = 0;
  };
  std::vector<Step> steps_;
};

class ScriptedPeer {
 public:
  struct Heard {
    QByteArray message;
    int connection = 0;       // 1 for the first accepted
    qint64 msAfterSend = -1;  // real time since the peer last wrote on that connection
  };

  // timeScale shortens delays as the program's waits are shortened; expectCapMs bounds
  // every expect in real time, so a test whose client went quiet still ends.
  explicit ScriptedPeer(PeerFramer framer, double timeScale = 1.0, int expectCapMs = 10000);
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  int port() const { return port_; }
  // Played by the next connection; a connection without a script is met with silence.
  void play(PeerScript script);

  QList<Heard> heard() const;
  // Expectations not met, in order.
  QStringList failures() const;
  int connections() const;
  // Every script given has been played to its end (or stopped by a failure).
  bool waitPlayed(int timeoutMs = 10000) const;
  // The current connection has been closed (by either side) and no other is open.
  bool waitClosed(int timeoutMs = 10000) const;

 private:
  using Clock = std::chrono::steady_clock;
  void run();
  void serve(int fd, PeerScript script, int connection);
  // Reads what is there within ms into the inbox; false once the other side has gone.
  bool receive(int fd, int ms, int connection);
  bool sendAll(int fd, const QByteArray& bytes);
  bool stopping() const;
  void fail(const QString& what);
  int scaled(int ms) const;

  PeerFramer framer_;
  double scale_;
  int expectCapMs_;
  int listen_ = -1;
  int wake_ = -1;
  int port_ = 0;

  mutable std::mutex m_;
  mutable std::condition_variable changed_;
  std::deque<PeerScript> scripts_;
  int unplayed_ = 0;
  bool open_ = false;
  bool stopping_ = false;
  int accepted_ = 0;
  QList<Heard> heard_;
  QStringList failures_;

  // The serving thread's own.
  QByteArray pending_;
  std::deque<QByteArray> inbox_;
  Clock::time_point lastSend_;
  std::thread thread_;
};

}  // namespace sim
