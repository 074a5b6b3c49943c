#pragma once
// A PAYTEL card terminal on loopback TCP. It frames with its own LRC, acknowledges what it
// receives and resends what is refused, keeps its own RSA key pair for the pairing,
// checks the key check value, and talks AES with the paired key, all with code of its own.
// A behaviour set by the test makes it decline, fall silent after a given message, damage
// a frame, withhold an acknowledgement or put its own requests before the result.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct evp_pkey_st;

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

namespace sim {

class PaytelTerminal {
 public:
  struct Behaviour {
    QString terminalId = QStringLiteral("PT000123");
    QString version = QStringLiteral("170");  // told in T2
    QString versions = QStringLiteral("160\x1f" "170\x1f");  // listed in T4
    QString pairStatus = QStringLiteral("0");  // B2
    QString keyStatus = QStringLiteral("0");   // B4, when the key check value matches
    QString status = QStringLiteral("0");      // the result S2
    QString authorised;  // S2 field 7; empty: the amount asked
    QString resultText;  // S2 field 10; empty: none
    QStringList stages;  // I1 codes before the result
    QStringList requests;  // the terminal's own requests before the result, each awaiting its answer
    QString muteAfter;   // after this code from the register nothing more is said (ACKs apart)
    bool answersProbes = false;  // while mute or waiting, a T1 still gets its T2
    int resultDelayMs = 0;       // nominal, before the result
    int stageEveryMs = 0;        // nominal; while the result is delayed, an I1 "2" this often
    int corruptNth = 0;          // the n-th frame sent goes out first with a wrong LRC
    QString noAckFor;            // this code of the register is never acknowledged
    QString nakOnce;             // the first frame with this code is refused with NAK
    bool garbledResult = false;  // the result encrypted under a key the register does not have
    bool resultBeforeAck = false;  // the result goes out before the ACK of the answer to the last request
  };

  explicit PaytelTerminal(double timeScale = 1.0);
  ~PaytelTerminal();
  PaytelTerminal(const PaytelTerminal&) = delete;
  PaytelTerminal& operator=(const PaytelTerminal&) = delete;

  int port() const { return port_; }
  void setBehaviour(const Behaviour& b);
  // The key the terminal holds from an earlier pairing (16 bytes; empty: not paired).
  void setKey(const QByteArray& key);
  QByteArray key() const;

  // Every message of the register, decrypted, as its fields (the closing FS dropped),
  // one entry per attempt.
  QList<QStringList> heard() const;
  // Field 1 of each.
  QStringList codes() const;
  // NAKs the terminal sent for damaged frames, and the frames it had to send again.
  int naksSent() const;
  int resent() const;
  bool keyCheckMatched() const;
  // The register closed the line (and no other is open).
  bool waitClosed(int timeoutMs = 10000) const;

  // Own framing: STX text ETX LRC.
  static QByteArray frame(const QByteArray& text);

 private:
  struct Conn;
  void run();
  void serve(int fd);
  int scaled(int ms) const;

  double scale_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> open_{false};
  mutable std::mutex m_;
  Behaviour b_;
  QByteArray key_;
  QList<QStringList> heard_;
  int naks_ = 0;
  int resent_ = 0;
  bool kcvOk_ = false;
  ::evp_pkey_st* rsa_ = nullptr;
  std::thread thread_;
};

}  // namespace sim
