#pragma once
// The visual identification: the chosen patient's photograph, name and room, so that the
// operator can confirm the person at the counter (1) or reject (2).

#include "platform/ui/TouchDialog.h"

class QLabel;
class QPushButton;

class Tiden_wiz : public platform::ui::TouchDialog {
  Q_OBJECT

 public:
  explicit Tiden_wiz(QWidget* parent = nullptr);

  // The patient (the parameter ID of the window's query).
  int ID = -1;

  QLabel* Label1;
  QLabel* nz;
  QLabel* pok;
  QLabel* Image3;
  QPushButton* Image1;
  QPushButton* Image2;

  // The photograph shown; null when there is none or it cannot be read.
  const QPixmap& zdjecie() const { return zdjecie_; }

  // A fresh window for the patient; its modal result.
  static int identyfikuj(int id_kuracjusza);

 public slots:
  void FormShow();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void pokaz_zdjecie();
  QPixmap zdjecie_;
};
