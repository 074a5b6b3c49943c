#include "platform/printers/PrinterList.h"

#include <QPrinterInfo>

#include <mutex>

namespace platform::printers {
namespace {

class SystemPrinters final : public PrinterSource {
 public:
  QStringList names() const override { return QPrinterInfo::availablePrinterNames(); }
  QString defaultName() const override { return QPrinterInfo::defaultPrinterName(); }
};

std::mutex guard;
std::shared_ptr<PrinterSource> chosen;
QString current;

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
