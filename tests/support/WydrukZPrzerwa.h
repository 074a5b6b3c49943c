#pragma once
// A recording print back-end that runs something while a job is being sent, as another
// workstation may change the database while a printout goes out.

#include "platform/report/PrintBackend.h"

#include <functional>
#include <memory>
#include <utility>

namespace testenv {

class WydrukZPrzerwa final : public platform::report::PrintBackend {
 public:
  explicit WydrukZPrzerwa(std::shared_ptr<platform::report::RecordingPrintBackend> zapis) : zapis_(std::move(zapis)) {}
  // Runs once, as the next job is submitted.
  std::function<void()> przy_wydruku;

  std::vector<platform::report::PrinterInfo> printers() override { return zapis_->printers(); }
  QString defaultPrinter() override { return zapis_->defaultPrinter(); }
  std::vector<platform::report::Tray> trays(const QString& p) override { return zapis_->trays(p); }
  QString defaultTray(const QString& p) override { return zapis_->defaultTray(p); }
  platform::report::JobResult submit(const platform::report::Document& d, const platform::report::PrintJob& j) override {
    if (auto f = std::exchange(przy_wydruku, nullptr)) f();
    return zapis_->submit(d, j);
  }
  platform::report::JobResult sendRaw(const QString& p, const QByteArray& b, const QString& t) override {
    return zapis_->sendRaw(p, b, t);
  }
  platform::report::QueueState queueState(const QString& p) override { return zapis_->queueState(p); }
  std::optional<QMarginsF> unprintableMargins(const QString& p, QSizeF s) override { return zapis_->unprintableMargins(p, s); }

 private:
  std::shared_ptr<platform::report::RecordingPrintBackend> zapis_;
};

}  // namespace testenv
