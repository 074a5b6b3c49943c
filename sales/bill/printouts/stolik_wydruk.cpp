/*
 * Builds and prints a table's issue document from the basket rows of one sale and table.
 * drukuj_wydanie_stolika checks the line condition, records the print in history, reads the rows
 * and logo through wczytaj_dane, and hands them to a layout function that builds a Report, which
 * is then generated and printed. The layouts share one TSumyWydania through their band callbacks:
 * each basket line's group header adds to the running number and total, and the summary prints the
 * total and resets it. The formatting and band-test helpers here are also used by the narrow roll
 * layout.
 */
#include "sales/bill/printouts/stolik_wydruk.h"

#include "common/data/bazy_operacje_dm.h"
#include "common/data/bazy_operacje_historia.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/pytanie_.h"
#include "common/helpers/stanowisko.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "sales/basket/rachunek_szegolowy_dane.h"
#include "sales/dialogs/drukowanie_.h"
#include "sales/dialogs/pola_liczbowe.h"

#include <QRegularExpression>

#include <exception>

using namespace platform::report;
using platform::Currency;
using platform::db::Variant;

// The sign is taken off before grouping, so no separator lands next to the minus. For example,
// -1234567.5 becomes "1234567,50", separators go in at positions 4 and then 1, and the result is
// "-1 234 567,50 zł" with comma and space separators. Three integer digits or fewer get no
// separator, since the loop stops at i = 0.
QString format_waluty(Currency kwota) {
  QString t = kwota.toString(2, formaty().DecimalSeparator);
  const bool minus = t.startsWith('-');
  if (minus) t.remove(0, 1);
  int p = t.indexOf(formaty().DecimalSeparator);
  if (p < 0) p = t.size();
  for (int i = p - 3; i > 0; i -= 3) t.insert(i, formaty().ThousandSeparator);
  return (minus ? QStringLiteral("-") : QString()) + t + QStringLiteral(" zł");
}

QString format_ogolny(double liczba) {
  QString t = QString::number(liczba, 'g', 15);
  t.replace('.', formaty().DecimalSeparator);
  return t;
}

// The value comes from TRachunek_dane::wartosc_pozycji, the bill's own calculation, so the printed
// line values and the summary built from them agree with the bill.
Currency wartosc_linii(const BandContext& ctx) {
  return Currency::fromDouble(TRachunek_dane::wartosc_pozycji(ctx.value(QStringLiteral("CENA")).toCurrency(),
                                                              ctx.value(QStringLiteral("ILOSC")).toCurrency(), Currency()));
}

QString tekst_skladnika(const BandContext& ctx) {
  return QStringLiteral("- ") + ctx.value(QStringLiteral("NAZWA_POW")).toString() + QStringLiteral(" (") +
         pola::format_do_4_miejsc(ctx.value(QStringLiteral("ILOSC_POW")).toDouble()) + ' ' +
         ctx.value(QStringLiteral("JM")).toString().trimmed() + ')';
}

// A row without a component has an empty JEST_POW from the left join and prints no component line.
// A service with exactly one related item, whose component is that same item, prints nothing
// extra. Two related items, or a component of another item, print.
bool drukuj_skladnik(const BandContext& ctx, bool pomijaj_skladowe) {
  if (pomijaj_skladowe || ctx.value(QStringLiteral("JEST_POW")).isEmpty()) return false;
  return ctx.value(QStringLiteral("ILE_POW")).toInt() != 1 ||
         ctx.value(QStringLiteral("ID_MAG")).toInt() != ctx.value(QStringLiteral("ID_MAG_POW")).toInt();
}

// Returns one row per basket line and component. ILE_POW counts the service's enabled related
// items, and ID_MAG_POW is the largest of them, which with a count of one is the only one. The
// group by uses column positions 1 to 10, so the count is taken per line and component. Ordering
// by ID and then by component keeps each line's rows together for the group band on ID.
QString sql_pozycji_stolika(const QString& warunek) {
  QString sql = QStringLiteral(
      "select K.ID, K.NAZWA, K.ILOSC, K.CENA, K.J_M, P.ID as JEST_POW, M.NAZWA as NAZWA_POW,\r\n"
      "M.ID as ID_MAG, P.ILOSC as ILOSC_POW, M.JM, cast(count(U.ID_MAGAZYNU) as D_BIGINT) as ILE_POW,\r\n"
      "max(U.ID_MAGAZYNU) as ID_MAG_POW\r\n"
      "from PXD_KOSZYK K\r\n"
      "left join PXD_KOSZYK_POW P on P.ID_PXD_KOSZYK = K.ID\r\n"
      "left join MAGAZYN M on M.ID = P.ID_MAG\r\n"
      "left join USLUGI_POWIAZANE U on K.TYP = 'U' and U.ID_USLUGI = K.ID_MAG and U.WYLACZONA = 'N'\r\n"
      "where K.ID_SPRZEDAZY = :ID_SPRZEDAZY and\r\n"
      "K.STOLIK = :STOLIK\r\n");
  // The condition is appended as given after "and". drukuj_wydanie_stolika lets through only what
  // warunek_z_identyfikatorow accepts.
  if (!warunek.trimmed().isEmpty()) sql += QStringLiteral("and ") + warunek.trimmed() + QStringLiteral("\r\n");
  return sql + QStringLiteral("group by 2, 1, 3, 4, 5, 6, 7, 8, 9, 10\r\norder by 1, 6");
}

// Accepts empty text, "1=0", or one parenthesised group of "ID in (...)" integer lists joined by "
// or ", each ID optionally prefixed by an alias, e.g. "(K.ID in (3,-7) or ID in (12))". Anything
// else is refused, including extra spaces inside.
bool warunek_z_identyfikatorow(const QString& warunek) {
  static const QRegularExpression wzor(QStringLiteral(
      R"(^(1=0|\((?:[A-Za-z_][A-Za-z0-9_]*\.)?ID in \(-?\d+(?:,-?\d+)*\)(?: or (?:[A-Za-z_][A-Za-z0-9_]*\.)?ID in \(-?\d+(?:,-?\d+)*\))*\))$)"));
  const QString w = warunek.trimmed();
  return w.isEmpty() || wzor.match(w).hasMatch();
}

namespace {

// The request's lines and the company's logo, read in a transaction of its attachment.
TDaneWydaniaStolika wczytaj_dane(const TWydruk& td) {
  // Without a handle, drukuj_wydanie_stolika catches this DbError and shows its text to the
  // operator as the reason.
  if (!td.handle_db) throw platform::db::DbError(QStringLiteral("Brak połączenia z bazą danych."));
  platform::db::Connection IBDatabase1(td.handle_db);
  // A read-only, read-committed transaction that does not wait on locks, used only for the two
  // queries below.
  platform::db::Transaction IBTransaction1(
      IBDatabase1, platform::db::TransactionOptions().read().readCommitted().recVersion().nowait());
  IBTransaction1.start();
  TDaneWydaniaStolika dane;
  dane.opis = td.pytanie;
  dane.stopka = td.podpis_wydruku;
  dane.pomijaj_skladowe = td.exp;
  dane.drukarka = td.drukarka;
  platform::db::Query IBQuery1(IBTransaction1);
  IBQuery1.setSql(sql_pozycji_stolika(td.tytul));
  // STOLIK comes from td.kolory(1), ID_SPRZEDAZY from td.tlo, and the line condition from
  // td.tytul.
  IBQuery1.setParam(QStringLiteral("STOLIK"), Variant(td.kolory(1)));
  IBQuery1.setParam(QStringLiteral("ID_SPRZEDAZY"), Variant(td.tlo));
  IBQuery1.open();
  dane.pozycje = RowSet::fromQuery(IBQuery1);
  IBQuery1.close();
  platform::db::Query IBfirma(IBTransaction1);
  IBfirma.setSql(QStringLiteral("select LOGO from FIRMA where ID = :ID"));
  IBfirma.setParam(QStringLiteral("ID"), Variant(id_firmy));
  IBfirma.open();
  // With no FIRMA row the logo stays null. Bytes that are not an image also give a null QImage,
  // and both layouts then leave the logo out.
  if (!IBfirma.eof()) dane.logo = QImage::fromData(IBfirma.fieldByName(QStringLiteral("LOGO")).toBytes());
  IBfirma.close();
  try {
    IBTransaction1.commit();
  } catch (const std::exception&) {
    // Only read: what was read stands.
  }
  return dane;
}

}  // namespace

bool drukuj_wydanie_stolika(const TWydruk& td, int nr_wydruku,
                            const std::function<std::shared_ptr<Report>(const TDaneWydaniaStolika&)>& uklad) {
  const QString nazwa = QStringLiteral("dokument wydania");
  // Checked before anything is recorded or read, so a refused condition leaves no history row.
  if (!warunek_z_identyfikatorow(td.tytul)) {
    zadaj_pytanie(false, QStringLiteral("Nie wydrukowano: %1.\nNieprawidłowy wybór pozycji rachunku.").arg(nazwa), 14, false);
    return false;
  }
  // Written before the data is read, so a print that fails after this point still has its history
  // row.
  dodaj_historie_wydruku(td, nr_wydruku, QLatin1Char('@'), -1, -1);
  Document dokument;
  try {
    const TDaneWydaniaStolika dane = wczytaj_dane(td);
    auto raport = uklad(dane);
    raport->title = QStringLiteral("DOKUMENT WYDANIA") + QStringLiteral(" - ") + td.pytanie;
    // A copy count of zero or less still prints once.
    raport->copies = std::max(1, td.kopi);
    dokument = generate(raport);
  } catch (const std::exception& e) {
    zadaj_pytanie(false, QStringLiteral("Nie wydrukowano: %1.\n%2").arg(nazwa, QString::fromUtf8(e.what())), 14, false);
    return false;
  }
  // Measured before printing. With printIfEmpty off, an empty basket gives zero pages, and then no
  // sound plays.
  const bool puste = dokument.pageCount() == 0;
  if (!drukuj_dokument(dokument, td, nazwa)) return false;
  if (!puste && DM1) DM1->graj_dzwiek(QStringLiteral("gpzd/dd-wyd.wav"));
  return true;
}

namespace {

constexpr Qt::Alignment kPrawo = Qt::AlignRight | Qt::AlignTop;

}  // namespace

// Content is 190 mm wide between 10 mm margins on A4: number 0–10, name 11–110, quantity 110–130,
// price 130–158, value 158–190 mm. The shared sumy is reset by beforeReport and again in the
// summary after its total is read.
std::shared_ptr<Report> uklad_wydania_a4(const TDaneWydaniaStolika& dane) {
  auto r = std::make_shared<Report>();
  r->paperMm = {210, 297};
  r->marginsMm = {10, 10, 10, 10};
  r->printIfEmpty = false;
  r->rows = dane.pozycje;
  auto sumy = std::make_shared<TSumyWydania>();
  r->beforeReport = [sumy] { *sumy = {}; };
  const bool pomijaj = dane.pomijaj_skladowe;

  Band& naglowek = r->addBand(BandKind::PageHeader, 32);
  if (!dane.logo.isNull()) {
    Element logo = Element::picture({0, 0, 45, 20}, QString());
    logo.image = dane.logo;
    naglowek.elements.push_back(logo);
  }
  naglowek.elements.push_back(Element::sysData({130, 0, 60, 5}, Element::SysKind::DateTime, Style::points(9, false, kPrawo)));
  naglowek.elements.push_back(
      Element::label({0, 12, 190, 8}, QStringLiteral("DOKUMENT WYDANIA"), Style::points(14, true, Qt::AlignHCenter | Qt::AlignTop)));
  Element opis = Element::label({0, 21, 190, 6}, dane.opis, Style::points(10, false, Qt::AlignHCenter | Qt::AlignTop));
  opis.wrap = opis.stretch = true;
  naglowek.elements.push_back(opis);

  Band& kolumny = r->addBand(BandKind::ColumnHeader, 7);
  const Style k = Style::points(10, true);
  kolumny.elements.push_back(Element::label({0, 0, 10, 5}, QStringLiteral("Lp."), k));
  kolumny.elements.push_back(Element::label({11, 0, 99, 5}, QStringLiteral("Nazwa"), k));
  kolumny.elements.push_back(Element::label({110, 0, 20, 5}, QStringLiteral("Ilość"), Style::points(10, true, kPrawo)));
  kolumny.elements.push_back(Element::label({130, 0, 28, 5}, QStringLiteral("Cena"), Style::points(10, true, kPrawo)));
  kolumny.elements.push_back(Element::label({158, 0, 32, 5}, QStringLiteral("Wartość"), Style::points(10, true, kPrawo)));
  kolumny.elements.push_back(Element::rule({0, 6, 190, 0}));

  // Grouped on ID, this band prints once per basket line even though the query repeats the line
  // for each component. Counting here rather than in the detail band keeps a line with three
  // components from adding its value three times.
  Band& linia = r->addBand(BandKind::GroupHeader, 6);
  linia.groupField = QStringLiteral("ID");
  linia.beforePrint = [sumy](const BandContext& ctx) {
    ++sumy->lp;
    sumy->razem += wartosc_linii(ctx);
    return true;
  };
  const Style t = Style::points(10);
  linia.elements.push_back(Element::computed({0, 0, 10, 5}, [sumy](const BandContext&) { return QString::number(sumy->lp) + '.'; }, t));
  Element nazwa = Element::data({11, 0, 99, 5}, QStringLiteral("NAZWA"), t);
  nazwa.wrap = nazwa.stretch = true;
  linia.elements.push_back(nazwa);
  linia.elements.push_back(Element::computed(
      {110, 0, 20, 5}, [](const BandContext& c) { return format_ogolny(c.value(QStringLiteral("ILOSC")).toDouble()) + ' ' + c.value(QStringLiteral("J_M")).toString().trimmed(); },
      Style::points(10, false, kPrawo)));
  linia.elements.push_back(Element::computed(
      {130, 0, 28, 5}, [](const BandContext& c) { return format_waluty(c.value(QStringLiteral("CENA")).toCurrency()); },
      Style::points(10, false, kPrawo)));
  linia.elements.push_back(
      Element::computed({158, 0, 32, 5}, [](const BandContext& c) { return format_waluty(wartosc_linii(c)); }, Style::points(10, false, kPrawo)));

  // One detail band per query row; drukuj_skladnik hides rows without a printable component.
  Band& skladnik = r->addBand(BandKind::Detail, 5);
  skladnik.beforePrint = [pomijaj](const BandContext& ctx) { return drukuj_skladnik(ctx, pomijaj); };
  skladnik.elements.push_back(Element::computed({16, 0, 140, 4.5}, tekst_skladnika, Style::points(9)));

  Band& suma = r->addBand(BandKind::Summary, 34);
  suma.elements.push_back(Element::rule({0, 1, 190, 0}));
  suma.elements.push_back(Element::label({110, 3, 48, 6}, QStringLiteral("Razem:"), Style::points(11, true, kPrawo)));
  suma.elements.push_back(Element::computed(
      {158, 3, 32, 6},
      [sumy](const BandContext&) {
        const QString t = format_waluty(sumy->razem);
        *sumy = {};
        return t;
      },
      Style::points(11, true, kPrawo)));
  // Two 60 mm signature lines at 5 and 125 mm, 25 mm down the 34 mm summary band, with their
  // captions just below.
  suma.elements.push_back(Element::rule({5, 25, 60, 0}));
  suma.elements.push_back(Element::rule({125, 25, 60, 0}));
  suma.elements.push_back(Element::label({5, 26, 60, 5}, QStringLiteral("/ sporządził /"), Style::points(9, false, Qt::AlignHCenter | Qt::AlignTop)));
  suma.elements.push_back(Element::label({125, 26, 60, 5}, QStringLiteral("/ podpis /"), Style::points(9, false, Qt::AlignHCenter | Qt::AlignTop)));

  Band& stopka = r->addBand(BandKind::PageFooter, 6);
  stopka.elements.push_back(Element::rule({0, 0, 190, 0}));
  stopka.elements.push_back(Element::label({0, 1, 150, 5}, dane.stopka, Style::points(8)));
  stopka.elements.push_back(
      Element::sysData({150, 1, 40, 5}, Element::SysKind::PageNumber, Style::points(8, false, kPrawo), QStringLiteral("Strona ")));
  return r;
}

// kNrWydruku is the number passed to the print history for this layout.
bool Tstolik_wyd::drukuj(const TWydruk& td) { return drukuj_wydanie_stolika(td, kNrWydruku, uklad_wydania_a4); }
