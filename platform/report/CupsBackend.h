#pragma once
#include "platform/report/PrintBackend.h"

namespace platform::report {

// The CUPS server of the environment (CUPS_SERVER, else the local one). Pages go as a PDF
// rendered from the recording; raw bytes as a job in the raw format. Every call has a
// connection of its own with a deadline, runs off the screen's thread (the screen keeps
// painting meanwhile), and a server that does not answer is told as such.
class CupsBackend final : public PrintBackend {
 public:
  std::vector<PrinterInfo> printers() override;
  QString defaultPrinter() override;
  std::vector<Tray> trays(const QString& printer) override;
  QString defaultTray(const QString& printer) override;
  JobResult submit(const Document& document, const PrintJob& job) override;
  JobResult sendRaw(const QString& printer, const QByteArray& bytes, const QString& title) override;
  // Judged by the program's own jobs only (this account's, under a title this program gave a
  // job for the queue): one held marks the queue as holding; one still pending or printing
  // after a minute (scaled by the program's clock) marks the device as not answering.
  // Another account's jobs, held or long, say nothing of how the program's will print.
  QueueState queueState(const QString& printer) override;
  std::optional<QMarginsF> unprintableMargins(const QString& printer, QSizeF paperMm) override;
  std::optional<Media> defaultMedia(const QString& printer) override;
  // Every user's jobs of the queue, the completed, cancelled and aborted ones the server
  // keeps among them; none when the server could not be asked.
  std::optional<std::vector<JobInfo>> jobs(const QString& printer) override;
  bool cancelJob(const QString& printer, int jobId) override;
  // Whether the server the environment names now left its last call unanswered.
  bool serverSilent() override;
  bool answers() override;
  // A server on this machine (a socket or a loopback address) is named with the machine.
  QString serverName() override;
  // Forgets what was learned of the server at `address` ("host:port"): one that has gone, whose
  // address a new server may take.
  static void forgetServer(const QString& address);
};

}  // namespace platform::report
