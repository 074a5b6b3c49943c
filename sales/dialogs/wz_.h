#pragma once
// The goods-issue (WZ) dialog: a description typed on the on-screen keyboard and, for
// printers that can, whether to print a confirmation on the fiscal printer.

#include "platform/ui/TouchDialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class Tklawiat;

class Twz_ : public platform::ui::TouchDialog {
  Q_OBJECT

 public:
  // id_firmy: the company whose fiscal printer settings apply.
  explicit Twz_(int id_firmy, QWidget* parent = nullptr);

  void done(int r) override;

  QLabel* Label1;
  QLabel* Label2;
  QLineEdit* Edit1;
  Tklawiat* klawiat1;
  QCheckBox* potw;
  QPushButton* bitbtn1;
  QPushButton* Image1;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  int id_firmy_;
  bool potw_pokazane_ = false;
};
