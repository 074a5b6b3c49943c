#pragma once
// The surcharge dialog: what a pass does not cover is paid by card (modal result 4) or in
// cash (1). It closes only through its two buttons.

#include "platform/core/Currency.h"
#include "platform/ui/TouchDialog.h"

class QLabel;
class QPushButton;

class TDoplata : public platform::ui::TouchDialog {
  Q_OBJECT

 public:
  static constexpr int Karta = 4;
  static constexpr int Gotowka = 1;

  explicit TDoplata(QWidget* parent = nullptr);

  QLabel* Label1;
  QLabel* Label2;
  // The card picture (its name is the form's own).
  QPushButton* wyb_got;
  // The cash picture.
  QPushButton* wyb_kar;

  // A fresh dialog for the rest; true when the rest goes by card.
  static bool doplata_karta(platform::Currency brak);

  // Neither Escape nor closing the window ends it: the rest must be paid one way.
  void reject() override {}
};
