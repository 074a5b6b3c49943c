/*
 * Moves a table's basket either onto a new goods-issue document or onto a patient's basket. The
 * basket is the PXD_KOSZYK lines of one sale id and table, with their PXD_KOSZYK_POW related rows.
 * All work runs in the data module's transaction ibt1 through its RowInserter writers. For each
 * line the new row is posted, its MAGAZYN_IDENTF_DOK identification rows are repointed to it, and
 * its related rows follow. Only then are exactly the moved ids deleted and the transaction
 * committed. Any exception ends in wycofaj, which cancels pending appends and rolls back. The rest
 * serves sales: related services, discount limits, cash-document numbers and payment detail rows.
 */
#include "common/data/bazy_operacje_koszyk.h"

#include "common/data/bazy_operacje.h"
#include "common/data/bazy_operacje_dm.h"
#include "common/data/bazy_operacje_unikat.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/kwoty_pozycji.h"
#include "common/helpers/pytanie_.h"
#include "common/helpers/stanowisko.h"
#include "platform/core/Clock.h"

#include <QtDebug>
#include <stdexcept>
#include <vector>

using namespace platform::db;
using platform::Currency;

namespace {

const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");

// Every move reads the basket through this text; otworz_koszyk may add one more condition after
// it.
const QString kKoszyk = QStringLiteral("select * from PXD_KOSZYK where ID_SPRZEDAZY = :ID and STOLIK = :STOLIK");
const QString kPowiazane = QStringLiteral("select * from PXD_KOSZYK_POW where ID_PXD_KOSZYK = :ID");
const QString kPrzepnijIdentyfikacje = QStringLiteral(
    "update MAGAZYN_IDENTF_DOK set TYP_DOK = :TYP_NEW, ID_DOK_POZ = :ID_NEW where ID_DOK_POZ = :ID_OLD and TYP_DOK = :TYP_OLD");

Variant pole(const Query& z, const char* nazwa) { return z.fieldByName(QString::fromLatin1(nazwa)); }

// Columns copied under the same name from the source row.
void kopiuj_pola(RowInserter& wiersz, const Query& z, std::initializer_list<const char*> nazwy) {
  for (const char* nazwa : nazwy) wiersz.setField(QString::fromLatin1(nazwa), pole(z, nazwa));
}

// A row that fails to post is dropped before the error goes on.
void zapisz_wiersz(RowInserter& wiersz) {
  try {
    wiersz.post();
  } catch (...) {
    // Cancelling takes the writer out of append mode, so wycofaj and the next move start clean.
    // The rethrow lets the caller roll back.
    wiersz.cancel();
    throw;
  }
}

// The basket of the table with the caller's extra condition on a line of its own.
void otworz_koszyk(Query& koszyk, const QString& bar_, int stolik, const QString& wh) {
  // Closed first so the text and parameters can be replaced while the same query object is reused.
  koszyk.close();
  // The whole table's basket is read at every move: that text is prepared once.
  koszyk.statement().setReusePrepared(wh.trimmed().isEmpty());
  QString sql = kKoszyk;
  // Example: wh "ID in (5, 6)" yields the base text, then a new line with "and ID in (5, 6)". A
  // blank wh adds nothing, and the whole table is read.
  if (!wh.trimmed().isEmpty()) sql += QStringLiteral("\nand ") + wh;
  koszyk.setSql(sql);
  koszyk.setParam(QStringLiteral("ID"), Variant(bar_));
  koszyk.setParam(QStringLiteral("STOLIK"), Variant(stolik));
  koszyk.open();
}

// Old and new are each a (type letter, id) pair. When no identification row matches, the update
// changes zero rows and the move goes on.
void przepnij_identyfikacje(Transaction& tr, QChar typ_stary, int id_stary, QChar typ_nowy, std::int64_t id_nowy) {
  Statement s(tr);
  s.setReusePrepared(true);
  s.setSql(kPrzepnijIdentyfikacje);
  s.setParam(QStringLiteral("TYP_NEW"), Variant(QString(typ_nowy)));
  s.setParam(QStringLiteral("ID_NEW"), Variant(id_nowy));
  s.setParam(QStringLiteral("ID_OLD"), Variant(id_stary));
  s.setParam(QStringLiteral("TYP_OLD"), Variant(QString(typ_stary)));
  s.execute();
}

// Deletes exactly the rows that were moved, their related rows first: a row another
// workstation added to the table meanwhile stays, and no related row is left without its line.
void usun_przeniesione(Transaction& tr, const QString& bar_, int stolik, const std::vector<int>& ids) {
  // No moved lines: nothing to delete.
  if (ids.empty()) return;
  // The ids go as parameters: one text for every move of as many lines, prepared once.
  Statement pow(tr);
  pow.setReusePrepared(true);
  // lista_in_parametrow builds a condition on the column with one named parameter per id, using
  // the prefix POZ; the pairs are bound below.
  const TListaInParametrow lista_pow = lista_in_parametrow(QStringLiteral("ID_PXD_KOSZYK"), ids, QStringLiteral("POZ"));
  pow.setSql(QStringLiteral("delete from PXD_KOSZYK_POW where ") + lista_pow.warunek);
  for (const auto& [n, id] : lista_pow.parametry) pow.setParam(n, Variant(id));
  pow.execute();
  Statement s(tr);
  s.setReusePrepared(true);
  const TListaInParametrow lista = lista_in_parametrow(QStringLiteral("ID"), ids, QStringLiteral("POZ"));
  // Sale id and table stay in the condition, so only this table's rows can be deleted.
  s.setSql(QStringLiteral("delete from PXD_KOSZYK where ID_SPRZEDAZY = :ID and STOLIK = :STOLIK and ") + lista.warunek);
  s.setParam(QStringLiteral("ID"), Variant(bar_));
  s.setParam(QStringLiteral("STOLIK"), Variant(stolik));
  for (const auto& [n, id] : lista.parametry) s.setParam(n, Variant(id));
  s.execute();
}

// Cancels every writer still appending, then rolls back an active transaction. A failing rollback
// is only logged, so the caller still returns its failure value.
void wycofaj(TDM1& dm) {
  Transaction& tr = dm.ibt1;
  for (RowInserter* w : {&dm.IBWzNag, &dm.IBWzPoz, &dm.IBWz_poz_pow, &dm.IBKoszykNag, &dm.IBKoszykPoz})
    if (w->isAppending()) w->cancel();
  try {
    if (tr.isActive()) tr.rollback();
  } catch (const std::exception& e) {
    qWarning() << "rollback:" << e.what();
  }
}

// Every sum and VAT step below is rounded with this to grosze.
long double r(long double x) { return zaokraglij_do_groszy(x); }

}  // namespace

// Example: series " A1 " locks "WZ_NR_A1". The same trimmed series gives the same lock name on
// every workstation.
QString blokada_numeru_wz(const QString& seria) { return QStringLiteral("WZ_NR_") + seria.trimmed(); }

// First the series is chosen and the basket read. A header numbered -1 with zero totals is posted,
// then each line and its related rows are copied while gross and VAT are summed. Next the
// numbering lock is taken, the number computed and the header updated. Finally the moved lines are
// deleted and the transaction committed. The lock is released only after the commit; then BUF_WZ
// runs for the new header and its id is returned. Any failure before the commit returns -1 with
// everything rolled back.
int TDM1::przerzuc_stolik_na_wz(int firma, const QString& bar_, int stolik, const R_oper& op, const QString& opis,
                                const QString& wh, QString* odmowa) {
  if (odmowa) odmowa->clear();
  // Not connected: -1 before any transaction starts.
  if (!IBBaza.isConnected()) return -1;

  QString seria;
  try {
    ibt1.startIfInactive();
    // The goods issue's statements run at every move: each is prepared once per connection.
    Query rejestr(ibt1);
    rejestr.statement().setReusePrepared(true);
    rejestr.setSql(QStringLiteral("select REJESTR from MAGAZYNY_SPIS where ID = :ID"));
    rejestr.setParam(QStringLiteral("ID"), Variant(magazyn_towarow));
    rejestr.open();
    if (!rejestr.isEmpty()) seria = pole(rejestr, "REJESTR").toString().trimmed();
  } catch (const std::exception& e) {
    qWarning() << "przerzuc_stolik_na_wz:" << e.what();
    return -1;
  }
  // The series comes from the goods warehouse's REJESTR, else the first two characters of the
  // WymusPrefix setting, else the operator's prefix. With none of them, no document is made.
  if (seria.isEmpty())
    seria = odczytaj_rej_string(kKlucz, QStringLiteral("EdycjaFaktury"), QStringLiteral("WymusPrefix"), QString())
                .trimmed()
                .left(2);
  if (seria.isEmpty()) seria = op.fk_prefix;
  if (seria.isEmpty()) return -1;

  TUnikat blokada(&IBBaza);
  std::int64_t id_nag = -1;
  try {
    ibt1.startIfInactive();
    otworz_koszyk(IBQuery1, bar_, stolik, wh);
    // Lines paid elsewhere meanwhile leave nothing to issue: no empty numbered document.
    if (IBQuery1.isEmpty()) throw std::runtime_error("no basket lines to move");

    const QDate dzis = platform::clock::today();
    // The header goes in first, with NR -1 and zero totals, so its lines can reference it. The
    // real number and totals are written once the lines are summed.
    IBWzNag.append();
    IBWzNag.setField(QStringLiteral("DATA_WYDANIA"), Variant(dzis));
    IBWzNag.setField(QStringLiteral("FIRMA"), Variant(id_firmy));
    IBWzNag.setField(QStringLiteral("ID_KOREKTY"), Variant(-1));
    IBWzNag.setField(QStringLiteral("KOMPUTER"), Variant(id_stacji.left(30)));
    IBWzNag.setField(QStringLiteral("MIESIAC"), Variant(dzis.month()));
    IBWzNag.setField(QStringLiteral("NETTO"), Variant(Currency()));
    IBWzNag.setField(QStringLiteral("NR"), Variant(-1));
    IBWzNag.setField(QStringLiteral("OPIS"), Variant(opis));
    IBWzNag.setField(QStringLiteral("ROK"), Variant(dzis.year()));
    IBWzNag.setField(QStringLiteral("SERIA"), Variant(seria));
    IBWzNag.setField(QStringLiteral("VAT"), Variant(Currency()));
    IBWzNag.setField(QStringLiteral("WPISAL"), Variant(op.nazwisko.left(30)));
    IBWzNag.setField(QStringLiteral("ZATWIERDZIL"), Variant(op.nazwisko.left(30)));
    // Read before post so each line can point at this header.
    id_nag = IBWzNag.key();
    IBWzNag.post();

    long double suma_brutto = 0, suma_vat = 0;
    std::vector<int> przeniesione;
    Query powiazane(ibt1);
    powiazane.statement().setReusePrepared(true);
    powiazane.setSql(kPowiazane);
    for (IBQuery1.first(); !IBQuery1.eof(); IBQuery1.next()) {
      const int id_kosz = pole(IBQuery1, "ID").toInt();
      IBWzPoz.append();
      IBWzPoz.setField(QStringLiteral("CENA_SPRZ_BRUTTO"), pole(IBQuery1, "CENA"));
      IBWzPoz.setField(QStringLiteral("CENA_ZAK_BRUTTO"), pole(IBQuery1, "CENA_ZAK_WARZONA"));
      IBWzPoz.setField(QStringLiteral("ID_KOREKTY"), Variant(-1));
      IBWzPoz.setField(QStringLiteral("ID_MAG"), pole(IBQuery1, "ID_MAG"));
      IBWzPoz.setField(QStringLiteral("ID_NAG"), Variant(id_nag));
      kopiuj_pola(IBWzPoz, IBQuery1, {"ILOSC", "J_M", "K_MAGAZYNOWE", "K_ROZLICZENIA_ZAKUPU"});
      IBWzPoz.setField(QStringLiteral("MC"), pole(IBQuery1, "MODYFIKACJA_CENY"));
      kopiuj_pola(IBWzPoz, IBQuery1, {"NAZWA", "NUMER", "PKWIU", "RABAT", "TYP", "VAT_SPRZ_OPIS"});
      IBWzPoz.setField(QStringLiteral("TYP_OPLATY"), pole(IBQuery1, "TYP"));
      // Read before post: the identification move and the related rows need the new line's id.
      const std::int64_t id_poz = IBWzPoz.key();
      zapisz_wiersz(IBWzPoz);
      // Identification rows of the basket line (kind S) now belong to the goods-issue line (kind
      // W).
      przepnij_identyfikacje(ibt1, QLatin1Char('S'), id_kosz, QLatin1Char('W'), id_poz);

      powiazane.close();
      powiazane.setParam(QStringLiteral("ID"), Variant(id_kosz));
      powiazane.open();
      for (; !powiazane.eof(); powiazane.next()) {
        IBWz_poz_pow.append();
        kopiuj_pola(IBWz_poz_pow, powiazane, {"CENA_SPRZ_NETTO", "CENA_ZAK_WARZONA", "ID_MAG"});
        IBWz_poz_pow.setField(QStringLiteral("ID_WZ_POZ"), Variant(id_poz));
        kopiuj_pola(IBWz_poz_pow, powiazane, {"ILOSC", "K_MAGAZYNOWE", "K_ROZLICZENIA_ZAKUPU", "VAT_SPRZ",
                    "VAT_SPRZ_OPIS"});
        const std::int64_t id_pow = IBWz_poz_pow.key();
        zapisz_wiersz(IBWz_poz_pow);
        // Each related row's identifications move from kind T under its own id to kind V under the
        // new related row's id.
        przepnij_identyfikacje(ibt1, QLatin1Char('T'), pole(powiazane, "ID").toInt(), QLatin1Char('V'), id_pow);
      }
      powiazane.close();

      const long double stawka = tekst_na_liczbe(pole(IBQuery1, "VAT_SPRZ_OPIS").toString());
      bool ok = false;
      const Currency ilosc_c = pole(IBQuery1, "ILOSC").toCurrency(&ok);
      // An empty or unconvertible quantity counts as 1.
      const Currency ilosc = ok && !pole(IBQuery1, "ILOSC").isEmpty() ? ilosc_c : Currency::fromInt(1);
      // The line's value as the bill and the receipt have it.
      const long double brutto = static_cast<long double>(policz_kwoty_pozycji(pole(IBQuery1, "CENA").toCurrency(), ilosc,
                                                                               pole(IBQuery1, "RABAT").toCurrency())
                                                              .wartosc) /
                                 100.0L;
      // VAT is taken out of the gross value at the line's rate. Gross 12.30 at 23 gives r(282.90)
      // / 123 = 2.30, and the net later becomes 12.30 − 2.30 = 10.00. Both sums are rounded at
      // each addition.
      const long double vat = r(r(brutto * stawka) / r(stawka + 100));
      suma_brutto = r(suma_brutto + brutto);
      suma_vat = r(suma_vat + vat);
      przeniesione.push_back(id_kosz);
    }

    // Two workstations must not give one number twice: the lock is held until the commit.
    // The holder commits soon, so the wait runs until the operator gives it up.
    if (!blokada.Dodaj(blokada_numeru_wz(seria), firma, op.id, -1)) {
      const QString tekst = blokada.Komunikat(QStringLiteral("Numerowanie WZ"));
      if (odmowa) *odmowa = tekst;
      throw KomunikatBledu(tekst);
    }
    Query numer(ibt1);
    numer.statement().setReusePrepared(true);
    numer.setSql(QStringLiteral(
        "select max(NR) as NUMER from WZ_NAG where FIRMA = :FIRMA and SERIA = :SERIA and ROK = :ROK and MIESIAC = :MIESIAC"));
    numer.setParam(QStringLiteral("FIRMA"), Variant(firma));
    numer.setParam(QStringLiteral("SERIA"), Variant(seria));
    numer.setParam(QStringLiteral("ROK"), Variant(dzis.year()));
    numer.setParam(QStringLiteral("MIESIAC"), Variant(dzis.month()));
    numer.open();
    // Example: a highest number of 41 this month gives 42. This transaction's own placeholder
    // header has NR -1. When it is the only row the maximum is -1, and the check above 0 still
    // gives 1, as does any maximum read as 0.
    const int najwiekszy = numer.isEmpty() ? 0 : pole(numer, "NUMER").toInt();
    numer.close();
    const int nr = najwiekszy > 0 ? najwiekszy + 1 : 1;

    Statement naglowek(ibt1);
    naglowek.setReusePrepared(true);
    naglowek.setSql(QStringLiteral("update WZ_NAG set NR = :NR, NETTO = :NETTO, VAT = :VAT where ID = :ID"));
    naglowek.setParam(QStringLiteral("NR"), Variant(nr));
    // NETTO is the rounded gross sum less the VAT sum.
    naglowek.setParam(QStringLiteral("NETTO"), Variant(Currency::fromDouble(r(suma_brutto - suma_vat))));
    naglowek.setParam(QStringLiteral("VAT"), Variant(Currency::fromDouble(suma_vat)));
    naglowek.setParam(QStringLiteral("ID"), Variant(id_nag));
    naglowek.execute();

    // The basket query is closed before its rows are deleted.
    IBQuery1.close();
    usun_przeniesione(ibt1, bar_, stolik, przeniesione);
    ibt1.commit();
  } catch (const std::exception& e) {
    qWarning() << "przerzuc_stolik_na_wz:" << e.what();
    IBQuery1.close();
    wycofaj(*this);
    return -1;
  }
  // Reached only after a commit; the procedure's result does not change the returned id.
  blokada.Zwolnij();
  wykonaj_procedure(QStringLiteral("BUF_WZ"), static_cast<int>(id_nag), 0);
  return static_cast<int>(id_nag);
}

// Returns brak_pozycji for an empty basket and zrezygnowano when the operator declines after the
// confirmation was printed. Returns przeniesiono after the commit. Returns blad when not
// connected, when a confirmation print fails, or on any exception; the last two roll the
// transaction back.
TPrzeniesienieNaPokoj TDM1::przerzuc_stolik_na_pokoj(const QString& bar_, int stolik, int pokoj, const QString& op1,
                                                     const QString& seria, const QString& wh) {
  if (!IBBaza.isConnected()) return TPrzeniesienieNaPokoj::blad;
  try {
    ibt1.startIfInactive();
    otworz_koszyk(IBQuery1, bar_, stolik, wh);
    // Nothing to move: no blank confirmation, no success.
    if (IBQuery1.isEmpty()) {
      IBQuery1.close();
      wycofaj(*this);
      return TPrzeniesienieNaPokoj::brak_pozycji;
    }

    const QString sekcja = QStringLiteral("DrukarkaFiskalna");
    // A confirmation is printed only when the fiscal printer kind setting equals 3 and printing on
    // a move to a room is switched on. Otherwise the lines move without asking.
    if (odczytaj_rej_integer(kKlucz, sekcja, QStringLiteral("RodzajDrukarki_1"), 0) == 3 &&
        odczytaj_rej_bool(kKlucz, sekcja, QStringLiteral("DrukujPotwierdznieGdyNaPokoj_1"), false)) {
      QString kuracjusz, numer_pokoju;
      Query k(ibt1);
      // pokoj is matched against KURACJUSZE.ID here and stored as ID_KURACJUSZA below. The room
      // number comes through the patient's ID_POKOJU1. When no patient is found, both texts stay
      // empty.
      k.setSql(QStringLiteral("select (IMIE || ' ' || NAZWISKO) as KURACJUSZ, P.NUMER as ID_POKOJU from KURACJUSZE K "
                              "join POKOJE P on P.ID = K.ID_POKOJU1 where K.ID = :ID"));
      k.setParam(QStringLiteral("ID"), Variant(pokoj));
      k.open();
      if (!k.isEmpty()) {
        kuracjusz = pole(k, "KURACJUSZ").toString();
        numer_pokoju = pole(k, "ID_POKOJU").toString();
      }
      k.close();

      QList<TPozycjaPotwierdzenia> pozycje;
      for (IBQuery1.first(); !IBQuery1.eof(); IBQuery1.next())
        pozycje.append({pole(IBQuery1, "NAZWA").toString(), pole(IBQuery1, "CENA").toCurrency(),
                        pole(IBQuery1, "ILOSC").toCurrency(), pole(IBQuery1, "J_M").toString()});
      // With no printer registered, drukuj returns false, which counts as a failed print.
      IPotwierdzenieNaPokoj* drukarka = PotwierdzenieNaPokojSeam::current();
      auto drukuj = [&] {
        return drukarka && drukarka->drukuj(id_firmy, pozycje, op1, kuracjusz, numer_pokoju, bar_);
      };
      if (!drukuj()) {
        IBQuery1.close();
        wycofaj(*this);
        return TPrzeniesienieNaPokoj::blad;
      }
      // The copy is optional, but a copy that fails to print aborts the move just like the first
      // print.
      if (zadaj_pytanie(true, QStringLiteral("Wydrukować kopię potwierdzenia?"), true) && !drukuj()) {
        IBQuery1.close();
        wycofaj(*this);
        return TPrzeniesienieNaPokoj::blad;
      }
      // Declining keeps the lines on the table and records the refusal in the journal.
      if (!zadaj_pytanie(true, QStringLiteral("Przenieść towary na koszyk ") + kuracjusz + QStringLiteral("?"), true)) {
        IBQuery1.close();
        dopisz_pozycje_dziennika(op1,
                                 QStringLiteral("Rezygnacja przeniesienia na koszyk po wydr. potw. dla ") + kuracjusz +
                                     QStringLiteral(" pok.:") + numer_pokoju,
                                 QStringLiteral("PXD"));
        return TPrzeniesienieNaPokoj::zrezygnowano;
      }
    }

    std::vector<int> przeniesione;
    Query powiazane(ibt1);
    powiazane.setSql(kPowiazane);
    for (IBQuery1.first(); !IBQuery1.eof(); IBQuery1.next()) {
      const int id_kosz = pole(IBQuery1, "ID").toInt();
      // One patient-basket row per table line, unmarked (ZAZNACZONY "N").
      IBKoszykNag.append();
      kopiuj_pola(IBKoszykNag, IBQuery1, {"CENA", "CENA_ZAK_WARZONA", "DATA_WPISU", "ID_GRUPOWANIA"});
      IBKoszykNag.setField(QStringLiteral("ID_KURACJUSZA"), Variant(pokoj));
      kopiuj_pola(IBKoszykNag, IBQuery1, {"ID_MAG", "ILOSC", "J_M"});
      // The accounts travel with the line, as they do onto a goods-issue line.
      kopiuj_pola(IBKoszykNag, IBQuery1, {"K_MAGAZYNOWE", "K_ROZLICZENIA_ZAKUPU", "KOMPUTER",
                  "KONTO_KSIEGOWE", "KONTO_VATU", "MODYFIKACJA_CENY", "NAZWA", "NUMER"});
      IBKoszykNag.setField(QStringLiteral("OPERATOR"), Variant(op1.left(30)));
      IBKoszykNag.setField(QStringLiteral("PKWIU"), pole(IBQuery1, "PKWIU"));
      IBKoszykNag.setField(QStringLiteral("RABAT"), pole(IBQuery1, "RABAT"));
      IBKoszykNag.setField(QStringLiteral("SERIA"), Variant(seria));
      kopiuj_pola(IBKoszykNag, IBQuery1, {"TYP", "VAT_SPRZ", "VAT_SPRZ_OPIS"});
      IBKoszykNag.setField(QStringLiteral("ZAZNACZONY"), Variant(QStringLiteral("N")));
      // Read before post: the related rows and the identification move need the new row's id.
      const std::int64_t id_nowy = IBKoszykNag.key();
      zapisz_wiersz(IBKoszykNag);
      // Identifications move from the table line (S) to the patient-basket line (K).
      przepnij_identyfikacje(ibt1, QLatin1Char('S'), id_kosz, QLatin1Char('K'), id_nowy);

      powiazane.close();
      powiazane.setParam(QStringLiteral("ID"), Variant(id_kosz));
      powiazane.open();
      for (; !powiazane.eof(); powiazane.next()) {
        IBKoszykPoz.append();
        IBKoszykPoz.setField(QStringLiteral("CENA_SPRZ_NETTO"), pole(powiazane, "CENA_SPRZ_NETTO"));
        IBKoszykPoz.setField(QStringLiteral("CENA_ZAK_WARZONA"), pole(powiazane, "CENA_ZAK_WARZONA"));
        IBKoszykPoz.setField(QStringLiteral("ID_KURACJUSZE_KOSZYK"), Variant(id_nowy));
        kopiuj_pola(IBKoszykPoz, powiazane, {"ID_MAG", "ILOSC", "K_MAGAZYNOWE", "K_ROZLICZENIA_ZAKUPU",
                    "VAT_SPRZ", "VAT_SPRZ_OPIS"});
        zapisz_wiersz(IBKoszykPoz);
        // The patient basket's related links point at the line they belong to.
        przepnij_identyfikacje(ibt1, QLatin1Char('T'), pole(powiazane, "ID").toInt(), QLatin1Char('L'), id_nowy);
      }
      powiazane.close();
      przeniesione.push_back(id_kosz);
    }
    IBQuery1.close();
    // Only the lines copied above are deleted, after the related rows copied with them.
    usun_przeniesione(ibt1, bar_, stolik, przeniesione);
    ibt1.commit();
    return TPrzeniesienieNaPokoj::przeniesiono;
  } catch (const std::exception& e) {
    qWarning() << "przerzuc_stolik_na_pokoj:" << e.what();
    IBQuery1.close();
    wycofaj(*this);
    return TPrzeniesienieNaPokoj::blad;
  }
}

// Groups active USLUGI_POWIAZANE rows (WYLACZONA 'N') by OPCJE_GRUPA, leaving out group 'N'. A
// group with exactly one row and a code other than "O" is taken as is; its max(ID) is that row's
// id. Any other group goes to the chooser seam with the service's name, and is skipped when no
// chooser is registered. Example: group "A" holding only row 17 adds 17, while group "O" with one
// row is still offered. Not connected: the list stays empty.
void TDM1::wybierz_powiazane(int id_uslugi, QList<int>& lista) {
  lista.clear();
  if (!IBBaza.isConnected()) return;
  ibt1.startIfInactive();
  QString nazwa;
  {
    Query u(ibt1);
    u.setSql(QStringLiteral("select NAZWA from USLUGI \r\nwhere ID = :ID"));
    u.setParam(QStringLiteral("ID"), Variant(id_uslugi));
    u.open();
    if (!u.isEmpty()) nazwa = pole(u, "NAZWA").toString();
  }
  struct Grupa {
    QString kod;
    int ile;
    int id;
  };
  std::vector<Grupa> grupy;
  {
    Query g(ibt1);
    g.setSql(QStringLiteral("select P.OPCJE_GRUPA, count(P.ID) as ILE, max(P.ID) as ID\r\n"
                            "from USLUGI_POWIAZANE P\r\n"
                            "where P.ID_USLUGI = :ID and  P.WYLACZONA = 'N' and P.OPCJE_GRUPA <> 'N' group by 1\r\n"
                            "order by P.OPCJE_GRUPA"));
    g.setParam(QStringLiteral("ID"), Variant(id_uslugi));
    g.open();
    for (; !g.eof(); g.next())
      grupy.push_back({pole(g, "OPCJE_GRUPA").toString().trimmed(), pole(g, "ILE").toInt(), pole(g, "ID").toInt()});
  }
  for (const Grupa& g : grupy) {
    if (g.ile == 1 && g.kod != QLatin1String("O")) {
      lista.append(g.id);
      continue;
    }
    if (IWyborOpcjiPowiazanych* wybor = WyborOpcjiPowiazanychSeam::current()) lista += wybor->wybierz(id_uslugi, g.kod, nazwa);
  }
}

// Kinds F, G, L, N, O, R and V allow 99.99 without reading anything. M reads the warehouse item. Q
// reads the warehouse for typ M and the services for typ U. U reads the service; with typ W it
// treats id_mag as a WZ_POZ id and takes the item or service that line's TYP names. Any other
// kind, or Q with another typ, throws.
double TDM1::zwroc_max_rabat(int id_mag, QChar typ, QChar typ_oplaty) {
  static const QString kMagazyn = QStringLiteral("select MAX_RABAT, MODYFIKACJA_CENY from MAGAZYN where ID = :ID");
  static const QString kUslugi = QStringLiteral("select MAX_RABAT, MODYFIKACJA_CENY from USLUGI where ID = :ID");
  QString sql;
  switch (typ_oplaty.unicode()) {
    case 'F': case 'G': case 'L': case 'N': case 'O': case 'R': case 'V':
      return 99.99;
    case 'M':
      sql = kMagazyn;
      break;
    case 'Q':
      if (typ == QLatin1Char('M')) sql = kMagazyn;
      else if (typ == QLatin1Char('U')) sql = kUslugi;
      else throw std::runtime_error(QStringLiteral("Unrecognized type of payment: Q %1").arg(typ).toStdString());
      break;
    case 'U':
      if (typ == QLatin1Char('W'))
        sql = QStringLiteral(
            "select M.MAX_RABAT, M.MODYFIKACJA_CENY from MAGAZYN M where M.ID = (select W1.ID_MAG from WZ_POZ W1 where W1.ID = :ID and W1.TYP = 'M')\n"
            "union all\n"
            "select U.MAX_RABAT, U.MODYFIKACJA_CENY from USLUGI U where U.ID = (select W1.ID_MAG from WZ_POZ W1 where W1.ID = :ID and W1.TYP = 'U')\n"
            "rows 1");
      else
        sql = kUslugi;
      break;
    default:
      throw std::runtime_error(QStringLiteral("Unrecognized type of payment: %1").arg(typ_oplaty).toStdString());
  }
  std::unique_ptr<Query> z = utworz_zapytanie(0);
  z->setSql(sql);
  z->setParam(QStringLiteral("ID"), Variant(id_mag));
  z->open();
  double wynik = 0;
  // Price modification 'T' allows 99.99. Otherwise MAX_RABAT applies, with 0.1 or less read as 0:
  // 0.05 gives 0, 15 gives 15. No row found gives 0.
  if (!z->isEmpty()) {
    if (pole(*z, "MODYFIKACJA_CENY").toString().trimmed() == QLatin1String("T")) {
      wynik = 99.99;
    } else {
      wynik = pole(*z, "MAX_RABAT").toDouble();
      if (wynik <= 0.1) wynik = 0;
    }
  }
  z->close();
  // The query's transaction is committed after the read.
  z->transaction().commit();
  return wynik;
}

// Gives the next NR for the type, series, year and company. A highest number of 7 gives 8; no row,
// or a maximum below 1, gives 1.
int nastepny_numer_kasy(Transaction& tr, const QString& typ, const QString& seria, int rok, int firma) {
  Statement m(tr);
  m.setReusePrepared(true);
  m.setSql(QStringLiteral("select max(NR) as NUMER from KASA where TYP = :TYP and SERIA = :SERIA and ROK = :ROK and "
                          "FIRMA = :FIRMA"));
  m.setParam(QStringLiteral("TYP"), Variant(typ));
  m.setParam(QStringLiteral("SERIA"), Variant(seria));
  m.setParam(QStringLiteral("ROK"), Variant(rok));
  m.setParam(QStringLiteral("FIRMA"), Variant(firma));
  m.execute();
  const int nr = m.eof() ? 0 : m.field(0).toInt();  // null for the first document
  m.close();
  return nr < 1 ? 1 : nr + 1;
}

// An amount below Currency::fromRaw(50), zero and negatives included, removes this payment kind's
// row for the header. Other amounts insert or update the single row per (RODZAJ, ID_NAG), with
// KONTO taken from ZWROC_KONTO_PLATNOSCI called with 'P'.
void zapisz_platnosc_det(Transaction* tr, int id_nag, const QString& rodzaj, Currency kwota) {
  if (kwota < Currency::fromRaw(50)) {
    zwroc_sql_w_transakcji(tr, QStringLiteral("delete from DET_NAG_PL where RODZAJ = :RODZAJ and ID_NAG = :ID_NAG"),
                           QStringLiteral("RODZAJ;ID_NAG"), {Variant(rodzaj), Variant(id_nag)});
    return;
  }
  zwroc_sql_w_transakcji(tr,
                         QStringLiteral("update or insert into DET_NAG_PL (ID_NAG, RODZAJ, KONTO, KWOTA)\r\n"
                                        "values (:ID_NAG, :RODZAJ, (select KONTO\r\n"
                                        "from ZWROC_KONTO_PLATNOSCI('P', :ID_NAG, :RODZAJ)), :KWOTA)\r\n"
                                        "matching (RODZAJ, ID_NAG)"),
                         QStringLiteral("RODZAJ;ID_NAG;KWOTA"), {Variant(rodzaj), Variant(id_nag), Variant(kwota)});
}
