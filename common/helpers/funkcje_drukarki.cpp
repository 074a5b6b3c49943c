/*
 * Chooses printers and keeps a printout's printer, copy count and print and preview switches in
 * the per-user settings, one section per printing place. zapisz_ustawienia_drukarki and
 * wczytaj_ustawienia_drukarki use the same section and value names, so what one writes the other
 * reads back; both skip any widget passed as null. Printer names are matched without regard to
 * case.
 */
#include "common/helpers/funkcje_drukarki.h"

#include "common/helpers/funkcje.h"
#include "platform/printers/PrinterList.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>

namespace {

// Each printing place keeps its own section, "Drukarka" followed by the suffix.
QString sekcja(const QString& przyrostek) { return QStringLiteral("Drukarka") + przyrostek; }

// The first name equal apart from case wins; no match gives -1.
int indeks_w(const QStringList& lista, const QString& nazwa) {
  for (int i = 0; i < lista.size(); ++i)
    if (lista[i].compare(nazwa, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

}  // namespace

QString zwroc_domyslna_drukarke() {
  try {
    const QStringList lista = platform::printers::printerNames();
    // The system default is used when it is in the list, else the first printer; with no printers
    // the answer is empty.
    const int domyslna = indeks_w(lista, platform::printers::defaultPrinterName());
    if (domyslna >= 0)
      platform::printers::setCurrentPrinter(lista[domyslna]);
    else if (!lista.isEmpty())
      platform::printers::setCurrentPrinter(lista.first());
    else
      return {};
    // The name is read back after setting it, so the answer is what the platform took as current.
    return platform::printers::currentPrinter();
  } catch (...) {
    return {};
  }
}

int zwroc_indeks_drukarki(const QString& nazwa) {
  // A blank name means the system default; if that is blank too, the answer is -1 without listing
  // printers.
  const QString szukana = nazwa.trimmed().isEmpty() ? platform::printers::defaultPrinterName() : nazwa;
  if (szukana.trimmed().isEmpty()) return -1;
  return indeks_w(platform::printers::printerNames(), szukana);
}

void zapisz_ustawienia_drukarki(const QComboBox* drukarka, const QSpinBox* kopie, const QCheckBox* wydruk,
                                const QCheckBox* podglad, const QString& przyrostek, const QString& klucz) {
  const QString s = sekcja(przyrostek);
  // Only the settings whose widgets were passed are written, under the names
  // wczytaj_ustawienia_drukarki reads.
  if (drukarka) zapisz_rej_string(klucz, s, QStringLiteral("NazwaDrukarki"), drukarka->currentText());
  if (kopie) zapisz_rej_integer(klucz, s, QStringLiteral("IloscKopi"), kopie->value());
  if (wydruk) zapisz_rej_bool(klucz, s, QStringLiteral("Wydruk"), wydruk->isChecked());
  if (podglad) zapisz_rej_bool(klucz, s, QStringLiteral("Podglad"), podglad->isChecked());
}

void wczytaj_ustawienia_drukarki(QComboBox* drukarka, QSpinBox* kopie, QCheckBox* wydruk, QCheckBox* podglad,
                                 const QString& przyrostek, const QString& klucz) {
  const QString s = sekcja(przyrostek);
  if (drukarka) {
    const QStringList lista = platform::printers::printerNames();
    drukarka->clear();
    drukarka->addItems(lista);
    // The default is the first printer, or empty with none; a saved printer no longer in the list
    // falls back to the first item, and an empty list to no selection.
    const QString zapisana = odczytaj_rej_string(klucz, s, QStringLiteral("NazwaDrukarki"), lista.value(0));
    const int i = indeks_w(lista, zapisana);
    drukarka->setCurrentIndex(i >= 0 ? i : (lista.isEmpty() ? -1 : 0));
  }
  // Without saved values there is one copy, with printing and preview both on.
  if (kopie) kopie->setValue(odczytaj_rej_integer(klucz, s, QStringLiteral("IloscKopi"), 1));
  if (wydruk) wydruk->setChecked(odczytaj_rej_bool(klucz, s, QStringLiteral("Wydruk"), true));
  if (podglad) podglad->setChecked(odczytaj_rej_bool(klucz, s, QStringLiteral("Podglad"), true));
}
