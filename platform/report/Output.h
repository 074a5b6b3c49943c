#pragma once
// Every print, preview and export of recorded pages goes through these calls, which tell
// the installed hooks (the print history) first and then do the work.

#include "platform/report/Certificates.h"
#include "platform/report/PrintBackend.h"

#include <QString>
#include <memory>

namespace platform::report {

// The queue for a printer name stored by the program (perhaps a Windows name such as
// "\\srv\Kuchnia"): the queue of that exact name, else the queue whose description
// matches without regard to case, else the queue the alias table names (registry key
// "Software\BRIMAL\Ostrelia\AliasyDrukarek": value name = stored name, value = queue).
// Empty when none matches.
QString resolvePrinter(const QString& storedName, PrintBackend& backend);
// As above, falling back to the default printer for a blank or unknown name.
QString resolvePrinterOrDefault(const QString& storedName, PrintBackend& backend);

class ExportFilter {
 public:
  virtual ~ExportFilter() = default;
  virtual QString description() const = 0;
  virtual QString extension() const = 0;
  virtual bool isPdf() const { return false; }
  // A PDF filter that signs what it writes.
  virtual bool signs() const { return false; }
  virtual bool exportTo(const Document& document, const QString& path, QString* error) = 0;
};

class PdfExportFilter : public ExportFilter {
 public:
  QString description() const override { return QStringLiteral("Plik PDF"); }
  QString extension() const override { return QStringLiteral("pdf"); }
  bool isPdf() const override { return true; }
  bool signs() const override { return FSignerCert.has_value(); }
  // The certificate that signs the file (a copy is kept); none leaves it unsigned.
  void SetSignerCert(std::optional<Certificate> certificate) { FSignerCert = std::move(certificate); }
  // The document's title in the file, when not the document's own.
  void setTitle(const QString& title) { FTitle = title; }
  bool exportTo(const Document& document, const QString& path, QString* error) override;

 private:
  std::optional<Certificate> FSignerCert;
  QString FTitle;
};

// The pages' texts, line by line with each text in its column (tab-separated), pages
// parted by a form feed.
class TextExportFilter : public ExportFilter {
 public:
  QString description() const override { return QStringLiteral("Plik tekstowy"); }
  QString extension() const override { return QStringLiteral("txt"); }
  bool exportTo(const Document& document, const QString& path, QString* error) override;
};

// Told of each print, preview and export before it runs.
class ReportHooks {
 public:
  virtual ~ReportHooks() = default;
  // printerIndex: the queue's place in the printer list, -1 for the default printer.
  virtual void printed(int printerIndex, int copies) = 0;
  virtual void previewed() = 0;
  virtual void exported(const ExportFilter& filter, const QString& path) = 0;
  virtual void csvSaved(const QString& path) = 0;
};
// Null removes them.
void installReportHooks(std::shared_ptr<ReportHooks> hooks);
std::shared_ptr<ReportHooks> reportHooks();

// The preview window, registered by the program.
class PreviewPresenter {
 public:
  virtual ~PreviewPresenter() = default;
  virtual bool show(Document& document, PrintJob& job, bool modal, QString* error) = 0;
};
void installPreviewPresenter(std::shared_ptr<PreviewPresenter> presenter);

struct Outcome {
  bool ok = false;
  QString error;  // Polish, for the operator
  int jobId = 0;
};

// The document on job.printer (resolved as above; a blank name is the default printer). A
// printer that is missing, stopped, refusing jobs, not answering or holding held jobs gets
// nothing: the outcome names it. A document without pages prints nothing.
Outcome printDocument(const Document& document, PrintJob job);
// A document without pages is not shown: the outcome says there is nothing to print.
Outcome previewDocument(Document& document, PrintJob job, bool modal = true);
QString emptyPreviewMessage();
// A document without pages is refused with emptyDocumentMessage(), nothing written.
Outcome exportDocument(const Document& document, ExportFilter& filter, const QString& path);
QString emptyDocumentMessage();
// The edges (mm) the printer (resolved as above) cannot print on paper of that size, as its
// queue reports them; `assumed` when the printer or its report is missing.
QMarginsF unprintableMargins(const QString& storedName, QSizeF paperMm, QMarginsF assumed);
// The default paper of the printer (resolved as above); none when it or its report is missing.
std::optional<Media> printerMedia(const QString& storedName);
// Bytes sent unchanged to the printer (resolved and checked as above).
Outcome sendRawToPrinter(const QString& printer, const QByteArray& bytes, const QString& title);
// A CSV file of the preview's rows was chosen: its name goes to the hooks.
void noteCsvSaved(const QString& path);

}  // namespace platform::report
