#pragma once
// The tax-id (NIP) keypad: the caller puts the tax id into Edit1, shows the dialog and
// reads Edit1 on result 1 (empty: no tax id).

#include "platform/ui/TouchDialog.h"

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

class Tnip_ed : public platform::ui::TouchDialog {
  Q_OBJECT

 public:
  explicit Tnip_ed(QWidget* parent = nullptr);

  void done(int r) override;

  static bool nip_poprawny(const QString& nip);

  bool pozwalaj_zero = false;

  QLineEdit* Edit1;
  QLabel* nipNiep;
  QPushButton* zapisz;
  QPushButton* anuluj;
  QPushButton* Image1;

 public slots:
  void zapiszClick();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void dopisz_znak(const QString& znak);
};

// Created at start-up.
extern Tnip_ed* nip_ed;
