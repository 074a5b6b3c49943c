#pragma once
#include "tests/sim/ElzabPaper.h"
#include "tests/sim/ScriptedDevice.h"

#include <QList>
#include <QMap>
#include <memory>
#include <mutex>

namespace sim {

// A request as the simulated STX-protocol printer understood it.
struct StxCommand {
  QByteArray raw;
  bool checksum = false;  // the four digits before ETX match the payload
  int number = -1;        // the command number; -1 when unreadable
  QString text;           // the command after the number and FS
  QString name;           // "LOR", "LIT", ...
};

// A printer speaking the Elzab STX protocol, on a loopback TCP port or a pseudo-terminal:
// frames STX number FS command checksum ETX with its own CRC-16/ARC check (error 1 when
// wrong), replies STX number FS error [GS fields] checksum ETX, the status query with its
// two status words, the error texts, receipts (open, NIP, extra line, lines checked for
// value, numbered payments, end with total and payment checks, cancel) and the daily,
// monthly and periodic reports, printed on its paper roll.
class ElzabStxPrinter {
 public:
  static std::unique_ptr<ElzabStxPrinter> tcp();
  static std::unique_ptr<ElzabStxPrinter> pty();
  ~ElzabStxPrinter();

  ScriptedDevice& device() { return *device_; }
  int port() const { return device_->port(); }
  QString path() const { return device_->path(); }

  enum class Fault {
    Refuse,          // error number `error`, nothing done
    Silent,          // no reply, nothing done
    ExecutedSilent,  // done, but the reply is lost
    Garbage,         // done, answered with bytes that are no frame
    DropLink,        // nothing done, the link closes
    BadChecksum,     // done, the reply's checksum does not match
    OtherNumber,     // done, the reply carries another command's number
  };
  // The nth (from 1) command with this name meets the fault.
  void failNth(const QString& name, int nth, Fault fault, int error = 0);
  // The nth command with this name is answered with number + FS + body, framed correctly.
  void replyNth(const QString& name, int nth, const QByteArray& body);
  void setSilent(bool silent);
  // The printer status word (SA2) and the mode word (SA4).
  void setStatus(quint32 printer, quint32 mode = 0);
  void setPrintoutFile(const QString& path);

  // The printer's text of its error numbers.
  static QString errorText(int error);

  QList<StxCommand> commands() const;
  // Command texts, in order.
  QStringList texts() const;
  QList<int> numbers() const;
  QList<ElzabReceipt> receipts() const;
  int cancelledReceipts() const;
  bool receiptOpen() const;
  // Report commands carried out, as sent.
  QStringList reports() const;
  QString printout() const;
  bool waitForRequests(int count, int timeoutMs = 2000) const { return device_->waitForRequests(count, timeoutMs); }

  // The printer's error numbers.
  static constexpr int kChecksum = 1;
  static constexpr int kUnknown = 2;
  static constexpr int kField = 3;
  static constexpr int kNotOpen = 4;
  static constexpr int kAlreadyOpen = 5;
  static constexpr int kValue = 6;
  static constexpr int kTotal = 7;
  static constexpr int kUnpaid = 8;

 private:
  ElzabStxPrinter() = default;
  static std::unique_ptr<ElzabStxPrinter> attach(std::unique_ptr<ElzabStxPrinter> p, bool tcp);
  static Framer framer();
  Reply answer(const QByteArray& request);
  // The error number, with any fields of a successful reply in extra.
  int execute(const StxCommand& c, QByteArray& extra);
  int line(const QStringList& fields);
  int payment(const QStringList& fields);
  int close(const QStringList& fields);
  int report(const StxCommand& c, const QStringList& fields);
  static QByteArray frame(const QByteArray& body);

  mutable std::mutex m_;
  quint32 printerStatus_ = 0;
  quint32 modeStatus_ = 0;
  bool silent_ = false;
  QMap<QPair<QString, int>, QPair<Fault, int>> faults_;
  QMap<QPair<QString, int>, QByteArray> replies_;
  QMap<QString, int> seen_;
  QList<StxCommand> commands_;
  bool open_ = false;
  ElzabReceipt current_;
  QList<ElzabReceipt> receipts_;
  int cancelled_ = 0;
  QStringList reports_;
  PaperRoll paper_;
  std::unique_ptr<ScriptedDevice> device_;
};

}  // namespace sim
