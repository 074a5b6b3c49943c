/*
 * Resolves stored printer names to queues of the current PrintBackend and checks that a queue can
 * take a job. Then it tells the installed ReportHooks and hands the work to the backend, the
 * preview presenter or an export filter. Each call returns an Outcome with a message for the
 * operator. The hooks and the presenter are process-wide shared pointers behind one mutex: a
 * caller copies the pointer under the lock and calls it after releasing the lock. The PDF and
 * plain-text export filters are defined here too.
 */
#include "platform/report/Output.h"

#include "platform/report/PdfWriter.h"
#include "platform/report/UserFile.h"
#include "platform/core/Paths.h"
#include "platform/settings/Registry.h"

#include <mutex>

namespace platform::report {
namespace {

// Guards both hooks and presenter. Each is copied out under the lock and used after it is
// released, so a replacement never waits for a running hook or preview.
std::mutex guard;
std::shared_ptr<ReportHooks> hooks;
std::shared_ptr<PreviewPresenter> presenter;

const QString kAliasKey = QStringLiteral("Software\\BRIMAL\\Ostrelia\\AliasyDrukarek");

// The queue's position in the list, or -1 when absent, which becomes the printer index the hooks
// receive.
int indexOf(const std::vector<PrinterInfo>& list, const QString& queue) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].name == queue) return static_cast<int>(i);
  return -1;
}

// The queue a job goes to: the one the stored name names, never another; only a blank name
// means the default printer. Empty, with the reason for the operator, when there is none or
// it cannot print now, so the caller keeps the work pending.
QString readyQueue(const QString& storedName, PrintBackend& backend, QString& error) {
  const QString asked = storedName.trimmed();
  const QString queue = asked.isEmpty() ? backend.defaultPrinter() : resolvePrinter(asked, backend);
  // A server that does not answer says nothing of its printers: none is missing.
  if (queue.isEmpty() && backend.serverSilent()) {
    error = silentPrintServerMessage();
    return {};
  }
  if (queue.isEmpty()) {
    error = asked.isEmpty() ? QStringLiteral("Brak drukarki: w systemie nie ma drukarki domyślnej.")
                            : QStringLiteral("Brak drukarki „%1”: nie ma jej w systemie.").arg(asked);
    return {};
  }
  // The first flag set, in this order, supplies the message: silent, stopped, not accepting,
  // offline, stalled, held.
  const QueueState state = backend.queueState(queue);
  // The message names the printer as the program stored it, and the default printer by its queue
  // name.
  const QString name = asked.isEmpty() ? queue : asked;
  if (state.silent)
    error = silentPrintServerMessage();
  else if (state.stopped)
    error = QStringLiteral("Drukarka „%1” jest zatrzymana.").arg(name);
  else if (!state.accepting)
    error = QStringLiteral("Drukarka „%1” nie przyjmuje zadań.").arg(name);
  else if (state.offline)
    error = QStringLiteral("Drukarka „%1” nie odpowiada: może być wyłączona, odłączona lub bez papieru.").arg(name);
  else if (state.stalled)
    error = QStringLiteral("Drukarka „%1” nie odpowiada: wcześniejsze wydruki wciąż czekają w jej kolejce.").arg(name);
  else if (state.held)
    error = QStringLiteral("Drukarka „%1” ma wstrzymane wydruki w kolejce (mogą czekać na uwierzytelnienie lub zwolnienie).").arg(name);
  return state.ready() ? queue : QString();
}

}  // namespace

// Tries an exact queue name, then a case-insensitive description (skipping empty ones), then the
// alias stored for the current user, which must equal a listed queue name after trimming. The
// printer list is fetched once for all three passes.
QString resolvePrinter(const QString& storedName, PrintBackend& backend) {
  const QString name = storedName.trimmed();
  if (name.isEmpty()) return {};
  const std::vector<PrinterInfo> list = backend.printers();
  for (const PrinterInfo& p : list)
    if (p.name == name) return p.name;
  for (const PrinterInfo& p : list)
    if (!p.description.isEmpty() && p.description.compare(name, Qt::CaseInsensitive) == 0) return p.name;
  const settings::Registry registry(settings::Registry::Root::CurrentUser);
  if (const auto alias = registry.readValue(kAliasKey, name)) {
    for (const PrinterInfo& p : list)
      if (p.name == alias->trimmed()) return p.name;
  }
  return {};
}

// A blank name also gives the default, because resolvePrinter returns empty for it.
QString resolvePrinterOrDefault(const QString& storedName, PrintBackend& backend) {
  const QString queue = resolvePrinter(storedName, backend);
  return queue.isEmpty() ? backend.defaultPrinter() : queue;
}

bool PdfExportFilter::exportTo(const Document& document, const QString& path, QString* error) {
  // Passes the held certificate by address, or null to leave the file unsigned.
  return writePdfFile(document, path, FTitle, FSignerCert ? &*FSignerCert : nullptr, paths::certificateFolder(), error);
}

bool TextExportFilter::exportTo(const Document& document, const QString& path, QString* error) {
  QString text;
  for (int p = 0; p < document.pageCount(); ++p) {
    // A form feed separates pages. Every row, the last one included, ends in a newline, and the
    // file is written as UTF-8.
    if (p > 0) text += QLatin1Char('\f');
    // Cells parted by tabs, so each text keeps its column.
    for (const QStringList& row : document.textGrid(p)) text += row.join(QLatin1Char('\t')) + QLatin1Char('\n');
  }
  QString reason;
  if (saveUserFile(path, text.toUtf8(), &reason)) return true;
  if (error) *error = QStringLiteral("Nie można zapisać pliku %1: %2").arg(path, reason);
  return false;
}

QString emptyDocumentMessage() { return QStringLiteral("Raport nie ma żadnej strony - nie ma czego zapisać."); }

QString emptyPreviewMessage() { return QStringLiteral("Raport nie ma żadnej strony - nie ma czego drukować."); }

void installReportHooks(std::shared_ptr<ReportHooks> h) {
  std::lock_guard lock(guard);
  hooks = std::move(h);
}

std::shared_ptr<ReportHooks> reportHooks() {
  std::lock_guard lock(guard);
  return hooks;
}

void installPreviewPresenter(std::shared_ptr<PreviewPresenter> p) {
  std::lock_guard lock(guard);
  presenter = std::move(p);
}

Outcome printDocument(const Document& document, PrintJob job) {
  // Unlike preview and export, a document without pages counts as a success with job 0, and the
  // backend is not asked.
  if (document.pageCount() == 0) return {true, {}, 0};
  auto backend = printBackend();
  // Read before readyQueue replaces job.printer with the resolved queue name.
  const bool named = !job.printer.trimmed().isEmpty();
  QString error;
  job.printer = readyQueue(job.printer, *backend, error);
  if (job.printer.isEmpty()) return {false, error, 0};
  if (job.title.isEmpty()) job.title = document.title;
  // The hooks hear of the print before it is submitted, even when the submit later fails. The
  // index is looked up in a fresh printer list; the default printer gets -1.
  if (auto h = reportHooks()) h->printed(named ? indexOf(backend->printers(), job.printer) : -1, job.copies);
  const JobResult r = backend->submit(document, job);
  return {r.ok, r.error, r.jobId};
}

Outcome previewDocument(Document& document, PrintJob job, bool modal) {
  if (document.pageCount() == 0) return {false, emptyPreviewMessage(), 0};
  std::shared_ptr<PreviewPresenter> p;
  {
    std::lock_guard lock(guard);
    p = presenter;
  }
  // Nothing is reported to the hooks when no presenter is installed.
  if (!p) return {false, QStringLiteral("Podgląd wydruku jest niedostępny."), 0};
  if (auto h = reportHooks()) h->previewed();
  QString error;
  // Called outside the lock, so a modal preview that blocks does not stop other threads from
  // installing hooks or a presenter.
  const bool ok = p->show(document, job, modal, &error);
  return {ok, error, 0};
}

Outcome exportDocument(const Document& document, ExportFilter& filter, const QString& path) {
  // Every format alike: no file of a report without pages.
  if (document.pageCount() == 0) return {false, emptyDocumentMessage(), 0};
  if (auto h = reportHooks()) h->exported(filter, path);
  QString error;
  const bool ok = filter.exportTo(document, path, &error);
  return {ok, error, 0};
}

// Unlike printing, no readiness check is made: a blank name uses the default printer, and an
// unknown one falls back to the assumed margins.
QMarginsF unprintableMargins(const QString& storedName, QSizeF paperMm, QMarginsF assumed) {
  auto backend = printBackend();
  const QString queue = storedName.trimmed().isEmpty() ? backend->defaultPrinter() : resolvePrinter(storedName, *backend);
  if (queue.isEmpty()) return assumed;
  return backend->unprintableMargins(queue, paperMm).value_or(assumed);
}

std::optional<Media> printerMedia(const QString& storedName) {
  auto backend = printBackend();
  const QString queue = storedName.trimmed().isEmpty() ? backend->defaultPrinter() : resolvePrinter(storedName, *backend);
  if (queue.isEmpty()) return std::nullopt;
  return backend->defaultMedia(queue);
}

// Goes through the same queue checks as printDocument, but the hooks are not told.
Outcome sendRawToPrinter(const QString& printer, const QByteArray& bytes, const QString& title) {
  auto backend = printBackend();
  QString error;
  const QString queue = readyQueue(printer, *backend, error);
  if (queue.isEmpty()) return {false, error, 0};
  const JobResult r = backend->sendRaw(queue, bytes, title);
  return {r.ok, r.error, r.jobId};
}

void noteCsvSaved(const QString& path) {
  if (auto h = reportHooks()) h->csvSaved(path);
}

}  // namespace platform::report
