/*
 * Holds the printer source and the current printer name in process-wide state under one mutex.
 * source() hands out the chosen source, creating the back-end one on first use. The name functions
 * forward to that source outside the lock.
 */
#include "platform/printers/PrinterList.h"

#include "platform/report/PrintBackend.h"

#include <mutex>

namespace platform::printers {
namespace {

// The print back-end's queues, so the list and the places the print history records agree.
class SystemPrinters final : public PrinterSource {
 public:
  QStringList names() const override {
    QStringList list;
    for (const auto& p : report::printBackend()->printers()) list << p.name;
    return list;
  }
  QString defaultName() const override { return report::printBackend()->defaultPrinter(); }
};

std::mutex guard;
std::shared_ptr<PrinterSource> chosen;
QString current;

// A null source, never set or cleared by setSource(nullptr), is replaced here by the back-end one.
// This is how null restores the system's printers.
std::shared_ptr<PrinterSource> source() {
  std::lock_guard lock(guard);
  if (!chosen) chosen = std::make_shared<SystemPrinters>();
  return chosen;
}

}  // namespace

void setSource(std::shared_ptr<PrinterSource> s) {
  std::lock_guard lock(guard);
  chosen = std::move(s);
}

// The returned shared_ptr keeps the source alive for the call, even if setSource swaps it
// meanwhile.
QStringList printerNames() { return source()->names(); }

QString defaultPrinterName() { return source()->defaultName(); }

QString currentPrinter() {
  std::lock_guard lock(guard);
  return current;
}

void setCurrentPrinter(const QString& name) {
  std::lock_guard lock(guard);
  current = name;
}

}  // namespace platform::printers
