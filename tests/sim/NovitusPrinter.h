#pragma once
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>

#include "tests/sim/ScriptedDevice.h"
#include "tests/sim/ThermalFraming.h"

namespace sim {

// A request as the simulated Novitus printer understood it: codes "$l", "@z", "$w", ... (the
// first "$", "#" or "@" and the character after it).
using NovitusCommand = thermal_framing::Request;

struct NovitusLine {
  int number = 0;
  QString name;
  QString vat;  // the bracketed description
  QString quantity;
  QString letter;
  qint64 price = 0;  // grosze
  qint64 value = 0;
};

struct NovitusAdvance {
  QString name;
  QString vat;
  QString rate;          // the whole rate text
  qint64 amount = 0;     // deducted
  qint64 remaining = 0;  // what the receipt comes to after it
};

struct NovitusPayment {
  int kind = 0;  // 0 cash, 1 card, 4 other (named), 8 transfer
  qint64 amount = 0;
  QString name;
};

struct NovitusReceipt {
  QString nip;
  QList<NovitusLine> lines;
  QList<NovitusAdvance> advances;
  QList<NovitusPayment> payments;
  QString cashier;
  QString number;
  qint64 total = 0;
};

// A non-fiscal printout: its text lines, "[A]" and "[B]" for the fixed commands, "[kod X]" for a barcode.
struct NovitusPrintout {
  QStringList lines;
  bool closed = false;
};

// A Novitus printer on the THERMAL framing, on a loopback TCP port or a pseudo-terminal.
// It checks every frame's XOR checksum itself (error 2 when wrong; only the VAT query and
// the drawer may come without one), answers a lone DLE with its status byte, a lone ENQ with its transaction byte, and every
// command with an error report once the error mode 3 is set, and keeps its own states: a
// fiscal receipt (tax id first, lines, advance deductions on newer models, payments,
// closing with its checks of values, totals and payments) and a non-fiscal printout.
// Faults: an error code, silence, garbage, a dropped link, or a command carried out whose
// reply is lost. What it prints can be read back, or written to a file, as plain text.
class NovitusPrinter {
 public:
  static std::unique_ptr<NovitusPrinter> tcp();
  static std::unique_ptr<NovitusPrinter> pty();
  ~NovitusPrinter();

  ScriptedDevice& device() { return *device_; }
  int port() const { return device_->port(); }
  QString path() const { return device_->path(); }

  // Status byte: bit 2 online, bit 1 paper or battery, bit 0 mechanism. Default 0x04.
  void setStatus(quint8 status);
  // The identification decides the model: older models take names of 34 characters and no
  // advance deductions; newer ones 54 ("HD ONLINE/" 34).
  void setIdentification(const QString& text);
  // Rates of A to G as the printer reports them ("23.00"; "100.00" exempt; "101.00" unused).
  void setRates(const QStringList& sevenRates);
  // As when just switched on: no error reports until the error mode 3 is set.
  void setPoweredOn();
  int errorMode() const;
  // Reports the error mode kept back (each one a reply its sender may wait for in vain).
  int unreported() const;
  // Appends every finished document to the file as text.
  void setPaperFile(const QString& path);

  // The nth (from 1) command with this code gets the fault instead of its usual answer.
  void failNth(const QString& code, int nth, int fault);
  static constexpr int kNoReply = -1;        // ignored: not carried out, no answer
  static constexpr int kDropLink = -2;       // the link closes
  static constexpr int kGarbage = -3;        // a framed answer that is no report
  static constexpr int kDoneReplyLost = -4;  // carried out, but its report never arrives
  static constexpr int kDoneGarbage = -5;    // carried out, answered with a frame that is no report

  QList<NovitusCommand> commands() const;
  // Payloads of the framed commands, in order.
  QStringList payloads() const;
  QList<NovitusReceipt> receipts() const;
  QList<NovitusPrintout> printouts() const;
  int cancelledReceipts() const;
  bool receiptOpen() const;
  bool printoutOpen() const;
  int drawerOpenings() const;
  // Everything printed so far, as text.
  QStringList paper() const;
  bool waitForRequests(int count, int timeoutMs = 2000) const { return device_->waitForRequests(count, timeoutMs); }

 private:
  enum class State { Idle, Receipt, Printout };

  NovitusPrinter() = default;
  static std::unique_ptr<NovitusPrinter> make(bool tcp);
  Reply answer(const QByteArray& request);
  Reply report(int code) const;
  int execute(const NovitusCommand& c);
  int nip(const QString& p);
  int line(const QString& p);
  int advance(const QString& p);
  int payment(const QString& p);
  int close(const QString& p);
  int printout(const QString& p);
  bool newerModel() const;
  int nameLimit() const;
  void print(const QStringList& text);

  mutable std::mutex m_;
  quint8 status_ = 0x04;
  QString identification_ = QStringLiteral("NOVITUS POINT/2.00");
  QStringList rates_{QStringLiteral("23.00"), QStringLiteral("8.00"),   QStringLiteral("5.00"),
                     QStringLiteral("0.00"),  QStringLiteral("100.00"), QStringLiteral("101.00"),
                     QStringLiteral("101.00")};
  int errorMode_ = 3;
  mutable int unreported_ = 0;
  QString paperFile_;
  QMap<QPair<QString, int>, int> faults_;
  QMap<QString, int> seen_;
  QList<NovitusCommand> commands_;
  State state_ = State::Idle;
  bool lastReceiptClosed_ = false;
  NovitusReceipt current_;
  NovitusPrintout currentPrintout_;
  QList<NovitusReceipt> receipts_;
  QList<NovitusPrintout> printouts_;
  QStringList paper_;
  int cancelled_ = 0;
  int drawer_ = 0;
  std::unique_ptr<ScriptedDevice> device_;
};

}  // namespace sim
