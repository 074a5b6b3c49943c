#pragma once
// The 49 categories of the main window in "OstreliaPXDSK.ini" of the data folder: each a
// caption and the code of the product group it opens. Saved on confirm, keeping the
// file's encoding and every line it does not edit.

#include "platform/ui/TouchDialog.h"

#include <QString>
#include <QStringList>
#include <array>

class QComboBox;
class QHBoxLayout;
class QLineEdit;
class QPushButton;

namespace platform::settings {
class IniFile;
}

// The codes offered: one per position of the 7 x 7 grid, after an empty entry.
QStringList kody_kategorii_do_wyboru();
// "OstreliaPXDSK.ini" of the data folder.
QString plik_kategorii_i_stolikow();

// Shows a stored text whole even when it is longer than the field takes when typing, so
// confirming unchanged never cuts it.
void pokaz_caly_tekst(QLineEdit* pole, const QString& tekst);

// Turns a text field yellow while it has the focus.
void podswietlaj_fokus(QLineEdit* pole, bool fokus);

// The font and background every settings window shares.
void wyglad_ustawien(QWidget* okno, const QString& arkusz);

// A 120x44 button of the bottom row; it takes no focus, so the edited field keeps it.
QPushButton* przycisk_ustawien(QWidget* okno, const QString& nazwa, const QString& napis);

// "Anuluj" (Image2) and "✔" (Image1) at the right of the bottom row.
void dodaj_anuluj_i_zatwierdz(QWidget* okno, QHBoxLayout* dol, QPushButton*& Image2, QPushButton*& Image1);

// A key the file lacks is added only for a non-empty text: absent and empty read alike.
void zapisz_gdy_zmieniony(platform::settings::IniFile& ini, const QString& sekcja, const QString& klucz,
                          const QString& tekst);

// Writes the file when anything changed; false (after saying so) when it could not be written.
bool zapisz_plik_ustawien(platform::settings::IniFile& ini);

class Tust_poz : public platform::ui::TouchDialog {
  Q_OBJECT

 public:
  explicit Tust_poz(QWidget* parent = nullptr);

  void wczytaj_kategorie();
  // False (after saying so) when the file could not be written.
  bool zapisz_kategorie();

  std::array<QLineEdit*, 49> o{};
  std::array<QComboBox*, 49> s{};
  QPushButton* Image1;
  QPushButton* Image2;

 public slots:
  void Image1Click();

 protected:
  bool eventFilter(QObject* obiekt, QEvent* zdarzenie) override;
};
