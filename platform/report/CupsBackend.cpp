#include "platform/report/CupsBackend.h"

#include "platform/core/Clock.h"
#include "platform/report/FileErrors.h"
#include "platform/report/PdfWriter.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryFile>

#include <cups/cups.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>

namespace platform::report {
namespace {

// CUPS speaks English; the operator reads what failed in Polish, with the code.
QString cupsFailure(const QString& printer) {
  const ipp_status_t status = cupsLastError();
  QString what;
  switch (status) {
    case IPP_STATUS_ERROR_NOT_FOUND:
      what = QStringLiteral("drukarka nie istnieje");
      break;
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
      what = QStringLiteral("brak połączenia z systemem drukowania");
      break;
    case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS:
      what = QStringLiteral("drukarka nie przyjmuje zadań");
      break;
    case IPP_STATUS_ERROR_FORBIDDEN:
    case IPP_STATUS_ERROR_NOT_AUTHORIZED:
    case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
      what = QStringLiteral("brak uprawnień do drukarki");
      break;
    case IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED:
      what = QStringLiteral("drukarka nie przyjmuje tego formatu");
      break;
    default:
      what = QStringLiteral("błąd systemu drukowania");
      break;
  }
  return QStringLiteral("Nie można wydrukować na drukarce \"%1\": %2 (kod 0x%3).")
      .arg(printer, what)
      .arg(static_cast<int>(status), 4, 16, QLatin1Char('0'));
}

// One destination with its capabilities, released on scope exit.
class Destination {
 public:
  explicit Destination(const QString& name) {
    dest_ = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.toUtf8().constData(), nullptr);
    if (dest_) info_ = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest_);
  }
  ~Destination() {
    if (info_) cupsFreeDestInfo(info_);
    if (dest_) cupsFreeDests(1, dest_);
  }
  Destination(const Destination&) = delete;
  Destination& operator=(const Destination&) = delete;

  bool valid() const { return dest_ && info_; }
  cups_dest_t* dest() const { return dest_; }
  cups_dinfo_t* info() const { return info_; }

 private:
  cups_dest_t* dest_ = nullptr;
  cups_dinfo_t* info_ = nullptr;
};

const char* sidesKeyword(Duplex d) {
  switch (d) {
    case Duplex::LongEdge:
      return CUPS_SIDES_TWO_SIDED_PORTRAIT;
    case Duplex::ShortEdge:
      return CUPS_SIDES_TWO_SIDED_LANDSCAPE;
    case Duplex::OneSided:
      break;
  }
  return CUPS_SIDES_ONE_SIDED;
}

// The titles this program gave its jobs, by queue: recorded before a job is sent, so a job
// whose answer was lost is still known as the program's. The oldest go first.
std::mutex sentGuard;
std::map<QString, std::deque<QString>> sentTitles;
constexpr size_t kTitlesKept = 1000;

void noteSent(const QString& printer, const QString& title) {
  std::lock_guard lock(sentGuard);
  std::deque<QString>& titles = sentTitles[printer];
  if (std::find(titles.begin(), titles.end(), title) != titles.end()) return;
  titles.push_back(title);
  if (titles.size() > kTitlesKept) titles.pop_front();
}

bool sentByThisProgram(const QString& printer, const QString& title) {
  std::lock_guard lock(sentGuard);
  const auto i = sentTitles.find(printer);
  return i != sentTitles.end() && std::find(i->second.begin(), i->second.end(), title) != i->second.end();
}

}  // namespace

std::vector<PrinterInfo> CupsBackend::printers() {
  std::vector<PrinterInfo> list;
  cups_dest_t* dests = nullptr;
  const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
  for (int i = 0; i < n; ++i) {
    if (dests[i].instance) continue;  // instances are option sets of a queue listed already
    PrinterInfo p;
    p.name = QString::fromUtf8(dests[i].name);
    p.description = QString::fromUtf8(cupsGetOption("printer-info", dests[i].num_options, dests[i].options));
    p.isDefault = dests[i].is_default != 0;
    list.push_back(p);
  }
  cupsFreeDests(n, dests);
  return list;
}

QString CupsBackend::defaultPrinter() {
  for (const PrinterInfo& p : printers())
    if (p.isDefault) return p.name;
  return {};
}

std::vector<Tray> CupsBackend::trays(const QString& printer) {
  std::vector<Tray> list;
  Destination d(printer);
  if (!d.valid()) return list;
  ipp_attribute_t* sources = cupsFindDestSupported(CUPS_HTTP_DEFAULT, d.dest(), d.info(), CUPS_MEDIA_SOURCE);
  for (int i = 0; sources && i < ippGetCount(sources); ++i) {
    const char* keyword = ippGetString(sources, i, nullptr);
    if (!keyword) continue;
    const char* label = cupsLocalizeDestValue(CUPS_HTTP_DEFAULT, d.dest(), d.info(), CUPS_MEDIA_SOURCE, keyword);
    list.push_back({QString::fromUtf8(keyword), QString::fromUtf8(label ? label : keyword)});
  }
  return list;
}

QString CupsBackend::defaultTray(const QString& printer) {
  Destination d(printer);
  if (!d.valid()) return {};
  ipp_attribute_t* def = cupsFindDestDefault(CUPS_HTTP_DEFAULT, d.dest(), d.info(), CUPS_MEDIA_SOURCE);
  const char* keyword = def ? ippGetString(def, 0, nullptr) : nullptr;
  if (!keyword) {
    // Queues with a driver give the default tray only inside the default media.
    ipp_attribute_t* media = cupsFindDestDefault(CUPS_HTTP_DEFAULT, d.dest(), d.info(), "media-col");
    ipp_t* collection = media ? ippGetCollection(media, 0) : nullptr;
    ipp_attribute_t* source = collection ? ippFindAttribute(collection, CUPS_MEDIA_SOURCE, IPP_TAG_ZERO) : nullptr;
    keyword = source ? ippGetString(source, 0, nullptr) : nullptr;
  }
  return keyword ? QString::fromUtf8(keyword) : QString();
}

JobResult CupsBackend::submit(const Document& document, const PrintJob& job) {
  QTemporaryFile pdf(QDir::temp().filePath(QStringLiteral("wydruk-XXXXXX.pdf")));
  if (!pdf.open() || !writePdf(document, pdf) || !pdf.flush())
    return {false, 0, QStringLiteral("Nie można przygotować wydruku w pliku tymczasowym: %1").arg(fileFailure(pdf))};
  pdf.close();

  const QByteArray name = job.printer.toUtf8();
  cups_option_t* options = nullptr;
  int n = 0;
  n = cupsAddIntegerOption(CUPS_COPIES, std::max(1, job.copies), n, &options);
  n = cupsAddOption(CUPS_SIDES, sidesKeyword(job.duplex), n, &options);
  n = cupsAddOption("multiple-document-handling",
                    job.collate ? "separate-documents-collated-copies" : "separate-documents-uncollated-copies", n,
                    &options);
  if (!job.scaling) {
    n = cupsAddOption("print-scaling", "none", n, &options);
    n = cupsAddOption("fit-to-page", "false", n, &options);
  }
  if (!job.tray.isEmpty()) n = cupsAddOption(CUPS_MEDIA_SOURCE, job.tray.toUtf8().constData(), n, &options);
  if (job.firstPage > 0 || job.lastPage > 0) {
    const QByteArray range = QStringLiteral("%1-%2")
                                 .arg(std::max(1, job.firstPage))
                                 .arg(job.lastPage > 0 ? job.lastPage : document.pageCount())
                                 .toLatin1();
    n = cupsAddOption("page-ranges", range.constData(), n, &options);
  }
  noteSent(job.printer, job.title);
  const int id = cupsPrintFile2(CUPS_HTTP_DEFAULT, name.constData(), pdf.fileName().toLocal8Bit().constData(),
                                job.title.toUtf8().constData(), n, options);
  cupsFreeOptions(n, options);
  if (id <= 0) return {false, 0, cupsFailure(job.printer)};
  return {true, id, {}};
}

JobResult CupsBackend::sendRaw(const QString& printer, const QByteArray& bytes, const QString& title) {
  const QByteArray name = printer.toUtf8();
  const QByteArray docName = title.toUtf8();
  noteSent(printer, title);
  const int id = cupsCreateJob(CUPS_HTTP_DEFAULT, name.constData(), docName.constData(), 0, nullptr);
  if (id <= 0) return {false, 0, cupsFailure(printer)};
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, name.constData(), id, docName.constData(), CUPS_FORMAT_RAW, 1) !=
      HTTP_STATUS_CONTINUE) {
    const QString error = cupsFailure(printer);
    cupsCancelJob2(CUPS_HTTP_DEFAULT, name.constData(), id, 0);
    return {false, 0, error};
  }
  if (!bytes.isEmpty() && cupsWriteRequestData(CUPS_HTTP_DEFAULT, bytes.constData(), static_cast<size_t>(bytes.size())) !=
                              HTTP_STATUS_CONTINUE) {
    cupsFinishDocument(CUPS_HTTP_DEFAULT, name.constData());
    const QString error = cupsFailure(printer);
    cupsCancelJob2(CUPS_HTTP_DEFAULT, name.constData(), id, 0);
    return {false, 0, error};
  }
  if (cupsFinishDocument(CUPS_HTTP_DEFAULT, name.constData()) > IPP_STATUS_OK_EVENTS_COMPLETE)
    return {false, 0, cupsFailure(printer)};
  return {true, id, {}};
}

namespace {

// Reasons of a device that cannot print now (a backend reports a device going offline as
// "offline-report").
bool deviceFails(const QString& reason) {
  static const QStringList failing{QStringLiteral("offline"), QStringLiteral("offline-report"),
                                   QStringLiteral("connecting-to-device"), QStringLiteral("timed-out"),
                                   QStringLiteral("shutdown")};
  return failing.contains(reason) || reason.endsWith(QLatin1String("-error"));
}

}  // namespace

QueueState CupsBackend::queueState(const QString& printer) {
  QueueState state;
  const QByteArray name = printer.toUtf8();
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                   name.constData());
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  static const char* const wanted[] = {"printer-state", "printer-state-reasons", "printer-is-accepting-jobs"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, wanted);
  ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
  if (response) {
    if (ipp_attribute_t* a = ippFindAttribute(response, "printer-state", IPP_TAG_ENUM))
      state.stopped = ippGetInteger(a, 0) == IPP_PSTATE_STOPPED;
    if (ipp_attribute_t* a = ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN))
      state.accepting = ippGetBoolean(a, 0) != 0;
    if (ipp_attribute_t* a = ippFindAttribute(response, "printer-state-reasons", IPP_TAG_KEYWORD))
      for (int i = 0; i < ippGetCount(a); ++i)
        if (const char* r = ippGetString(a, i, nullptr); r && deviceFails(QString::fromUtf8(r))) state.offline = true;
    ippDelete(response);
  }
  cups_job_t* jobs = nullptr;
  const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, name.constData(), 0, CUPS_WHICHJOBS_ACTIVE);
  const qint64 limitMs = clock::scaled(60000);
  const std::time_t now = std::time(nullptr);
  const QString self = QString::fromUtf8(cupsUser());
  for (int i = 0; i < n; ++i) {
    // The server prints past another's held job: only the program's own say how the queue
    // treats what the program sends.
    if (!jobs[i].user || QString::fromUtf8(jobs[i].user) != self ||
        !sentByThisProgram(printer, QString::fromUtf8(jobs[i].title ? jobs[i].title : "")))
      continue;
    // A held job prints only when somebody releases it.
    if (jobs[i].state == IPP_JSTATE_HELD) state.held = true;
    if (jobs[i].state != IPP_JSTATE_PENDING && jobs[i].state != IPP_JSTATE_PROCESSING) continue;
    if (static_cast<qint64>(now - jobs[i].creation_time) * 1000 >= limitMs) state.stalled = true;
  }
  if (n > 0) cupsFreeJobs(n, jobs);
  return state;
}

std::optional<QMarginsF> CupsBackend::unprintableMargins(const QString& printer, QSizeF paperMm) {
  Destination d(printer);
  if (!d.valid()) return std::nullopt;
  cups_size_t size{};
  const int width = static_cast<int>(std::lround(paperMm.width() * 100));
  const int length = static_cast<int>(std::lround(paperMm.height() * 100));
  bool found = cupsGetDestMediaBySize(CUPS_HTTP_DEFAULT, d.dest(), d.info(), width, length, CUPS_MEDIA_FLAGS_DEFAULT, &size) != 0;
  // A roll's driver names its own paper: its default when the width is that of the paper.
  if (!found)
    found = cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, d.dest(), d.info(), CUPS_MEDIA_FLAGS_DEFAULT, &size) != 0 &&
            std::abs(size.width - width) <= 100;
  if (!found) return std::nullopt;
  return QMarginsF(size.left / 100.0, size.top / 100.0, size.right / 100.0, size.bottom / 100.0);
}

std::optional<Media> CupsBackend::defaultMedia(const QString& printer) {
  Destination d(printer);
  if (!d.valid()) return std::nullopt;
  cups_size_t size{};
  if (cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, d.dest(), d.info(), CUPS_MEDIA_FLAGS_DEFAULT, &size) == 0 || size.width <= 0)
    return std::nullopt;
  return Media{QSizeF(size.width / 100.0, size.length / 100.0),
               QMarginsF(size.left / 100.0, size.top / 100.0, size.right / 100.0, size.bottom / 100.0)};
}

namespace {

JobStatus jobStatus(ipp_jstate_t state) {
  switch (state) {
    case IPP_JSTATE_PENDING: return JobStatus::Pending;
    case IPP_JSTATE_HELD: return JobStatus::Held;
    case IPP_JSTATE_PROCESSING: return JobStatus::Processing;
    case IPP_JSTATE_STOPPED: return JobStatus::Stopped;
    case IPP_JSTATE_CANCELED: return JobStatus::Cancelled;
    case IPP_JSTATE_ABORTED: return JobStatus::Aborted;
    case IPP_JSTATE_COMPLETED: return JobStatus::Completed;
  }
  return JobStatus::Pending;
}

}  // namespace

std::optional<std::vector<JobInfo>> CupsBackend::jobs(const QString& printer) {
  std::vector<JobInfo> list;
  const QByteArray name = printer.toUtf8();
  cups_job_t* found = nullptr;
  const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &found, name.constData(), 0, CUPS_WHICHJOBS_ALL);
  // An empty list is an answer; a failed request is not.
  if (n < 0 || (n == 0 && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE)) return std::nullopt;
  for (int i = 0; i < n; ++i) list.push_back({found[i].id, QString::fromUtf8(found[i].title), jobStatus(found[i].state)});
  if (n > 0) cupsFreeJobs(n, found);
  return list;
}

bool CupsBackend::cancelJob(const QString& printer, int jobId) {
  return cupsCancelJob2(CUPS_HTTP_DEFAULT, printer.toUtf8().constData(), jobId, 0) == IPP_STATUS_OK;
}

}  // namespace platform::report
