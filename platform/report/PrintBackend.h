#pragma once
// Where pages and raw bytes are printed: the system's print queues (CUPS), or a recording
// back-end in tests.

#include "platform/report/Page.h"

#include <QByteArray>
#include <QMarginsF>
#include <QSizeF>
#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform::report {

enum class Duplex { OneSided, LongEdge, ShortEdge };

struct PrinterInfo {
  QString name;  // the queue
  QString description;
  bool isDefault = false;
};

struct Tray {
  QString keyword;  // the queue's media-source value
  QString label;
};

struct PrintJob {
  QString printer;  // a queue; empty: the default printer
  QString title;
  int copies = 1;
  Duplex duplex = Duplex::OneSided;
  QString tray;  // empty: the printer's own choice
  bool collate = true;
  int firstPage = 0;  // from 1; 0 for the first
  int lastPage = 0;   // 0 for the last
  bool scaling = true;  // false: printed at its own size, never fitted to the paper
};

// What the print server says of a queue: a job sent to a queue that is not ready waits there
// unprinted while the spooler reports it accepted.
struct QueueState {
  bool stopped = false;    // paused: its jobs are held
  bool accepting = true;   // false: it refuses jobs
  bool offline = false;    // its device is reported offline or failing
  bool stalled = false;    // the program's jobs sent earlier still wait for the device
  bool held = false;       // the program's jobs wait held (for authentication, or by hand) until released
  bool silent = false;     // the print server did not answer: nothing is known of the queue
  bool ready() const { return !stopped && accepting && !offline && !stalled && !held && !silent; }
};

// Where a job stands in the print server.
enum class JobStatus { Pending, Held, Processing, Stopped, Cancelled, Aborted, Completed };

struct JobInfo {
  int id = 0;
  QString title;
  JobStatus status = JobStatus::Pending;
};

// The paper a queue prints on when the job does not say: its size and the edges it
// cannot print on (mm).
struct Media {
  QSizeF sizeMm;
  QMarginsF marginsMm;
};

struct JobResult {
  bool ok = false;
  int jobId = 0;
  QString error;  // Polish, for the operator
};

class PrintBackend {
 public:
  virtual ~PrintBackend() = default;
  virtual std::vector<PrinterInfo> printers() = 0;
  // Empty when the system names none.
  virtual QString defaultPrinter() = 0;
  virtual std::vector<Tray> trays(const QString& printer) = 0;
  virtual QString defaultTray(const QString& printer) = 0;
  // The pages as one job with the job's options.
  virtual JobResult submit(const Document& document, const PrintJob& job) = 0;
  // Bytes the printer gets unchanged.
  virtual JobResult sendRaw(const QString& printer, const QByteArray& bytes, const QString& title) = 0;
  virtual QueueState queueState(const QString&) { return {}; }
  // The edges (mm) the queue cannot print on paper of that size; none when it does not say.
  virtual std::optional<QMarginsF> unprintableMargins(const QString&, QSizeF) { return std::nullopt; }
  // The queue's default paper; none when it does not say.
  virtual std::optional<Media> defaultMedia(const QString&) { return std::nullopt; }
  // The queue's jobs the server still knows, the finished ones too; none when it keeps no
  // list or could not be asked.
  virtual std::optional<std::vector<JobInfo>> jobs(const QString&) { return std::nullopt; }
  // Cancels a job of the queue; false when the server refused.
  virtual bool cancelJob(const QString&, int) { return false; }
  // The print server left its last call unanswered (no connection, no answer in time, or an
  // answer that could not be read): an empty printer list then says nothing of the printers.
  virtual bool serverSilent() { return false; }
  // Asks the print server whether it answers, however recently it did not; on no thread but
  // the caller's, so a caller off the screen's thread may wait for it.
  virtual bool answers() { return !serverSilent(); }
  // The print server this back-end talks to, the same text on every machine that uses it;
  // empty when it cannot be told (then every job counts as one it can see).
  virtual QString serverName() { return {}; }
};

// What the operator is told when the print server does not answer.
QString silentPrintServerMessage();

// The back-end in use: CUPS unless one was set; null restores CUPS.
std::shared_ptr<PrintBackend> printBackend();
void setPrintBackend(std::shared_ptr<PrintBackend> backend);

// Keeps what it is given; the printers are whatever the test says.
class RecordingPrintBackend final : public PrintBackend {
 public:
  struct Submitted {
    PrintJob job;
    Document document;
    int id = 0;  // the job's id
  };
  struct Raw {
    QString printer;
    QByteArray bytes;
    QString title;
  };

  std::vector<PrinterInfo> printerList;
  std::vector<Tray> trayList;
  QString failWith;  // when set, every job fails with this error
  std::map<QString, QueueState> states;  // by queue; others are ready
  std::optional<QMarginsF> margins;      // what every queue reports
  std::optional<Media> media;            // every queue's default paper
  std::map<int, JobStatus> jobStatus;    // by job id; others completed
  bool silent = false;                   // plays a print server that does not answer

  std::vector<PrinterInfo> printers() override;
  QString defaultPrinter() override;
  std::vector<Tray> trays(const QString&) override { return trayList; }
  QString defaultTray(const QString&) override { return trayList.empty() ? QString() : trayList.front().keyword; }
  JobResult submit(const Document& document, const PrintJob& job) override;
  JobResult sendRaw(const QString& printer, const QByteArray& bytes, const QString& title) override;
  QueueState queueState(const QString& printer) override;
  std::optional<QMarginsF> unprintableMargins(const QString&, QSizeF) override { return margins; }
  std::optional<Media> defaultMedia(const QString&) override { return media; }
  // The submitted jobs of the queue (raw ones left out).
  std::optional<std::vector<JobInfo>> jobs(const QString& printer) override;
  bool cancelJob(const QString& printer, int jobId) override;
  bool serverSilent() override { return silent; }

  std::vector<Submitted> submitted() const;
  std::vector<Raw> raw() const;

 private:
  mutable std::mutex guard_;
  std::vector<Submitted> submitted_;
  std::vector<Raw> raw_;
  int nextJob_ = 1;
};

}  // namespace platform::report
