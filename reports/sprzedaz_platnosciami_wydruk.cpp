/*
 * Reads what one operator took for one document series and company over whole days, one row per
 * payment form, and prints it on an 80 mm page or previews it. Tsprz_platn::drukuj opens a read
 * transaction, records the printout, reads the logo and the rows, ends the transaction and only
 * then lays out the report. zbuduj_sprzedaz_platnosciami computes the totals from the same rows
 * through policz_sprzedaz_platnosciami, so the summary matches the lines above it. Printing
 * without preview goes through drukuj_raport_czekajac, which uses the print window stored by
 * ustaw_okno_drukowania when there is one.
 */
#include "reports/sprzedaz_platnosciami_wydruk.h"

#include "common/data/bazy_operacje_historia.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/kwoty_pozycji.h"
#include "common/helpers/pytanie_.h"
#include "common/helpers/stanowisko.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "reports/podglad_wydruku.h"
#include "reports/sprzedaz_dzienna.h"
#include "settings/ustawienia.h"

#include <QDebug>

using platform::Currency;
using platform::db::Variant;
using namespace platform::report;

namespace {

// Four sources are joined with union all: receipts that have no DET_ANUL row (so cancelled ones
// drop out), invoices (also those of series ZL written into this register), KS_NAG documents, and
// basket charges. A basket charge gets kind '|' or '~' depending on whether the patient has a stay
// type, and %1 becomes the expression for the basket line's value. A kind with no FK_FORMY_PL row
// gets order 9999 and sorts last. A receipt with no payment rows gives a row whose kind and amount
// are null.
const char* const kSql =
    "select coalesce(PL.KOLEJNOSC, 9999) as KOLEJNOSC,\n"
    "  cast(case X.RODZAJ when '|' then 'KOSZYK' when '~' then 'KOSZYK - BEZ TYPU POBYTU' else PL.NAZWA end\n"
    "    as varchar(30)) as RODZAJ_NAZWA,\n"
    "  X.RODZAJ, cast(sum(X.KWOTA) as numeric(18,2)) as KWOTA\n"
    "from (\n"
    "  select cast(DN.RODZAJ as char(1)) as RODZAJ, cast(DN.KWOTA as numeric(18,2)) as KWOTA\n"
    "  from DET_NAG P left join DET_NAG_PL DN on DN.ID_NAG = P.ID left join DET_ANUL A on A.ID_NAG = P.ID\n"
    "  where P.DATA_WPISU >= :DT1 and P.DATA_WPISU < :DT2 and P.SERIA = :SERIA and A.ID_NAG is null\n"
    "    and P.ZATWIERDZIL = :OPERATOR and P.FIRMA = :FIRMA\n"
    "  union all\n"
    "  select cast(FN.RODZAJ as char(1)), cast(FN.KWOTA as numeric(18,2))\n"
    "  from FK_NAG F left join FK_NAG_PL FN on FN.ID_NAG = F.ID\n"
    "  where F.DATA_WPISU >= :DT1 and F.DATA_WPISU < :DT2\n"
    "    and (F.SERIA = :SERIA or (F.SERIA = 'ZL' and F.REJESTR_ZAPISUJACY = :SERIA))\n"
    "    and F.WPROWADZIL = :OPERATOR and F.FIRMA = :FIRMA\n"
    "  union all\n"
    "  select cast(K.PLATNOSC as char(1)), cast(K.NETTO as numeric(18,2))\n"
    "  from KS_NAG K\n"
    "  where K.DATA_WPISU >= :DT1 and K.DATA_WPISU < :DT2\n"
    "    and (K.TYP = :SERIA or (K.TYP = 'ZL' and K.REJESTR_ZLECAJACY = :SERIA))\n"
    "    and K.WYSTAWIL = :OPERATOR and K.FIRMA = :FIRMA\n"
    "  union all\n"
    "  select cast(iif(K.TYP_POBYTU is null, '~', '|') as char(1)),\n"
    "    coalesce(%1, 0)\n"
    "  from KURACJUSZE_KOSZYK S join KURACJUSZE K on K.ID = S.ID_KURACJUSZA\n"
    "    left join TYP_POBYTU TP on TP.ID = K.TYP_POBYTU\n"
    "  where S.DATA_WPISU >= :DT1 and S.DATA_WPISU < :DT2 and S.SERIA = :SERIA\n"
    "    and (TP.FIRMA = :FIRMA or K.TYP_POBYTU is null)\n"
    "    and S.OPERATOR = :OPERATOR\n"
    ") X left join FK_FORMY_PL PL on PL.KLUCZ = X.RODZAJ\n"
    "group by 1, 2, 3\n"
    "order by 1, 3";

// The reports' texts sit in the middle of their lines.
Style styl(double pt, bool gruby = false, Qt::Alignment wyr = Qt::AlignLeft | Qt::AlignVCenter, bool kursywa = false) {
  return Style::points(pt, gruby, wyr, kursywa);
}
const Qt::Alignment kPrawo = Qt::AlignRight | Qt::AlignVCenter;
const Qt::Alignment kSrodek = Qt::AlignHCenter | Qt::AlignVCenter;
constexpr double kSzer = 74;  // 80 mm less the margins

// Returns an empty array when the company has no row or its LOGO is null, and the title band then
// draws no image.
QByteArray logo_firmy(platform::db::Transaction& tr, int firma) {
  platform::db::Query q(tr);
  q.setSql(QStringLiteral("select LOGO from FIRMA where ID = :ID"));
  q.setParam(QStringLiteral("ID"), firma);
  q.open();
  QByteArray logo = !q.eof() && !q.field(0).isNull() ? q.field(0).toBytes() : QByteArray();
  q.close();
  return logo;
}

// The message goes to the log first, then to the operator in a dialog.
void pokaz_blad(const QString& tekst) {
  qWarning() << "sprzedaz_platnosciami:" << tekst;
  zadaj_pytanie(false, tekst, false);
}

}  // namespace

RowSet wczytaj_sprzedaz_platnosciami(platform::db::Transaction& tr, const TWydruk& td, int firma) {
  platform::db::Query q(tr);
  q.setSql(QString::fromUtf8(kSql).arg(wartosc_pozycji_sql(QStringLiteral("S"))));
  // The whole last day up to the next midnight, without the gap a last moment leaves.
  q.setParam(QStringLiteral("DT1"), QDateTime(td.dt1.date(), QTime(0, 0)));
  // Both ends are moved to midnight and DT2 is compared with "<". For example, dt1 at 14:00 on one
  // day and dt2 at 09:30 two days later cover three whole days, from the first day's 00:00 up to
  // the fourth day's 00:00.
  q.setParam(QStringLiteral("DT2"), QDateTime(td.dt2.date().addDays(1), QTime(0, 0)));
  // The series comes from td.pytanie and the same value is bound into all four branches of the
  // union.
  q.setParam(QStringLiteral("SERIA"), td.pytanie);
  q.setParam(QStringLiteral("FIRMA"), firma);
  // The documents hold the name as recorded: its first 30 characters.
  q.setParam(QStringLiteral("OPERATOR"), td.tlo.left(30));
  q.open();
  // The rows are copied out before the query closes, so the result does not depend on the
  // transaction.
  RowSet r = RowSet::fromQuery(q);
  q.close();
  return r;
}

TSumyOperatora policz_sprzedaz_platnosciami(const RowSet& w) {
  TSumyOperatora s;
  const int rodzaj = w.column(QStringLiteral("RODZAJ"));
  const int kwota = w.column(QStringLiteral("KWOTA"));
  for (const auto& row : w.rows) {
    const Variant& k = row[static_cast<size_t>(kwota)];
    const Currency c = k.isNull() ? Currency() : k.toCurrency();
    const QString r = row[static_cast<size_t>(rodzaj)].toString();
    Currency& suma =
        r == QLatin1String(kRodzajKoszyka) || r == QLatin1String(kRodzajKoszykaBezTypu) ? s.suma_koszyk : s.suma_sp;
    // The running sum is rounded to grosze after each row, so it never carries more than two
    // decimals.
    suma = Currency::fromDouble(zaokraglij_do_groszy(suma.toLongDouble() + c.toLongDouble()));
  }
  return s;
}

std::shared_ptr<Report> zbuduj_sprzedaz_platnosciami(const RowSet& wiersze, const QByteArray& logo, const TWydruk& td) {
  const TSumyOperatora s = policz_sprzedaz_platnosciami(wiersze);
  const QString opis = td.tytul + QStringLiteral(" - ") + td.pytanie;
  auto r = std::make_shared<Report>();
  r->rows = wiersze;
  r->printIfEmpty = false;
  r->paperMm = QSizeF(80, 297);
  r->marginsMm = QMarginsF(5, 9, 1, 5);
  r->title = QStringLiteral("Obroty w/g pracownika ") + opis;
  // A copy count of zero or less prints one copy.
  r->copies = std::max(1, td.kopi);

  // The title band is 34 mm tall. It holds the logo at the top left in 30 by 12 mm, the date and
  // time on the right, the title at 13 mm, the subtitle at 20 mm and the description at 26 mm.
  Band& t = r->addBand(BandKind::Title, 34);
  if (!logo.isEmpty()) {
    Element e = Element::label(QRectF(0, 0, 30, 12), QString());
    e.kind = Element::Kind::Image;
    e.image = QImage::fromData(logo);
    // A logo that does not decode into an image is left out, and the band keeps its texts.
    if (!e.image.isNull()) t.elements.push_back(e);
  }
  t.elements.push_back(Element::sysData(QRectF(30, 0, kSzer - 30, 4), Element::SysKind::DateTime, styl(7, false, kPrawo)));
  Style tytul = styl(12, true, kSrodek, true);
  t.elements.push_back(Element::label(QRectF(0, 13, kSzer, 7), QStringLiteral("SPRZEDAŻ"), tytul));
  t.elements.push_back(Element::label(QRectF(0, 20, kSzer, 5), QStringLiteral(" w/g płatności"), styl(9, false, kSrodek)));
  t.elements.push_back(Element::label(QRectF(0, 26, kSzer, 5), opis, styl(9, false, kSrodek, true)));
  Band& op = r->addBand(BandKind::ColumnHeader, 8);
  // The header prints the full operator name, while the query matched only its first 30
  // characters.
  op.elements.push_back(Element::label(QRectF(0, 1, kSzer, 6), td.tlo, styl(10, true)));
  op.elements.push_back(Element::rule(QRectF(0, 7.5, kSzer, 0)));

  // Each detail line puts the form's name in the first 44 mm and the amount right-aligned in the
  // rest. A null amount prints as an empty cell.
  Band& w = r->addBand(BandKind::Detail, 6);
  w.elements.push_back(Element::data(QRectF(0, 0, 44, 6), QStringLiteral("RODZAJ_NAZWA"), styl(9)));
  w.elements.push_back(Element::computed(QRectF(44, 0, kSzer - 44, 6), [](const BandContext& c) {
    const Variant v = c.value(QStringLiteral("KWOTA"));
    return v.isNull() ? QString() : kwota_raportu(v.toCurrency());
  }, styl(9, false, kPrawo)));

  // The 64 mm summary puts the two totals at 2 and 8 mm and leaves room under them for two
  // signature lines.
  Band& suma = r->addBand(BandKind::Summary, 64);
  suma.elements.push_back(Element::rule(QRectF(0, 1, kSzer, 0)));
  suma.elements.push_back(Element::label(QRectF(0, 2, 40, 6), QStringLiteral("Sprzedaż razem:"), styl(9, true)));
  suma.elements.push_back(Element::label(QRectF(40, 2, kSzer - 40, 6), kwota_raportu(s.suma_sp), styl(9, true, kPrawo)));
  suma.elements.push_back(Element::label(QRectF(0, 8, 40, 6), QStringLiteral("Koszyk razem:"), styl(9, true)));
  suma.elements.push_back(Element::label(QRectF(40, 8, kSzer - 40, 6), kwota_raportu(s.suma_koszyk), styl(9, true, kPrawo)));
  const QString podpisy[] = {QStringLiteral("/ sporządził /"), QStringLiteral("/ zatwierdził /")};
  for (int i = 0; i < 2; ++i) {
    // For i = 0 and 1 this gives y = 34 and 56 mm. Each rule runs from 10 to 64 mm, 10 mm in from
    // both edges.
    const double y = 34 + i * 22;
    suma.elements.push_back(Element::rule(QRectF(10, y, kSzer - 20, 0)));
    suma.elements.push_back(Element::label(QRectF(0, y + 1, kSzer, 5), podpisy[i], styl(8, false, kSrodek)));
  }
  return r;
}

namespace {
// This window is shared by the whole file. It stays null until ustaw_okno_drukowania is called.
TOknoDrukowania okno_drukowania = nullptr;
}

void ustaw_okno_drukowania(TOknoDrukowania okno) { okno_drukowania = okno; }

// Prints under the print window, else under the wait window the program installed (none in
// a test without one).
Outcome drukuj_raport_czekajac(const Document& dokument, const PrintJob& job) {
  // When a print window is set, it does the whole job and no wait window is shown.
  if (okno_drukowania) return okno_drukowania(dokument, job);
  IOknoCzekania* czekanie = OknoCzekaniaSeam::current();
  // The wait window opens before printing and closes after it, both when printing succeeds and
  // when it throws a std::exception.
  if (czekanie) czekanie->pokaz(6);
  Outcome wynik;
  try {
    wynik = printDocument(dokument, job);
  } catch (const std::exception& e) {
    wynik.ok = false;
    wynik.error = QStringLiteral("Wystąpił nieoczekiwany błąd\r\n") + QString::fromUtf8(e.what());
  }
  if (czekanie) czekanie->zamknij();
  return wynik;
}

// The transaction is read-only and read-committed and does not wait. The printout is recorded
// before any data is read, so an empty period is recorded as well.
Outcome Tsprz_platn::drukuj(TWydruk td) {
  platform::db::Connection polaczenie(td.handle_db);
  platform::db::Transaction tr(polaczenie,
                               platform::db::TransactionOptions().read().readCommitted().recVersion().nowait());
  tr.start();
  dodaj_historie_wydruku(td, 30003, QLatin1Char('@'), -1, -1);
  const QByteArray logo = logo_firmy(tr, id_firmy);
  const RowSet wiersze = wczytaj_sprzedaz_platnosciami(tr, td, id_firmy);
  try {
    // The transaction is only rolled back because it wrote nothing. A failure here is only logged,
    // since the rows are already in memory.
    if (tr.isActive()) tr.rollback();
  } catch (const std::exception& e) {
    qWarning() << "sprzedaz_platnosciami:" << e.what();
  }
  Outcome wynik;
  // With no rows the operator sees "Brak danych" and gets back the default-constructed outcome,
  // without any report being built.
  if (wiersze.size() == 0) {
    // Nothing to settle: no empty page, no empty preview.
    zadaj_pytanie(false, QStringLiteral("Brak danych"), false);
    return wynik;
  }
  auto raport = zbuduj_sprzedaz_platnosciami(wiersze, logo, td);
  PrintJob job;
  job.printer = td.drukarka;
  job.copies = std::max(1, td.kopi);
  job.title = raport->title;
  // The preview gets the same print job, so printing from the preview uses the same printer and
  // copy count.
  if (td.podglad) {
    TZrodloPodgladu zrodlo = podglad_raportu(raport);
    zrodlo.wydruk = job;
    zrodlo.brak_drukarki = brak_drukarki_raportow();
    wynik = pokaz_podglad(std::move(zrodlo));
  } else {
    wynik = drukuj_raport_czekajac(generate(raport), job);
  }
  // A failed outcome with an empty error text is returned without a dialog.
  if (!wynik.ok && !wynik.error.isEmpty()) pokaz_blad(blad_drukowania_raportu(job.printer, wynik.error));
  return wynik;
}

Outcome drukuj_sprzedaz_platnosciami(const TWydruk& td) {
  Tsprz_platn sprz_platn;
  return sprz_platn.drukuj(td);
}
