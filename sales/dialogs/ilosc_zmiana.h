#pragma once
// Quantity and price of a basket line, with its note for the kitchen. The caller fills
// the fields, shows the dialog and reads nowa_ilosc, nowa_cena and wyd_opis on result 1.

#include "platform/ui/TouchDialog.h"

class QLabel;
class QLineEdit;
class QPushButton;
class Tklawiat;

class Tilosc_zmiana : public platform::ui::TouchDialog {
  Q_OBJECT

 public:
  explicit Tilosc_zmiana(QWidget* parent = nullptr);

  // Shows or hides the old and new price with their labels.
  void pokaz_ceny(bool widoczne);

  // The caller wants the focus on the kitchen note instead of the quantity.
  bool focus_na_opis = false;

  QLabel* towar;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label4;
  QLabel* Label5;
  QLineEdit* stara_ilosc;
  QLineEdit* stara_cena;
  QLineEdit* nowa_ilosc;
  QLineEdit* nowa_cena;
  QLineEdit* wyd_opis;
  Tklawiat* klawiat1;
  QPushButton* Image2;
  QPushButton* Image1;

 public slots:
  void Image2Click();

 protected:
  void showEvent(QShowEvent* event) override;
};

// Created at start-up.
extern Tilosc_zmiana* ilosc_zmiana;
