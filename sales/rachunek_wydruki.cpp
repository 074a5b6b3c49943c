// The bill screen's DW and KUCHNIA buttons: the table's issue document and the kitchen
// order tickets, one per kitchen printer, chosen in Tdok_wyd.

#include "sales/rachunek_wydruki.h"

#include "common/bazy_operacje_dm.h"
#include "common/pytanie_.h"
#include "common/stanowisko.h"
#include "platform/db/Statement.h"
#include "platform/report/PrintBackend.h"
#include "sales/dokument_wydania.h"
#include "sales/koszyk_posiflex.h"
#include "sales/rachunek_szegolowy.h"
#include "sales/stolik_wydruk.h"
#include "sales/stolik_wydruk_posiflex.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QToolButton>

using platform::db::Statement;
using platform::db::Variant;

namespace {

// Reads the named column of row w as text; the column name is given as a Latin-1 literal.
QString tekst(const TRachunek_dane& d, int w, const char* pole) { return d.pole(w, QString::fromLatin1(pole)).toString(); }
// A line counts as new, not yet sent to the kitchen, while its WYDRUK_NR is empty;
// oznacz_wydrukowane is what fills it.
bool niewydrukowana(const TRachunek_dane& d, int w) { return d.pole(w, QStringLiteral("WYDRUK_NR")).isEmpty(); }

// Names of the printers the print backend reports on this computer, used to drop kitchen printers
// that are not installed here.
QStringList zainstalowane_drukarki() {
  QStringList nazwy;
  for (const auto& p : platform::report::printBackend()->printers()) nazwy << p.name;
  return nazwy;
}

}  // namespace

// Distinct BONOWNIK printers of the lines that pass every filter, in the order they first appear;
// an empty kolejnosc means no KOLEJNOSC filter. Lines with no printer, or one not installed, are
// skipped. For example, lines on K1, K2, K1 and an uninstalled K3 give {K1, K2}.
QStringList zbierz_drukarki(const TRachunek_dane& dane, bool tylko_zaznaczone, bool tylko_nowe, const QString& kolejnosc) {
  const QStringList zainstalowane = zainstalowane_drukarki();
  QStringList drukarki;
  for (int w = 0; w < dane.liczba_pozycji(); ++w) {
    if (!kolejnosc.isEmpty() && tekst(dane, w, "KOLEJNOSC") != kolejnosc) continue;
    if (tylko_zaznaczone && !dane.zaznaczona(w)) continue;
    if (tylko_nowe && !niewydrukowana(dane, w)) continue;
    const QString p = tekst(dane, w, "BONOWNIK");
    if (!p.isEmpty() && zainstalowane.contains(p) && !drukarki.contains(p)) drukarki << p;
  }
  return drukarki;
}

bool sa_niewydrukowane(const TRachunek_dane& dane, const QString& drukarka, bool kazda) {
  for (int w = 0; w < dane.liczba_pozycji(); ++w) {
    if (!niewydrukowana(dane, w)) continue;
    const QString p = tekst(dane, w, "BONOWNIK");
    // With kazda any new line counts; with an empty drukarka, only a new line that has a printer;
    // otherwise only a new line of that printer.
    if (kazda || (drukarka.isEmpty() ? !p.isEmpty() : p == drukarka)) return true;
  }
  return false;
}

// The ticket number already given to this printer, read from its first printed line; 0 when none
// of its lines has been printed.
int numer_wydruku_drukarki(const TRachunek_dane& dane, const QString& drukarka) {
  for (int w = 0; w < dane.liczba_pozycji(); ++w)
    if (!niewydrukowana(dane, w) && tekst(dane, w, "BONOWNIK") == drukarka) return dane.pole(w, QStringLiteral("WYDRUK_NR")).toInt();
  return 0;
}

// Gives the number to this printer's new lines, only the ticked ones when asked; a closed or empty
// bill returns true without touching the database.
bool oznacz_wydrukowane(TRachunek_dane& dane, int numer, bool tylko_zaznaczone, const QString& drukarka) {
  if (!dane.otwarty() || !dane.ma_pozycje()) return true;
  auto& tr = *dane.ibtran();
  try {
    Statement s(tr);
    // The "WYDRUK_NR is null" condition keeps a line that was numbered meanwhile from being
    // renumbered, even if the list in memory is stale.
    s.setSql(QStringLiteral("update PXD_KOSZYK set WYDRUK_NR = :NR where ID = :ID and WYDRUK_NR is null"));
    for (int w = 0; w < dane.liczba_pozycji(); ++w) {
      if ((tylko_zaznaczone && !dane.zaznaczona(w)) || !niewydrukowana(dane, w) || tekst(dane, w, "BONOWNIK") != drukarka) continue;
      s.setParam(QStringLiteral("NR"), Variant(numer));
      s.setParam(QStringLiteral("ID"), Variant(dane.id(w)));
      s.execute();
    }
    tr.commitRetaining();
  } catch (const std::exception&) {
    try {
      if (tr.isActive()) tr.rollbackRetaining();
    } catch (const std::exception&) {
    }
    // On a failed update or commit the changes are rolled back and false is returned, so the lines
    // stay new.
    return false;
  }
  // Refreshed so that niewydrukowana sees the numbers just written.
  dane.odswiez();
  return true;
}

void Trachunek_szcz::dwClick() {
  if (!dw->isEnabled()) return;
  ustaw_przyciski(false);
  // A bill with zero lines is not printed until it is corrected.
  if (!sprawdz_pozycje_zerowe()) {
    zadaj_pytanie(false, QStringLiteral("Uwaga pozycje zerowe POPRAW !"), 24, false);
    ustaw_przyciski(true);
    return;
  }
  Tdok_wyd okno(dane.ibtran(), this);
  // 0 here and 1 in zm_kucniaClick select which of the two prints the dialog is prepared for.
  okno.jaki_wydruk = 0;
  if (okno.exec() == 1 && okno.DrukStand->isChecked()) {
    TWydruk td;
    // Without DM1 the print gets no database handle.
    if (DM1) td.handle_db = DM1->IBBaza.attachment();
    td.drukarka = okno.drukarka->currentText();
    td.kopi = okno.kopi->value();
    td.podglad = okno.podglad->isChecked();
    td.pytanie = okno.Edit1->text();
    td.tlo = bar;
    // The current table goes into kolory(1), as it does for the kitchen tickets.
    td.kolory(1) = biezacy_stolik;
    // The filter of the ticked lines, with the "K." prefix, is written into tytul.
    filtr_zaznaczonych(QStringLiteral("K."), false, td.tytul);
    td.podpis_wydruku = stopka_wydruku;
    td.exp = okno.PomSkladowe->isChecked();
    // Each layout tells the operator itself when it did not print.
    if (okno.model->currentIndex() == 1)
      Tstolik_wyd_posiflex().drukuj(td);
    else
      Tstolik_wyd().drukuj(td);
  }
  ustaw_przyciski(true);
}

namespace {

// Settings shared by each kitchen ticket and the copy; the caller sets the printer, the numbers
// and the mode.
TWydruk bon_kuchenny(const Tdok_wyd& okno, const QString& stolik_nazwa, int stolik) {
  TWydruk td;
  if (DM1) td.handle_db = DM1->IBBaza.attachment();
  td.kolory(1) = stolik;
  td.exp = okno.PomSkladowe->isChecked();
  td.exp_gdzie = stolik_nazwa;
  td.podpis_wydruku = okno.Edit1->text();
  td.kopi = okno.kopi->value();
  return td;
}

}  // namespace

void Trachunek_szcz::zm_kucniaClick() {
  if (!dane.ma_pozycje()) return;
  ustaw_przyciski(false);
  if (!sprawdz_pozycje_zerowe()) {
    zadaj_pytanie(false, QStringLiteral("Uwaga pozycje zerowe, POPRAW!"), 24, false);
    ustaw_przyciski(true);
    return;
  }
  // Refreshed first so that the new and ticked flags passed to the dialog match the database.
  odswiez_liste();
  Tdok_wyd okno(dane.ibtran(), this);
  okno.jaki_wydruk = 1;
  okno.sa_nowe = sa_niewydrukowane(dane, QString(), false);
  okno.sa_wybrane = dane.zaznaczonych() > 0;
  const int c = okno.exec();
  bool zamowienie = false;
  bool kopia = false;
  // Only these three results print; any other result goes straight to the message.
  if (c == Tdok_wyd::Nowe || c == Tdok_wyd::Wybrane || c == Tdok_wyd::Wszystkie) {
    odswiez_liste();
    const bool wybrane = c == Tdok_wyd::Wybrane;
    for (const QString& p : zbierz_drukarki(dane, wybrane, c == Tdok_wyd::Nowe, QString())) {
      TWydruk td = bon_kuchenny(okno, Label4->text(), biezacy_stolik);
      td.drukarka = p;
      // A fresh ticket number is drawn only when this printer still has new lines and DM1 exists.
      // kolory(3) keeps 0 for a pure reprint, while the fallback below reuses the printer's
      // earlier number for marking.
      int numer = sa_niewydrukowane(dane, p, false) && DM1 ? DM1->zwroc_nr_bonu() : 0;
      td.kolory(3) = numer;
      if (numer <= 0) numer = numer_wydruku_drukarki(dane, p);
      td.kolory(2) = c == Tdok_wyd::Nowe ? Tk_posiflex_w::Nowe : wybrane ? Tk_posiflex_w::Wybrane : Tk_posiflex_w::Wszystkie;
      if (wybrane) filtr_zaznaczonych(QStringLiteral("K."), true, td.pytanie);
      // A ticket that did not print leaves its lines new, so the next order sends them again.
      if (!drukuj_bon_kuchenny(td)) continue;
      zamowienie = true;
      oznacz_wydrukowane(dane, numer, wybrane, p);
    }
    // The copy goes to the printer chosen in the dialog, covers all lines, is flagged duplex and
    // marks nothing.
    if (okno.DrukKopia->isChecked()) {
      TWydruk td = bon_kuchenny(okno, Label4->text(), biezacy_stolik);
      td.drukarka = okno.drukarka->currentText();
      td.duplex = true;
      td.kolory(2) = Tk_posiflex_w::Wszystkie;
      kopia = drukuj_bon_kuchenny(td);
    }
    odswiez_liste();
  }
  // The message names what printed, for example "Wydrukowano zamówienie oraz kopię zamówienia";
  // when nothing printed there is no message.
  if (zamowienie || kopia)
    zadaj_pytanie(false,
                  QStringLiteral("Wydrukowano ") + (zamowienie ? QStringLiteral("zamówienie ") : QString()) +
                      (zamowienie && kopia ? QStringLiteral("oraz ") : QString()) +
                      (kopia ? QStringLiteral("kopię zamówienia ") : QString()),
                  18, false);
  ustaw_przyciski(true);
}
