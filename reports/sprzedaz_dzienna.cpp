/*
 * Builds and prints a daily sales report for one series and one firm over a whole-day date range.
 * SQL text is put together from small string builders into five queries. otworz binds their shared
 * parameters and copies each result into a RowSet; wczytaj_sprzedaz_dzienna collects those results
 * and the firm's logo, and policz_sprzedaz_dzienna totals their amount columns.
 * zbuduj_sprzedaz_dzienna turns the data and totals into six report parts: summary, fiscal, three
 * document lists and a signature page. Tsprz_dzienna::drukuj runs all of this inside one read-only
 * transaction, then shows a preview or prints, and tells the operator about failures.
 */
#include "reports/sprzedaz_dzienna.h"

#include "common/data/bazy_operacje_historia.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/kwoty_pozycji.h"
#include "common/helpers/pytanie_.h"
#include "common/helpers/stanowisko.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "reports/podglad_wydruku.h"

#include <QDebug>

using platform::Currency;
using platform::db::Variant;
using namespace platform::report;

namespace {

// Receipt, invoice and top-up payments of a kind, summed: a document may hold more than one
// row of a kind.
QString suma_rodzaju(const char* tabela, const char* rodzaj) {
  // coalesce turns a table with no payments of the kind into 0 rather than null, so later sums and
  // the outer zero filter still work.
  return QStringLiteral("coalesce(sum(case when %1.RODZAJ = '%2' then %1.KWOTA end), 0)")
      .arg(QString::fromLatin1(tabela), QString::fromLatin1(rodzaj));
}
// Sums every payment whose kind is none of the four codes the other columns use, so each payment
// row lands in exactly one amount column.
QString suma_innych(const char* tabela) {
  return QStringLiteral("coalesce(sum(case when %1.RODZAJ not in ('K', 'G', 'P', 'R') then %1.KWOTA end), 0)")
      .arg(QString::fromLatin1(tabela));
}
// Builds one single-row select for the summary union. The casts give every branch the same column
// types, which union all needs. zrodlo is the from/where tail and is pasted in verbatim. nazwa
// goes between quotes with no escaping, so a label must not contain an apostrophe.
QString wiersz(int lp, const QString& nazwa, const QString& gotowka, const QString& karta, const QString& przelew,
               const QString& karnet, const QString& inne, const QString& zrodlo) {
  return QStringLiteral("select %1 as LP, cast('%2' as varchar(60)) as NAZWA, cast(%3 as numeric(18,2)) as GOTOWKA, "
                        "cast(%4 as numeric(18,2)) as KARTA, cast(%5 as numeric(18,2)) as PRZELEW, "
                        "cast(%6 as numeric(18,2)) as KARNET, cast(%7 as numeric(18,2)) as INNE %8")
      .arg(lp)
      .arg(nazwa, gotowka, karta, przelew, karnet, inne, zrodlo);
}

// Named parameters that otworz fills with the start of the first day and the midnight after the
// last day.
const char* const kOd = "cast(:DT1 as timestamp)";
const char* const kDo = "cast(:DT2 as timestamp)";

// Half-open range: the lower bound is included and the upper is excluded. With DT2 set to the next
// midnight this covers whole days, and a midnight stamp belongs to one day only.
QString w_dniach(const QString& kolumna) {
  return QStringLiteral("%1 >= %2 and %1 < %3").arg(kolumna, QLatin1String(kOd), QLatin1String(kDo));
}

// Receipt row. GOTOWKA, KARTA and KARNET are sums of payment kinds G, K and R; PRZELEW and INNE
// are always 0. DET_ANUL is joined only when the condition refers to alias A, so only the
// cancelled-receipts row pays for that join. ujemne puts a minus in front of each sum, so
// cancellations reduce the day's totals.
QString paragony(int lp, const QString& nazwa, const QString& warunek, bool ujemne) {
  const QString z = ujemne ? QStringLiteral("-") : QString();
  return wiersz(lp, nazwa, z + suma_rodzaju("PL", "G"), z + suma_rodzaju("PL", "K"), QStringLiteral("0"),
                z + suma_rodzaju("PL", "R"), QStringLiteral("0"),
                QStringLiteral("from DET_NAG N join DET_NAG_PL PL on PL.ID_NAG = N.ID %1 where N.SERIA = :SERIA and "
                               "N.FIRMA = :FIRMA and %2")
                    .arg(warunek.contains(QLatin1String("A.")) ? QStringLiteral("join DET_ANUL A on A.ID_NAG = N.ID")
                                                               : QString(),
                         warunek));
}

// Invoice row. seria is a SQL condition that is inserted as it stands, not a value. fiskalizacja
// is compared with F.FISKALIZACJA. The date comes from the issue date.
QString faktury(int lp, const QString& nazwa, const QString& seria, const QString& fiskalizacja) {
  return wiersz(lp, nazwa, suma_rodzaju("PL", "G"), suma_rodzaju("PL", "K"), suma_rodzaju("PL", "P"),
                suma_rodzaju("PL", "R"), suma_innych("PL"),
                QStringLiteral("from FK_NAG F join FK_NAG_PL PL on PL.ID_NAG = F.ID where %1 and %2 and "
                               "F.FISKALIZACJA = '%3' and F.FIRMA = :FIRMA")
                    .arg(w_dniach(QStringLiteral("F.DATA_WYSTAWIENIA")), seria, fiskalizacja));
}

// Correction row. Each correction's NETTO goes to the column of its PLATNOSC code; there is no
// KARNET or INNE amount.
QString korekty(int lp, const QString& nazwa, const QString& seria) {
  auto netto = [](const char* p) {
    return QStringLiteral("coalesce(sum(case when K.PLATNOSC = '%1' then K.NETTO end), 0)").arg(QLatin1String(p));
  };
  return wiersz(lp, nazwa, netto("G"), netto("K"), netto("P"), QStringLiteral("0"), QStringLiteral("0"),
                QStringLiteral("from KS_NAG K where %1 and %2 and K.FIRMA = :FIRMA")
                    .arg(w_dniach(QStringLiteral("K.DATA")), seria));
}

// Accounting-note row for one RODZAJ. WARTOSC is cast to D_KWOTA before summing. Its series comes
// from SERIA1, which otworz binds to the same value as SERIA.
QString noty(int lp, const QString& nazwa, const char* rodzaj, bool ujemne) {
  auto wartosc = [ujemne](const char* p) {
    return QStringLiteral("%1coalesce(sum(case when NT.FORMA_PLATNOSCI = '%2' then cast(NT.WARTOSC as D_KWOTA) end), 0)")
        .arg(ujemne ? QStringLiteral("-") : QString(), QLatin1String(p));
  };
  return wiersz(lp, nazwa, wartosc("G"), wartosc("K"), wartosc("P"), QStringLiteral("0"), QStringLiteral("0"),
                QStringLiteral("from NOTY_KS_NAG NT where %1 and NT.SERIA = :SERIA1 and NT.RODZAJ = '%2' and "
                               "NT.FIRMA = :FIRMA")
                    .arg(w_dniach(QStringLiteral("NT.DATA_WYSTAWIENIA")), QLatin1String(rodzaj)));
}

// Builds the summary query: 21 aggregate selects joined by union all. Each branch has no group by,
// so it yields exactly one row even on an empty day; the outer filter then removes the rows that
// are all zero.
QString sql_podsumowania() {
  // ZL and DF invoices are matched through the register that saved them, not through their own
  // series.
  const QString zl = QStringLiteral("F.SERIA = 'ZL' and F.REJESTR_ZAPISUJACY = :SERIA");
  const QString df = QStringLiteral("F.SERIA = 'DF' and F.REJESTR_ZAPISUJACY = :SERIA");
  const QString seria = QStringLiteral("F.SERIA = :SERIA");
  auto rejestr = [](const char* typ) {
    return QStringLiteral("K.TYP = '%1' and K.REJESTR_ZLECAJACY = :SERIA").arg(QLatin1String(typ));
  };
  // Card takings at the register: KK transactions of type KW whose lower-cased description
  // contains the card tag.
  const QString karta_kasy = QStringLiteral(
      "coalesce(sum(case when KS.TYP_TRANZAKCJI = 'KK' and KS.TYP = 'KW' and lower(KS.OPIS) containing "
      "'[karta płatnicza]' then KS.KWOTA end), 0)");
  const QString przelew_kasy = QStringLiteral(
      "coalesce(sum(case when KS.TYP_TRANZAKCJI = 'KK' and KS.TYP = 'KW' and lower(KS.OPIS) containing "
      "'[przelew]' then KS.KWOTA end), 0)");
  // Cash is the signed sum over OK and UM transactions (KP adds, any other type subtracts) minus
  // the card and transfer amounts, so those are not also counted as cash.
  const QString gotowka_kasy = QStringLiteral(
      "coalesce(sum(case when KS.TYP_TRANZAKCJI in ('OK', 'UM') then case when KS.TYP = 'KP' then KS.KWOTA else "
      "-KS.KWOTA end end), 0) - %1 - %2")
                                   .arg(karta_kasy, przelew_kasy);
  // A patient's basket row is worth what its bill line was: the bill's own rule.
  const QString wartosc_koszykow =
      QStringLiteral("coalesce(sum(%1), 0)").arg(wartosc_pozycji_sql(QStringLiteral("KK")));
  // LP fixes the printed order. Rows 2 and 3 repeat part of row 1, and the report layer shows them
  // grey instead of adding them.
  const QStringList wiersze{
      paragony(1, QStringLiteral("PARAGONY (wszystkie)"), w_dniach(QStringLiteral("N.DATA_WPISU")), false),
      paragony(2, QString::fromLatin1(kParagonyNiezafiskalizowane),
               w_dniach(QStringLiteral("N.DATA_WPISU")) + QStringLiteral(" and N.FISKALIZACJA = 'N'"), false),
      paragony(3, QString::fromUtf8(kParagonyNiepewne),
               w_dniach(QStringLiteral("N.DATA_WPISU")) + QStringLiteral(" and N.FISKALIZACJA = '?'"), false),
      paragony(4, QStringLiteral("PARAGONY ANULOWANE"), w_dniach(QStringLiteral("A.DATA_ANULACJI")), true),
      faktury(5, QStringLiteral("FAKTURY ZAFISKALIZOWANE - SPRZEDAŻ"), seria, QStringLiteral("T")),
      faktury(6, QStringLiteral("FAKTURY ZAFISKALIZOWANE - ZALICZKI"), zl, QStringLiteral("T")),
      faktury(7, QStringLiteral("FAKTURY ZAFISKALIZOWANE - DOFINANSOWANIA"), df, QStringLiteral("T")),
      faktury(8, QStringLiteral("FAKTURY NIEZAFISKALIZOWANE - SPRZEDAŻ"), seria, QStringLiteral("N")),
      faktury(9, QStringLiteral("FAKTURY NIEZAFISKALIZOWANE - ZALICZKI"), zl, QStringLiteral("N")),
      faktury(10, QStringLiteral("FAKTURY NIEZAFISKALIZOWANE - DOFINANSOWANIA"), df, QStringLiteral("N")),
      korekty(11, QStringLiteral("FAKTURY KOREKTY - SPRZEDAŻ"), QStringLiteral("K.TYP = :SERIA")),
      korekty(12, QStringLiteral("FAKTURY KOREKTY - ZALICZKI"), rejestr("ZL")),
      korekty(13, QStringLiteral("FAKTURY KOREKTY - DOFINANSOWANIA"), rejestr("DF")),
      korekty(14, QStringLiteral("FAKTURY KOREKTY - DO PARAGONU"), rejestr("PR")),
      wiersz(15, QStringLiteral("KARNETY"), suma_rodzaju("PL", "G"), suma_rodzaju("PL", "K"), suma_rodzaju("PL", "P"),
             QStringLiteral("0"), suma_innych("PL"),
             QStringLiteral("from KARNET_DOLADOANIA D join KARNET_DOLADOANIA_PL PL on PL.ID_NAG = D.ID where %1 and "
                            "D.SERIA = :SERIA and D.FIRMA = :FIRMA")
                 .arg(w_dniach(QStringLiteral("D.DATA")))),
      wiersz(16, QStringLiteral("KARNETY KOREKTY"), QStringLiteral("coalesce(sum(KP.KWOTA_GOTOWKA), 0)"),
             QStringLiteral("coalesce(sum(KP.KWOTA_KARTA), 0)"), QStringLiteral("coalesce(sum(KP.KWOTA_PRZELEW), 0)"),
             QStringLiteral("0"), QStringLiteral("0"),
             QStringLiteral("from KARNETY_KOREKTY_PLATNOSCI KP where %1 and KP.SERIA = :SERIA and KP.FIRMA = :FIRMA")
                 .arg(w_dniach(QStringLiteral("KP.DATA_SPRZEDAZY")))),
      noty(17, QStringLiteral("NOTY KSIĘGOWE - OBCIĄŻENIOWE"), "O", false),
      noty(18, QStringLiteral("NOTY KSIĘGOWE - UZNANIOWE"), "U", true),
      wiersz(19, QStringLiteral("OPŁATA KLIMATYCZNA"), gotowka_kasy, karta_kasy, przelew_kasy, QStringLiteral("0"),
             QStringLiteral("0"),
             QStringLiteral("from KASA KS where %1 and KS.SERIA = :SERIA and KS.FIRMA = :FIRMA and "
                            "KS.TYP_TRANZAKCJI in ('OK', 'KK', 'UM')")
                 .arg(w_dniach(QStringLiteral("KS.DATA")))),
      // Half-open like every other row: a basket row stamped at the next midnight belongs to
      // the next day only.
      wiersz(20, QString::fromLatin1(kKoszykiKlienckie), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
             QStringLiteral("0"),
             wartosc_koszykow,
             QStringLiteral("from KURACJUSZE_KOSZYK KK join KURACJUSZE K on K.ID = KK.ID_KURACJUSZA and "
                            "K.ARCHIWALNY <> 'A' join TYP_POBYTU TP on TP.ID = K.TYP_POBYTU where %1 and "
                            "KK.SERIA = :SERIA and TP.FIRMA = :FIRMA")
                 .arg(w_dniach(QStringLiteral("KK.DATA_WPISU")))),
      wiersz(21, QString::fromLatin1(kKoszykiBezTypuPobytu), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
             QStringLiteral("0"),
             wartosc_koszykow,
             QStringLiteral("from KURACJUSZE_KOSZYK KK join KURACJUSZE K on K.ID = KK.ID_KURACJUSZA and "
                            "K.ARCHIWALNY <> 'A' where %1 and KK.SERIA = :SERIA and K.TYP_POBYTU is null")
                 .arg(w_dniach(QStringLiteral("KK.DATA_WPISU")))),
  };
  // Each column is taken as an absolute value before adding, so a row with +10 cash and -10 card
  // still passes. order by LP is needed because union all does not keep branch order.
  return QStringLiteral(
             "select NAZWA, GOTOWKA, KARTA, PRZELEW, KARNET, INNE from (\n%1\n) where abs(GOTOWKA) + abs(KARTA) + "
             "abs(PRZELEW) + abs(KARNET) + abs(INNE) > 0.005 order by LP")
      .arg(wiersze.join(QStringLiteral("\nunion all\n")));
}

// Builds the fiscal-totals query. Receipts are summed from N.BRUTTO, while invoices are summed
// from their payment rows. Only rows with FISKALIZACJA 'T' are counted, and zero rows are filtered
// out as in the summary.
QString sql_fiskalnych() {
  auto faktury_f = [](int lp, const char* nazwa, const QString& seria) {
    return QStringLiteral("select %1 as LP, cast('%2' as varchar(60)) as NAZWA, cast(coalesce(sum(PL.KWOTA), 0) as "
                          "numeric(18,2)) as KWOTA from FK_NAG F join FK_NAG_PL PL on PL.ID_NAG = F.ID where %3 and "
                          "F.FISKALIZACJA = 'T' and F.FIRMA = :FIRMA and %4")
        .arg(lp)
        .arg(QString::fromUtf8(nazwa), w_dniach(QStringLiteral("F.DATA_WYSTAWIENIA")), seria);
  };
  const QStringList wiersze{
      QStringLiteral("select 1 as LP, cast('PARAGONY ZAFISKALIZOWANE' as varchar(60)) as NAZWA, "
                     "cast(coalesce(sum(N.BRUTTO), 0) as numeric(18,2)) as KWOTA from DET_NAG N where %1 and "
                     "N.SERIA = :SERIA and N.FISKALIZACJA = 'T' and N.FIRMA = :FIRMA")
          .arg(w_dniach(QStringLiteral("N.DATA_WPISU"))),
      faktury_f(2, "FAKTURY ZAFISKALIZOWANE", QStringLiteral("F.SERIA = :SERIA and F.SERIA not in ('ZL', 'DF')")),
      faktury_f(3, "FAKTURY ZAFISKALIZOWANE - ZALICZKI",
                QStringLiteral("F.SERIA = 'ZL' and (F.REJESTR_ZAPISUJACY = :SERIA or :SERIA = 'ZL')")),
      faktury_f(4, "FAKTURY ZAFISKALIZOWANE - DOFINANSOWANIA",
                QStringLiteral("F.SERIA = 'DF' and (F.REJESTR_ZAPISUJACY = :SERIA or :SERIA = 'DF')")),
  };
  return QStringLiteral("select NAZWA, KWOTA from (\n%1\n) where abs(KWOTA) > 0.005 order by LP")
      .arg(wiersze.join(QStringLiteral("\nunion all\n")));
}

// Builds the list of cancelled receipts, one row per receipt. The number is joined from its parts,
// and the operator's name comes from a subselect. Each payment kind is summed by its own
// correlated subquery and negated to match summary row 4. PRZELEW is always 0.
QString sql_anulowanych() {
  return QStringLiteral(
             "select N.NR || '/' || trim(N.SERIA) || '/' || N.MIESIAC || '/' || N.ROK as NUMER, A.DATA_ANULACJI, "
             "(select O.NAZWISKO1 || ' ' || O.IMIE from OPERATORZY O where O.ID = A.ANULOWAL) as ANULOWAL, A.POWOD, "
             "cast(-(select coalesce(sum(PL.KWOTA), 0) from DET_NAG_PL PL where PL.ID_NAG = N.ID and PL.RODZAJ = 'G') "
             "as numeric(18,2)) as GOTOWKA, "
             "cast(-(select coalesce(sum(PL.KWOTA), 0) from DET_NAG_PL PL where PL.ID_NAG = N.ID and PL.RODZAJ = 'K') "
             "as numeric(18,2)) as KARTA, cast(0 as numeric(18,2)) as PRZELEW, "
             "cast(-(select coalesce(sum(PL.KWOTA), 0) from DET_NAG_PL PL where PL.ID_NAG = N.ID and PL.RODZAJ = 'R') "
             "as numeric(18,2)) as KARNET "
             "from DET_NAG N join DET_ANUL A on A.ID_NAG = N.ID where %1 and N.SERIA = :SERIA and N.FIRMA = :FIRMA "
             "order by A.DATA_ANULACJI, N.NR")
      .arg(w_dniach(QStringLiteral("A.DATA_ANULACJI")));
}

// Builds the list of invoice corrections. Each row puts its NETTO in the column of its PLATNOSC
// code and 0 in the other two. The or-conditions select corrections of type :SERIA and ZL or DF
// corrections ordered by the register :SERIA.
QString sql_korekt_faktur() {
  auto netto = [](const char* p) {
    return QStringLiteral("cast(case when K.PLATNOSC = '%1' then K.NETTO else 0 end as numeric(18,2))")
        .arg(QLatin1String(p));
  };
  return QStringLiteral(
             "select K.NUMER_CALY as NUMER, K.DATA, K.WYSTAWIL || ' [' || coalesce(trim(K.REJESTR_ZLECAJACY), '') || ']' as "
             "WYSTAWIL_REJESTR, K.UWAGI, %1 as GOTOWKA, %2 as "
             "KARTA, %3 as PRZELEW from KS_NAG K where %4 and K.FIRMA = :FIRMA and ("
             "(:SERIA <> 'ZL' and (K.TYP = :SERIA or (K.TYP = 'ZL' and K.REJESTR_ZLECAJACY = :SERIA))) or "
             "(:SERIA = 'ZL' and K.TYP = :SERIA and K.REJESTR_ZLECAJACY = :SERIA) or "
             "(:SERIA <> 'DF' and (K.TYP = :SERIA or (K.TYP = 'DF' and K.REJESTR_ZLECAJACY = :SERIA))) or "
             "(:SERIA = 'DF' and K.TYP = :SERIA and K.REJESTR_ZLECAJACY = :SERIA)) order by K.DATA, K.NR")
      .arg(netto("G"), netto("K"), netto("P"), w_dniach(QStringLiteral("K.DATA")));
}

// Builds the list of pass corrections. It compares dates rather than timestamps: DT2 is the
// midnight after the last day, so cast to date it is the next day, and < still covers exactly the
// chosen days. KARNET is always 0.
QString sql_korekt_karnetow() {
  auto kwota = [](const char* p) {
    return QStringLiteral("cast(case when K.PLATNOSC = '%1' then coalesce(K.KWOTA, 0) else 0 end as numeric(18,2))")
        .arg(QLatin1String(p));
  };
  return QStringLiteral(
             "select K.NR || '/' || trim(K.SERIA) || '/' || K.ROK as NUMER, K.DATA_WPISU, K.WPISAL, K.PRZYCZYNA, %1 as "
             "GOTOWKA, %2 as KARTA, %3 as PRZELEW, cast(0 as numeric(18,2)) as KARNET from KARNET_KOREKTA K where "
             "cast(K.DATA_WPISU as date) >= cast(:DT1 as date) and cast(K.DATA_WPISU as date) < cast(:DT2 as date) and "
             "K.SERIA = :SERIA and K.FIRMA = :FIRMA order by K.DATA_WPISU, K.NR")
      .arg(kwota("G"), kwota("K"), kwota("P"));
}

// Runs one query and returns its rows. Closing the query before returning frees the transaction
// for the next query.
RowSet otworz(platform::db::Transaction& tr, const QString& sql, const TWydruk& td, int firma) {
  platform::db::Query q(tr);
  q.setSql(sql);
  // For a report from day D1 to day D2, od is D1 00:00 and do_ is (D2+1) 00:00. Used with w_dniach
  // this includes every moment of D2.
  const QDateTime od(td.dt1.date(), QTime(0, 0));
  const QDateTime do_(td.dt2.date().addDays(1), QTime(0, 0));
  // Only parameters that appear in the SQL are bound, so each query may use any subset of these
  // names. A name not listed here stays unbound.
  for (const QString& p : q.paramNames()) {
    if (p == QLatin1String("DT1")) q.setParam(p, od);
    else if (p == QLatin1String("DT2")) q.setParam(p, do_);
    else if (p == QLatin1String("SERIA") || p == QLatin1String("SERIA1")) q.setParam(p, td.pytanie);
    else if (p == QLatin1String("FIRMA")) q.setParam(p, firma);
  }
  q.open();
  RowSet r = RowSet::fromQuery(q);
  q.close();
  return r;
}

// Returns zero when the column is absent or the cell is null, so totals never fail on a missing
// field. wiersz must be a valid row index.
Currency kwota(const RowSet& r, int wiersz, const char* pole) {
  const int k = r.column(QString::fromLatin1(pole));
  if (k < 0) return {};
  const Variant& v = r.rows[static_cast<size_t>(wiersz)][static_cast<size_t>(k)];
  return v.isNull() ? Currency() : v.toCurrency();
}

}  // namespace

// Formats an amount with two decimals, thousand separators and the currency suffix. The sign is
// removed first so the separators count digits only. Separators are inserted from right to left,
// so the positions still to be used do not move. Example with ',' as the decimal separator and a
// space as the thousands separator: -1234567,89 becomes 1234567,89; kropka is 7, a space goes in
// at 4 and then at 1, and the result is -1 234 567,89 zł. If no decimal separator is found, kropka
// is -1 and no separators are added.
QString kwota_raportu(Currency k) {
  QString tekst = k.toString(2, formaty().DecimalSeparator);
  const bool minus = tekst.startsWith(QLatin1Char('-'));
  if (minus) tekst.remove(0, 1);
  int kropka = tekst.indexOf(formaty().DecimalSeparator);
  for (int i = kropka - 3; i > 0; i -= 3) tekst.insert(i, formaty().ThousandSeparator);
  return (minus ? QStringLiteral("-") : QString()) + tekst + QStringLiteral(" zł");
}

// Runs the five report queries one after another on the same transaction. It then reads the firm's
// logo, which stays empty when there is no FIRMA row or its LOGO is null.
TDaneSprzedazyDziennej wczytaj_sprzedaz_dzienna(platform::db::Transaction& tr, const TWydruk& td, int firma) {
  TDaneSprzedazyDziennej d;
  d.sprzedaz = otworz(tr, sql_podsumowania(), td, firma);
  d.anulowane = otworz(tr, sql_anulowanych(), td, firma);
  d.korekty_faktur = otworz(tr, sql_korekt_faktur(), td, firma);
  d.fiskalne = otworz(tr, sql_fiskalnych(), td, firma);
  d.korekty_karnetow = otworz(tr, sql_korekt_karnetow(), td, firma);
  platform::db::Query logo(tr);
  logo.setSql(QStringLiteral("select LOGO from FIRMA where ID = :ID"));
  logo.setParam(QStringLiteral("ID"), firma);
  logo.open();
  if (!logo.eof() && !logo.field(0).isNull()) d.logo = logo.field(0).toBytes();
  logo.close();
  return d;
}

// Totals each amount column over all rows of each result. These totals, not the printed cells,
// fill the summary bands.
TSumySprzedazyDziennej policz_sprzedaz_dzienna(const TDaneSprzedazyDziennej& d) {
  TSumySprzedazyDziennej s;
  for (int i = 0; i < d.sprzedaz.size(); ++i) {
    // Rows picked out by czesc_paragonow are skipped. These are the rows printed grey in the
    // summary, so they are not counted twice.
    if (czesc_paragonow(d.sprzedaz.rows[static_cast<size_t>(i)][0].toString())) continue;
    s.rg += kwota(d.sprzedaz, i, "GOTOWKA");
    s.rk += kwota(d.sprzedaz, i, "KARTA");
    s.rp += kwota(d.sprzedaz, i, "PRZELEW");
    s.rkar += kwota(d.sprzedaz, i, "KARNET");
    s.rinne += kwota(d.sprzedaz, i, "INNE");
  }
  // rr is the fiscal total that raport_fiskalny prints and checks.
  for (int i = 0; i < d.fiskalne.size(); ++i) s.rr += kwota(d.fiskalne, i, "KWOTA");
  for (int i = 0; i < d.anulowane.size(); ++i) {
    s.rg_pa += kwota(d.anulowane, i, "GOTOWKA");
    s.rk_pa += kwota(d.anulowane, i, "KARTA");
    s.rp_pa += kwota(d.anulowane, i, "PRZELEW");
    s.rp_kar += kwota(d.anulowane, i, "KARNET");
  }
  // Pass corrections have no KARNET total; zbuduj_sprzedaz_dzienna passes a zero in its place.
  for (int i = 0; i < d.korekty_karnetow.size(); ++i) {
    s.rg_kk += kwota(d.korekty_karnetow, i, "GOTOWKA");
    s.rk_kk += kwota(d.korekty_karnetow, i, "KARTA");
    s.rp_kk += kwota(d.korekty_karnetow, i, "PRZELEW");
  }
  for (int i = 0; i < d.korekty_faktur.size(); ++i) {
    s.rg_f += kwota(d.korekty_faktur, i, "GOTOWKA");
    s.rk_f += kwota(d.korekty_faktur, i, "KARTA");
    s.rp_f += kwota(d.korekty_faktur, i, "PRZELEW");
  }
  return s;
}

namespace {

constexpr double kSzerokosc = 277;  // A4 landscape less 10 mm margins
const QColor kSrebrny(192, 192, 192);  // 12632256

// The reports' texts sit in the middle of their lines.
Style styl(double pt, bool gruby = false, Qt::Alignment wyr = Qt::AlignLeft | Qt::AlignVCenter, bool kursywa = false) {
  return Style::points(pt, gruby, wyr, kursywa);
}
const Qt::Alignment kPrawo = Qt::AlignRight | Qt::AlignVCenter;
const Qt::Alignment kSrodek = Qt::AlignHCenter | Qt::AlignVCenter;

// Creates a report part over the given rows. Every part gets the same footer: a rule, the print
// signature in italics and the page number. The widths, 277 mm landscape or 190 mm portrait, set
// how far the footer reaches.
std::shared_ptr<Report> nowy_raport(const RowSet& wiersze, bool poziomo, const TWydruk& td) {
  auto r = std::make_shared<Report>();
  r->rows = wiersze;
  // A part with no rows is not printed, so empty sections drop out of the composite report.
  r->printIfEmpty = false;
  r->orientation = poziomo ? QPageLayout::Landscape : QPageLayout::Portrait;
  r->title = QStringLiteral("Sprzedaż ") + td.tytul;
  Band& stopka = r->addBand(BandKind::PageFooter, 6);
  const double szer = poziomo ? kSzerokosc : 190;
  stopka.elements.push_back(Element::rule(QRectF(0, 0, szer, 0)));
  stopka.elements.push_back(Element::label(QRectF(0, 1, szer - 30, 4), td.podpis_wydruku, styl(7, false, Qt::AlignLeft | Qt::AlignVCenter, true)));
  stopka.elements.push_back(Element::sysData(QRectF(szer - 30, 1, 30, 4), Element::SysKind::PageNumber, styl(7, false, kPrawo),
                                             QStringLiteral("Strona ")));
  return r;
}

// Column headers and amount cells in one row of the given widths after a first column.
void naglowek(Band& b, const QStringList& teksty, const std::vector<double>& szer) {
  // Each label sits 1 mm inside its column, with the first one aligned left and the rest aligned
  // right, so headers line up with the amount cells. szer needs at least as many widths as there
  // are texts. The grey background spans the sum of all widths.
  double x = 0;
  double suma = 0;
  for (double w : szer) suma += w;
  b.elements.push_back(Element::shape(QRectF(0, 0, suma, b.heightMm), kSrebrny));
  for (int i = 0; i < teksty.size(); ++i) {
    b.elements.push_back(Element::label(QRectF(x + 1, 0, szer[static_cast<size_t>(i)] - 2, b.heightMm), teksty[i],
                                        styl(9, true, i == 0 ? Qt::AlignLeft | Qt::AlignVCenter : kPrawo)));
    x += szer[static_cast<size_t>(i)];
  }
}

// A cell whose text is computed from the current row at print time.
Element komorka(QRectF mm, std::function<QString(const BandContext&)> f, bool gruby = false,
                Qt::Alignment wyr = kPrawo) {
  return Element::computed(mm, std::move(f), styl(9, gruby, wyr));
}

// Treats a null or empty value as zero.
Currency pole(const BandContext& c, const char* nazwa) {
  const Variant v = c.value(QString::fromLatin1(nazwa));
  return v.isNull() || v.isEmpty() ? Currency() : v.toCurrency();
}

QString nazwa_wiersza(const BandContext& c) { return c.value(QStringLiteral("NAZWA")).toString(); }

// The summary by document kind and payment form.
std::shared_ptr<Report> raport_sprzedazy(const TDaneSprzedazyDziennej& d, const TSumySprzedazyDziennej& s,
                                         const TWydruk& td) {
  // The column widths add up to the full width: 97 + 6 × 30 = 277 mm.
  auto r = nowy_raport(d.sprzedaz, true, td);
  const std::vector<double> szer{97, 30, 30, 30, 30, 30, 30};
  Band& tytul = r->addBand(BandKind::Title, 24);
  // The logo is added only if its bytes decode to an image, so broken data leaves the title
  // without one.
  if (!d.logo.isEmpty()) {
    Element logo = Element::label(QRectF(0, 0, 40, 18), QString());
    logo.kind = Element::Kind::Image;
    logo.image = QImage::fromData(d.logo);
    if (!logo.image.isNull()) tytul.elements.push_back(logo);
  }
  tytul.elements.push_back(Element::label(QRectF(60, 0, kSzerokosc - 120, 9), QStringLiteral("SPRZEDAŻ "), styl(16, true, kSrodek)));
  tytul.elements.push_back(Element::sysData(QRectF(kSzerokosc - 60, 0, 60, 5), Element::SysKind::DateTime, styl(8, false, kPrawo)));
  tytul.elements.push_back(Element::label(QRectF(0, 12, kSzerokosc, 6), td.tytul, styl(10, false, kPrawo, true)));

  Band& kol = r->addBand(BandKind::ColumnHeader, 7);
  naglowek(kol, {"Opis", "Gotówka", "Karta", "Przelew", "Karnet", "Inne", "Razem"}, szer);

  const char* pola[] = {"GOTOWKA", "KARTA", "PRZELEW", "KARNET", "INNE"};
  // Fills a band with the name cell, five amount cells and a row total, then a grey rule. The same
  // layout serves both the normal and the grey bands.
  auto wiersz_kwot = [&](Band& b) {
    b.elements.push_back(komorka(QRectF(1, 0, szer[0] - 2, b.heightMm), nazwa_wiersza, true, Qt::AlignLeft | Qt::AlignVCenter));
    double x = szer[0];
    for (int i = 0; i < 5; ++i) {
      const char* p = pola[i];
      // p and i are captured by value because the lambda runs at print time, after the loop has
      // ended. p points to a string literal, so it stays valid.
      b.elements.push_back(komorka(QRectF(x, 0, 29, b.heightMm), [p, i](const BandContext& c) {
        // For basket rows the first four columns show a dash; only INNE, where their value is
        // summed, shows an amount.
        if (i < 4 && nazwa_wiersza(c).startsWith(QLatin1String(kKoszykiKlienckie))) return QStringLiteral("-");
        return kwota_raportu(pole(c, p));
      }, true));
      x += 30;
    }
    // The row total adds all five columns of the current row.
    b.elements.push_back(komorka(QRectF(x, 0, 29, b.heightMm), [](const BandContext& c) {
      return kwota_raportu(pole(c, "GOTOWKA") + pole(c, "KARTA") + pole(c, "PRZELEW") + pole(c, "KARNET") + pole(c, "INNE"));
    }, true));
    b.elements.push_back(Element::rule(QRectF(0, b.heightMm, kSzerokosc, 0), kSrebrny));
  };
  Band& wiersz = r->addBand(BandKind::Detail, 6);
  // The normal band prints every row that czesc_paragonow does not pick out; the grey band below
  // prints the rest. The two conditions are opposites, so each row prints exactly once.
  wiersz.beforePrint = [](const BandContext& c) { return !czesc_paragonow(nazwa_wiersza(c)); };
  wiersz_kwot(wiersz);
  // The not-fiscalised and uncertain receipts are a part of all receipts: shown grey, not added.
  Band& szary = r->addBand(BandKind::ChildDetail, 6);
  szary.beforePrint = [](const BandContext& c) { return czesc_paragonow(nazwa_wiersza(c)); };
  szary.elements.push_back(Element::shape(QRectF(0, 0, kSzerokosc, 6), kSrebrny));
  wiersz_kwot(szary);

  Band& suma = r->addBand(BandKind::Summary, 8);
  // The footer totals come from s, so the grey rows are already left out.
  const Currency sumy[] = {s.rg, s.rk, s.rp, s.rkar, s.rinne};
  double x = szer[0];
  for (Currency k : sumy) {
    suma.elements.push_back(Element::label(QRectF(x, 1, 29, 6), kwota_raportu(k), styl(9, true, kPrawo)));
    x += 30;
  }
  suma.elements.push_back(Element::label(QRectF(x, 1, 29, 6), kwota_raportu(s.rg + s.rk + s.rp + s.rkar + s.rinne),
                                         styl(9, true, kPrawo)));
  return r;
}

// The fiscalised total with the checks against the devices.
std::shared_ptr<Report> raport_fiskalny(const TDaneSprzedazyDziennej& d, const TSumySprzedazyDziennej& s,
                                        const TWydruk& td) {
  // Lists the fiscal rows, one name and amount each, with the precomputed rr as their total.
  auto r = nowy_raport(d.fiskalne, true, td);
  Band& kol = r->addBand(BandKind::ColumnHeader, 7);
  naglowek(kol, {"Sprzedaż zafiskalizowana", "Razem"}, {97, 30});
  Band& wiersz = r->addBand(BandKind::Detail, 6);
  wiersz.elements.push_back(Element::data(QRectF(1, 0, 95, 6), QStringLiteral("NAZWA"), styl(9)));
  wiersz.elements.push_back(komorka(QRectF(97, 0, 29, 6), [](const BandContext& c) { return kwota_raportu(pole(c, "KWOTA")); }));
  Band& suma = r->addBand(BandKind::Summary, 8);
  suma.elements.push_back(Element::label(QRectF(97, 1, 29, 6), kwota_raportu(s.rr), styl(9, true, kPrawo)));

  // The check against external devices is added only when the card total or the fiscal total has a
  // raw value above 50 or below -50. It then gets one line for each total that passes.
  const bool karta = s.rk.raw() > 50 || s.rk.raw() < -50;
  const bool fiskalne = s.rr.raw() > 50 || s.rr.raw() < -50;
  if (!karta && !fiskalne) return r;
  Band& spr = r->addBand(BandKind::Summary, 16);
  spr.elements.push_back(Element::label(QRectF(0, 2, 200, 6), QStringLiteral("SPRAWDZENIE Z URZĄDZENIAMI ZEWNĘTRZNYMI"), styl(11, true)));
  Band& n2 = r->addBand(BandKind::Summary, 7);
  naglowek(n2, {"Opis", "Kwota", "Podpis"}, {120, 30, 80});
  // Each line is its own band with a place to sign, ending in a grey rule.
  auto linia = [&](const QString& tekst, Currency k) {
    Band& b = r->addBand(BandKind::Summary, 10);
    b.elements.push_back(Element::label(QRectF(1, 2, 118, 6), tekst, styl(9)));
    b.elements.push_back(Element::label(QRectF(120, 2, 29, 6), kwota_raportu(k), styl(9, true, kPrawo)));
    b.elements.push_back(Element::rule(QRectF(0, 10, 230, 0), kSrebrny));
  };
  if (fiskalne) linia(QStringLiteral("Sprawdzono z raportem dobowym drukarki fiskalnej"), s.rr);
  if (karta) linia(QStringLiteral("Sprawdzono z wydrukiem z terminala płatniczego"), s.rk);
  r->addBand(BandKind::Summary, 2).elements.push_back(Element::rule(QRectF(0, 1, 230, 0), Qt::black, 0.4));
  return r;
}

// A list of documents with amount columns, a second line in italics and the totals.
std::shared_ptr<Report> raport_listy(const RowSet& wiersze, const TWydruk& td, const QString& tytul,
                                     const QStringList& opisy, const std::vector<const char*>& pola_opisu,
                                     const std::vector<const char*>& pola_kwot, const char* pole_uwag,
                                     const std::vector<Currency>& sumy) {
  // A generic list of documents. Each record takes two lines: description and amount cells, then
  // the remarks field in italics below.
  auto r = nowy_raport(wiersze, true, td);
  Band& t = r->addBand(BandKind::Title, 10);
  t.elements.push_back(Element::label(QRectF(0, 1, kSzerokosc, 8), tytul, styl(13, true, kSrodek)));
  // Two fixed widths, then a third column that takes up what is left. With four amount fields it
  // is 277 - 80 - 5 × 30 = 47 mm; with three it is 77 mm. After it come one 30 mm column per
  // amount and one for the total, so the columns always fill 277 mm.
  std::vector<double> szer{45, 35, kSzerokosc - 80 - 30.0 * static_cast<double>(pola_kwot.size() + 1)};
  for (size_t i = 0; i <= pola_kwot.size(); ++i) szer.push_back(30);
  Band& kol = r->addBand(BandKind::ColumnHeader, 7);
  naglowek(kol, opisy, szer);
  Band& w = r->addBand(BandKind::Detail, 11);
  double x = 0;
  // Callers pass three description fields, one for each of the three description widths. Date and
  // timestamp values are printed as day/month/year; other values as plain text.
  for (size_t i = 0; i < pola_opisu.size(); ++i) {
    const char* p = pola_opisu[i];
    w.elements.push_back(komorka(QRectF(x + 1, 0, szer[i] - 2, 6), [p](const BandContext& c) {
      const Variant v = c.value(QString::fromLatin1(p));
      if (v.type() == Variant::Type::Date || v.type() == Variant::Type::DateTime)
        return v.toDateTime().toString(QStringLiteral("dd/MM/yyyy"));
      return v.toString();
    }, false, Qt::AlignLeft | Qt::AlignVCenter));
    x += szer[i];
  }
  for (const char* p : pola_kwot) {
    w.elements.push_back(komorka(QRectF(x, 0, 29, 6), [p](const BandContext& c) { return kwota_raportu(pole(c, p)); }));
    x += 30;
  }
  // The list of fields is copied into the lambda because pola_kwot is a reference to the caller's
  // vector, which is gone by print time.
  const auto kwoty = pola_kwot;
  w.elements.push_back(komorka(QRectF(x, 0, 29, 6), [kwoty](const BandContext& c) {
    Currency razem;
    for (const char* p : kwoty) razem += pole(c, p);
    return kwota_raportu(razem);
  }, true));
  const char* uw = pole_uwag;
  w.elements.push_back(Element::computed(QRectF(10, 5.5, kSzerokosc - 10, 5), [uw](const BandContext& c) {
    return c.value(QString::fromLatin1(uw)).toString();
  }, styl(8, false, Qt::AlignLeft | Qt::AlignVCenter, true)));
  w.elements.push_back(Element::rule(QRectF(0, 11, kSzerokosc, 0), kSrebrny));
  // The summary starts after the description columns. It prints the sums the caller passed in, not
  // sums over the rows, and then their grand total. sumy must have as many entries as pola_kwot
  // for the columns to line up.
  Band& suma = r->addBand(BandKind::Summary, 8);
  x = 0;
  for (size_t i = 0; i < pola_opisu.size(); ++i) x += szer[i];
  Currency razem;
  for (Currency k : sumy) {
    suma.elements.push_back(Element::label(QRectF(x, 1, 29, 6), kwota_raportu(k), styl(9, true, kPrawo)));
    razem += k;
    x += 30;
  }
  suma.elements.push_back(Element::label(QRectF(x, 1, 29, 6), kwota_raportu(razem), styl(9, true, kPrawo)));
  return r;
}

std::shared_ptr<Report> raport_podpisow(const TDaneSprzedazyDziennej& d, const TWydruk& td) {
  // A portrait page holding the print date and three signature lines on the right half, at 30, 50
  // and 70 mm down. td.tlo is printed above the first line.
  auto r = nowy_raport(d.sprzedaz, false, td);
  Band& b = r->addBand(BandKind::Summary, 80);
  b.elements.push_back(Element::sysData(QRectF(0, 2, 190, 6), Element::SysKind::DateTime, styl(9, false, Qt::AlignLeft | Qt::AlignVCenter, true)));
  const QString podpisy[] = {QStringLiteral("/ sporządził /"), QStringLiteral("/ sprawdził /"),
                             QStringLiteral("/ zatwierdził /")};
  for (int i = 0; i < 3; ++i) {
    const double y = 30 + i * 20;
    if (i == 0) b.elements.push_back(Element::label(QRectF(110, y - 7, 80, 6), td.tlo, styl(9, false, kSrodek)));
    b.elements.push_back(Element::rule(QRectF(110, y, 80, 0)));
    b.elements.push_back(Element::label(QRectF(110, y + 1, 80, 5), podpisy[i], styl(8, false, kSrodek)));
  }
  return r;
}

}  // namespace

// Totals are computed once and shared by every part. The parts print in the order they are pushed,
// and at least one copy is always made.
CompositeReport zbuduj_sprzedaz_dzienna(const TDaneSprzedazyDziennej& d, const TWydruk& td) {
  const TSumySprzedazyDziennej s = policz_sprzedaz_dzienna(d);
  CompositeReport k;
  k.title = QStringLiteral("Sprzedaż ") + td.tytul;
  k.copies = std::max(1, td.kopi);
  k.parts.push_back(raport_sprzedazy(d, s, td));
  k.parts.push_back(raport_fiskalny(d, s, td));
  k.parts.push_back(raport_listy(d.anulowane, td, QStringLiteral("ANULOWANE PARAGONY"),
                                 {"Numer", "Data anulacji", "Anulował", "Gotówka", "Karta", "Przelew", "Karnet", "Razem"},
                                 {"NUMER", "DATA_ANULACJI", "ANULOWAL"}, {"GOTOWKA", "KARTA", "PRZELEW", "KARNET"},
                                 "POWOD", {s.rg_pa, s.rk_pa, s.rp_pa, s.rp_kar}));
  k.parts.push_back(raport_listy(d.korekty_faktur, td, QStringLiteral("KOREKTY FAKTUR"),
                                 {"Faktura", "Data wystawienia", "Wystawił", "Gotówka", "Karta", "Przelew", "Razem"},
                                 {"NUMER", "DATA", "WYSTAWIL_REJESTR"}, {"GOTOWKA", "KARTA", "PRZELEW"}, "UWAGI",
                                 {s.rg_f, s.rk_f, s.rp_f}));
  k.parts.push_back(raport_listy(d.korekty_karnetow, td, QStringLiteral("KOREKTY KARNETÓW"),
                                 {"Paragon", "Data wpisu", "Wpisał", "Gotówka", "Karta", "Przelew", "Karnet", "Razem"},
                                 {"NUMER", "DATA_WPISU", "WPISAL"}, {"GOTOWKA", "KARTA", "PRZELEW", "KARNET"},
                                 "PRZYCZYNA", {s.rg_kk, s.rk_kk, s.rp_kk, Currency()}));
  k.parts.push_back(raport_podpisow(d, td));
  return k;
}

Outcome Tsprz_dzienna::drukuj(TWydruk td) {
  platform::db::Connection polaczenie(td.handle_db);
  // A read-only, read-committed transaction that does not wait. All queries in the report see it,
  // and it is rolled back at the end because nothing is written.
  platform::db::Transaction tr(polaczenie, platform::db::TransactionOptions().read().readCommitted().recVersion().nowait());
  tr.start();
  // Records the print in the history before any data is read.
  dodaj_historie_wydruku(td, 30000, QLatin1Char('@'), -1, -1);
  const TDaneSprzedazyDziennej dane = wczytaj_sprzedaz_dzienna(tr, td, id_firmy);
  const CompositeReport raport = zbuduj_sprzedaz_dzienna(dane, td);
  PrintJob job;
  job.printer = td.drukarka;
  job.copies = std::max(1, td.kopi);
  job.title = raport.title;
  Outcome wynik;
  // A preview gets the print job and the printer state, so printing can start from the preview
  // window. Otherwise the pages are generated and sent straight to the printer.
  if (td.podglad) {
    TZrodloPodgladu zrodlo = podglad_kompozytu(raport);
    zrodlo.wydruk = job;
    zrodlo.brak_drukarki = brak_drukarki_raportow();
    wynik = pokaz_podglad(std::move(zrodlo));
  } else {
    const Document strony = generate(raport);
    // A day with nothing to report prints nothing; the operator is told instead of waiting.
    if (strony.pageCount() == 0) zadaj_pytanie(false, QStringLiteral("Brak danych"), false);
    wynik = printDocument(strony, job);
  }
  // A failure is logged and shown to the operator only when it carries a message.
  if (!wynik.ok && !wynik.error.isEmpty()) {
    qWarning() << "sprzedaz_dzienna:" << wynik.error;
    zadaj_pytanie(false, blad_drukowania_raportu(job.printer, wynik.error), false);
  }
  // A failed rollback is only logged, so the print outcome is still returned.
  try {
    if (tr.isActive()) tr.rollback();
  } catch (const std::exception& e) {
    qWarning() << "sprzedaz_dzienna:" << e.what();
  }
  return wynik;
}

// Uses a new Tsprz_dzienna for each call; drukuj gets its own copy of td.
Outcome drukuj_sprzedaz_dzienna(const TWydruk& td) {
  Tsprz_dzienna sprz_dzienna;
  return sprz_dzienna.drukuj(td);
}
