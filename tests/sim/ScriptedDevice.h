#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace sim {

// How the device answers one request.
struct Reply {
  std::vector<QByteArray> chunks;  // written one after another
  int delayMs = 0;                 // before the first chunk (nominal, scaled)
  int gapMs = 0;                   // between chunks (nominal, scaled)
  bool drop = false;               // close the link after writing

  static Reply of(const QByteArray& bytes, int delayMs = 0);
  // The bytes in two writes, the second gapMs after the first.
  static Reply split(const QByteArray& bytes, qsizetype at, int gapMs);
  static Reply silence();
  static Reply dropLink();
};

// Byte at position fromEnd counted from the end (1 = last) with its low bit flipped: a
// reply whose checksum no longer matches.
QByteArray corrupt(QByteArray bytes, int fromEnd);

// Length of the first complete request at the front of the received bytes; 0 while incomplete.
using Framer = std::function<qsizetype(const QByteArray& pending)>;
// Requests ending with stop.
Framer endsWith(const QByteArray& stop);
// Every byte is a request.
Framer singleBytes();

using Responder = std::function<Reply(const QByteArray& request)>;

// A scripted fake device on a loopback TCP port or on a pseudo-terminal pair. A thread of
// its own cuts the received bytes into requests, records them and answers each with the
// next scripted reply, else with the responder, else with silence. Everything stops and
// closes when the object goes.
class ScriptedDevice {
 public:
  static std::unique_ptr<ScriptedDevice> tcp(Framer framer, Responder responder = {});
  // The slave side is in raw mode and stays open here, so the program may open and close
  // it as often as it likes.
  static std::unique_ptr<ScriptedDevice> pty(Framer framer, Responder responder = {});
  ~ScriptedDevice();
  ScriptedDevice(const ScriptedDevice&) = delete;
  ScriptedDevice& operator=(const ScriptedDevice&) = delete;

  int port() const { return port_; }
  QString path() const { return path_; }
  // The kept slave descriptor of a pty, to read the line settings the program made.
  int slaveFd() const { return slave_; }

  void script(Reply reply);
  // Writes bytes to the link at once (to the newest connection). A connection the program
  // has just made may not be accepted yet: it is waited for (up to 10 s).
  void push(const QByteArray& bytes);
  // Closes every connection (TCP) or the master side (pty).
  void dropLink();

  QList<QByteArray> requests() const;
  bool waitForRequests(int count, int timeoutMs) const;
  int connections() const;
  // True once count connections have been accepted in all.
  bool waitForConnections(int count, int timeoutMs) const;
  int maxConcurrentConnections() const;
  // True once every accepted connection has been closed by the client.
  bool waitForNoConnection(int timeoutMs) const;

 private:
  struct Connection {
    int fd = -1;
    QByteArray pending;
  };

  ScriptedDevice(Framer framer, Responder responder);
  void start();
  void run();
  void handle(Connection& c);
  void answer(int fd, const QByteArray& request);
  // On a pty: leaves the line at a rate no program sets.
  void unsetLineSpeed();
  // Sleeps up to ms unless the device is stopping; false when it is.
  bool pause(int ms);
  void closeConnection(int fd);

  Framer framer_;
  Responder responder_;
  int listen_ = -1;
  int master_ = -1;
  int slave_ = -1;
  int wake_ = -1;
  int port_ = 0;
  QString path_;

  mutable std::mutex m_;
  mutable std::condition_variable changed_;
  std::vector<Connection> conns_;
  std::deque<Reply> script_;
  QList<QByteArray> requests_;
  int accepted_ = 0;
  int maxConcurrent_ = 0;
  // Read without the lock: a thread blocked writing a reply must see them.
  std::atomic<bool> stopping_{false};
  std::atomic<bool> dropping_{false};
  // Held while bytes are written, never with m_ taken first, so that a reply nobody reads
  // blocks neither the test's questions nor the end.
  std::mutex writing_;
  std::thread thread_;
};

}  // namespace sim
