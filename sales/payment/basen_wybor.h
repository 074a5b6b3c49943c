#pragma once
// The pool chooser: the open pool accounts with their token numbers, start times and what
// is already on them; one is picked by touch or by the guest's wristband token on the
// reader, then confirmed. Created for one use, shown modally and freed.

#include "platform/core/Currency.h"
#include "platform/ui/TouchDialog.h"

#include <QDateTime>
#include <memory>
#include <optional>
#include <vector>

class QPushButton;
class QTableWidget;
class CzytnikOkna;
namespace platform::db {
class Transaction;
}
namespace platform::io {
class SerialFrameReader;
}

// One open pool account; no total when nothing is on it.
struct TBasenListy {
  int id = 0;
  QString klucz;
  QDateTime start;
  std::optional<platform::Currency> koszyk;
};

// "12 grudnia 2026  9:05": the start as the grid shows it.
QString start_basenu(const QDateTime& start);

class Twybor_basen : public platform::ui::TouchDialog {
  Q_OBJECT

 public:
  explicit Twybor_basen(QWidget* parent = nullptr);
  ~Twybor_basen() override;

  QTableWidget* DBAdvGrid1;
  QPushButton* bitbtn1;
  QPushButton* Image1;
  platform::io::SerialFrameReader* SerialPortNG1;

  const std::vector<TBasenListy>& baseny() const { return baseny_; }
  // The account of the current row; -1 when none is open.
  int IBBasenID() const;

 public slots:
  void FormShow();
  void odswiez_baseny();
  void bitbtn1Click();
  void Image1Click() { done(Cancelled); }
  void SerialPortNG1RxClusterEvent(const QByteArray& ramka);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Wristbands read while its message shows are dropped.
  CzytnikOkna* czytnik_;
  std::unique_ptr<platform::db::Transaction> IBTr1;
  std::vector<TBasenListy> baseny_;
};

// Makes the product list's pool button choose through this window.
void zainstaluj_wybor_basenu();
