/*
 * Holds the process-wide print back-end behind a mutex, creating a CUPS one on first use, and
 * implements the recording back-end that tests install instead. The recording back-end keeps every
 * submitted document and raw byte block, numbering both from one counter. It answers printer,
 * queue and job queries from the public fields the test sets, and a job with no entry in jobStatus
 * counts as completed.
 */
#include "platform/report/PrintBackend.h"

#include "platform/report/CupsBackend.h"

namespace platform::report {
namespace {

std::mutex backendGuard;
std::shared_ptr<PrintBackend> backend;

}  // namespace

std::shared_ptr<PrintBackend> printBackend() {
  std::lock_guard lock(backendGuard);
  // Also covers a null set by setPrintBackend: the next call makes a fresh CUPS back-end.
  if (!backend) backend = std::make_shared<CupsBackend>();
  return backend;
}

void setPrintBackend(std::shared_ptr<PrintBackend> b) {
  std::lock_guard lock(backendGuard);
  backend = std::move(b);
}

std::vector<PrinterInfo> RecordingPrintBackend::printers() { return printerList; }

QString RecordingPrintBackend::defaultPrinter() {
  // The first printer flagged as default wins; with none flagged the name is empty.
  for (const PrinterInfo& p : printerList)
    if (p.isDefault) return p.name;
  return {};
}

JobResult RecordingPrintBackend::submit(const Document& document, const PrintJob& job) {
  // A failed job takes no id, so nextJob_ is left as it was.
  if (!failWith.isEmpty()) return {false, 0, failWith};
  std::lock_guard lock(guard_);
  submitted_.push_back({job, document, nextJob_});
  // submit and sendRaw share the counter: a submit, then a sendRaw, get ids 1 and 2.
  return {true, nextJob_++, {}};
}

JobResult RecordingPrintBackend::sendRaw(const QString& printer, const QByteArray& bytes, const QString& title) {
  if (!failWith.isEmpty()) return {false, 0, failWith};
  std::lock_guard lock(guard_);
  raw_.push_back({printer, bytes, title});
  return {true, nextJob_++, {}};
}

QueueState RecordingPrintBackend::queueState(const QString& printer) {
  const auto i = states.find(printer);
  // A queue the test did not list gets a default QueueState, which is ready.
  return i == states.end() ? QueueState{} : i->second;
}

std::optional<std::vector<JobInfo>> RecordingPrintBackend::jobs(const QString& printer) {
  std::lock_guard lock(guard_);
  std::vector<JobInfo> list;
  for (const Submitted& s : submitted_) {
    // Only submitted jobs are listed; raw ones are never in submitted_.
    if (s.job.printer != printer) continue;
    const auto i = jobStatus.find(s.id);
    list.push_back({s.id, s.job.title, i == jobStatus.end() ? JobStatus::Completed : i->second});
  }
  return list;
}

// The job stays recorded and is only marked Cancelled; an id from another queue, or from a raw
// send, gives false.
bool RecordingPrintBackend::cancelJob(const QString& printer, int jobId) {
  std::lock_guard lock(guard_);
  for (const Submitted& s : submitted_)
    if (s.id == jobId && s.job.printer == printer) {
      jobStatus[jobId] = JobStatus::Cancelled;
      return true;
    }
  return false;
}

std::vector<RecordingPrintBackend::Submitted> RecordingPrintBackend::submitted() const {
  std::lock_guard lock(guard_);
  // A copy taken under the lock, so the caller may read it while jobs keep arriving.
  return submitted_;
}

std::vector<RecordingPrintBackend::Raw> RecordingPrintBackend::raw() const {
  std::lock_guard lock(guard_);
  return raw_;
}

}  // namespace platform::report
