/*
 * Lays out the issue document on a receipt printer's roll. rolka_drukarki takes the paper width
 * and side margins from the printer's queue, strona_rolki puts them on the Report and returns the
 * printable width, and uklad_wydania_waski places every element relative to that width. Each
 * basket line prints as a bold name band followed by a right-aligned value band, with its
 * components below, then a summary with the total and two signature lines. Only the total is
 * counted; no line number is printed.
 */
#include "sales/bill/printouts/stolik_wydruk_posiflex.h"

#include "common/helpers/funkcje.h"
#include "platform/report/Output.h"

#include <algorithm>

using namespace platform::report;

TRolka rolka_drukarki(const QString& drukarka) {
  constexpr double kSzeroka = 80;
  // A roll narrower than 80 mm cuts off whatever is laid out beyond it: the page takes
  // its width. Wider paper (an A4 queue) still gets the 80 mm column.
  if (const auto papier = printerMedia(drukarka); papier && papier->sizeMm.width() >= 30 && papier->sizeMm.width() <= kSzeroka + 0.5)
    return {papier->sizeMm.width(), QMarginsF(papier->marginsMm.left(), 0, papier->marginsMm.right(), 0)};
  // Without usable paper from the queue, the queue is asked which edges it cannot print on an 80 ×
  // 297 mm page, with 4 mm each side as the given default.
  const QMarginsF brzegi = unprintableMargins(drukarka, QSizeF(kSzeroka, 297), QMarginsF(4, 0, 4, 0));
  return {kSzeroka, QMarginsF(brzegi.left(), 0, brzegi.right(), 0)};
}

double strona_rolki(Report& raport, const QString& drukarka, double gora, double dol) {
  const TRolka rolka = rolka_drukarki(drukarka);
  raport.paperMm = {rolka.szerokosc, 297};
  raport.orientation = QPageLayout::Portrait;
  raport.marginsMm = {rolka.brzegi.left(), gora, rolka.brzegi.right(), dol};
  // The printable width is never taken below 24 mm, even when the margins leave less.
  return std::max(24.0, rolka.druk());
}

QString tekst_wartosci_waskiej(const BandContext& ctx) {
  return format_ogolny(ctx.value(QStringLiteral("ILOSC")).toDouble()) + QStringLiteral(" x") +
         ctx.value(QStringLiteral("CENA")).toCurrency().toString(2, formaty().DecimalSeparator) + QStringLiteral("  ") +
         format_waluty(wartosc_linii(ctx));
}

namespace {

constexpr Qt::Alignment kPrawo = Qt::AlignRight | Qt::AlignTop;
constexpr Qt::Alignment kSrodek = Qt::AlignHCenter | Qt::AlignTop;

}  // namespace

std::shared_ptr<Report> uklad_wydania_waski(const TDaneWydaniaStolika& dane) {
  auto r = std::make_shared<Report>();
  // Sets a 9 mm top and 5 mm bottom margin. kSzerokosc is the printable width that every position
  // below is measured in.
  const double kSzerokosc = strona_rolki(*r, dane.drukarka, 9, 5);
  r->printIfEmpty = false;
  r->rows = dane.pozycje;
  auto sumy = std::make_shared<TSumyWydania>();
  r->beforeReport = [sumy] { *sumy = {}; };
  const bool pomijaj = dane.pomijaj_skladowe;

  Band& naglowek = r->addBand(BandKind::PageHeader, 32);
  // The date and time keep the 30 mm they need; on a narrow roll the logo gives way.
  const double data = std::min(34.0, kSzerokosc - 30);
  if (!dane.logo.isNull()) {
    Element logo = Element::picture({0, 0, std::max(10.0, data - 4), 14}, QString());
    logo.image = dane.logo;
    naglowek.elements.push_back(logo);
  }
  naglowek.elements.push_back(Element::sysData({data, 0, kSzerokosc - data, 4}, Element::SysKind::DateTime, Style::points(8, false, kPrawo)));
  naglowek.elements.push_back(Element::label({0, 16, kSzerokosc, 6}, QStringLiteral("DOKUMENT WYDANIA"), Style::points(11, true, kSrodek)));
  Element opis = Element::label({0, 23, kSzerokosc, 5}, dane.opis, Style::points(8, false, kSrodek));
  opis.wrap = opis.stretch = true;
  naglowek.elements.push_back(opis);

  // The name's band grows with its lines; the value follows in a band of its own.
  Band& linia = r->addBand(BandKind::GroupHeader, 4.5);
  linia.groupField = QStringLiteral("ID");
  // Only the total is kept here. This layout prints no line number, so lp stays at zero.
  linia.beforePrint = [sumy](const BandContext& ctx) {
    sumy->razem += wartosc_linii(ctx);
    return true;
  };
  Element nazwa = Element::data({0, 0, kSzerokosc, 4.5}, QStringLiteral("NAZWA"), Style::points(9, true));
  nazwa.wrap = nazwa.stretch = true;
  linia.elements.push_back(nazwa);
  // Uses the same group field as the name band, so it prints once per basket line right after the
  // name, however many lines the name wrapped to.
  Band& wartosc = r->addBand(BandKind::GroupHeader, 4.5);
  wartosc.groupField = QStringLiteral("ID");
  wartosc.elements.push_back(Element::computed({0, 0, kSzerokosc, 4.5}, tekst_wartosci_waskiej, Style::points(9, false, kPrawo)));

  Band& skladnik = r->addBand(BandKind::Detail, 4.5);
  skladnik.beforePrint = [pomijaj](const BandContext& ctx) { return drukuj_skladnik(ctx, pomijaj); };
  Element s = Element::computed({3, 0, kSzerokosc - 3, 4}, tekst_skladnika, Style::points(8));
  s.wrap = s.stretch = true;
  skladnik.elements.push_back(s);

  Band& suma = r->addBand(BandKind::Summary, 32);
  suma.elements.push_back(Element::rule({0, 1, kSzerokosc, 0}));
  suma.elements.push_back(Element::label({0, 2.5, 30, 6}, QStringLiteral("Razem:"), Style::points(11, true)));
  suma.elements.push_back(Element::computed(
      {30, 2.5, kSzerokosc - 30, 6},
      [sumy](const BandContext&) {
        const QString t = format_waluty(sumy->razem);
        *sumy = {};
        return t;
      },
      Style::points(11, true, kPrawo)));
  // Each signature line is half the width less 4 mm, inset 2 mm from the edges of its half.
  const double pol = kSzerokosc / 2;
  suma.elements.push_back(Element::rule({2, 22, pol - 4, 0}));
  suma.elements.push_back(Element::rule({pol + 2, 22, pol - 4, 0}));
  suma.elements.push_back(Element::label({0, 23, pol, 4}, QStringLiteral("/ sporządził /"), Style::points(8, false, kSrodek)));
  suma.elements.push_back(Element::label({pol, 23, pol, 4}, QStringLiteral("/ podpis /"), Style::points(8, false, kSrodek)));
  return r;
}

// Uses the same steps as the A4 document, with this layout and its own history number.
bool Tstolik_wyd_posiflex::drukuj(const TWydruk& td) { return drukuj_wydanie_stolika(td, kNrWydruku, uklad_wydania_waski); }
