#pragma once
#include "tests/sim/ScriptedDevice.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>

namespace sim {

// A request as the simulated POSNET printer understood it.
struct PosnetCommand {
  QByteArray raw;         // as received, STX to ETX (or stray bytes outside a frame)
  bool framed = false;    // STX ... "#" four hex digits ETX
  bool checksum = false;  // the digits are the CRC of the payload
  QString name;           // "trline"
  QStringList fields;     // "naKawa[23]", "vt0", ...
  QString payload;        // name TAB fields TAB, without "#" and the CRC
};

struct PosnetLine {
  QString name;      // as sent, "Kawa[23]"
  int rate = 0;      // 0 A ... 6 G
  qint64 price = 0;  // grosze
  QString quantity;  // as sent
  qint64 value = 0;  // price × quantity, as the printer reckons it
};

struct PosnetAdvance {
  QString name;
  int rate = 0;
  qint64 value = 0;
  qint64 before = 0;  // the rate's sum the command said it reduces
};

struct PosnetPayment {
  int type = 0;  // 0 cash, 2 card, 6 other named, 8 transfer
  qint64 amount = 0;
  QString name;
};

struct PosnetReceipt {
  QString nip;
  QList<PosnetLine> lines;
  QList<PosnetAdvance> advances;
  QList<PosnetPayment> payments;
  qint64 total = 0;  // "to" of the ending
  qint64 paid = 0;   // "fp" of the ending
  QStringList footer;
  bool footerEnded = false;
};

struct PosnetForm {
  int number = 0;
  QList<QPair<int, QString>> lines;  // line kind, text ("" when sent without one)
  QStringList barcodes;
  int commands = 0;  // "formcmd"
};

// A printer speaking the POSNET protocol, on a loopback TCP port or a pseudo-terminal.
// Frames STX payload "#" CRC ETX with the CRC-16/XMODEM of the payload are checked (error 5
// when it does not match, 15 for a frame without one); every command is answered with its
// name and fields or with "?" and an error number. It keeps the state of a receipt (opening,
// buyer's tax id, lines, advances, payments, ending and footer, each checked against the
// rest), of the form 42 printout, of the drawer and reports, and can be told to refuse,
// stay silent, answer garbage, answer half, drop the link or execute and lose the reply.
class PosnetPrinter {
 public:
  static std::unique_ptr<PosnetPrinter> tcp();
  static std::unique_ptr<PosnetPrinter> pty();
  ~PosnetPrinter();

  ScriptedDevice& device() { return *device_; }
  int port() const { return device_->port(); }
  QString path() const { return device_->path(); }

  // The "ds" of the device status (0 ready, 1 in the menu, 2 waiting for the operator) and
  // the "pr" of the mechanism (0 ready, 3 or 10 cover up, 4 or 5 no paper; -1 leaves it out).
  void setDeviceState(int ds);
  void setMechanism(int pr);
  void setIdentification(const QString& name, const QString& version);
  // Rates of the letters A to G as "23.00"; an empty text leaves the letter out.
  void setRates(const QStringList& sevenRates);

  // Faults: the nth (from 1) command of this name is answered with the error number or one
  // of these.
  static constexpr int kNoReply = -1;        // silence, nothing done
  static constexpr int kDropLink = -2;       // the link closes, nothing done
  static constexpr int kGarbage = -3;        // bytes that are no reply, ended by ETX
  static constexpr int kHalfReply = -4;      // the first half of the reply, never its ETX
  static constexpr int kBadChecksum = -5;    // the right reply with a wrong CRC
  static constexpr int kExecutedLost = -6;   // done, but the reply never comes
  void failNth(const QString& command, int nth, int fault);

  QList<PosnetCommand> commands() const;
  // Payloads of the framed commands, in order (TABs shown as "|" by payloadsShown()).
  QStringList payloads() const;
  QStringList payloadsShown() const;
  QList<PosnetReceipt> receipts() const;
  int cancelledReceipts() const;
  bool receiptOpen() const;
  QList<PosnetForm> forms() const;
  QStringList reports() const;  // the report and clock commands with their fields
  int drawerOpenings() const;
  bool waitForRequests(int count, int timeoutMs = 2000) const { return device_->waitForRequests(count, timeoutMs); }

  // Time the printer spent on requests, and the bytes that crossed the line both ways.
  qint64 busyNs() const;
  qint64 lineBytes() const;

  // What the printer has printed, as readable text, and where each printout goes as it is made.
  QString printout() const;
  void setPrintSink(std::function<void(const QString&)> sink);

 private:
  PosnetPrinter() = default;
  static Framer framer();
  Reply answer(const QByteArray& request);
  Reply respond(const QByteArray& request);
  PosnetCommand parse(const QByteArray& request) const;
  // The fields of a good reply, or an error number (> 0).
  struct Result {
    int error = 0;
    QStringList fields;
  };
  Result execute(const PosnetCommand& c);
  Result transaction(const PosnetCommand& c, const QMap<QString, QString>& f);
  Result form(const PosnetCommand& c, const QMap<QString, QString>& f);
  Result line(const QMap<QString, QString>& f);
  Result ending(const QMap<QString, QString>& f);
  void print(const QString& text);
  QString receiptText(const PosnetReceipt& r) const;
  QString formText(const PosnetForm& f) const;

  mutable std::mutex m_;
  int ds_ = 0;
  int pr_ = 0;
  QString name_ = QStringLiteral("Posnet Thermal XL");
  QString version_ = QStringLiteral("3.01");
  QStringList rates_{QStringLiteral("23.00"), QStringLiteral("8.00"), QStringLiteral("5.00"), QStringLiteral("0.00"),
                     QStringLiteral("100.00"), QString(), QString()};
  QMap<QPair<QString, int>, int> faults_;
  QMap<QString, int> seen_;
  QList<PosnetCommand> commands_;

  enum class State { Idle, Open, Ended };
  State state_ = State::Idle;
  PosnetReceipt current_;
  std::array<qint64, 7> rateSums_{};
  QList<PosnetReceipt> receipts_;
  int cancelled_ = 0;
  bool formOpen_ = false;
  PosnetForm currentForm_;
  QList<PosnetForm> forms_;
  QStringList reports_;
  int drawer_ = 0;
  qint64 busyNs_ = 0;
  qint64 lineBytes_ = 0;
  QString printout_;
  std::function<void(const QString&)> sink_;
  std::unique_ptr<ScriptedDevice> device_;
};

}  // namespace sim
