#pragma once
#include "tests/sim/ScriptedDevice.h"
#include "tests/sim/ThermalFraming.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>

namespace sim {

// A request as the simulated THERMAL printer understood it: codes "$l", "#v", ..., and "DLE"
// and "ENQ" for the lone bytes.
using ThermalCommand = thermal_framing::Request;

struct ThermalLine {
  int number = 0;
  QString name;
  QString vat;       // the bracketed description
  QString quantity;  // as sent
  QString letter;
  qint64 price = 0;  // grosze
  qint64 value = 0;
};

struct ThermalReceipt {
  QList<ThermalLine> lines;
  QString nip;
  QString number;      // after "#brimal:"
  QString closing;     // "$x" (receipt) or "$e" (receipt of an invoice)
  qint64 total = 0;
  qint64 cash = 0, card = 0, pass = 0, other = 0;
  QString passLine, otherLine;  // the payment-name lines of a "$x" closing
};

// A printer speaking the THERMAL protocol, on a loopback TCP port or a pseudo-terminal:
// frames ESC "P" payload checksum ESC "\", the XOR checksum checked (error 2 when wrong),
// the status byte answering a lone DLE, the transaction byte answering a lone ENQ, the
// error mode ("N#e"; 0 after power-on: no reports at all, 3: a report "code#Z" with the
// command's identifier after every command), the identification, the VAT table, receipts
// (open, lines, buyer's tax id, closing, cancel) with the printer's own checks of names,
// values, totals and payments, and the cash drawer.
class ThermalPrinter {
 public:
  static std::unique_ptr<ThermalPrinter> tcp();
  static std::unique_ptr<ThermalPrinter> pty();
  ~ThermalPrinter();

  ScriptedDevice& device() { return *device_; }
  int port() const { return device_->port(); }
  QString path() const { return device_->path(); }

  // Status byte: bit 2 online, bit 1 paper or battery, bit 0 mechanism. Default 0x04.
  void setStatus(quint8 status);
  void setIdentification(const QString& text);
  // Rates of the letters A to G as the printer reports them ("23.00", "100.00" exempt, "101.00" unused).
  void setRates(const QStringList& sevenRates);
  // The whole VAT reply, in place of the one built from the rates.
  void setVatReply(const QByteArray& reply);
  // The nth (from 1) command with this code ("DLE" and "ENQ" for the lone bytes) is
  // refused with the error code (reported in error mode 3 only), not answered at all
  // (kNoReply), answered by closing the link (kDropLink), carried out with its report
  // lost (kReplyLost) or carried out with its report coming after the driver's reply
  // limit (kReplyLate: held back until the next request, which the driver sends only
  // once it has given up waiting, and sent just before that request's answer), or carried
  // out and answered with a frame that is no report (kReplyGarbled).
  void failNth(const QString& code, int nth, int errorCode);
  // The error mode the printer is in (0 after power-on).
  int errorMode() const;
  // Commands carried out or refused without a report because of the error mode.
  int unreported() const;

  QList<ThermalCommand> commands() const;
  // Payloads of the framed commands, in order.
  QStringList payloads() const;
  QList<ThermalReceipt> receipts() const;
  int cancelledReceipts() const;
  bool receiptOpen() const;
  int drawerOpenings() const;
  // Waits until the printer has handled count requests in all.
  bool waitForRequests(int count, int timeoutMs = 2000) const { return device_->waitForRequests(count, timeoutMs); }

  static constexpr int kNoReply = -1;
  static constexpr int kDropLink = -2;
  static constexpr int kReplyLost = -3;
  static constexpr int kReplyLate = -4;
  static constexpr int kReplyGarbled = -5;  // carried out, answered with a frame that is no report

 private:
  ThermalPrinter() = default;
  Reply answer(const QByteArray& request);
  Reply respond(const QByteArray& request);
  Reply handle(const ThermalCommand& c);
  // The error report of a command as the error mode has it: nothing below mode 3.
  Reply report(int code, const QString& id);
  quint8 transactionByte() const;
  int line(const QString& payload);
  int close(const QString& payload, const QString& code);

  mutable std::mutex m_;
  quint8 status_ = 0x04;
  QString identification_ = QStringLiteral("POSNET THERMAL HD 2.02");
  QStringList rates_{QStringLiteral("23.00"), QStringLiteral("8.00"),   QStringLiteral("5.00"),  QStringLiteral("0.00"),
                     QStringLiteral("100.00"), QStringLiteral("101.00"), QStringLiteral("101.00")};
  QByteArray vatReply_;
  QMap<QPair<QString, int>, int> faults_;
  QMap<QString, int> seen_;
  QList<ThermalCommand> commands_;
  bool open_ = false;
  int errorMode_ = 0;
  int unreported_ = 0;
  bool lastReceiptClosed_ = false;
  // A late report not yet sent.
  QByteArray heldReport_;
  ThermalReceipt current_;
  QList<ThermalReceipt> receipts_;
  int cancelled_ = 0;
  int drawer_ = 0;
  std::unique_ptr<ScriptedDevice> device_;
};

}  // namespace sim
