// The bill screen's line editing: its buttons and grid touches ask the operator through the
// small dialogs and leave the changes themselves to TEdycja_pozycji.

#include "sales/bill/rachunek_szegolowy.h"

#include "common/data/bazy_operacje_magazyn.h"
#include "common/dialogs/haslo.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/pytanie_.h"
#include "common/helpers/stanowisko.h"
#include "sales/basket/glowne_koszyk.h"
#include "sales/bill/rachunek_edycja_pozycji.h"
#include "sales/bill/rachunek_szegolowy_model.h"
#include "sales/dialogs/czekaj_.h"
#include "sales/dialogs/edycja_ceny.h"
#include "sales/dialogs/ilosc_zmiana.h"
#include "sales/dialogs/podz_poz.h"
#include "sales/dialogs/przycz_zmiany.h"

#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QToolButton>
#include <cmath>
#include <memory>

using platform::Currency;

namespace {

// The program's dialog made at start-up, else one for this use.
template <class Okno>
Okno* okno_dialogu(Okno* wspolne, std::unique_ptr<Okno>& wlasne, QWidget* rodzic) {
  // Returns the dialog made at start-up when there is one. Otherwise it creates a dialog owned by
  // `wlasne`, which lives in the caller's scope, so the returned pointer is good only until that
  // caller returns.
  if (wspolne) return wspolne;
  wlasne = std::make_unique<Okno>(rodzic);
  return wlasne.get();
}

// Any dialog result other than 1 counts as a refusal and leaves `przyczyna` untouched.
bool podaj_przyczyne(QWidget* rodzic, QString& przyczyna) {
  std::unique_ptr<Tprzycz_zmiany> wlasne;
  Tprzycz_zmiany* okno = okno_dialogu(przycz_zmiany, wlasne, rodzic);
  if (okno->exec() != 1) return false;
  przyczyna = okno->przyczyna();
  return true;
}

// Runs a change; a failure it did not foresee (the connection lost on the way) undoes it
// all the same.
template <class Zmiana>
TWynik_edycji chron(TRachunek_dane& dane, Zmiana zmiana) {
  // Only std::exception is caught. The rollback runs only when a transaction exists and is active.
  // Its own failure is swallowed so the operator still gets the error message.
  try {
    return zmiana();
  } catch (const std::exception&) {
    try {
      if (dane.ibtran() && dane.ibtran()->isActive()) dane.ibtran()->rollbackRetaining();
    } catch (const std::exception&) {
    }
    return TWynik_edycji::blad(QStringLiteral("Błąd zatwierdzania!"));
  }
}

// A successful result shows nothing.
void pokaz(const TWynik_edycji& wynik) {
  if (!wynik.ok) zadaj_pytanie(false, wynik.komunikat, wynik.rozmiar, false);
}

// Runs a change and tells the operator how it failed.
template <class Zmiana>
void wykonaj(TRachunek_dane& dane, Zmiana zmiana) {
  pokaz(chron(dane, zmiana));
}

}  // namespace

// Grid row 0 is the header, so a data row `wiersz` is line `wiersz - 1`. On the header, column 3
// goes to wydaj_kolejnosc and column 0 sets every tick to the opposite of the current line's tick;
// if the current line is ticked, all lines end up unticked.
void Trachunek_szcz::rachunek_wykazClickCell(int wiersz, int kolumna) {
  if (!dane.ma_pozycje()) return;
  if (wiersz == 0) {
    if (kolumna == 3) {
      wydaj_kolejnosc();
      return;
    }
    if (kolumna != 0) return;
    const bool tak = !dane.zaznaczona(dane.biezaca());
    for (int w = 0; w < dane.liczba_pozycji(); ++w) dane.zaznacz(w, tak);
    przelicz_zaznaczenia();
    ustaw_rabatuj();
    return;
  }
  // Touches below the last line are ignored.
  if (wiersz - 1 >= dane.liczba_pozycji()) return;
  // The touched line becomes current before any column action, so the action works on that line
  // and the screen shows it.
  if (dane.biezaca() != wiersz - 1) {
    dane.ustaw_biezaca(wiersz - 1);
    pokaz_biezaca();
    IBlistaAfterScroll();
  }
  const int w = dane.biezaca();
  TEdycja_pozycji edycja(dane);
  switch (kolumna) {
    case 0:
      dane.zaznacz(w, !dane.zaznaczona(w));
      przelicz_zaznaczenia();
      ustaw_rabatuj();
      break;
    case 2:
      zmien_pozycje(true);
      break;
    case 3:
      wykonaj(dane, [&] {
        // Each touch moves the course to the next number modulo 5, starting from the stored text.
        return edycja.ustaw_kolejnosc(w, nastepny_numer(dane.pole(w, QStringLiteral("KOLEJNOSC")).toString(), 5));
      });
      odswiez_liste();
      break;
    case 5: {
      const Currency ilosc = dane.pole(w, QStringLiteral("ILOSC")).toCurrency();
      // A quantity of 1 or less has nothing to split.
      if (ilosc <= Currency::fromInt(1)) break;
      Tpodz_poz okno(this);
      okno.towar->setText(dane.pole(w, QStringLiteral("NAZWA")).toString());
      // Only whole units count. For example, 3.5 gives raw/scale = 3, so at most 2 can be split
      // off.
      okno.max_ilosc = int(ilosc.raw() / Currency::kScale) - 1;
      okno.towar_ile = ilosc.toLongDouble();
      const int wynik = okno.exec();
      // A Wydzielenie result splits off (odlacz = true); any other non-cancel result divides the
      // line into portions.
      if (wynik != Tpodz_poz::Cancelled) rozdziel_pozycje(wynik == Tpodz_poz::Wydzielenie, okno.podziel_ile);
      break;
    }
    case 8:
      wykonaj(dane, [&] {
        // The sub-bill number cycles modulo 9, the same way the course does.
        return edycja.ustaw_podrachunek(w, nastepny_numer(dane.pole(w, QStringLiteral("PODRACHUNEK")).toString(), 9));
      });
      odswiez_liste();
      break;
    default:
      break;
  }
}

// A double click makes the line current and flips its tick; header and out-of-range rows are
// ignored.
void Trachunek_szcz::rachunek_wykazDblClickCell(int wiersz, int) {
  if (wiersz < 1 || wiersz - 1 >= dane.liczba_pozycji()) return;
  dane.ustaw_biezaca(wiersz - 1);
  pokaz_biezaca();
  dane.zaznacz(wiersz - 1, !dane.zaznaczona(wiersz - 1));
  przelicz_zaznaczenia();
  ustaw_rabatuj();
}

void Trachunek_szcz::rachunek_wykazRightClickCell(int wiersz, int kolumna) {
  // A right click on the sub-bill column puts the line back on sub-bill "1".
  if (kolumna != 8 || wiersz < 1 || wiersz - 1 >= dane.liczba_pozycji()) return;
  dane.ustaw_biezaca(wiersz - 1);
  TEdycja_pozycji edycja(dane);
  wykonaj(dane, [&] { return edycja.ustaw_podrachunek(wiersz - 1, QStringLiteral("1")); });
  odswiez_liste();
}

void Trachunek_szcz::edytuj_pozycjeClick() { zmien_pozycje(false); }

void Trachunek_szcz::zmien_pozycje(bool fokus_na_opis) {
  // Also reached from the note column while the button is hidden by the settings.
  if (!dane.ma_pozycje() || !edytuj_pozycje->isEnabled()) return;
  // The buttons stay disabled until `koniec` runs, and every exit from here on goes through it.
  ustaw_przyciski(false);
  const int w = dane.biezaca();
  // The old quantity and price fill both the old and the new fields, so accepting the dialog
  // unchanged is not a reduction.
  const QString stara_ilosc = format_do_2_miejsc(dane.pole(w, QStringLiteral("ILOSC")).toCurrency());
  const QString stara_cena = dane.pole(w, QStringLiteral("CENA")).toCurrency().toString(2, formaty().DecimalSeparator);

  std::unique_ptr<Tilosc_zmiana> wlasne;
  Tilosc_zmiana* okno = okno_dialogu(ilosc_zmiana, wlasne, this);
  okno->stara_ilosc->setText(stara_ilosc);
  okno->nowa_ilosc->setText(stara_ilosc);
  okno->stara_cena->setText(stara_cena);
  okno->nowa_cena->setText(stara_cena);
  // The price fields are shown only when the line's MODYFIKACJA_CENY is "T".
  okno->pokaz_ceny(dane.pole(w, QStringLiteral("MODYFIKACJA_CENY")).toString() == QLatin1String("T"));
  okno->towar->setText(dane.pole(w, QStringLiteral("NAZWA")).toString());
  okno->wyd_opis->setText(dane.pole(w, QStringLiteral("WYDRUK_OPIS")).toString());
  okno->focus_na_opis = fokus_na_opis;

  // `koniec` clears the temporary stock data, re-enables the buttons and returns focus to the
  // grid.
  const auto koniec = [this] {
    czysc_magazyn_tmp();
    ustaw_przyciski(true);
    rachunek_wykaz->setFocus();
  };
  if (okno->exec() != 1) return koniec();

  TEdycja_pozycji edycja(dane);
  R_oper kto = pxd_operator;
  QString przyczyna;
  // Only a reduction needs right 205 and a reason. Otherwise `kto` stays the logged-in operator
  // and `przyczyna` stays empty.
  if (edycja.zmniejszenie(w, okno->nowa_ilosc->text())) {
    if (!autoryzuj_zmniejszenie(logowanie_zmniejszenie_ilosci, kto)) return koniec();
    if (!podaj_przyczyne(this, przyczyna)) return koniec();
  }
  // The lambda reads the dialog's texts; `okno` is still valid because `wlasne` lives until this
  // method returns.
  wykonaj(dane, [&] {
    return edycja.zmien(w, okno->nowa_ilosc->text(), okno->nowa_cena->text(), okno->wyd_opis->text(), przyczyna,
                        kto.nazwisko);
  });
  odswiez_liste();
  koniec();
}

void Trachunek_szcz::usun_pozycjeClick() {
  if (!dane.ma_pozycje() || !usun_pozycje->isEnabled()) return;
  ustaw_przyciski(false);
  const auto koniec = [this] {
    czysc_magazyn_tmp();
    ustaw_przyciski(true);
    wyczysc_nip_pustego();
    rachunek_wykaz->setFocus();
    if (IOknoGlowne* okno = OknoGlowneSeam::current()) okno->odswiez_paragon();
  };

  TEdycja_pozycji edycja(dane);
  // The lines to delete are the ticked ones, or the current line when none are ticked.
  // karta_puszcza checks their ids before anything is asked.
  const std::vector<int> wiersze = edycja.wiersze_akcji();
  std::vector<int> idy;
  for (int w : wiersze) idy.push_back(dane.id(w));
  if (!karta_puszcza(idy)) return koniec();
  const int n = dane.zaznaczonych();
  // With exactly one tick, that line becomes current so the question names it.
  if (n == 1 && !wiersze.empty()) {
    dane.ustaw_biezaca(wiersze.front());
    pokaz_biezaca();
    IBlistaAfterScroll();
  }
  // Fewer than two ticks name the current line; more give the count with tekst_pozycji's ending.
  const QString co = n < 2 ? dane.pole(dane.biezaca(), QStringLiteral("NAZWA")).toString()
                           : QString::number(n) + tekst_pozycji(n);
  if (!zadaj_pytanie(true, QStringLiteral("Czy skasować: ") + co + QStringLiteral("?"), 14, true)) return koniec();

  R_oper kto = pxd_operator;
  QString przyczyna;
  // Unlike an edit, a deletion always needs authorisation and a reason.
  if (!autoryzuj_zmniejszenie(logowanie_usuniecie_pozycji, kto)) return koniec();
  if (!podaj_przyczyne(this, przyczyna)) return koniec();

  TWynik_edycji wynik;
  {
    // The wait window closes at the end of this block, before pokaz, so it never covers the
    // message.
    WaitWindowScope czekaj(17);
    wynik = chron(dane, [&] { return edycja.usun(przyczyna, kto.nazwisko); });
  }
  pokaz(wynik);
  odswiez_liste();
  koniec();
}

void Trachunek_szcz::rabatujClick() {
  if (!rabatuj->isEnabled() || !dane.ma_pozycje()) return;
  ustaw_przyciski(false);
  TEdycja_pozycji edycja(dane);
  const int n = dane.zaznaczonych();
  // With ticks present, the first ticked line becomes current and the dialog shows its name.
  if (n > 0) {
    dane.ustaw_biezaca(edycja.wiersze_akcji().front());
    pokaz_biezaca();
    IBlistaAfterScroll();
  }
  const int w = dane.biezaca();
  const Currency rabat = dane.pole(w, QStringLiteral("RABAT")).toCurrency();

  std::unique_ptr<Tedycja_ceny> wlasne;
  Tedycja_ceny* okno = okno_dialogu(edycja_ceny, wlasne, this);
  // The field is prefilled only when nothing is ticked and the current discount is at least
  // Currency::fromRaw(50); otherwise it starts empty.
  okno->Edit1->setText(n >= 1 || rabat < Currency::fromRaw(50) ? QString()
                                                               : rabat.toString(2, formaty().DecimalSeparator));
  okno->towar->setText(dane.pole(w, QStringLiteral("NAZWA")).toString());
  okno->pozwalaj_zero = true;
  if (okno->exec() == 1) {
    // Text that does not parse falls back to a default-constructed Currency; rabatuj then caps the
    // value per line.
    wykonaj(dane, [&] { return edycja.rabatuj(Currency::parse(okno->Edit1->text()).value_or(Currency())); });
    odswiez_liste();
  }
  ustaw_przyciski(true);
}

void Trachunek_szcz::rsClick() {
  if (!dane.ma_pozycje() || !rs->isEnabled()) return;
  // The question shows the percentage. Unlike the other handlers, this one leaves the buttons
  // enabled while it runs.
  if (!zadaj_pytanie(true, QStringLiteral("Czy doliczyć RoomsService (%1%)").arg(rooms_service), 14, true)) return;
  TEdycja_pozycji edycja(dane);
  wykonaj(dane, [&] { return edycja.dolicz_rs(rooms_service); });
  odswiez_liste();
}

void Trachunek_szcz::rozdziel_pozycje(bool odlacz, int ile) {
  ustaw_przyciski(false);
  TEdycja_pozycji edycja(dane);
  // The split works on the current line, which the grid touch set before opening the dialog.
  wykonaj(dane, [&] { return edycja.rozdziel_pozycje(dane.biezaca(), odlacz, ile); });
  // The temporary stock data is cleared whether or not the split went through.
  czysc_magazyn_tmp();
  odswiez_liste();
  ustaw_przyciski(true);
}
