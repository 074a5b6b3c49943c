/*
 * Saves a table's bill as a retail sale. The basket lines are read once and totalled, the payments
 * are checked against that total, and then, in one transaction, the code writes the DET_NAG
 * header, its payments, a receipt number taken under a per-series lock, the NIP, the positions
 * with their sub-lines and identifiers, deletes the basket, adds a KP cash entry and debits a
 * voucher. After the commit it runs the BUF procedures and prints the fiscal receipt. Dialogs,
 * procedures and devices are reached only through IZapis_otoczenie. A failed step throws TBlad
 * with its number, which becomes w.wynik after the rollback.
 */
#include "sales/rachunek_zapis.h"

#include "common/bazy_operacje.h"
#include "common/bazy_operacje_dm.h"
#include "common/bazy_operacje_koszyk.h"
#include "common/bazy_operacje_unikat.h"
#include "common/funkcje.h"
#include "common/pytanie_.h"
#include "common/stanowisko.h"
#include "devices/drukarki_fiskalne_procedury.h"
#include "devices/platnosc_karta.h"
#include "platform/core/Clock.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/Statement.h"
#include "sales/czekaj_.h"

#include <QRegularExpression>
#include <cmath>
#include <memory>
#include <vector>

using platform::Currency;
using platform::db::Statement;
using platform::db::Transaction;
using platform::db::Variant;

namespace {

// The registry path under which odczytaj_rej_string and odczytaj_rej_bool look up every setting
// read here.
const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");

// Rounds to whole grosze through zaokraglij_do; every step of the total uses it.
long double r2(long double x) { return zaokraglij_do(x, 0.01L); }

// The rate text as a number; fallback when it is not one.
int stawka(const Variant& opis, int domyslna) {
  bool ok = false;
  const int s = opis.toString().trimmed().toInt(&ok);
  return ok ? s : domyslna;
}

// A rate text that is not a number ("ZW") is 0; only a missing one falls back to 22.
int stawka_pozycji(const Variant& opis) { return opis.isEmpty() ? 22 : stawka(opis, 0); }

// The program's own environment: messages as non-blocking questions, the card dialog, database
// procedures through DM1, the cash drawer and fiscal receipt printing.
class TOtoczenie_programu final : public IZapis_otoczenie {
 public:
  void komunikat(const QString& tekst, int rozmiar) override { zadaj_pytanie(false, tekst, rozmiar, true); }
  // Amounts travel to the dialog in grosze and come back through fromRaw(x * 100), so 12,34 zł
  // goes out as 1234 and returns as raw 123400. They are written back only when the dialog returns
  // 1.
  int platnosc_karta(const R_oper& oper, int id, Currency& karta, Currency& gotowka) override {
    Tplat_karta okno;
    okno.oper = oper;
    okno.typ_platnosci = QLatin1Char('P');
    okno.id_platnosci = id;
    okno.platnosc_karta = karta.toGrosze();
    okno.platnosc_gotowka = gotowka.toGrosze();
    const int wynik = okno.exec();
    if (wynik == 1) {
      karta = Currency::fromRaw(okno.platnosc_karta * 100);
      gotowka = Currency::fromRaw(okno.platnosc_gotowka * 100);
    }
    return wynik;
  }
  bool procedura(const QString& nazwa, int id, int mnoznik) override {
    // False when DM1 does not exist.
    return DM1 != nullptr && DM1->wykonaj_procedure(nazwa, id, mnoznik);
  }
  void otworz_kasetke(int firma, long double kwota) override { devices::OtworzKasetkeJesliWlaczone(firma, kwota); }
  bool drukuj_paragon(int firma, const QString& oper, int id) override {
    return devices::DrukujParagonDokumentu(firma, QLatin1Char('P'), oper, id);
  }
};

// One row copied out of a query as name/value pairs; the lookup is linear, and a missing name
// gives null.
struct TLinia {
  std::vector<std::pair<QString, Variant>> pola;
  Variant operator[](const QString& n) const {
    for (const auto& [k, v] : pola)
      if (k == n) return v;
    return Variant::null();
  }
};

// Copies every row, by column name, before the statement is closed, so the rows stay usable while
// later statements run in the same transaction.
std::vector<TLinia> czytaj(Transaction* tr, const QString& sql, const std::vector<std::pair<QString, Variant>>& par) {
  Statement q(*tr);
  q.setSql(sql);
  for (const auto& [k, v] : par) q.setParam(k, v);
  q.execute();
  std::vector<TLinia> wynik;
  for (; !q.eof(); q.next()) {
    TLinia l;
    for (int i = 0; i < q.fieldCount(); ++i) l.pola.emplace_back(q.column(i).name, q.field(i));
    wynik.push_back(std::move(l));
  }
  q.close();
  return wynik;
}

// The first column of the first row, or null when the query returns no rows.
Variant jeden(Transaction* tr, const QString& sql, const std::vector<std::pair<QString, Variant>>& par) {
  Statement q(*tr);
  q.setSql(sql);
  for (const auto& [k, v] : par) q.setParam(k, v);
  q.execute();
  Variant v = !q.eof() ? q.field(0) : Variant::null();
  q.close();
  return v;
}

// Returns the number of rows affected, which the voucher debit checks.
std::int64_t wykonaj(Transaction* tr, const QString& sql, const std::vector<std::pair<QString, Variant>>& par) {
  Statement q(*tr);
  q.setSql(sql);
  for (const auto& [k, v] : par) q.setParam(k, v);
  q.execute();
  const auto n = q.rowsAffected();
  q.close();
  return n;
}

// A failed step: its number; the transaction is rolled back by the caller.
struct TBlad {
  int numer;
};

}  // namespace

IZapis_otoczenie& zapis_otoczenie_domyslne() {
  // One instance for the whole program, created on first use.
  static TOtoczenie_programu ot;
  return ot;
}

Currency zaplacono_karta(int id_naglowka) {
  // A negative header id means nothing was saved yet, so zero is returned without a query;
  // otherwise the sum of confirmed ('T') card payments of kind 'P' tied to the header.
  if (id_naglowka < 0) return {};
  return zwroc_sql_lub_domyslna(QStringLiteral("select coalesce(sum(KWOTA), 0) from KARTA_POTW_ZAPL where RODZAJ = 'P' "
                                               "and ID_POW = :ID_POW and STATUS = 'T'"),
                                QStringLiteral("ID_POW"), {id_naglowka}, 0)
      .toCurrency();
}

TWynik_zapisu zapisz_sprzedaz(TZapis_sprzedazy d, IZapis_otoczenie& ot) {
  TWynik_zapisu w;
  w.id_naglowka = d.id_naglowka;
  Transaction* tr = d.ibtran;
  // The rollback swallows its own database error, so every exit path can call it.
  auto wycofaj = [&] {
    try {
      tr->rollbackRetaining();
    } catch (const platform::db::DbError&) {
    }
  };
  // Earlier edits on the screen survive whatever happens next.
  try {
    // A failed commit is rolled back, and the save still goes on.
    tr->commitRetaining();
  } catch (const platform::db::DbError&) {
    wycofaj();
  }

  // The extra condition is appended on a new line after "and"; a blank one adds nothing. The same
  // text narrows the delete below, so only the lines that were saved are removed.
  const QString warunek = d.warunek.trimmed().isEmpty() ? QString() : QStringLiteral("\r\nand ") + d.warunek;
  const std::vector<std::pair<QString, Variant>> par_kosza{{QStringLiteral("BAR"), bar}, {QStringLiteral("STOLIK"), d.stolik}};

  // The lines are read once: what is totalled is what is saved.
  std::vector<TLinia> linie;
  try {
    linie = czytaj(tr, QStringLiteral("select * from PXD_KOSZYK where ID_SPRZEDAZY = :BAR and STOLIK = :STOLIK") + warunek,
                   par_kosza);
  } catch (const platform::db::DbError&) {
    w.wynik = 2;
    wycofaj();
    return w;
  }
  long double suma_brutto = 0, suma_vat = 0;
  for (const auto& l : linie) {
    bool ok = false;
    // For example, CENA 10,00 with RABAT 10, ILOSC 3 and rate "23" gives a discount of 1,00, a
    // unit price of 9,00, a gross of 27,00 and VAT r2(621 / 123) = 5,05.
    long double P = l[QStringLiteral("CENA")].toCurrency(&ok).toLongDouble();
    P = ok ? r2(P) : 0;
    long double D = l[QStringLiteral("RABAT")].toCurrency(&ok).toLongDouble();
    D = ok ? r2(D) : 0;
    long double Q = l[QStringLiteral("ILOSC")].toCurrency(&ok).toLongDouble();
    // A missing or unreadable quantity counts as 1, and an unreadable price or discount as 0.
    Q = ok && !l[QStringLiteral("ILOSC")].isEmpty() ? r2(Q) : 1;
    // Here a missing or non-numeric rate counts as 0, while the saved VAT_SPRZ comes from
    // stawka_pozycji, which gives 22 for a missing rate.
    const int S = stawka(l[QStringLiteral("VAT_SPRZ_OPIS")], 0);
    const long double rab = r2(D / 100 * P);
    const long double p = r2(P - rab);
    const long double brutto = r2(p * Q);
    const long double vat = r2(r2(brutto * S) / r2(S + 100));
    suma_brutto += brutto;
    suma_vat += vat;
  }
  const Currency brutto = Currency::fromDouble(r2(suma_brutto));
  const Currency vat = Currency::fromDouble(r2(suma_vat));
  // Net is taken as gross minus VAT, so the three header amounts always add up.
  const Currency netto = Currency::fromDouble(r2(suma_brutto - suma_vat));

  // The sales series comes from the registry; without one the sale stops before anything is
  // written.
  const QString seria = odczytaj_rej_string(kKlucz, QStringLiteral("EdycjaFaktury"), QStringLiteral("WymusPrefix"), QString()).trimmed();
  if (seria.isEmpty()) {
    ot.komunikat(QStringLiteral("Błąd wyboru rejestru sprzedaży stanowiska !"));
    w.zatrzymana = true;
    wycofaj();
    return w;
  }
  // These four series are refused as the register for this sale.
  if (QStringLiteral("|PR|PF|ZL|DF|").contains(QStringLiteral("|") + seria + QStringLiteral("|"))) {
    ot.komunikat(QStringLiteral("Błąd wyboru rejestru sprzedaży [") + seria + QStringLiteral("]"));
    w.zatrzymana = true;
    wycofaj();
    return w;
  }

  // The payments must cover exactly what is saved; anything else means the bill changed.
  const Currency zaplata = d.gotowka + d.karta + d.karnet;
  // The tolerance is 100 raw units, one grosz, per line: with 3 lines the payments may differ from
  // the total by at most 0,03 zł. An empty basket is rejected with code 10 as well.
  const Currency roznica = zaplata > brutto ? zaplata - brutto : brutto - zaplata;
  if (linie.empty() || roznica > Currency::fromRaw(100 * static_cast<std::int64_t>(linie.size()))) {
    ot.komunikat(QStringLiteral("Rachunek zmienił się w trakcie płatności. Sprzedaż nie została zapisana."));
    w.wynik = 10;
    wycofaj();
    return w;
  }

  const QString operator_ = d.oper.nazwisko;
  const QDate dzis = platform::clock::now().date();
  int id_nag = d.id_naglowka;
  TUnikat unikat;
  try {
    // The id is reserved from the generator so that a card payment taken for it is found again.
    if (id_nag < 0) id_nag = jeden(tr, QStringLiteral("select GEN_ID(DET_NAG_ID_GEN,1) from rdb$database"), {}).toInt();
    w.id_naglowka = id_nag;
    try {
      // The header is inserted with NR -1; the real number is set later, under the series lock.
      wykonaj(tr,
              QStringLiteral("insert into DET_NAG (ID, FIRMA, NETTO, VAT, FISKALIZACJA, ZATWIERDZIL, MIESIAC, NR, ROK, "
                             "KOMPUTER, SERIA) values (:ID, :FIRMA, :NETTO, :VAT, 'N', :ZATWIERDZIL, :MIESIAC, -1, :ROK, "
                             ":KOMPUTER, :SERIA)"),
              {{"ID", id_nag}, {"FIRMA", id_firmy}, {"NETTO", netto}, {"VAT", vat}, {"ZATWIERDZIL", operator_.left(30)},
               {"MIESIAC", dzis.month()}, {"ROK", dzis.year()}, {"KOMPUTER", id_stacji}, {"SERIA", seria}});
    } catch (const platform::db::DbError&) {
      throw TBlad{1};
    }

    Currency karta = d.karta, gotowka = d.gotowka;
    const QString terminal =
        odczytaj_rej_string(kKlucz, QStringLiteral("Program"), QStringLiteral("TerminalKartPlatniczychIP"), QString());
    // The card dialog runs only for a card amount above zero with a configured terminal other than
    // 0.0.0.0. Cancelling it rolls back the header and stops the sale.
    if (d.karta > Currency() && !terminal.isEmpty() && terminal != QStringLiteral("0.0.0.0")) {
      Currency k = karta, g = gotowka;
      const int mr = ot.platnosc_karta(d.oper, id_nag, k, g);
      if (mr != 1) {
        wycofaj();
        w.zatrzymana = true;
        return w;
      }
      // Compared in whole grosze; a different split replaces the requested one and is reported
      // through zmieniona_platnosc.
      if (r2(k.toLongDouble()) != r2(karta.toLongDouble()) || r2(g.toLongDouble()) != r2(gotowka.toLongDouble())) {
        karta = k;
        gotowka = g;
        w.zmieniona_platnosc = true;
      }
    }
    w.karta = karta;
    w.gotowka = gotowka;

    // All three payment kinds are written, zero amounts included. zapisz_platnosc_det reports
    // failure only through ostatni_blad_sql, which is checked after each call.
    for (const auto& [rodzaj, kwota] : {std::pair{QStringLiteral("G"), gotowka}, std::pair{QStringLiteral("K"), karta},
                                        std::pair{QStringLiteral("R"), d.karnet}}) {
      zapisz_platnosc_det(tr, id_nag, rodzaj, kwota);
      if (!ostatni_blad_sql().isEmpty()) throw TBlad{6};
    }
    try {
      // Payment rows of any other kind left on this header are removed.
      wykonaj(tr, QStringLiteral("delete from DET_NAG_PL\r\nwhere ID_NAG = :ID_NAG and\r\n      RODZAJ not in ('G', 'K', 'R')"),
              {{"ID_NAG", id_nag}});
    } catch (const platform::db::DbError&) {
      throw TBlad{6};
    }

    // The lock is per series, so two stations cannot take the same receipt number; if it is not
    // granted, the sale is rolled back and stopped.
    if (!unikat.Dodaj(QStringLiteral("PR_NR_") + seria, 0, d.oper.id, 10)) {
      wycofaj();
      ot.komunikat(unikat.Komunikat(QStringLiteral("Numerowanie paragonu")));
      w.zatrzymana = true;
      return w;
    }
    int nr = 0;
    try {
      const Variant m = jeden(tr, QStringLiteral("select max(NR) as NUMER from DET_NAG where FIRMA = :FIRMA and SERIA = :SERIA "
                                                 "and ROK = :ROK and MIESIAC = :MIESIAC"),
                              {{"FIRMA", id_firmy}, {"SERIA", seria}, {"ROK", dzis.year()}, {"MIESIAC", dzis.month()}});
      // The next number within firm, series, year and month: a maximum of 41 gives 42, and no
      // receipts yet gives 1.
      nr = (!m.isEmpty() && m.toInt() >= 1) ? m.toInt() + 1 : 1;
      wykonaj(tr, QStringLiteral("update DET_NAG set NR = :NR where ID = :ID"), {{"NR", nr}, {"ID", id_nag}});
    } catch (const platform::db::DbError&) {
      wycofaj();
      unikat.Zwolnij();
      ot.komunikat(QStringLiteral("Numerowanie paragonu nie powiodło się!"));
      w.zatrzymana = true;
      return w;
    }

    QString nip = d.nip;
    // Only the digits of the NIP are kept, at most 15 of them. An empty result writes nothing, and
    // "update or insert ... matching" keeps one NIP per header.
    nip.remove(QRegularExpression(QStringLiteral("[^0-9]")));
    if (!nip.isEmpty()) {
      try {
        wykonaj(tr, QStringLiteral("update or insert into DET_NIP (ID_DET_NAG, NIP)\r\nvalues (:ID_DET_NAG, :NIP)\r\nmatching (ID_DET_NAG)"),
                {{"ID_DET_NAG", id_nag}, {"NIP", nip.left(15)}});
      } catch (const platform::db::DbError&) {
        throw TBlad{7};
      }
    }

    // Every line is attempted even after a failure, and the error is thrown once the loop ends. A
    // failed position sets 2, which overrides an earlier 3; a failed sub-line sets 3 only while no
    // error is recorded.
    int blad = 0;
    for (const auto& l : linie) {
      int id_poz = -1;
      try {
        id_poz = jeden(tr, QStringLiteral("select GEN_ID(DET_POZ_ID_GEN,1) as NUMER from rdb$database"), {}).toInt();
        wykonaj(tr,
                QStringLiteral("insert into DET_POZ(ID, ID_NAG, NAZWA, NUMER, CENA_SPRZ_NETTO, VAT_SPRZ_OPIS, VAT_SPRZ, RABAT, J_M, "
                               "ILOSC, PKWIU, KONTO_KSIEGOWE, KONTO_VATU, ID_MAG, TYP, CENA_ZAK_WARZONA, MODYFIKACJA_CENY, ID_KUR, "
                               "K_MAGAZYNOWE, K_ROZLICZENIA_ZAKUPU, TYP_OPLATY, ID_POWIAZANE, ID_GRUPOWANIA) values(:ID, :ID_NAG, "
                               ":NAZWA, :NUMER, :CENA_SPRZ_NETTO, :VAT_SPRZ_OPIS, :VAT_SPRZ, :RABAT, :J_M, :ILOSC, :PKWIU, "
                               ":KONTO_KSIEGOWE, :KONTO_VATU, :ID_MAG, :TYP, :CENA_ZAK_WARZONA, :MODYFIKACJA_CENY, :ID_KUR, "
                               ":K_MAGAZYNOWE, :K_ROZLICZENIA_ZAKUPU, :TYP_OPLATY, :ID_POWIAZANE, :ID_GRUPOWANIA)"),
                {{"ID", id_poz}, {"ID_NAG", id_nag}, {"NAZWA", l["NAZWA"]}, {"NUMER", l["NUMER"]},
                 {"CENA_SPRZ_NETTO", l["CENA"]}, {"VAT_SPRZ_OPIS", l["VAT_SPRZ_OPIS"]},
                 {"VAT_SPRZ", stawka_pozycji(l["VAT_SPRZ_OPIS"])}, {"RABAT", l["RABAT"]}, {"J_M", l["J_M"]},
                 {"ILOSC", l["ILOSC"]}, {"PKWIU", l["PKWIU"]}, {"KONTO_KSIEGOWE", l["KONTO_KSIEGOWE"]},
                 {"KONTO_VATU", l["KONTO_VATU"]}, {"ID_MAG", l["ID_MAG"]}, {"TYP", l["TYP"]},
                 {"CENA_ZAK_WARZONA", l["CENA_ZAK_WARZONA"]}, {"MODYFIKACJA_CENY", "T"}, {"ID_KUR", -1},
                 {"K_MAGAZYNOWE", l["K_MAGAZYNOWE"]}, {"K_ROZLICZENIA_ZAKUPU", l["K_ROZLICZENIA_ZAKUPU"]},
                 {"TYP_OPLATY", l["TYP"]}, {"ID_POWIAZANE", -1}, {"ID_GRUPOWANIA", l["ID_GRUPOWANIA"]}});
        // Identifiers of a line of type "M" move from the basket line (S) to the new document
        // position (D).
        if (l["TYP"].toString() == QStringLiteral("M"))
          wykonaj(tr, QStringLiteral("update MAGAZYN_IDENTF_DOK set TYP_DOK = :TYP_NEW, ID_DOK_POZ = :ID_NEW where ID_DOK_POZ = "
                                     ":ID_OLD and TYP_DOK = :TYP_OLD"),
                  {{"TYP_NEW", "D"}, {"ID_NEW", id_poz}, {"ID_OLD", l["ID"]}, {"TYP_OLD", "S"}});
      } catch (const platform::db::DbError&) {
        blad = 2;
        continue;
      }
      try {
        // Each sub-line is copied under the new position, and its identifiers move from T to H
        // with the id returned by the insert.
        const auto pow = czytaj(tr, QStringLiteral("select *  from PXD_KOSZYK_POW where ID_PXD_KOSZYK = :ID_PXD_KOSZYK"),
                                {{"ID_PXD_KOSZYK", l["ID"]}});
        for (const auto& p : pow) {
          const Variant id_pow = jeden(
              tr,
              QStringLiteral("insert into DET_POZ_POW(ID_DET_POZ, ID_MAG, CENA_SPRZ_NETTO, VAT_SPRZ_OPIS, VAT_SPRZ, ILOSC, "
                             "CENA_ZAK_WARZONA, K_MAGAZYNOWE, K_ROZLICZENIA_ZAKUPU    ) values(:ID_DET_POZ, :ID_MAG, "
                             ":CENA_SPRZ_NETTO, :VAT_SPRZ_OPIS, :VAT_SPRZ, :ILOSC, :CENA_ZAK_WARZONA, :K_MAGAZYNOWE, "
                             ":K_ROZLICZENIA_ZAKUPU) returning ID"),
              {{"ID_DET_POZ", id_poz}, {"ID_MAG", p["ID_MAG"]}, {"CENA_SPRZ_NETTO", p["CENA_SPRZ_NETTO"]},
               {"VAT_SPRZ_OPIS", p["VAT_SPRZ_OPIS"]}, {"VAT_SPRZ", p["VAT_SPRZ"]}, {"ILOSC", p["ILOSC"]},
               {"CENA_ZAK_WARZONA", p["CENA_ZAK_WARZONA"]}, {"K_MAGAZYNOWE", p["K_MAGAZYNOWE"]},
               {"K_ROZLICZENIA_ZAKUPU", p["K_ROZLICZENIA_ZAKUPU"]}});
          wykonaj(tr, QStringLiteral("update MAGAZYN_IDENTF_DOK set TYP_DOK = :TYP_NEW, ID_DOK_POZ = :ID_NEW where ID_DOK_POZ = "
                                     ":ID_OLD and TYP_DOK = :TYP_OLD"),
                  {{"TYP_NEW", "H"}, {"ID_NEW", id_pow}, {"ID_OLD", p["ID"]}, {"TYP_OLD", "T"}});
        }
      } catch (const platform::db::DbError&) {
        if (blad == 0) blad = 3;
      }
    }
    if (blad != 0) throw TBlad{blad};

    try {
      // Same condition as the select, so exactly the saved lines leave the basket.
      wykonaj(tr, QStringLiteral("delete from PXD_KOSZYK where ID_SPRZEDAZY = :BAR and STOLIK = :STOLIK") + warunek, par_kosza);
    } catch (const platform::db::DbError&) {
      throw TBlad{5};
    }

    int id_kasa = -1;
    // A KP cash entry is written only when there is cash to record.
    if (gotowka > Currency::fromRaw(10)) {
      try {
        id_kasa = jeden(tr, QStringLiteral("select GEN_ID(KASA_ID_GEN,1) from rdb$database"), {}).toInt();
        const Variant m = jeden(tr, QStringLiteral("select max(NR) as NUMER from KASA where TYP = :TYP and SERIA = :SERIA and "
                                                   "ROK = :ROK and FIRMA = :FIRMA"),
                                {{"TYP", "KP"}, {"SERIA", seria}, {"ROK", dzis.year()}, {"FIRMA", id_firmy}});
        // KP numbers run per type, series, year and firm, not per month: a maximum of 7 gives 8.
        const int nr_kp = (!m.isEmpty() && m.toInt() >= 1) ? m.toInt() + 1 : 1;
        // The description reads "Paragon detaliczny nr" followed by the receipt number, series,
        // month and year, separated by slashes.
        const QString opis = QStringLiteral("Paragon detaliczny nr ") + QString::number(nr) + QStringLiteral("/") + seria +
                             QStringLiteral("/") + QString::number(dzis.month()) + QStringLiteral("/") +
                             QString::number(dzis.year());
        const Variant teraz = jeden(tr, QStringLiteral("select current_timestamp from rdb$database"), {});
        wykonaj(tr,
                QStringLiteral("insert into KASA (ID, DATA, NR, ROK, TYP, KWOTA, OPIS, ID_KLIENTA, TYP_KLIENTA, KOMPUTER, "
                               "ID_TRANZAKCJI, TYP_TRANZAKCJI, SERIA, FIRMA, PODPISAL) values (:ID, :DATA, :NR, :ROK, 'KP', "
                               ":KWOTA, :OPIS, -1, 'N', :KOMPUTER, :ID_TRANZAKCJI, 'PD', :SERIA, :FIRMA, :PODPISAL)"),
                {{"ID", id_kasa}, {"DATA", teraz}, {"NR", nr_kp}, {"ROK", dzis.year()}, {"KWOTA", gotowka}, {"OPIS", opis},
                 {"KOMPUTER", id_stacji}, {"ID_TRANZAKCJI", id_nag}, {"SERIA", seria}, {"FIRMA", id_firmy},
                 {"PODPISAL", operator_}});
      } catch (const platform::db::DbError&) {
        throw TBlad{8};
      }
    }

    // A negative voucher id means no voucher was used.
    if (d.id_karnetu >= 0) {
      try {
        wykonaj(tr, QStringLiteral("update or insert into KARNET_PLATNOSCI (ID_KARNETU, RODZAJ, ID_POWIAZANE)\r\nvalues (:ID_KARNETU, "
                                   ":RODZAJ, :ID_POWIAZANE)\r\nmatching (ID_POWIAZANE, RODZAJ)"),
                {{"ID_KARNETU", d.id_karnetu}, {"RODZAJ", "P"}, {"ID_POWIAZANE", id_nag}});
        // Only while the balance covers the debit.
        if (wykonaj(tr, QStringLiteral("update KARNET_KWOTOWY\r\nset KWOTA_DO_WYKORZYSTANIA = KWOTA_DO_WYKORZYSTANIA - :KWOTA\r\n"
                                       "where ID = :ID and KWOTA_DO_WYKORZYSTANIA >= :KWOTA"),
                    {{"ID", d.id_karnetu}, {"KWOTA", d.karnet}}) != 1)
          throw TBlad{9};
      } catch (const platform::db::DbError&) {
        throw TBlad{9};
      }
    }

    // Everything from the header to the voucher becomes permanent in this one commit.
    try {
      tr->commitRetaining();
    } catch (const platform::db::DbError&) {
      throw TBlad{4};
    }
    // The series lock is held until the number is committed.
    unikat.Zwolnij();

    // These run after the commit; their results do not change w.
    ot.procedura(QStringLiteral("BUF_DET"), id_nag, 1);
    if (id_kasa >= 0) ot.procedura(QStringLiteral("BUF_KASA"), id_kasa, 0);

    // Per firm; when the setting is missing, receipts are fiscalised on this computer.
    if (odczytaj_rej_bool(kKlucz, QStringLiteral("DrukarkaFiskalna"),
                          QStringLiteral("FiskalizujParagonyNaTymKomputerze_") + QString::number(id_firmy), true)) {
      // The drawer is opened with cash plus card.
      ot.otworz_kasetke(id_firmy, (gotowka + karta).toLongDouble());
      bool wydrukowany = false;
      {
        WaitWindowScope czekaj(13);
        wydrukowany = ot.drukuj_paragon(id_firmy, operator_, id_nag);
      }
      if (wydrukowany) {
        // A printed receipt must be marked; one more try when the first mark fails.
        bool oznaczony = false;
        for (int proba = 0; proba < 2 && !oznaczony; ++proba) {
          try {
            wykonaj(tr, QStringLiteral("update DET_NAG set FISKALIZACJA = 'T', FISKALIZOWAL = :F where ID = :ID"),
                    {{"F", operator_.left(30)}, {"ID", id_nag}});
            tr->commitRetaining();
            oznaczony = true;
          } catch (const platform::db::DbError&) {
            wycofaj();
          }
        }
        // The sale stays saved, but without the fiscal mark; the operator is told.
        if (!oznaczony)
          ot.komunikat(QStringLiteral("Paragon został wydrukowany, ale nie udało się go oznaczyć jako fiskalny."));
      }
    }
  } catch (const TBlad& b) {
    // After the rollback, the card is checked for money the terminal already took for this header,
    // because that money now belongs to no saved sale.
    wycofaj();
    unikat.Zwolnij();
    w.wynik = b.numer;
    const Currency pobrano = zaplacono_karta(id_nag);
    if (pobrano > Currency())
      ot.komunikat(QStringLiteral("Terminal pobrał z karty ") + pobrano.toString(2) +
                   QStringLiteral(" zł. Sprzedaż nie została zapisana."));
  } catch (const platform::db::DbError&) {
    wycofaj();
    unikat.Zwolnij();
    // A database error outside the numbered steps ends with code 1.
    w.wynik = 1;
  }
  return w;
}
