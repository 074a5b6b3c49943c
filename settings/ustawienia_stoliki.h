#pragma once
// The names of the 49 tables of the first room in "OstreliaPXDSK.ini"; an empty name takes
// a table out of use, which is refused while the table holds unpaid lines.

#include "platform/ui/TouchDialog.h"

#include <QString>
#include <array>

class QLineEdit;
class QPushButton;

class Tust_sto : public platform::ui::TouchDialog {
  Q_OBJECT

 public:
  explicit Tust_sto(QWidget* parent = nullptr);

  void wczytaj_stoliki();
  // False (after saying so) when the file could not be written.
  bool zapisz_stoliki();

  std::array<QLineEdit*, 49> o{};
  QPushButton* Image1;
  QPushButton* Image2;
  // The trimmed name a table field held when it received the focus.
  QString poprzednia;

 public slots:
  void Image1Click();

 protected:
  bool eventFilter(QObject* obiekt, QEvent* zdarzenie) override;

 private:
  void sprawdz_czyszczenie(QLineEdit* pole);
  bool sprawdzanie_ = false;
};
