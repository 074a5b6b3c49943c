#pragma once
#include <QString>
#include <QStringList>

#include <memory>

// The system's printers (the print back-end's CUPS queues) and the program's current
// printer, behind a source that tests replace.
namespace platform::printers {

class PrinterSource {
 public:
  virtual ~PrinterSource() = default;
  // Queue names, fetched afresh on each call.
  virtual QStringList names() const = 0;
  // Empty when the system has no default printer.
  virtual QString defaultName() const = 0;
};

// The source used by the functions below; null restores the system's.
void setSource(std::shared_ptr<PrinterSource> source);

QStringList printerNames();
QString defaultPrinterName();

// The printer the program prints to unless a printout names another; empty at first.
QString currentPrinter();
void setCurrentPrinter(const QString& name);

}  // namespace platform::printers
