/*
 * Changes the lines of a bill's basket inside the grid's transaction (dane_.ibtran()): quantity
 * and price, deletion, discount, percentage surcharge, splitting, order and sub-bill. Changes that
 * move stock follow one path: write the SQL change, read the stock rows of the affected lines,
 * lock their warehouses through a TUnikat, book each row with modyfikuj_magazyn, record any
 * reduction in PXD_SPADY, then call commitRetaining and release the lock. Any failure rolls the
 * transaction back through wykonaj_albo_cofnij or cofnij_zmiane and returns a TWynik_edycji error;
 * an empty TWynik_edycji means success. Line values are copied from the grid into Linia before the
 * change, because the journal needs them afterwards.
 */
#include "sales/bill/rachunek_edycja_pozycji.h"

#include "common/data/bazy_operacje.h"
#include "common/data/bazy_operacje_dm.h"
#include "common/data/bazy_operacje_magazyn.h"
#include "common/data/bazy_operacje_prawa.h"
#include "common/data/bazy_operacje_unikat.h"
#include "common/dialogs/haslo.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/stanowisko.h"
#include "platform/db/Query.h"
#include "platform/db/Statement.h"
#include "sales/basket/rachunek_szegolowy_dane.h"
#include "sales/bill/printouts/kuchnia_rejestr.h"

#include <algorithm>
#include <cmath>
#include <functional>

using platform::Currency;
using platform::db::Query;
using platform::db::Statement;
using platform::db::Transaction;
using platform::db::Variant;

namespace {

const QString kZmianaPozycji = QStringLiteral(
    "update PXD_KOSZYK set ILOSC = :ILOSC, CENA = :CENA, WYDRUK_OPIS = :WYDRUK_OPIS where ID = :ID");

const QString kPowiazane = QStringLiteral(
    "select P.ID, M.MAGAZYN, M.NAZWA\r\n"
    "from PXD_KOSZYK_POW P\r\n"
    "left join MAGAZYN M on M.ID = P.ID_MAG\r\n"
    "where P.ID_PXD_KOSZYK = :ID_POZ");

// For a goods line ('M') the line itself is the stock row, typed 'S' and named like the line; for
// other lines each related row is one stock row, typed 'T'. Joining on iif(..., null, K.ID) keeps
// goods lines from matching related rows. ZCW is 'T' when the line was entered before the
// warehouse's OZCW date. The text ends with "and", so the caller appends the line condition.
const QString kWierszeMagazynuUsuwanych = QStringLiteral(
    "select iif(K.TYP = 'M', K.ID, P.ID) as ID, M.MAGAZYN, iif(K.TYP = 'M', 'S', 'T') as TYP_DOK,\r\n"
    "       iif(K.TYP = 'M', K.NAZWA, M.NAZWA) as NAZWA, iif(K.DATA_WPISU < M.OZCW, 'T', 'N') as ZCW\r\n"
    "from PXD_KOSZYK K\r\n"
    "left join PXD_KOSZYK_POW P on P.ID_PXD_KOSZYK = iif(K.TYP = 'M', null, K.ID)\r\n"
    "left join MAGAZYN M on M.ID = iif(K.TYP = 'M', K.ID_MAG, P.ID_MAG)\r\n"
    "where (K.TYP = 'M' or P.ID is not null) and \r\n");

const QString kSpadek = QStringLiteral(
    "insert into PXD_SPADY (CENA, DATA_ORGINALU, ILOSC, NAZWA, OPERATOR, PRZYCZYNA, STOLIK, WYDRUK_NR, ED_US, BAR)\r\n"
    "values (:CENA, :DATA_ORGINALU, :ILOSC, :NAZWA, :OPERATOR, :PRZYCZYNA, :STOLIK, :WYDRUK_NR, :ED_US, :BAR)");

// Copies every column of the line except ID and quantity. RETURNING gives the new ID, which is
// read back through field(0).
const QString kKopiujPozycje = QStringLiteral(
    "insert into PXD_KOSZYK (ID_SPRZEDAZY, STOLIK, ILOSC, J_M, CENA, VAT_SPRZ, VAT_SPRZ_OPIS, RABAT, PKWIU, NUMER,\r\n"
    "NAZWA, KONTO_KSIEGOWE, KONTO_VATU, ID_MAG, TYP, MODYFIKACJA_CENY, CENA_ZAK_WARZONA,\r\n"
    "DATA_WPISU, KOMPUTER, OPERATOR, K_MAGAZYNOWE, K_ROZLICZENIA_ZAKUPU, ID_GRUPOWANIA,\r\n"
    "WYDRUK, WYDRUK_NR, SERIA, FIRMA, KOLEJNOSC, WYDRUK_OPIS, PODRACHUNEK)\r\n"
    "select ID_SPRZEDAZY, STOLIK, :ILOSC, J_M, CENA, VAT_SPRZ, VAT_SPRZ_OPIS, RABAT, PKWIU, NUMER, NAZWA, KONTO_KSIEGOWE,\r\n"
    "KONTO_VATU, ID_MAG, TYP, MODYFIKACJA_CENY, CENA_ZAK_WARZONA, DATA_WPISU, KOMPUTER, OPERATOR, K_MAGAZYNOWE,\r\n"
    "K_ROZLICZENIA_ZAKUPU, ID_GRUPOWANIA, WYDRUK, WYDRUK_NR, SERIA, FIRMA, KOLEJNOSC, WYDRUK_OPIS, PODRACHUNEK\r\n"
    "from PXD_KOSZYK where ID = :ID_OLD returning ID");

const QString kKopiujPowiazane = QStringLiteral(
    "insert into PXD_KOSZYK_POW (ID_PXD_KOSZYK, ID_MAG, CENA_SPRZ_NETTO, VAT_SPRZ_OPIS, VAT_SPRZ, ILOSC,\r\n"
    "CENA_ZAK_WARZONA, K_MAGAZYNOWE, K_ROZLICZENIA_ZAKUPU)\r\n"
    "select :ID, ID_MAG, CENA_SPRZ_NETTO, VAT_SPRZ_OPIS, VAT_SPRZ, ILOSC, CENA_ZAK_WARZONA,\r\n"
    "K_MAGAZYNOWE, K_ROZLICZENIA_ZAKUPU\r\n"
    "from PXD_KOSZYK_POW where ID_PXD_KOSZYK = :ID_OLD");

const QString kBladBlokady = QStringLiteral("Błąd blokowania magazynu!");
const QString kBladZatwierdzania = QStringLiteral("Błąd zatwierdzania!");

// A line's values as the grid read them, kept before the line is changed or deleted.
struct Linia {
  int id = 0;
  bool towar = false;
  int id_mag = 0;
  Currency ilosc;
  Currency cena;
  Currency rabat_max;
  QString nazwa;
  Variant stolik;
  Variant data_wpisu;
  // Stays -1 unless the grid holds a print number of 1 or more.
  int wydruk_nr = -1;
};

Linia linia(const TRachunek_dane& d, int w) {
  Linia l;
  l.id = d.id(w);
  l.towar = d.pole(w, QStringLiteral("TYP")).toString() == QLatin1String("M");
  l.id_mag = d.pole(w, QStringLiteral("ID_MAG")).toInt();
  l.ilosc = d.pole(w, QStringLiteral("ILOSC")).toCurrency();
  l.cena = d.pole(w, QStringLiteral("CENA")).toCurrency();
  l.rabat_max = d.pole(w, QStringLiteral("RABAT_MAX")).toCurrency();
  l.nazwa = d.pole(w, QStringLiteral("NAZWA")).toString();
  l.stolik = d.pole(w, QStringLiteral("STOLIK"));
  l.data_wpisu = d.pole(w, QStringLiteral("DATA_WPISU"));
  const Variant nr = d.pole(w, QStringLiteral("WYDRUK_NR"));
  l.wydruk_nr = (!nr.isNull() && nr.toInt() >= 1) ? nr.toInt() : -1;
  return l;
}

// One stock row: a goods line itself ('S') or a related row of a service line ('T').
struct WierszMagazynu {
  int id = 0;
  QChar typ;
  int magazyn = 0;
  QString nazwa;
};

// Keeps only the first occurrence of each warehouse, so each one is locked once.
void dopisz_magazyn(std::vector<int>& magazyny, int magazyn) {
  if (std::find(magazyny.begin(), magazyny.end(), magazyn) == magazyny.end()) magazyny.push_back(magazyn);
}

// The stock rows of a basket line as they stand in the transaction now.
std::vector<WierszMagazynu> wiersze_magazynu(Transaction& tr, const Linia& l, int id_linii) {
  // A goods line's warehouse comes from DM1->zwroc_magazyn; without DM1 it is -1.
  if (l.towar) return {{id_linii, QLatin1Char('S'), DM1 ? DM1->zwroc_magazyn(l.id_mag) : -1, l.nazwa}};
  std::vector<WierszMagazynu> wynik;
  Query q(tr);
  q.setSql(kPowiazane);
  q.setParam(QStringLiteral("ID_POZ"), id_linii);
  q.open();
  for (q.first(); !q.eof(); q.next())
    wynik.push_back({q.fieldByName(QStringLiteral("ID")).toInt(), QLatin1Char('T'),
                     q.fieldByName(QStringLiteral("MAGAZYN")).toInt(), q.fieldByName(QStringLiteral("NAZWA")).toString()});
  return wynik;
}

// The stock rows of these lines as they stand now; false (rolled back) when unreadable.
bool wiersze_linii(Transaction& tr, const Linia& l, const std::vector<int>& linie, std::vector<WierszMagazynu>& wiersze) {
  // The same Linia decides the kind of line for every id, which holds for the parts of one split
  // line.
  return wykonaj_albo_cofnij(tr, [&] {
    for (int id : linie) {
      const std::vector<WierszMagazynu> w = wiersze_magazynu(tr, l, id);
      wiersze.insert(wiersze.end(), w.begin(), w.end());
    }
  });
}

bool zablokuj(Transaction& tr, const std::vector<WierszMagazynu>& wiersze, TUnikat& blokada) {
  std::vector<int> magazyny;
  for (const WierszMagazynu& w : wiersze) dopisz_magazyn(magazyny, w.magazyn);
  try {
    // A thrown error counts as a refused lock, and ksieguj then rolls back.
    return zablokuj_magazyn(tr, magazyny, blokada);
  } catch (const std::exception&) {
    return false;
  }
}

// Books each row in turn; on the first failure undoes the moves, releases the lock and
// gives back the row that failed.
const WierszMagazynu* przesun(Transaction& tr, const std::vector<WierszMagazynu>& wiersze, TUnikat& blokada) {
  for (const WierszMagazynu& w : wiersze) {
    // The returned pointer points into wiersze, so it is valid only while the caller's vector
    // lives; ksieguj uses it at once.
    if (modyfikuj_magazyn(tr, w.typ, w.id, -1)) continue;
    try {
      odblokuj_magazyn(tr, blokada);
    } catch (const std::exception&) {
      // Going back failed: the rollback that follows undoes the whole change.
    }
    return &w;
  }
  return nullptr;
}

// Locks the rows' warehouses and books each row; false after a refusal or the first
// failing row, with the change rolled back and the reason in blad.
bool ksieguj(Transaction& tr, const std::vector<WierszMagazynu>& wiersze, TUnikat& blokada,
             const std::function<QString(const WierszMagazynu&)>& blad_wiersza, TWynik_edycji& blad) {
  if (!zablokuj(tr, wiersze, blokada)) {
    cofnij_zmiane(tr);
    blad = TWynik_edycji::blad(kBladBlokady);
    return false;
  }
  if (const WierszMagazynu* zly = przesun(tr, wiersze, blokada)) {
    cofnij_zmiane(tr);
    blad = TWynik_edycji::blad(blad_wiersza(*zly));
    return false;
  }
  return true;
}

void zapisz_spadek(Transaction& tr, const Linia& l, Currency ilosc, const QString& przyczyna, const QString& ed_us,
                   const QString& kto) {
  Statement s(tr);
  s.setSql(kSpadek);
  s.setParam(QStringLiteral("CENA"), l.cena);
  s.setParam(QStringLiteral("DATA_ORGINALU"), l.data_wpisu);
  s.setParam(QStringLiteral("ILOSC"), ilosc);
  s.setParam(QStringLiteral("NAZWA"), l.nazwa);
  s.setParam(QStringLiteral("OPERATOR"), kto);
  // The reason is cut to 100 characters and bar to its first 4.
  s.setParam(QStringLiteral("PRZYCZYNA"), przyczyna.left(100));
  s.setParam(QStringLiteral("STOLIK"), l.stolik);
  s.setParam(QStringLiteral("WYDRUK_NR"), l.wydruk_nr);
  s.setParam(QStringLiteral("ED_US"), ed_us);
  s.setParam(QStringLiteral("BAR"), bar.left(4));
  s.execute();
}

// The journal of the lines a deletion takes, each with its own quantity.
void zapisz_spadki_zaznaczonych(Transaction& tr, const std::vector<Linia>& linie, const QString& przyczyna,
                                const QString& ed_us, const QString& kto) {
  for (const Linia& l : linie) zapisz_spadek(tr, l, l.ilosc, przyczyna, ed_us, kto);
}

QString blad_wiersza(const WierszMagazynu& w) {
  return QStringLiteral("Błąd zmiany stanu magazynowego pozycji \r\n") + w.nazwa;
}

bool zatwierdz(Transaction& tr) {
  return wykonaj_albo_cofnij(tr, [&] { tr.commitRetaining(); });
}

// A change that touches no stock: written and committed, or rolled back as a whole.
TWynik_edycji zapisz_i_zatwierdz(Transaction& tr, const std::function<void()>& zmiana) {
  if (!wykonaj_albo_cofnij(tr, zmiana) || !zatwierdz(tr)) return TWynik_edycji::blad(kBladZatwierdzania);
  return {};
}

}  // namespace

// Parses obecny (unparsable text counts as 1), wraps it into 1..modulo, and returns only the first
// character of the result. With modulo 4: "3" gives "4", "4" gives "1", "-1" gives "4" and "x"
// gives "2". With modulo 12, "9" gives "10", which is cut to "1".
QString nastepny_numer(const QString& obecny, int modulo) {
  bool ok = false;
  int n = obecny.trimmed().toInt(&ok);
  if (!ok) n = 1;
  return QString::number(((n % modulo) + modulo) % modulo + 1).left(1);
}

// Clamps to 0..maksimum: 15 with a maximum of 10 gives 10, -5 gives 0, and a negative maximum
// gives 0.
Currency rabat_w_granicach(Currency wartosc, Currency maksimum) {
  Currency r = wartosc <= maksimum ? wartosc : maksimum;
  return r < Currency() ? Currency() : r;
}

// With odlacz, one part of ile units is cut off: 5.5 with 2 gives {3.5, 2}. Otherwise the quantity
// is cut into whole parts of ile with the rest last: 5.5 with 2 gives {2, 2, 1.5}, and a rest of
// one raw unit or less is dropped. An ile below 1 returns the quantity alone, which
// rozdziel_pozycje treats as nothing to split.
std::vector<Currency> podzial_pozycji(Currency ilosc, bool odlacz, int ile) {
  if (ile < 1) return {ilosc};
  const Currency porcja = Currency::fromInt(ile);
  if (odlacz) return {ilosc - porcja, porcja};
  const std::int64_t cale = ilosc.raw() / Currency::kScale;
  std::vector<Currency> wynik{porcja};
  for (std::int64_t i = 1; i < cale / ile; ++i) wynik.push_back(porcja);
  const Currency reszta = Currency::fromInt(cale % ile) + Currency::fromRaw(ilosc.raw() % Currency::kScale);
  if (reszta.raw() > 1 || reszta.raw() < -1) wynik.push_back(reszta);
  return wynik;
}

QString tekst_pozycji(int n) { return odmien_przez_liczbe(n, QStringLiteral(" pozycję"), QStringLiteral(" pozycje"), QStringLiteral(" pozycji")); }

// The operator at the desk is used when ma_prawo grants them right 205. Otherwise someone logs in
// at miejsce and becomes kto, unless no one logged in (id below 1) or sprawdz_prawa returns true
// for them.
bool autoryzuj_zmniejszenie(int miejsce, R_oper& kto) {
  if (ma_prawo({205}, pxd_operator, true)) {
    kto = pxd_operator;
    return true;
  }
  R_oper zalogowany;
  zaloguj_operatora(miejsce, zalogowany);
  if (zalogowany.id < 1 || sprawdz_prawa({205}, zalogowany, false)) return false;
  kto = zalogowany;
  return true;
}

// Unparsable text counts as zero, so this reports a reduction whenever the line's quantity is
// above zero.
bool TEdycja_pozycji::zmniejszenie(int wiersz, const QString& nowa_ilosc) const {
  const Currency nowa = Currency::parse(nowa_ilosc).value_or(Currency());
  return nowa < dane_.pole(wiersz, QStringLiteral("ILOSC")).toCurrency();
}

// Returns the selected rows when any are selected, else the current row, else nothing on an empty
// basket.
std::vector<int> TEdycja_pozycji::wiersze_akcji() const {
  std::vector<int> wiersze;
  if (dane_.zaznaczonych() >= 1) {
    for (int w = 0; w < dane_.liczba_pozycji(); ++w)
      if (dane_.zaznaczona(w)) wiersze.push_back(w);
  } else if (dane_.ma_pozycje()) {
    wiersze.push_back(dane_.biezaca());
  }
  return wiersze;
}

// The order matters: the input is checked first and the line written, and only then are its stock
// rows read, locked and booked. The reduction journal follows the booking, and all of it ends in
// one commit.
TWynik_edycji TEdycja_pozycji::zmien(int wiersz, const QString& nowa_ilosc, const QString& nowa_cena, const QString& opis,
                                     const QString& przyczyna, const QString& kto) {
  Transaction& tr = *dane_.ibtran();
  const Linia l = linia(dane_, wiersz);
  const std::optional<Currency> ilosc = Currency::parse(nowa_ilosc);
  if (!ilosc) return TWynik_edycji::blad(QStringLiteral("Podano błędną nową ilość!"));
  // The basket's columns hold two decimals: a third would be rounded away, and the stock and
  // the journal would not match the line.
  const auto dwa_miejsca = [](Currency c) { return c.raw() % (Currency::kScale / 100) == 0; };
  // Checked in order: 0.004 is positive but rounds to 0 grosze and gets the rounding message;
  // 1.005 has a third decimal; 0 and -1 pass both checks and are refused as not above zero.
  if (*ilosc > Currency() && ilosc->toGrosze() == 0)
    return TWynik_edycji::blad(QStringLiteral("Nowa ilość po zaokrągleniu do 2 miejsc po przecinku wynosi 0!"));
  if (!dwa_miejsca(*ilosc)) return TWynik_edycji::blad(QStringLiteral("Ilość może mieć najwyżej 2 miejsca po przecinku!"));
  if (*ilosc <= Currency()) return TWynik_edycji::blad(QStringLiteral("Nowa ilość musi być większa od zera!"));
  // An empty price keeps the line's; one that is no price (too large) is refused, never replaced.
  const std::optional<Currency> nowa = nowa_cena.trimmed().isEmpty() ? std::optional<Currency>(l.cena)
                                                                     : Currency::parse(nowa_cena);
  if (!nowa) return TWynik_edycji::blad(QStringLiteral("Podano błędną nową cenę!"));
  const Currency cena = *nowa;
  if (!dwa_miejsca(cena)) return TWynik_edycji::blad(QStringLiteral("Cena może mieć najwyżej 2 miejsca po przecinku!"));
  const QString notatka = opis.trimmed();
  const bool zapisana = wykonaj_albo_cofnij(tr, [&] {
    Statement s(tr);
    s.setSql(kZmianaPozycji);
    s.setParam(QStringLiteral("ILOSC"), *ilosc);
    s.setParam(QStringLiteral("CENA"), cena);
    // An empty note is stored as NULL, not as an empty string.
    s.setParam(QStringLiteral("WYDRUK_OPIS"), notatka.isEmpty() ? Variant::null() : Variant(notatka));
    s.setParam(QStringLiteral("ID"), l.id);
    s.execute();
  });
  if (!zapisana) return TWynik_edycji::blad(QStringLiteral("Błąd zapisu pozycji!"));

  // Declared after the change, so the lock goes only once the change has ended.
  TUnikat blokada(&tr.database());
  std::vector<WierszMagazynu> wiersze;
  // When reading fails, wiersze_linii has already rolled back the line change.
  if (!wiersze_linii(tr, l, {l.id}, wiersze)) return TWynik_edycji::blad(kBladBlokady);
  TWynik_edycji blad;
  const QString blad_stanu = l.towar ? QStringLiteral("Błąd zmiany stanu magazynowego!")
                                     : QStringLiteral("Błąd zmiany stanu magazynowego pozycji powiązanej!");
  if (!ksieguj(tr, wiersze, blokada, [&](const WierszMagazynu&) { return blad_stanu; }, blad)) return blad;
  // Only a reduction is journalled, with the difference: 5 cut to 3 records 2, under ED_US "E".
  if (*ilosc < l.ilosc &&
      !wykonaj_albo_cofnij(tr, [&] { zapisz_spadek(tr, l, l.ilosc - *ilosc, przyczyna, QStringLiteral("E"), kto); }))
    return TWynik_edycji::blad(kBladZatwierdzania);
  if (!zatwierdz(tr)) return TWynik_edycji::blad(kBladZatwierdzania);
  // Released only after the commit, so the warehouses stay locked until the booking is final.
  blokada.Zwolnij();
  return {};
}

TWynik_edycji TEdycja_pozycji::usun(const QString& przyczyna, const QString& kto) {
  Transaction& tr = *dane_.ibtran();
  // The journal needs the lines' values, which are gone once they are deleted.
  std::vector<Linia> linie;
  for (int w : wiersze_akcji()) linie.push_back(linia(dane_, w));
  if (linie.empty()) return {};
  QString warunek;
  // An empty condition from filtr_zaznaczonych means nothing is selected, so the current line
  // alone is taken by its ID.
  dane_.filtr_zaznaczonych(QStringLiteral("K."), true, warunek);
  const bool biezaca = warunek.isEmpty();
  if (biezaca) warunek = QStringLiteral("K.ID = :ID");

  // Read before the delete, while the lines these rows belong to still exist.
  std::vector<WierszMagazynu> wiersze;
  try {
    Query q(tr);
    q.setSql(kWierszeMagazynuUsuwanych + warunek);
    if (biezaca) q.setParam(QStringLiteral("ID"), linie.front().id);
    q.open();
    for (q.first(); !q.eof(); q.next()) {
      // A single row entered before its warehouse's OZCW date stops the whole deletion, which is
      // rolled back before anything is deleted.
      if (q.fieldByName(QStringLiteral("ZCW")).toString() == QLatin1String("T")) {
        cofnij_zmiane(tr);
        return TWynik_edycji::blad(QStringLiteral("Nie można usunąć, operacja zaburzyłaby cenę ważoną"));
      }
      const QString typ = q.fieldByName(QStringLiteral("TYP_DOK")).toString();
      wiersze.push_back({q.fieldByName(QStringLiteral("ID")).toInt(), typ.isEmpty() ? QLatin1Char('N') : typ.at(0),
                         q.fieldByName(QStringLiteral("MAGAZYN")).toInt(), q.fieldByName(QStringLiteral("NAZWA")).toString()});
    }
  } catch (const std::exception&) {
    cofnij_zmiane(tr);
    return TWynik_edycji::blad(QStringLiteral("Błąd usuwania pozycji!"));
  }

  const bool usuniete = wykonaj_albo_cofnij(tr, [&] {
    Statement s(tr);
    if (biezaca) {
      s.setSql(QStringLiteral("delete from PXD_KOSZYK where ID = :ID"));
      s.setParam(QStringLiteral("ID"), linie.front().id);
    } else {
      QString bez_aliasu;
      // Uses the same selection without the K. alias, since this delete names no alias.
      dane_.filtr_zaznaczonych(QString(), true, bez_aliasu);
      s.setSql(QStringLiteral("delete from PXD_KOSZYK where ") + bez_aliasu);
    }
    s.execute();
  });
  if (!usuniete) return TWynik_edycji::blad(QStringLiteral("Błąd usuwania pozycji!"));

  TUnikat blokada(&tr.database());
  TWynik_edycji blad;
  // Lines with no stock rows, such as services without related items, skip locking and booking.
  if (!wiersze.empty() && !ksieguj(tr, wiersze, blokada, blad_wiersza, blad)) return blad;
  // Each deleted line is journalled with its full quantity under "U". The commit is in the same
  // step, so the journal and the deletion end together.
  const bool zapisane = wykonaj_albo_cofnij(tr, [&] {
    zapisz_spadki_zaznaczonych(tr, linie, przyczyna, QStringLiteral("U"), kto);
    tr.commitRetaining();
  });
  if (!zapisane) return TWynik_edycji::blad(QStringLiteral("Błąd usuwania pozycji"), 16);
  blokada.Zwolnij();
  return {};
}

// Each line acted on gets the value clamped to its own RABAT_MAX, so one value can give different
// discounts.
TWynik_edycji TEdycja_pozycji::rabatuj(Currency wartosc) {
  Transaction& tr = *dane_.ibtran();
  return zapisz_i_zatwierdz(tr, [&] {
    Statement s(tr);
    s.setSql(QStringLiteral("update PXD_KOSZYK set RABAT = :RABAT where ID = :ID"));
    for (int w : wiersze_akcji()) {
      const Linia l = linia(dane_, w);
      s.setParam(QStringLiteral("RABAT"), rabat_w_granicach(wartosc, l.rabat_max));
      s.setParam(QStringLiteral("ID"), l.id);
      s.execute();
    }
  });
}

// Applies to every line of the basket, not only the selected ones. For example, 10 gives a
// multiplier of 1.10, so 12.50 becomes 13.75, rounded to grosze.
TWynik_edycji TEdycja_pozycji::dolicz_rs(int procent) {
  Transaction& tr = *dane_.ibtran();
  const long double mnoznik = procent / 100.0L + 1.0L;
  return zapisz_i_zatwierdz(tr, [&] {
    Statement s(tr);
    s.setSql(QStringLiteral("update PXD_KOSZYK set CENA = :CENA where ID = :ID"));
    for (int w = 0; w < dane_.liczba_pozycji(); ++w) {
      const Linia l = linia(dane_, w);
      s.setParam(QStringLiteral("CENA"), Currency::fromDouble(zaokraglij_do_groszy(l.cena.toLongDouble() * mnoznik)));
      s.setParam(QStringLiteral("ID"), l.id);
      s.execute();
    }
  });
}

// The first quantity stays on the original line and each further quantity goes to a copy. linie
// collects the ids in the same order as ilosci, and both go to podziel_rejestr in that matching
// order.
TWynik_edycji TEdycja_pozycji::rozdziel_pozycje(int wiersz, bool odlacz, int ile) {
  Transaction& tr = *dane_.ibtran();
  const Linia l = linia(dane_, wiersz);
  const std::vector<Currency> ilosci = podzial_pozycji(l.ilosc, odlacz, ile);
  // A split that yields one part, such as a quantity of 2 cut into parts of 2, or an ile below 1,
  // changes nothing.
  if (ilosci.size() < 2) return {};
  std::vector<int> linie{l.id};
  const auto ustaw_ilosc = [&](Currency ilosc) {
    Statement s(tr);
    s.setSql(QStringLiteral("update PXD_KOSZYK set ILOSC = :ILOSC where ID = :ID"));
    s.setParam(QStringLiteral("ILOSC"), ilosc);
    s.setParam(QStringLiteral("ID"), l.id);
    s.execute();
  };
  // A copy of the line with its related rows; its stock is booked with the others below.
  const auto kopiuj_pozycje = [&](Currency ilosc) {
    Statement kopia(tr);
    kopia.setSql(kKopiujPozycje);
    kopia.setParam(QStringLiteral("ILOSC"), ilosc);
    kopia.setParam(QStringLiteral("ID_OLD"), l.id);
    kopia.execute();
    const int nowa = kopia.field(0).toInt();
    kopia.close();
    Statement powiazane(tr);
    powiazane.setSql(kKopiujPowiazane);
    powiazane.setParam(QStringLiteral("ID"), nowa);
    powiazane.setParam(QStringLiteral("ID_OLD"), l.id);
    powiazane.execute();
    // Card money taken for the line was taken for each of its parts.
    Statement karta(tr);
    karta.setSql(QStringLiteral("insert into PXD_KOSZYK_KARTA_POZ (ID_NAG, ID_PXD_KOSZYK) select ID_NAG, :ID from "
                                "PXD_KOSZYK_KARTA_POZ where ID_PXD_KOSZYK = :ID_OLD"));
    karta.setParam(QStringLiteral("ID"), nowa);
    karta.setParam(QStringLiteral("ID_OLD"), l.id);
    karta.execute();
    // A kitchen ticket not settled yet printed the whole line: each part is settled with it
    // (marked, or sent again under its heading), never sent as new.
    Statement bon(tr);
    // Only rows whose ticket is in state 'P' or 'S' are copied, and each copy keeps NOWA and
    // WYDRUK.
    bon.setSql(QStringLiteral("insert into PXD_BONY_KUCHNI_POZ (ID_BONU, ID_KOSZYKA, NOWA, WYDRUK) "
                              "select P.ID_BONU, :ID, P.NOWA, P.WYDRUK from PXD_BONY_KUCHNI_POZ P "
                              "join PXD_BONY_KUCHNI B on B.ID = P.ID_BONU "
                              "where P.ID_KOSZYKA = :ID_OLD and B.STAN in ('P', 'S')"));
    bon.setParam(QStringLiteral("ID"), nowa);
    bon.setParam(QStringLiteral("ID_OLD"), l.id);
    bon.execute();
    linie.push_back(nowa);
  };
  // No kitchen ticket is between reading this line and recording what it printed while the
  // line splits: the parts join every ticket that holds it.
  TUnikat kuchnia(&tr.database());
  // Takes the lock named "DRK" plus bar. If it cannot be had, the split is refused with TUnikat's
  // message and a request to try again shortly.
  if (!kuchnia.Dodaj(QStringLiteral("DRK") + bar, 0, pxd_operator.id, 10))
    return TWynik_edycji::blad(kuchnia.Komunikat(QStringLiteral("Wysyłanie zamówienia na kuchnię")) +
                               QStringLiteral("\r\nSpróbuj podzielić pozycję za chwilę."));
  const bool podzielona = wykonaj_albo_cofnij(tr, [&] {
    ustaw_ilosc(ilosci.front());
    for (size_t i = 1; i < ilosci.size(); ++i) kopiuj_pozycje(ilosci[i]);
    // The shortening, the copies and the register split happen in one step, so any failure rolls
    // them all back.
    podziel_rejestr(tr, linie, ilosci);
  });
  if (!podzielona) return TWynik_edycji::blad(QStringLiteral("Błąd podziału pozycji!"));

  // Every part holds its own stock: the shortened line gives back what the new ones take.
  TUnikat blokada(&tr.database());
  std::vector<WierszMagazynu> wiersze;
  // Gathers the stock rows of every part, original line first, and books each of them in turn.
  if (!wiersze_linii(tr, l, linie, wiersze)) return TWynik_edycji::blad(kBladBlokady);
  TWynik_edycji blad;
  if (!wiersze.empty() && !ksieguj(tr, wiersze, blokada, blad_wiersza, blad)) return blad;
  if (!zatwierdz(tr)) return TWynik_edycji::blad(kBladZatwierdzania);
  blokada.Zwolnij();
  return {};
}

// pole becomes the column name in the SQL text; the value and the id are bound as parameters.
TWynik_edycji TEdycja_pozycji::ustaw_pole(int wiersz, const QString& pole, const QString& wartosc) {
  Transaction& tr = *dane_.ibtran();
  return zapisz_i_zatwierdz(tr, [&] {
    Statement s(tr);
    s.setSql(QStringLiteral("update PXD_KOSZYK set %1 = :WARTOSC where ID = :ID").arg(pole));
    s.setParam(QStringLiteral("WARTOSC"), wartosc);
    s.setParam(QStringLiteral("ID"), dane_.id(wiersz));
    s.execute();
  });
}

TWynik_edycji TEdycja_pozycji::ustaw_kolejnosc(int wiersz, const QString& kolejnosc) {
  return ustaw_pole(wiersz, QStringLiteral("KOLEJNOSC"), kolejnosc);
}

TWynik_edycji TEdycja_pozycji::ustaw_podrachunek(int wiersz, const QString& podrachunek) {
  return ustaw_pole(wiersz, QStringLiteral("PODRACHUNEK"), podrachunek);
}
