#pragma once
// A POLCARD card terminal on loopback TCP: messages are a two-byte big-endian length and
// an ASCII text of "|"-ended fields. Built on the scripted peer, with its own encoder, so
// a test scripts what the terminal says and when (approve, decline, fall silent mid-way,
// drop the line) and reads back what the register said. Self-contained like the peer.

#include "tests/sim/ScriptedPeer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

namespace sim {

class PolcardTerminal {
 public:
  // One conversation in message texts.
  class Script {
   public:
    // The register's next message is exactly this text.
    Script& expect(const QString& text);
    // The register's payment for that many grosze.
    Script& expectPayment(qint64 grosze);
    // The register's payment of any amount.
    Script& expectAnyPayment();
    Script& send(const QString& text);
    // Only the first bytes of the message (length included): the rest never comes.
    Script& sendCut(const QString& text, int bytes);
    Script& delay(int ms);
    Script& silence();
    Script& close();

    // Opening answered with "ready".
    Script& opening();

   private:
    friend class PolcardTerminal;
    PeerScript peer_;
  };

  explicit PolcardTerminal(double timeScale = 1.0);

  int port() const { return peer_->port(); }
  ScriptedPeer& peer() { return *peer_; }
  void play(Script script) { peer_->play(std::move(script.peer_)); }

  // Texts the register sent, in order, over every connection.
  QStringList heard() const;
  QStringList failures() const { return peer_->failures(); }
  bool waitPlayed(int timeoutMs = 10000) const { return peer_->waitPlayed(timeoutMs); }

  // ---- the terminal's messages
  static QByteArray frame(const QString& text);
  static QString ready() { return QStringLiteral("|2840000|0|"); }
  static QString end() { return QStringLiteral("|2830010|"); }
  static QString waitTime(const QString& seconds) { return QStringLiteral("|2830110|%1|").arg(seconds); }
  static QString clearPrompt() { return QStringLiteral("|2820110|"); }
  static QString prompt(const QString& text, int kind, int timeoutS, QChar flag = QLatin1Char('0'));
  static QString result(const QString& packet, const QString& status, const QString& data, QChar sub = QLatin1Char('0'));
  static QString moreData(const QString& packet, const QString& status, const QString& data,
                          QChar sub = QLatin1Char('0'));

  // ---- transaction data: tag, length (1 or 2 bytes) and value, in hexadecimal
  static QString entry(const QString& tag, int lengthBytes, const QByteArray& value);

  // ---- whole conversations
  // Opening, the payment, one result packet with status 0000 carrying data, the end.
  static Script approving(qint64 grosze, const QString& data);
  // The same for whatever amount is asked.
  static Script approvingAny(const QString& data);
  // The same with another status and no data.
  static Script declining(qint64 grosze, const QString& status);

 private:
  std::unique_ptr<ScriptedPeer> peer_;
};

}  // namespace sim
