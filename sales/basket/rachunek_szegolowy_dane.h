#pragma once
// The bill screen's data without widgets: the basket of one table read in the screen's own
// transaction, the tick set, the selection every action works on (the ticked lines, else
// the current line's sub-bill), the totals, the zero-line check and the grid's cell texts.

#include "common/helpers/typy.h"
#include "platform/core/Currency.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TRachunek_dane {
 public:
  TRachunek_dane();
  ~TRachunek_dane();
  TRachunek_dane(const TRachunek_dane&) = delete;
  TRachunek_dane& operator=(const TRachunek_dane&) = delete;

  // Starts the screen's transaction on the main connection (read committed, rec_version,
  // nowait) and opens the basket of this sales point's table; the first line is current.
  void otworz(int stolik);
  // Closes the basket and rolls back whatever was not committed.
  void zamknij();
  bool otwarty() const { return IBlista_ && IBlista_->isOpen(); }
  // Reads the basket again, keeping the current line (by its id, else its place).
  void odswiez();

  // The screen's transaction and the grid's dataset; null while closed.
  platform::db::Transaction* ibtran() const { return ibtran_.get(); }
  platform::db::Query* IBlista() const { return IBlista_.get(); }

  int liczba_pozycji() const;
  bool ma_pozycje() const { return liczba_pozycji() > 0; }
  // The current line (0-based), -1 with no lines.
  int biezaca() const;
  void ustaw_biezaca(int wiersz);
  // A column of a line (as the grid's select names it).
  platform::db::Variant pole(int wiersz, const QString& nazwa) const;
  int id(int wiersz) const { return pole(wiersz, QStringLiteral("ID")).toInt(); }

  // Ticks, keyed by PXD_KOSZYK.ID; emptied at every showing.
  bool zaznaczona(int wiersz) const;
  void zaznacz(int wiersz, bool tak);
  void wyczysc_zaznaczenia() { haczyki.Wyczysc(); }
  // Counts the ticked lines of the grid into column 0's title.
  void przelicz_zaznaczenia();
  // Column 0's title for the current line (its tick picture), keeping the count.
  void odswiez_naglowek_zaznaczenia();
  const QString& naglowek_zaznaczenia() const { return naglowek_zaznaczenia_; }
  // The count read back from column 0's title; -1 without the marker.
  int zaznaczonych() const;

  // The line belongs to the selection: ticked lines when any are counted, else the lines of
  // the current line's sub-bill (compared as stored text).
  bool w_zaznaczeniu(int wiersz) const;
  // Total of the whole bill or of the selection.
  double suma_rachunku(bool wszystkie) const;
  // The total as the screen shows it: fixed with 2 decimals.
  QString suma_tekst(bool wszystkie) const;
  // The SQL condition choosing the lines an action works on (empty: no restriction).
  void filtr_zaznaczonych(const QString& prefiks, bool tylko_zaznaczone, QString& wynik) const;
  // The ids that condition names; none: the whole basket.
  std::vector<int> idy_zaznaczonych(bool tylko_zaznaczone) const;
  // False for an empty bill or when some line is worth less than 0.005.
  bool sprawdz_pozycje_zerowe() const;
  // A discount may be given: on the current line, or on some ticked line when any are ticked.
  bool rabat_dozwolony() const;

  // The value of a line: unit price less its discount, times the quantity, in grosze steps.
  // krok_rabatu is the step the discount fraction is rounded to.
  static long double wartosc_pozycji(platform::Currency cena, platform::Currency ilosc, platform::Currency rabat,
                                     long double krok_rabatu = 0.0001L);
  long double wartosc_pozycji(int wiersz) const;

  // The grid's columns.
  static constexpr int kolumn = 9;
  QString tekst_komorki(int wiersz, int kolumna, int szerokosc_ekranu) const;
  QString tytul_kolumny(int kolumna) const;
  // Picture slot of a sub-bill by its first character.
  static int obrazek_podrachunku(const QString& podrachunek);

 private:
  std::unique_ptr<platform::db::Transaction> ibtran_;
  std::unique_ptr<platform::db::Query> IBlista_;
  mutable Tdane_dodatkowe<bool> haczyki;
  QString naglowek_zaznaczenia_;
};

// The number with at most two decimals and the program's separator ("0.##").
QString format_do_2_miejsc(platform::Currency liczba);
// Fixed with two decimals and the program's separator.
QString format_stale_2(long double liczba);

// Rolls a change of the bill's transaction back, keeping the transaction open; a connection
// already gone committed nothing either.
void cofnij_zmiane(platform::db::Transaction& tr);
// Runs one step of a change; when it fails rolls the whole change back and says false.
bool wykonaj_albo_cofnij(platform::db::Transaction& tr, const std::function<void()>& krok);
