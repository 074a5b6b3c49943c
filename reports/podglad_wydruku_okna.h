#pragma once
// The preview's own small dialogs: the text search and the printer set-up.

#include "platform/report/PrintBackend.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

// The text to look for in the pages and whether letter case counts.
class TSzukajTekstu : public QDialog {
  Q_OBJECT

 public:
  explicit TSzukajTekstu(QWidget* parent = nullptr);

  QLineEdit* tekst;
  QCheckBox* wielkosc_liter;
  QPushButton* ok;
  QPushButton* anuluj;
};

// Printer, tray, copies, collation, page range and two-sided mode of a printout.
class TUstawieniaDrukarki : public QDialog {
  Q_OBJECT

 public:
  TUstawieniaDrukarki(const platform::report::PrintJob& wydruk, platform::report::PrintBackend& backend,
                      int liczba_stron, QWidget* parent = nullptr);

  // The choices as they stand in the dialog.
  platform::report::PrintJob wybor() const;

  QComboBox* drukarka;
  QComboBox* podajnik;
  QSpinBox* kopii;
  QCheckBox* sortuj;
  QSpinBox* od_strony;
  QSpinBox* do_strony;
  QComboBox* dupleks;
  QPushButton* ok;
  QPushButton* anuluj;

 public slots:
  void drukarkaChange(int index);

 private:
  platform::report::PrintJob wydruk_;
  platform::report::PrintBackend& backend_;
};
