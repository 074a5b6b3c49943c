#pragma once
// A PeP card terminal on loopback UDP. It answers the discovery on port 5000 of an address
// of its own in 127/8 (so tests run side by side), then plays a script of framed messages
// on its message port: expect what the register says, send stages, questions and results,
// pause, fall silent. It frames and checks with its own code, acknowledges as the terminal
// does, and records everything, acknowledgements included.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace sim {

class PepTerminal {
 public:
  enum class Discovery { Free, Busy, Short, None };

  class Script {
   public:
    // The register's next message with this code (others meanwhile are recorded); it is
    // acknowledged unless ack is false or the register never waits for it.
    Script& expect(const QString& code, bool ack = true);
    // A bare ACK (for a message expected without one), or a NAK refusing it.
    Script& ack();
    Script& nak();
    // The frame with a wrong LRC, not waiting for anything.
    Script& sendDamaged(const QString& text);
    // A framed message; waits for the ACK when the register gives one for such a message.
    Script& send(const QString& text);
    Script& delay(int ms);
    // Nothing more is said; messages still get their ACKs.
    Script& silence();

    // ---- misbehaviour (real milliseconds, not scaled)
    // A framed message sent by someone else: from another address of 127/8, or from
    // another port of the terminal's own address.
    Script& sendFromElsewhere(const QString& text, bool sameAddress = false);
    // The same datagram count times, gapMs apart (garbage, a flood, half a frame).
    Script& sendRaw(const QByteArray& datagram, int count, int gapMs);
    // A framed message one byte per datagram, gapMs apart.
    Script& sendSlowly(const QString& text, int gapMs);
    // The discovery's answer again and again from the discovery port, gapMs apart.
    Script& rediscover(int count, int gapMs);

   private:
    friend class PepTerminal;
    enum class Kind { Expect, Ack, Nak, Send, SendDamaged, Delay, Silence, Elsewhere, Raw, Slowly, Rediscover };
    struct Step {
      Kind kind;
      QString text;
      bool ack = true;
      int ms = 0;
      QByteArray bytes;
      int count = 0;
    };
    std::vector<Step> steps_;
  };

  explicit PepTerminal(double timeScale = 1.0, const QString& id = QStringLiteral("TERM0001"));
  ~PepTerminal();
  PepTerminal(const PepTerminal&) = delete;
  PepTerminal& operator=(const PepTerminal&) = delete;

  // Where the discovery goes (port 5000) and where messages go.
  QString address() const { return address_; }
  int port() const { return port_; }
  void setDiscovery(Discovery d) { discovery_ = d; }
  void play(Script s);

  // The register's messages (FS shown as "|"), in order.
  QStringList heard() const;
  // "< text" for the register's messages, "> text" for the terminal's, "ACK", "NAK".
  QStringList log() const;
  QList<QByteArray> discoveries() const;
  int goodbyes() const;
  // Datagrams of sendRaw that reached the register's socket.
  int rawSent() const { return rawSent_; }
  QStringList failures() const;
  bool waitPlayed(int timeoutMs = 10000) const;

  // ---- the terminal's messages, built with this terminal's own encoder
  static QString tlv(const QString& tag, const QString& valueHex);
  static QString message(const QString& code, const QString& field1 = {}, const QString& data = {});
  static QByteArray frame(const QByteArray& text);

 private:
  using Clock = std::chrono::steady_clock;
  void discoveryLoop();
  void messageLoop();
  void play(const Script::Step& s);
  // Takes what arrives within ms; false when stopping.
  bool receive(int ms);
  void sendRaw(const QByteArray& bytes);
  bool takeFrame(const QString& code, QString& text);
  int scaled(int ms) const;
  void note(const QString& line);

  double scale_;
  QString id_;
  QString address_;
  int port_ = 0;
  int discoveryFd_ = -1;
  int messageFd_ = -1;
  std::atomic<Discovery> discovery_{Discovery::Free};
  std::atomic<bool> stop_{false};

  mutable std::mutex m_;
  mutable std::condition_variable changed_;
  std::deque<Script> scripts_;
  int unplayed_ = 0;
  QStringList heard_, log_, failures_;
  QList<QByteArray> discoveries_;
  int goodbyes_ = 0;
  quint32 peerIp_ = 0;
  int peerPort_ = 0;
  bool acked_ = false;
  std::atomic<int> rawSent_{0};

  // The message thread's own.
  std::deque<QString> inbox_;
  std::thread discoveryThread_, messageThread_;
};

}  // namespace sim
