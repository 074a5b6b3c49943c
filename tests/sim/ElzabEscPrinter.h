#pragma once
#include "tests/sim/ElzabPaper.h"
#include "tests/sim/ScriptedDevice.h"

#include <QList>
#include <QMap>
#include <memory>
#include <mutex>

namespace sim {

// A request as the simulated escape-protocol printer cut it from the byte stream.
struct EscCommand {
  QByteArray raw;
  quint8 code = 0;      // the byte after ESC
  bool stray = false;   // a byte outside any command
};

// A printer speaking the Elzab escape-sequence protocol, on a loopback TCP port or a
// pseudo-terminal. Commands are ESC, a command byte and fields of fixed length (the NIP
// runs to the end of its burst, the information line to LF); replies are single bytes.
// It keeps the receipt (open, lines checked field by field, total, NIP, payments, end),
// the status byte, the line status that "P" reports and the daily reports, and prints
// what it accepts on its paper roll.
class ElzabEscPrinter {
 public:
  static std::unique_ptr<ElzabEscPrinter> tcp();
  static std::unique_ptr<ElzabEscPrinter> pty();
  ~ElzabEscPrinter();

  ScriptedDevice& device() { return *device_; }
  int port() const { return device_->port(); }
  QString path() const { return device_->path(); }

  enum class Fault {
    Refuse,          // NAK (for "P": ACK and a non-zero line status); nothing done
    Silent,          // no reply, nothing done
    ExecutedSilent,  // done, but the reply is lost
    Garbage,         // done, answered with bytes that mean nothing
    DropLink,        // nothing done, the link closes
  };
  // The nth (from 1) command with this command byte meets the fault.
  void failNth(quint8 code, int nth, Fault fault);
  // Answers nothing at all from now on.
  void setSilent(bool silent);
  void setStatus(quint8 status);
  void setPrintoutFile(const QString& path);

  QList<EscCommand> commands() const;
  // The command bytes, in order (0 for a stray byte).
  QList<quint8> codes() const;
  QList<ElzabReceipt> receipts() const;
  int cancelledReceipts() const;
  bool receiptOpen() const;
  int dailyReports() const;
  QString printout() const;
  bool waitForRequests(int count, int timeoutMs = 2000) const { return device_->waitForRequests(count, timeoutMs); }

  static constexpr char kACK = 0x06;
  static constexpr char kNAK = 0x15;

 private:
  ElzabEscPrinter() = default;
  static std::unique_ptr<ElzabEscPrinter> attach(std::unique_ptr<ElzabEscPrinter> p, bool tcp);
  static Framer framer();
  Reply answer(const QByteArray& request);
  Reply execute(const EscCommand& c);
  quint8 line(const QByteArray& fields);
  bool finish();

  mutable std::mutex m_;
  quint8 status_ = 0x00;
  bool silent_ = false;
  QMap<QPair<quint8, int>, Fault> faults_;
  QMap<quint8, int> seen_;
  QList<EscCommand> commands_;
  bool open_ = false;
  bool totalSent_ = false;
  quint8 lineStatus_ = 0x00;
  ElzabReceipt current_;
  QList<ElzabReceipt> receipts_;
  int cancelled_ = 0;
  int daily_ = 0;
  PaperRoll paper_;
  std::unique_ptr<ScriptedDevice> device_;
};

}  // namespace sim
