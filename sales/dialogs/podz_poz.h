#pragma once
// Splitting a basket line: divide it into podziel_ile parts (result 1) or split off
// podziel_ile units from it (result 6).

#include "platform/ui/TouchDialog.h"

class QLabel;
class QPushButton;

class Tpodz_poz : public platform::ui::TouchDialog {
  Q_OBJECT

 public:
  static constexpr int Wydzielenie = 6;

  explicit Tpodz_poz(QWidget* parent = nullptr);

  int max_ilosc = 1;        // the largest count the plus key reaches
  long double towar_ile = 0;  // the line's quantity
  int podziel_ile = 1;      // the chosen count

  QLabel* towar;
  QLabel* ile;
  QLabel* dzielenie;
  QPushButton* plus;
  QPushButton* minus;
  QPushButton* podziel;
  QPushButton* wydziel;
  QPushButton* Image1;

 public slots:
  void plusClick();
  void minusClick();
  void podzielClick();
  void wydzielClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool sprawdz();
};
