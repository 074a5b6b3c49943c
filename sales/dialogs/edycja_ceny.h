#pragma once
// The price (or discount) keypad: the caller puts the amount into Edit1, shows the
// dialog and reads Edit1 on result 1.

#include "platform/ui/TouchDialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

class Tedycja_ceny : public platform::ui::TouchDialog {
  Q_OBJECT

 public:
  explicit Tedycja_ceny(QWidget* parent = nullptr);

  void done(int r) override;

  // Accept an amount below 0.01 this time; off again after every close.
  bool pozwalaj_zero = false;

  QLabel* towar;
  QLineEdit* Edit1;
  QPushButton* karnet_rozlicz;
  QPushButton* Image1;
  QPushButton* Image2;

 public slots:
  void karnet_rozliczClick();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// Created at start-up.
extern Tedycja_ceny* edycja_ceny;
