#pragma once
// A print back-end (recording, or the real print server) that runs something while a job is
// being sent, as another workstation may change the database while a printout goes out, or
// loses the server's answer to a job it took; it keeps the pages it sent. It can also play a
// print server that does not answer at all, and tells of every job the program cancels.

#include "platform/report/PrintBackend.h"

#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace testenv {

class WydrukZPrzerwa final : public platform::report::PrintBackend {
 public:
  explicit WydrukZPrzerwa(std::shared_ptr<platform::report::PrintBackend> zapis) : zapis_(std::move(zapis)) {}
  // Runs once, as the next job is submitted.
  std::function<void()> przy_wydruku;
  // The next job is taken by the server, but its answer is lost on the way back.
  bool gub_odpowiedz = false;
  // The pages of every job submitted, and the job's id (0 when the server did not take it).
  std::vector<platform::report::Document> wyslane;
  std::vector<int> zadania;
  // The server answers nothing: no queues, no job list, no job taken or cancelled.
  bool bez_serwera = false;
  // Runs before the program cancels a job.
  std::function<void(const QString& kolejka, int zadanie)> przy_anulowaniu;

  std::vector<platform::report::PrinterInfo> printers() override {
    return bez_serwera ? std::vector<platform::report::PrinterInfo>{} : zapis_->printers();
  }
  QString defaultPrinter() override { return zapis_->defaultPrinter(); }
  std::vector<platform::report::Tray> trays(const QString& p) override { return zapis_->trays(p); }
  QString defaultTray(const QString& p) override { return zapis_->defaultTray(p); }
  platform::report::JobResult submit(const platform::report::Document& d, const platform::report::PrintJob& j) override {
    if (auto f = std::exchange(przy_wydruku, nullptr)) f();
    wyslane.push_back(d);
    zadania.push_back(0);
    if (bez_serwera) return {false, 0, QStringLiteral("Brak połączenia z systemem drukowania.")};
    const platform::report::JobResult r = zapis_->submit(d, j);
    zadania.back() = r.jobId;
    if (r.ok && std::exchange(gub_odpowiedz, false)) return {false, 0, QStringLiteral("Brak odpowiedzi systemu drukowania.")};
    return r;
  }
  platform::report::JobResult sendRaw(const QString& p, const QByteArray& b, const QString& t) override {
    if (bez_serwera) return {false, 0, QStringLiteral("Brak połączenia z systemem drukowania.")};
    return zapis_->sendRaw(p, b, t);
  }
  platform::report::QueueState queueState(const QString& p) override { return zapis_->queueState(p); }
  std::optional<QMarginsF> unprintableMargins(const QString& p, QSizeF s) override { return zapis_->unprintableMargins(p, s); }
  std::optional<platform::report::Media> defaultMedia(const QString& p) override { return zapis_->defaultMedia(p); }
  std::optional<std::vector<platform::report::JobInfo>> jobs(const QString& p) override {
    if (bez_serwera) return std::nullopt;
    return zapis_->jobs(p);
  }
  bool cancelJob(const QString& p, int id) override {
    if (bez_serwera) return false;
    if (przy_anulowaniu) przy_anulowaniu(p, id);
    return zapis_->cancelJob(p, id);
  }
  QString serverName() override { return zapis_->serverName(); }

 private:
  std::shared_ptr<platform::report::PrintBackend> zapis_;
};

}  // namespace testenv
