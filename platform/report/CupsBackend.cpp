#include "platform/report/CupsBackend.h"

#include "platform/core/Clock.h"
#include "platform/report/FileErrors.h"
#include "platform/report/PdfWriter.h"
#include "platform/ui/CallOffScreen.h"

#include <QDir>
#include <QStringList>
#include <QSysInfo>
#include <QTemporaryFile>

#include <QDebug>

#include <cups/cups.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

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
  Destination(http_t* http, const QString& name) {
    dest_ = cupsGetNamedDest(http, name.toUtf8().constData(), nullptr);
    if (dest_) info_ = cupsCopyDestInfo(http, dest_);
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


// How long the program waits for the print server (nominal, scaled by the program's clock):
// a connection, each part of an answer, a whole call (a job's upload may take longer), and
// how long a server that left a call unanswered is not asked again.
constexpr int kConnectMs = 3000;
constexpr int kAnswerMs = 5000;
constexpr int kCallMs = 10000;
constexpr int kUploadMs = 30000;
constexpr int kRestMs = 10000;

// A wait after the scale, never so short that a server at work under load seems silent.
int waitMs(int nominalMs) {
  const int floorMs = std::min(nominalMs, std::max(500, nominalMs / 5));
  return std::max(floorMs, clock::scaled(nominalMs));
}

// The print servers that left their last call unanswered, by address ("host:port"), each with
// when it may be asked again: what one server did says nothing of another.
std::mutex silentGuard;
std::map<QByteArray, qint64> silentServers;

QByteArray serverAddress() { return QByteArray(cupsServer()) + ':' + QByteArray::number(ippPort()); }

void noteAnswer(const QByteArray& address, bool answered) {
  std::lock_guard lock(silentGuard);
  if (answered)
    silentServers.erase(address);
  else
    silentServers[address] = clock::monotonicMs() + clock::scaled(kRestMs);
}

bool resting(const QByteArray& address) {
  std::lock_guard lock(silentGuard);
  const auto i = silentServers.find(address);
  return i != silentServers.end() && clock::monotonicMs() < i->second;
}

// The connection of the call this thread makes, and whether an answer was overdue on it.
thread_local http_t* current = nullptr;
thread_local bool overdue = false;

// The call failed on its connection (an answer overdue, cut off or unreadable) rather than by
// the server's word on the request.
bool transportFailure() {
  const ipp_status_t status = cupsLastError();
  if (overdue || status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE) return true;
  return status == IPP_STATUS_ERROR_INTERNAL && current && httpError(current) != 0;
}

int answerOverdue(http_t*, void*) {
  overdue = true;
  return 0;
}

// One call's connection, shared by the thread that talks to the server and the thread that
// waits for it, which shuts the connection down at the deadline.
template <class T>
struct Call {
  std::mutex guard;
  http_t* http = nullptr;
  int cancel = 0;
  bool abandoned = false;
  std::optional<T> result;
};

// The most one call may take in: far above any queue list or job history, far below what a
// server streaming attributes for a whole call would leave in memory.
constexpr quint64 kAnswerBytes = quint64(4) << 20;

// What the connection has taken in so far, by the kernel's count; none where it keeps none.
std::optional<quint64> bytesReceived(int fd) {
  // glibc's tcp_info ends before the kernel's counters that follow it.
  struct Info {
    tcp_info base;
    uint64_t pacingRate, maxPacingRate, bytesAcked, bytesReceived;
  } info{};
  socklen_t length = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 || length < sizeof info) return std::nullopt;
  return info.bytesReceived;
}

// Cuts a call's connection once its answer grows past kAnswerBytes: libcups keeps all it
// reads until the call ends, and no wait of its trips while the bytes keep coming.
class AnswerCap {
 public:
  explicit AnswerCap(http_t* http) : http_(http), watch_([this] { watch(); }) {}
  ~AnswerCap() {
    {
      std::lock_guard lock(m_);
      done_ = true;
    }
    wake_.notify_all();
    watch_.join();
  }
  AnswerCap(const AnswerCap&) = delete;
  AnswerCap& operator=(const AnswerCap&) = delete;
  bool exceeded() const { return exceeded_; }

 private:
  void watch() {
    std::unique_lock lock(m_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(20), [this] { return done_; })) {
      const auto received = bytesReceived(httpGetFd(http_));
      if (received && *received > kAnswerBytes) {
        qWarning() << "print server: answer past" << kAnswerBytes << "bytes, connection cut";
        exceeded_ = true;
        httpShutdown(http_);
        return;
      }
    }
  }

  http_t* http_;
  std::mutex m_;
  std::condition_variable wake_;
  bool done_ = false;
  std::atomic<bool> exceeded_{false};
  std::thread watch_;
};

// f's answer from the server over a connection of its own, off the screen's thread and
// bounded: none when the server did not answer in time (no connection, no answer, or an
// answer that could not be read). f returns none for such a failure. A server that has just
// left a call unanswered is not asked again for a while, so a run of calls does not wait on
// each of them.
template <class T>
std::optional<T> ask(int deadlineMs, std::function<std::optional<T>(http_t*)> f, bool evenResting = false) {
  // The server named by the environment (CUPS_SERVER) or the client's own configuration.
  const QByteArray server = QByteArray(cupsServer());
  const int port = ippPort();
  const QByteArray address = serverAddress();
  if (!evenResting && resting(address)) return std::nullopt;
  auto call = std::make_shared<Call<T>>();
  const http_encryption_t encryption = cupsEncryption();
  const int connectMs = waitMs(kConnectMs);
  const double answerSeconds = waitMs(kAnswerMs) / 1000.0;
  const bool finished = ui::callOffScreen(
      [call, f, server, port, encryption, connectMs, answerSeconds] {
        http_t* http = httpConnect2(server.constData(), port, nullptr, AF_UNSPEC, encryption, 1, connectMs, &call->cancel);
        if (!http) return;
        {
          std::lock_guard lock(call->guard);
          if (call->abandoned) {
            httpClose(http);
            return;
          }
          call->http = http;
        }
        httpSetTimeout(http, answerSeconds, answerOverdue, nullptr);
        current = http;
        std::optional<T> result;
        {
          AnswerCap cap(http);
          result = f(http);
          // An answer cut short is no answer, whatever f made of its part.
          if (cap.exceeded()) result.reset();
        }
        current = nullptr;
        std::lock_guard lock(call->guard);
        call->http = nullptr;
        httpClose(http);
        call->result = std::move(result);
      },
      waitMs(deadlineMs), QStringLiteral("Czekam na odpowiedź serwera wydruków…"),
      [call] {
        std::lock_guard lock(call->guard);
        call->abandoned = true;
        call->cancel = 1;
        if (call->http) httpShutdown(call->http);
      });
  std::optional<T> result;
  if (finished) {
    std::lock_guard lock(call->guard);
    result = std::move(call->result);
  }
  noteAnswer(address, result.has_value());
  return result;
}

}  // namespace

QString silentPrintServerMessage() {
  return QStringLiteral("Serwer wydruków nie odpowiada. Sprawdź serwer wydruków i połączenie z nim.");
}

bool CupsBackend::serverSilent() {
  std::lock_guard lock(silentGuard);
  return silentServers.count(serverAddress()) > 0;
}

void CupsBackend::forgetServer(const QString& address) {
  std::lock_guard lock(silentGuard);
  silentServers.erase(address.toUtf8());
}

bool CupsBackend::answers() {
  return ask<bool>(kCallMs, [](http_t* http) -> std::optional<bool> {
           ipp_t* response = cupsDoRequest(http, ippNewRequest(IPP_OP_CUPS_GET_DEFAULT), "/");
           if (!response) return std::nullopt;
           ippDelete(response);
           return true;
         }, true).has_value();
}

QString CupsBackend::serverName() {
  const QString server = QString::fromUtf8(cupsServer());
  const int port = ippPort();
  QString nazwa = server.startsWith(QLatin1Char('/')) || server.contains(QLatin1Char(':')) ? server
                                                                                       : server + QLatin1Char(':') + QString::number(port);
  const QString host = nazwa.section(QLatin1Char(':'), 0, -2);
  if (server.startsWith(QLatin1Char('/')) || host == QLatin1String("localhost") || host.startsWith(QLatin1String("127.")) ||
      host == QLatin1String("[::1]"))
    nazwa = QSysInfo::machineHostName() + QLatin1Char('/') + nazwa;
  return nazwa;
}

std::vector<PrinterInfo> CupsBackend::printers() {
  using List = std::vector<PrinterInfo>;
  return ask<List>(kCallMs, [](http_t* http) -> std::optional<List> {
           List list;
           // The server's queues, its classes of queues among them.
           ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
           static const char* const wanted[] = {"printer-name", "printer-info"};
           ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, wanted);
           ipp_t* response = cupsDoRequest(http, request, "/");
           if (!response) return std::nullopt;
           // A server without any says "not found": that is an answer too.
           if (ippGetStatusCode(response) <= IPP_STATUS_OK_EVENTS_COMPLETE) {
             PrinterInfo p;
             for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
               const char* name = ippGetName(a);
               if (!name) {  // between two queues
                 if (!p.name.isEmpty()) list.push_back(p);
                 p = {};
                 continue;
               }
               if (ippGetGroupTag(a) != IPP_TAG_PRINTER) continue;
               if (!std::strcmp(name, "printer-name")) p.name = QString::fromUtf8(ippGetString(a, 0, nullptr));
               if (!std::strcmp(name, "printer-info")) p.description = QString::fromUtf8(ippGetString(a, 0, nullptr));
             }
             if (!p.name.isEmpty()) list.push_back(p);
           }
           ippDelete(response);
           // The user's own default (lpoptions), else the server's.
           if (cups_dest_t* d = cupsGetNamedDest(http, nullptr, nullptr)) {
             for (PrinterInfo& p : list) p.isDefault = p.name == QString::fromUtf8(d->name);
             cupsFreeDests(1, d);
           } else if (transportFailure()) {
             return std::nullopt;
           }
           return list;
         })
      .value_or(List{});
}

QString CupsBackend::defaultPrinter() {
  for (const PrinterInfo& p : printers())
    if (p.isDefault) return p.name;
  return {};
}

std::vector<Tray> CupsBackend::trays(const QString& printer) {
  using List = std::vector<Tray>;
  return ask<List>(kCallMs, [printer](http_t* http) -> std::optional<List> {
           List list;
           Destination d(http, printer);
           if (!d.valid()) {
             if (transportFailure()) return std::nullopt;
             return list;
           }
           ipp_attribute_t* sources = cupsFindDestSupported(http, d.dest(), d.info(), CUPS_MEDIA_SOURCE);
           for (int i = 0; sources && i < ippGetCount(sources); ++i) {
             const char* keyword = ippGetString(sources, i, nullptr);
             if (!keyword) continue;
             const char* label = cupsLocalizeDestValue(http, d.dest(), d.info(), CUPS_MEDIA_SOURCE, keyword);
             list.push_back({QString::fromUtf8(keyword), QString::fromUtf8(label ? label : keyword)});
           }
           return list;
         })
      .value_or(List{});
}

QString CupsBackend::defaultTray(const QString& printer) {
  return ask<QString>(kCallMs, [printer](http_t* http) -> std::optional<QString> {
           Destination d(http, printer);
           if (!d.valid()) {
             if (transportFailure()) return std::nullopt;
             return QString();
           }
           ipp_attribute_t* def = cupsFindDestDefault(http, d.dest(), d.info(), CUPS_MEDIA_SOURCE);
           const char* keyword = def ? ippGetString(def, 0, nullptr) : nullptr;
           if (!keyword) {
             // Queues with a driver give the default tray only inside the default media.
             ipp_attribute_t* media = cupsFindDestDefault(http, d.dest(), d.info(), "media-col");
             ipp_t* collection = media ? ippGetCollection(media, 0) : nullptr;
             ipp_attribute_t* source = collection ? ippFindAttribute(collection, CUPS_MEDIA_SOURCE, IPP_TAG_ZERO) : nullptr;
             keyword = source ? ippGetString(source, 0, nullptr) : nullptr;
           }
           return keyword ? QString::fromUtf8(keyword) : QString();
         })
      .value_or(QString());
}

JobResult CupsBackend::submit(const Document& document, const PrintJob& job) {
  auto pdf = std::make_shared<QTemporaryFile>(QDir::temp().filePath(QStringLiteral("wydruk-XXXXXX.pdf")));
  if (!pdf->open() || !writePdf(document, *pdf) || !pdf->flush())
    return {false, 0, QStringLiteral("Nie można przygotować wydruku w pliku tymczasowym: %1").arg(fileFailure(*pdf))};
  pdf->close();
  const int pages = document.pageCount();
  noteSent(job.printer, job.title);
  const std::optional<JobResult> r = ask<JobResult>(kUploadMs, [pdf, job, pages](http_t* http) -> std::optional<JobResult> {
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
                                   .arg(job.lastPage > 0 ? job.lastPage : pages)
                                   .toLatin1();
      n = cupsAddOption("page-ranges", range.constData(), n, &options);
    }
    const int id = cupsPrintFile2(http, name.constData(), pdf->fileName().toLocal8Bit().constData(),
                                  job.title.toUtf8().constData(), n, options);
    cupsFreeOptions(n, options);
    if (id > 0) return JobResult{true, id, {}};
    if (transportFailure()) return std::nullopt;
    return JobResult{false, 0, cupsFailure(job.printer)};
  });
  if (!r) return {false, 0, silentPrintServerMessage()};
  return *r;
}

JobResult CupsBackend::sendRaw(const QString& printer, const QByteArray& bytes, const QString& title) {
  noteSent(printer, title);
  const std::optional<JobResult> r = ask<JobResult>(kUploadMs, [printer, bytes, title](http_t* http) -> std::optional<JobResult> {
    const QByteArray name = printer.toUtf8();
    const QByteArray docName = title.toUtf8();
    auto failed = [&](int id) -> std::optional<JobResult> {
      if (transportFailure()) return std::nullopt;
      const QString error = cupsFailure(printer);
      if (id > 0) cupsCancelJob2(http, name.constData(), id, 0);
      return JobResult{false, 0, error};
    };
    const int id = cupsCreateJob(http, name.constData(), docName.constData(), 0, nullptr);
    if (id <= 0) return failed(0);
    if (cupsStartDocument(http, name.constData(), id, docName.constData(), CUPS_FORMAT_RAW, 1) != HTTP_STATUS_CONTINUE)
      return failed(id);
    if (!bytes.isEmpty() &&
        cupsWriteRequestData(http, bytes.constData(), static_cast<size_t>(bytes.size())) != HTTP_STATUS_CONTINUE) {
      cupsFinishDocument(http, name.constData());
      return failed(id);
    }
    if (cupsFinishDocument(http, name.constData()) > IPP_STATUS_OK_EVENTS_COMPLETE) return failed(0);
    return JobResult{true, id, {}};
  });
  if (!r) return {false, 0, silentPrintServerMessage()};
  return *r;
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
  const qint64 limitMs = clock::scaled(60000);
  const std::optional<QueueState> answer = ask<QueueState>(kCallMs, [printer, limitMs](http_t* http) -> std::optional<QueueState> {
    QueueState state;
    const QByteArray name = printer.toUtf8();
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof(uri), "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                     name.constData());
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    static const char* const wanted[] = {"printer-state", "printer-state-reasons", "printer-is-accepting-jobs"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, wanted);
    ipp_t* response = cupsDoRequest(http, request, "/");
    // A server that does not say how the queue stands is not taken as ready.
    if (!response) return std::nullopt;
    if (ipp_attribute_t* a = ippFindAttribute(response, "printer-state", IPP_TAG_ENUM))
      state.stopped = ippGetInteger(a, 0) == IPP_PSTATE_STOPPED;
    if (ipp_attribute_t* a = ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN))
      state.accepting = ippGetBoolean(a, 0) != 0;
    if (ipp_attribute_t* a = ippFindAttribute(response, "printer-state-reasons", IPP_TAG_KEYWORD))
      for (int i = 0; i < ippGetCount(a); ++i)
        if (const char* r = ippGetString(a, i, nullptr); r && deviceFails(QString::fromUtf8(r))) state.offline = true;
    ippDelete(response);
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(http, &jobs, name.constData(), 0, CUPS_WHICHJOBS_ACTIVE);
    if (n < 0 || (n == 0 && transportFailure())) return std::nullopt;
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
  });
  if (answer) return *answer;
  QueueState silent;
  silent.silent = true;
  return silent;
}

std::optional<QMarginsF> CupsBackend::unprintableMargins(const QString& printer, QSizeF paperMm) {
  using Margins = std::optional<QMarginsF>;
  return ask<Margins>(kCallMs, [printer, paperMm](http_t* http) -> std::optional<Margins> {
           Destination d(http, printer);
           if (!d.valid()) {
             if (transportFailure()) return std::nullopt;
             return Margins{};
           }
           cups_size_t size{};
           const int width = static_cast<int>(std::lround(paperMm.width() * 100));
           const int length = static_cast<int>(std::lround(paperMm.height() * 100));
           bool found = cupsGetDestMediaBySize(http, d.dest(), d.info(), width, length, CUPS_MEDIA_FLAGS_DEFAULT, &size) != 0;
           // A roll's driver names its own paper: its default when the width is that of the paper.
           if (!found)
             found = cupsGetDestMediaDefault(http, d.dest(), d.info(), CUPS_MEDIA_FLAGS_DEFAULT, &size) != 0 &&
                     std::abs(size.width - width) <= 100;
           if (!found) return Margins{};
           return Margins{QMarginsF(size.left / 100.0, size.top / 100.0, size.right / 100.0, size.bottom / 100.0)};
         })
      .value_or(std::nullopt);
}

std::optional<Media> CupsBackend::defaultMedia(const QString& printer) {
  using Answer = std::optional<Media>;
  return ask<Answer>(kCallMs, [printer](http_t* http) -> std::optional<Answer> {
           Destination d(http, printer);
           if (!d.valid()) {
             if (transportFailure()) return std::nullopt;
             return Answer{};
           }
           cups_size_t size{};
           if (cupsGetDestMediaDefault(http, d.dest(), d.info(), CUPS_MEDIA_FLAGS_DEFAULT, &size) == 0 || size.width <= 0)
             return Answer{};
           return Answer{Media{QSizeF(size.width / 100.0, size.length / 100.0),
                               QMarginsF(size.left / 100.0, size.top / 100.0, size.right / 100.0, size.bottom / 100.0)}};
         })
      .value_or(std::nullopt);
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
  using List = std::optional<std::vector<JobInfo>>;
  return ask<List>(kCallMs, [printer](http_t* http) -> std::optional<List> {
           std::vector<JobInfo> list;
           cups_job_t* found = nullptr;
           const int n = cupsGetJobs2(http, &found, printer.toUtf8().constData(), 0, CUPS_WHICHJOBS_ALL);
           // An empty list is an answer; a failed request is not.
           if (n < 0 || (n == 0 && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE)) {
             if (transportFailure()) return std::nullopt;
             return List{};
           }
           for (int i = 0; i < n; ++i) list.push_back({found[i].id, QString::fromUtf8(found[i].title), jobStatus(found[i].state)});
           if (n > 0) cupsFreeJobs(n, found);
           return List{std::move(list)};
         })
      .value_or(std::nullopt);
}

bool CupsBackend::cancelJob(const QString& printer, int jobId) {
  return ask<bool>(kCallMs, [printer, jobId](http_t* http) -> std::optional<bool> {
           const ipp_status_t status = cupsCancelJob2(http, printer.toUtf8().constData(), jobId, 0);
           if (status != IPP_STATUS_OK && transportFailure()) return std::nullopt;
           return status == IPP_STATUS_OK;
         })
      .value_or(false);
}

}  // namespace platform::report
