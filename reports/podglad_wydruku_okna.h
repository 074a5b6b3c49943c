#pragma once
// The preview's own small dialogs: the text search and the printer set-up.

#include "platform/report/PrintBackend.h"

#include <QComboBox>
#include <QDialog>
#include <QFileDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

// The printers to choose from, the printout's own selected: the system's queues (a description
// after the name in the list) and, when the printout names a printer this computer lacks, that
// one marked as missing, so the list shows where a print would go. The closed list shows the
// chosen printer's name whole.
class TListaDrukarek : public QComboBox {
  Q_OBJECT

 public:
  // The name the closed list shows, and whether the entry's printer is missing.
  static constexpr int kKrotki = Qt::UserRole + 1;
  static constexpr int kBrak = Qt::UserRole + 2;

  explicit TListaDrukarek(QWidget* parent = nullptr);
  // Fills the list for the printout's printer (blank: the default printer), signals held.
  void wypelnij(const QString& drukarka, platform::report::PrintBackend& backend);
  bool brak(int index) const { return itemData(index, kBrak).toBool(); }
  // What the closed list shows, and where.
  QString pokazywany() const;
  QRect poleTekstu() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QSize rozmiar(int szerokosc_tekstu) const;
};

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

// The extension an entry of a file dialog names: "Arkusz Excel (*.xlsx)" -> "xlsx".
QString rozszerzenie_filtra(const QString& filtr);

// The file dialog of the preview (saving, the exports and loading a page file): a folder and a
// name to choose, nothing more. Nothing is deleted, renamed or made in it, hidden files and the
// program's own folders are neither listed nor taken typed, and saving over a file is asked
// about first.
class TWyborPliku : public QFileDialog {
  Q_OBJECT

 public:
  TWyborPliku(QWidget* parent, const QString& tytul, const QString& katalog, const QStringList& filtry, bool zapis);

  // The entry's extension added to a name without it.
  QString cel() const;
  // The file to write: refused (and told) in a hidden or the program's place, asked about when
  // it exists; empty when refused or not to be written over. Asked once per file.
  QString potwierdz();

  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool zapis_;
  QString potwierdzony_;
};

// Printer, tray, copies, collation, page range and two-sided mode of a printout.
class TUstawieniaDrukarki : public QDialog {
  Q_OBJECT

 public:
  TUstawieniaDrukarki(const platform::report::PrintJob& wydruk, platform::report::PrintBackend& backend,
                      int liczba_stron, QWidget* parent = nullptr);

  // The choices as they stand in the dialog.
  platform::report::PrintJob wybor() const;

  TListaDrukarek* drukarka;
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
