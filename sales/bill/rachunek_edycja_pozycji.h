#pragma once
// Changes to the lines of a table's bill without widgets: quantity, price and note, deletion,
// discount, the room-service surcharge, splitting a line, courses and sub-bills. Each change
// is one unit of work in the screen's transaction: committed retaining when it all went
// through, rolled back retaining at the first failure, so the basket and its stock are left
// exactly as they were. Quantity changes, deletions and splits move stock under the
// warehouses' stock-edit lock; reductions and deletions are written to PXD_SPADY.

#include "common/helpers/typy.h"
#include "platform/core/Currency.h"

#include <QString>
#include <vector>

class TRachunek_dane;

// What the operator is told after a change; nothing when it went through.
struct TWynik_edycji {
  bool ok = true;
  QString komunikat;
  int rozmiar = 12;

  static TWynik_edycji blad(const QString& tekst, int rozmiar = 12) { return {false, tekst, rozmiar}; }
};

// The next course (modulo 5) or sub-bill (modulo 9) after the stored text: 1 stands for
// a text that is not a number, so the first touch gives "2".
QString nastepny_numer(const QString& obecny, int modulo);
// The discount a line gets for an entered value: at most its maximum, never below zero.
platform::Currency rabat_w_granicach(platform::Currency wartosc, platform::Currency maksimum);
// The quantities a split leaves: the first is the line's own, then one per new line.
// Split off (odlacz): q - ile and ile. Divide: portions of ile and what remains.
std::vector<platform::Currency> podzial_pozycji(platform::Currency ilosc, bool odlacz, int ile);
// " pozycję", " pozycje" or " pozycji" after n.
QString tekst_pozycji(int n);

// Right 205 for a reduction or deletion: the logged-in operator when he holds it (checked
// silently), else whoever logs in at `miejsce` and holds it. False when nobody does; kto is
// the operator who authorised the change.
bool autoryzuj_zmniejszenie(int miejsce, R_oper& kto);

class TEdycja_pozycji {
 public:
  explicit TEdycja_pozycji(TRachunek_dane& dane) : dane_(dane) {}

  // The new quantity text is below the line's quantity (a text that is not a number counts
  // as 0).
  bool zmniejszenie(int wiersz, const QString& nowa_ilosc) const;

  // Quantity, price (the old one when the text is not a number) and note of a line, its
  // stock moved; a reduction writes an "E" journal row with the difference.
  TWynik_edycji zmien(int wiersz, const QString& nowa_ilosc, const QString& nowa_cena, const QString& opis,
                      const QString& przyczyna, const QString& kto);
  // Deletes the ticked lines, or the current line when none are ticked, gives their stock
  // back and writes a "U" journal row per line.
  TWynik_edycji usun(const QString& przyczyna, const QString& kto);
  // The discount for the ticked lines, or the current line when none are ticked, each
  // capped by its own maximum.
  TWynik_edycji rabatuj(platform::Currency wartosc);
  // Every line's price raised by the room-service percentage, at two decimals.
  TWynik_edycji dolicz_rs(int procent);
  // Splits the line into the quantities of podzial_pozycji; every line keeps its own stock.
  TWynik_edycji rozdziel_pozycje(int wiersz, bool odlacz, int ile);
  // The line's course or sub-bill.
  TWynik_edycji ustaw_kolejnosc(int wiersz, const QString& kolejnosc);
  TWynik_edycji ustaw_podrachunek(int wiersz, const QString& podrachunek);

  // The lines a deletion or discount works on: the ticked lines, else the current one.
  std::vector<int> wiersze_akcji() const;

 private:
  TWynik_edycji ustaw_pole(int wiersz, const QString& pole, const QString& wartosc);
  TRachunek_dane& dane_;
};
