/*
 * Tests the basket's detailed item list at three levels: the free functions that colour and format
 * a row's quantity, the TListaLogika model behind the list, and the Tlista form driven through a
 * modal driver. The Lista fixture sets up station BAR1 over the demo data and installs scoped
 * seams, so every question and window the list opens is answered by ScriptedQuestions, BezWyboru
 * or Okna, which record what they were asked. A test opens a group with otworz, moves the current
 * row with ustaw_biezacy and types counts through dopisz_do_ilosci. It then calls one action
 * (do_paragonu, wystaw, dodaj_rachunek, basen) and reads the resulting basket rows back as text,
 * with columns joined by ';' and rows by '|'. Parameterised suites tabulate colours, quantity
 * formats, add cases, targets, opening rows and demo groups.
 */
#include "sales/basket/szczegolowa_lista.h"

#include "common/data/bazy_operacje.h"
#include "common/data/bazy_operacje_dm.h"
#include "common/data/bazy_operacje_unikat.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/stanowisko.h"
#include "platform/db/Statement.h"
#include "platform/db/Transaction.h"
#include "platform/ui/HtmlCells.h"
#include "platform/ui/ModalDriver.h"
#include "platform/ui/Questions.h"
#include "sales/basket/glowne_koszyk.h"
#include "tests/sales/klawisze_bez_uzytku.h"
#include "tests/support/DemoFixture.h"
#include "tests/support/OsobnyProces.h"
#include "tests/support/TestDatabase.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>

#include <cmath>

#include <gtest/gtest.h>

using namespace platform::db;
using platform::Currency;
using platform::db::Variant;

namespace {

// Settings key root that zapisz_rej_bool writes to when the pool test turns on the setting that
// shows the pool button.
const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");

// One row of the colour table: the row kind letter, its quantity (null allowed) and the colour
// name kolor_pozycji must return.
struct Kolor {
  char co;
  Variant ilosc;
  const char* kolor;
};

// gtest calls PrintTo to label a failing parameter, so only the inputs are printed and the
// expected colour is left out.
void PrintTo(const Kolor& k, std::ostream* os) { *os << k.co << " " << k.ilosc.debugText().toStdString(); }

class KolorPozycji : public ::testing::TestWithParam<Kolor> {};

TEST_P(KolorPozycji, FollowsKindAndStock) {
  const Kolor c = GetParam();
  EXPECT_EQ(kolor_pozycji(QLatin1Char(c.co), c.ilosc).toStdString(), c.kolor);
}

// The 'T' boundary sits between 0.00004 and 0.00005: 0.00005 still counts as stock (black), while
// 0.00004 and null are grey. 'P' rows are olive when positive and grey at zero or null. 'U' rows
// are navy even with a null quantity, and an unknown letter such as 'X' falls to black even at
// zero.
INSTANTIATE_TEST_SUITE_P(Tabela, KolorPozycji,
                         ::testing::Values(Kolor{'T', Variant(5.0), "clBlack"}, Kolor{'T', Variant(0.00005), "clBlack"},
                                           Kolor{'T', Variant(0.00004), "clGray"}, Kolor{'T', Variant::null(), "clGray"},
                                           Kolor{'P', Variant(3.0), "clOlive"}, Kolor{'P', Variant(0.0), "clGray"},
                                           Kolor{'P', Variant::null(), "clGray"}, Kolor{'U', Variant::null(), "clNavy"},
                                           Kolor{'X', Variant(0.0), "clBlack"}));

// One row of the quantity-format table: kind letter, quantity, and the exact text format_ilosci
// must give.
struct Format {
  char co;
  Variant ilosc;
  const char* tekst;
};

void PrintTo(const Format& f, std::ostream* os) { *os << f.co << " " << f.ilosc.debugText().toStdString(); }

class FormatIlosci : public ::testing::TestWithParam<Format> {};

TEST_P(FormatIlosci, TwoDecimalsBelowAThousandWholeNumberAbove) {
  const Format c = GetParam();
  EXPECT_EQ(format_ilosci(QLatin1Char(c.co), c.ilosc).toStdString(), c.tekst);
}

// 'U' rows show no quantity at all. Below a thousand the value is rounded to two decimals with a
// comma, dropping zeros (2.5 → "2,5", 2.345 → "2,35", 120 → "120"), so 999.999 rounds up to
// "1000". From a thousand up only the whole part is kept, unrounded: 1000.7 → "1000", 12345.99 →
// "12345". Null reads as "0".
INSTANTIATE_TEST_SUITE_P(Tabela, FormatIlosci,
                         ::testing::Values(Format{'U', Variant(5.0), ""}, Format{'T', Variant(2.5), "2,5"},
                                           Format{'T', Variant(2.345), "2,35"}, Format{'T', Variant(120.0), "120"},
                                           Format{'P', Variant(999.999), "1000"}, Format{'T', Variant(1000.7), "1000"},
                                           Format{'T', Variant(12345.99), "12345"}, Format{'T', Variant::null(), "0"}));

// Answers every window the list opens and records what it was asked.
class Okna : public IRachunekListy, public IWyborStolikaListy, public IWyborBasenuListy, public IUslugiPowiazaneListy {
 public:
  // Records the bill's title and table, then runs w_trakcie_rachunku so a test can inspect the
  // database while the bill window would be open, as the basket-lock test does.
  void pokaz_rachunek(const QString& tytul, int stolik) override {
    rachunek << QStringLiteral("%1 %2").arg(tytul).arg(stolik);
    if (w_trakcie_rachunku) w_trakcie_rachunku();
  }
  // Hands back the configured table; zero or less stands for a cancelled choice and returns false,
  // which is the default since stolik starts at 0.
  bool wybierz_stolik(int& wybr_stolik) override {
    wybr_stolik = stolik;
    return stolik > 0;
  }
  // Same rule as the table choice: a pool id of zero or less makes the choice count as cancelled.
  bool wybierz_basen(int& id_basenu) override {
    id_basenu = basen;
    return basen > 0;
  }
  // Records id, name and price text, then runs w_edytorze so a test can change the related goods
  // as an operator would. The return value tells the list whether anything changed, and only then
  // does it reload.
  bool edytuj_powiazane(int id, const QString& nazwa, const QString& suma) override {
    edytowane << QStringLiteral("%1 %2 %3").arg(id).arg(nazwa, suma);
    if (w_edytorze) w_edytorze();
    return byly_zmiany;
  }
  // Both choices default to zero, so unless a test sets them, table and pool choices are
  // cancelled.
  int stolik = 0;
  int basen = 0;
  bool byly_zmiany = false;
  QStringList rachunek;
  QStringList edytowane;
  // Optional hooks, called only when set.
  std::function<void()> w_trakcie_rachunku;
  std::function<void()> w_edytorze;
};

// Answers the related-goods choice by emptying the list, so no related goods are picked.
class BezWyboru : public IWyborPowiazanych {
 public:
  void wybierz_powiazane(int, QList<int>& lista) override { lista.clear(); }
};

// Sales point BAR1, station 1, goods warehouse 1, services warehouse 3, over the demo data.
class Lista : public testenv::StanowiskoBar1 {
 protected:
  // After the base station setup, sets the station globals: table -1 (the counter receipt basket,
  // seen as STOLIK -1 in koszyk rows), goods warehouse 1, services warehouse 3 and an operator
  // record. It then redirects every interface the list uses to the fixture's doubles for the
  // test's life.
  void SetUp() override {
    StanowiskoBar1::SetUp();
    stolik_stanowiska = -1;
    magazyn_towarow = 1;
    magazyn_uslug = 3;
    pxd_operator = R_oper{QStringLiteral("Kowalska Anna"), 2, 0, QStringLiteral("FK"), QString()};
    // The seams are kept as shared_ptr<void> so ScopedSeam objects of different types share one
    // vector; clearing it undoes every redirection.
    seamy_.push_back(std::make_shared<platform::ui::ScopedSeam<platform::ui::Questions>>(pytania));
    seamy_.push_back(std::make_shared<platform::ui::ScopedSeam<IWyborPowiazanych>>(bez_wyboru));
    seamy_.push_back(std::make_shared<platform::ui::ScopedSeam<IRachunekListy>>(okna));
    seamy_.push_back(std::make_shared<platform::ui::ScopedSeam<IWyborStolikaListy>>(okna));
    seamy_.push_back(std::make_shared<platform::ui::ScopedSeam<IWyborBasenuListy>>(okna));
    seamy_.push_back(std::make_shared<platform::ui::ScopedSeam<IUslugiPowiazaneListy>>(okna));
  }
  // The model is destroyed first, while the seams still point at live doubles. The seams go before
  // the base TearDown, and the operator record is reset last so it does not carry into the next
  // test.
  void TearDown() override {
    logika.reset();
    seamy_.clear();
    StanowiskoBar1::TearDown();
    pxd_operator = R_oper();
  }

  // Basket lines in insertion order as one text; an empty basket reads as "".
  std::string koszyk() {
    return zobacz(QStringLiteral("select ID_SPRZEDAZY, STOLIK, ID_MAG, TYP, ILOSC from PXD_KOSZYK order by ID"));
  }
  // Replaces any earlier model with a fresh one opened on the group letter, so each call starts
  // with no counts.
  TListaLogika& otworz(char grupa) {
    logika = std::make_unique<TListaLogika>();
    logika->otworz(QLatin1Char(grupa));
    return *logika;
  }
  // Each row as "kind id name quantity", joined with '|'. A 'U' row ends in a space because its
  // quantity text is empty, e.g. "U 24 Hydromasaż ".
  std::string wiersze() {
    QStringList t;
    for (const TPozycjaListy& p : logika->pozycje())
      t << QStringLiteral("%1 %2 %3 %4").arg(p.co).arg(p.id).arg(p.nazwa, format_ilosci(p.co, p.ilosc));
    return t.join(QLatin1Char('|')).toStdString();
  }
  // Index of the first row with that exact name, or -1 if none matches.
  int wiersz(const QString& nazwa) {
    for (int i = 0; i < int(logika->pozycje().size()); ++i)
      if (logika->pozycje()[size_t(i)].nazwa == nazwa) return i;
    return -1;
  }
  // Feeds the text to the keypad one character at a time, so each character is checked and may be
  // refused on its own.
  void wpisz(const QString& tekst) {
    for (QChar c : tekst) logika->dopisz_do_ilosci(c);
  }

  std::unique_ptr<TListaLogika> logika;
  platform::ui::ScriptedQuestions pytania;
  BezWyboru bez_wyboru;
  Okna okna;
  // Owns the installed seams; see SetUp.
  std::vector<std::shared_ptr<void>> seamy_;
};

// Item 17 is switched off and so missing. Rows are sorted by name across kinds, so the plain
// service 24 comes first. A 'U' row has a null quantity, and goods rows carry their barcode.
TEST_F(Lista, ShowsTheGroupsGoodsAndServicesByNameWithStockOrUnits) {
  // Goods of the services warehouse, switched-off goods and other groups stay out.
  wykonaj(QStringLiteral("update MAGAZYN set GRUPA = 'Y' where ID in (16, 17)"));
  wykonaj(QStringLiteral("update MAGAZYN set WYLACZONE = 'T' where ID = 17"));
  wykonaj(QStringLiteral("update USLUGI set GRUPA = 'Y' where ID = 24"));
  otworz('Y');
  EXPECT_EQ(wiersze(), "U 24 Hydromasaż |T 16 Krem do rąk 12|P 23 Masaż gorącymi kamieniami 60|P 22 Masaż klasyczny 30 min 100");
  EXPECT_EQ(kolor_pozycji(QLatin1Char('U'), logika->pozycje()[0].ilosc).toStdString(), "clNavy");
  EXPECT_TRUE(logika->pozycje()[0].ilosc.isNull());
  EXPECT_EQ(logika->pozycje()[1].kreskowy.toStdString(), "5900000000066");
}

TEST_F(Lista, ServiceWithAllRelatedGoodsOffOrOutOfStockIsGrey) {
  // With link 12 switched off, service 22 keeps its "P" kind but its unit count becomes null,
  // which formats as "0" and paints grey.
  wykonaj(QStringLiteral("update USLUGI_POWIAZANE set WYLACZONA = 'T' where ID = 12"));
  wykonaj(QStringLiteral("update MAGAZYN set ILOSC = 0.04 where ID = 107"));
  otworz('Y');
  // Switched off: still a "P" row, with no units; 0.04 / 0.05 allows 0.8 of a unit.
  EXPECT_EQ(wiersze(), "P 23 Masaż gorącymi kamieniami 0,8|P 22 Masaż klasyczny 30 min 0");
  EXPECT_TRUE(logika->pozycje()[1].ilosc.isNull());
  EXPECT_EQ(kolor_pozycji(QLatin1Char('P'), logika->pozycje()[1].ilosc).toStdString(), "clGray");
  EXPECT_EQ(kolor_pozycji(QLatin1Char('P'), logika->pozycje()[0].ilosc).toStdString(), "clOlive");
}

// Apple juice shows stock 0, so every cell of its row is grey even after a count of 3 is typed.
// The name grows from size 16 to 24 when the second argument is true. The price and count cells
// add small print, the maximum discount and the typed count, under the main figure.
TEST_F(Lista, CellsCarryPriceDiscountAndChosenCount) {
  otworz('D');
  const int i = wiersz(QStringLiteral("Sok jabłkowy 0,2 l"));
  logika->ustaw_biezacy(i);
  wpisz(QStringLiteral("3"));
  EXPECT_EQ(logika->nazwa1(i, false).toStdString(), "<p align=\"left\"><font color=\"clGray\" size=\"16\">Sok jabłkowy 0,2 l</font></p>");
  EXPECT_EQ(logika->nazwa1(i, true).toStdString(), "<p align=\"left\"><font color=\"clGray\" size=\"24\">Sok jabłkowy 0,2 l</font></p>");
  EXPECT_EQ(logika->cena1(i).toStdString(),
            "<p align=\"right\"><font color=\"clGray\" size=\"18\">6,00</font><br>"
            "<font color=\"#666666\" size=\"10\">max rabat: 10%</font></p>");
  EXPECT_EQ(logika->ilosc1(i).toStdString(),
            "<p align=\"right\"><font color=\"clGray\" size=\"18\">0</font><br>"
            "<font color=\"#666666\" size=\"10\">wybrano: 3</font></p>");
  // Group D holds two rows, so 1 - i is the orange juice row: no count typed, hence no small
  // print, and its stock of 60 in black.
  EXPECT_EQ(logika->ilosc1(1 - i).toStdString(), "<p align=\"right\"><font color=\"clBlack\" size=\"18\">60</font></p>");
}

// WCAG's contrast of two colours: 1 (the same) to 21 (black on white).
double kontrast(const QColor& a, const QColor& b) {
  // Relative luminance: each channel is linearised with the sRGB curve and weighted 0.2126 /
  // 0.7152 / 0.0722. The ratio is (lighter + 0.05) / (darker + 0.05), so black on white gives 1.05
  // / 0.05 = 21.
  auto jasnosc = [](const QColor& c) {
    auto kanal = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * kanal(c.redF()) + 0.7152 * kanal(c.greenF()) + 0.0722 * kanal(c.blueF());
  };
  const double x = jasnosc(a), y = jasnosc(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The colour a cell's text is drawn in, as the grid paints its mini-HTML.
QColor kolor_tekstu(const QString& html, const QString& tekst) {
  // Finds the color attribute of the tag whose content starts with tekst, in the HTML the grid
  // actually paints. No match, or a value QColor cannot parse, gives an invalid colour, which
  // callers assert against.
  const QRegularExpression r(QStringLiteral("color=\"([^\"]+)\"[^>]*>") + QRegularExpression::escape(tekst));
  const QRegularExpressionMatch m = r.match(platform::ui::htmlToQt(html));
  return m.hasMatch() ? QColor(m.captured(1)) : QColor();
}

// The discount and count small print must reach WCAG's 4.5:1 against the grid's base colour, taken
// from a fresh form's palette.
TEST_F(Lista, SmallPrintUnderPriceAndCountIsReadableOnTheGrid) {
  otworz('D');
  logika->ustaw_biezacy(0);
  wpisz(QStringLiteral("3"));
  const QColor tlo = Tlista().produkty->palette().color(QPalette::Base);
  for (const auto& [html, tekst] : {std::pair{logika->cena1(0), QStringLiteral("max rabat")},
                                    std::pair{logika->ilosc1(0), QStringLiteral("wybrano")}}) {
    const QColor c = kolor_tekstu(html, tekst);
    ASSERT_TRUE(c.isValid()) << html.toStdString();
    EXPECT_GE(kontrast(c, tlo), 4.5) << tekst.toStdString() << " in " << c.name().toStdString();
  }
}

// "12" then a backspace leaves 1 on row 0. Row 1 starts with empty keypad text and takes "0,5" as
// 0.5. Going back to row 0 shows its own "1" again.
TEST_F(Lista, KeypadCountBelongsToTheCurrentRow) {
  otworz('D');
  logika->ustaw_biezacy(0);
  wpisz(QStringLiteral("12"));
  logika->usun_ostatni_znak();
  EXPECT_EQ(logika->ilosc_wybrana(0), 1.0);
  logika->ustaw_biezacy(1);
  EXPECT_TRUE(logika->tekst_ilosci().isEmpty());
  wpisz(QStringLiteral("0,5"));
  EXPECT_EQ(logika->ilosc_wybrana(1), 0.5);
  logika->ustaw_biezacy(0);
  EXPECT_EQ(logika->tekst_ilosci().toStdString(), "1");
  // A second separator is refused.
  wpisz(QStringLiteral(",,"));
  // Of ",," the first comma is kept and the second refused; "1," still counts as 1.0.
  EXPECT_EQ(logika->tekst_ilosci().toStdString(), "1,");
  EXPECT_EQ(logika->ilosc_wybrana(0), 1.0);
}

// The basket holds two decimals: the keypad takes no third, and the line holds what was typed.
TEST_F(Lista, KeypadRefusesAThirdDecimal) {
  // "0,125" stops at "0,12", and the line stores 0.12 for item 3 with STOLIK -1.
  otworz('D');
  logika->ustaw_biezacy(wiersz(QStringLiteral("Sok pomarańczowy 0,2 l")));
  wpisz(QStringLiteral("0,125"));
  EXPECT_EQ(logika->tekst_ilosci().toStdString(), "0,12");
  ASSERT_TRUE(logika->do_paragonu()) << pytania.texts().join(QLatin1Char('/')).toStdString();
  EXPECT_EQ(koszyk(), "BAR1;-1;3;M;0.12");
}

// Sixteen digits once made a line of negative quantity: the 15th whole digit is refused and told.
TEST_F(Lista, KeypadRefusesAFifteenthWholeDigitWithAMessage) {
  // Fourteen whole digits are kept. The 15th and the 16th are each refused with the message, hence
  // two questions, and nothing reaches the basket.
  otworz('D');
  logika->ustaw_biezacy(wiersz(QStringLiteral("Sok pomarańczowy 0,2 l")));
  wpisz(QStringLiteral("1234567890123456"));
  EXPECT_EQ(logika->tekst_ilosci().toStdString(), "12345678901234");
  ASSERT_EQ(pytania.texts().size(), 2);
  EXPECT_EQ(pytania.texts()[0].toStdString(), "Za duża liczba: najwyżej 14 cyfr przed przecinkiem.");
  EXPECT_EQ(koszyk(), "");
}

// Counts are tied to items, not row indexes: apple (4) gets 4, orange (3) gets 2.
TEST_F(Lista, CountsStayWithTheirItemsAcrossAReload) {
  otworz('D');
  const int sok = wiersz(QStringLiteral("Sok pomarańczowy 0,2 l"));
  const int jablko = wiersz(QStringLiteral("Sok jabłkowy 0,2 l"));
  logika->ustaw_biezacy(jablko);
  wpisz(QStringLiteral("4"));
  logika->ustaw_biezacy(sok);
  wpisz(QStringLiteral("2"));
  // Meanwhile another program adds an item sorting first and switches one off.
  wykonaj(QStringLiteral("insert into MAGAZYN (ID, MAGAZYN, NAZWA, GRUPA, JM, CENA_SPRZEDAZY, ILOSC, ILOSC_DOM_SPRZ, VAT_SPRZ) "
                         "values (500, 1, 'Sok ananasowy', 'D', 'szt.', 5, 10, 1, '23')"));
  wykonaj(QStringLiteral("update MAGAZYN set WYLACZONE = 'T' where ID = 4"));
  // After the reload, new item 500 sorts first and apple is gone. Orange keeps its count of 2,
  // stays the current row, and its keypad text "2" comes back.
  logika->odswiez();
  EXPECT_EQ(wiersze(), "T 500 Sok ananasowy 10|T 3 Sok pomarańczowy 0,2 l 60");
  EXPECT_EQ(logika->ilosc_wybrana(0), 0.0);
  EXPECT_EQ(logika->ilosc_wybrana(1), 2.0);
  EXPECT_EQ(logika->biezacy(), 1);
  EXPECT_EQ(logika->tekst_ilosci().toStdString(), "2");
  // The switched-off item's count went with it: it comes back uncounted.
  wykonaj(QStringLiteral("update MAGAZYN set WYLACZONE = 'N' where ID = 4"));
  logika->odswiez();
  EXPECT_EQ(logika->ilosc_wybrana(wiersz(QStringLiteral("Sok jabłkowy 0,2 l"))), 0.0);
  // do_dodania pairs a row index (first) with its count; only orange remains to be added.
  ASSERT_EQ(logika->do_dodania().size(), 1u);
  EXPECT_EQ(logika->pozycje()[size_t(logika->do_dodania()[0].first)].id, 3);
}

TEST_F(Lista, RelatedGoodsEditorReloadsTheUnitsKeepingRowAndCounts) {
  otworz('Y');
  const int klasyczny = wiersz(QStringLiteral("Masaż klasyczny 30 min"));
  logika->ustaw_biezacy(klasyczny);
  wpisz(QStringLiteral("2"));
  // The related-goods button applies to this "P" row.
  ASSERT_TRUE(logika->pokaz_tow_pow());
  okna.byly_zmiany = true;
  okna.w_edytorze = [this] { wykonaj(QStringLiteral("update USLUGI_POWIAZANE set ILOSC = 0.3 where ID = 12")); };
  EXPECT_TRUE(logika->tow_pow());
  EXPECT_EQ(okna.edytowane.join(QLatin1Char('|')).toStdString(), "22 Masaż klasyczny 30 min 90,00 zł");
  EXPECT_EQ(wiersze(), "P 23 Masaż gorącymi kamieniami 60|P 22 Masaż klasyczny 30 min 10");
  EXPECT_EQ(logika->biezacy(), klasyczny);
  EXPECT_EQ(logika->ilosc_wybrana(klasyczny), 2.0);
}

// One add case: a label, the steps run on the list with a name-to-index lookup, and the expected
// ID_MAG;ILOSC lines.
struct Dodanie {
  const char* opis;
  std::function<void(TListaLogika&, std::function<int(const QString&)>)> operator_;
  const char* linie;  // ID_MAG;ILOSC of the added lines
};

void PrintTo(const Dodanie& d, std::ostream* os) { *os << d.opis; }

class ListaDodawanie : public Lista, public ::testing::WithParamInterface<Dodanie> {};

// Orange (3) gets a default sale quantity of 2; apple (4) gets no default and stock 5, so its
// lines depend only on the null default.
TEST_P(ListaDodawanie, AddsTheChosenRowsWithTheirDefaultQuantity) {
  wykonaj(QStringLiteral("update MAGAZYN set ILOSC_DOM_SPRZ = 2 where ID = 3"));
  wykonaj(QStringLiteral("update MAGAZYN set ILOSC_DOM_SPRZ = null, ILOSC = 5 where ID = 4"));
  otworz('D');
  GetParam().operator_(*logika, [this](const QString& n) { return wiersz(n); });
  ASSERT_TRUE(logika->do_paragonu());
  EXPECT_EQ(zobacz(QStringLiteral("select ID_MAG, ILOSC from PXD_KOSZYK order by ID")), GetParam().linie);
}

const QString kPomaranczowy = QStringLiteral("Sok pomarańczowy 0,2 l");
const QString kJablkowy = QStringLiteral("Sok jabłkowy 0,2 l");

// The added quantity is the typed count times the default sale quantity, and with nothing typed
// the current row is added once. Orange with nothing typed: 1 × 2 = 2. "0,5": 0.5 × 2 = 1. Both
// rows: apple 1 × null = 0, orange 2 × 2 = 4, in list order.
INSTANTIATE_TEST_SUITE_P(
    Tabela, ListaDodawanie,
    ::testing::Values(
        Dodanie{"nothing typed: the current row once",
                [](TListaLogika& l, auto w) { l.ustaw_biezacy(w(kPomaranczowy)); }, "3;2"},
        Dodanie{"one half of a default of two",
                [](TListaLogika& l, auto w) {
                  l.ustaw_biezacy(w(kPomaranczowy));
                  for (QChar c : QStringLiteral("0,5")) l.dopisz_do_ilosci(c);
                },
                "3;1"},
        Dodanie{"a count on one row, then another row chosen",
                [](TListaLogika& l, auto w) {
                  // A count stays with orange after the cursor moves: 3 × 2 = 6. Apple, merely
                  // selected, adds nothing.
                  l.ustaw_biezacy(w(kPomaranczowy));
                  l.dopisz_do_ilosci(QLatin1Char('3'));
                  l.ustaw_biezacy(w(kJablkowy));
                },
                "3;6"},
        Dodanie{"no default sale quantity: zero",
                [](TListaLogika& l, auto w) {
                  // With no default sale quantity the line is added at 0.
                  l.ustaw_biezacy(w(kJablkowy));
                  l.dopisz_do_ilosci(QLatin1Char('0'));
                },
                "4;0"},
        Dodanie{"counts on both rows, in list order",
                [](TListaLogika& l, auto w) {
                  l.ustaw_biezacy(w(kPomaranczowy));
                  l.dopisz_do_ilosci(QLatin1Char('2'));
                  l.ustaw_biezacy(w(kJablkowy));
                  l.dopisz_do_ilosci(QLatin1Char('1'));
                },
                "4;0|3;4"}),
    [](const auto& info) { return std::to_string(info.index); });

// The scan is compared on its first 30 characters, so 30 digits plus "99999" still hit item 4.
// Surrounding spaces are ignored.
TEST_F(Lista, ScannedCodeSelectsItsRowOnTheSameFirst30CharactersAsTheMainWindow) {
  const QString kod30 = QStringLiteral("123456789012345678901234567890");
  wykonaj(QStringLiteral("update MAGAZYN set KRESKOWY = '%1' where ID = 4").arg(kod30));
  otworz('D');
  const int jablko = wiersz(kJablkowy);
  const int sok = wiersz(kPomaranczowy);
  logika->ustaw_biezacy(sok);
  EXPECT_TRUE(logika->szukaj_kodu(kod30 + QStringLiteral("99999")));
  EXPECT_EQ(logika->biezacy(), jablko);
  EXPECT_TRUE(logika->szukaj_kodu(QStringLiteral(" 5900334000019 ")));
  EXPECT_EQ(logika->biezacy(), sok);
  // Unknown codes and goods of another group leave the cursor where it was.
  EXPECT_FALSE(logika->szukaj_kodu(QStringLiteral("5449000000996")));
  // "$U3" is a service code, and group D has no such service row.
  EXPECT_FALSE(logika->szukaj_kodu(QStringLiteral("$U3")));
  EXPECT_EQ(logika->biezacy(), sok);
}

// "$U<id>" picks a service row, whether with related goods ("P" 22) or plain ("U" 24). Id 1 is not
// in the group, so it returns false and the cursor stays on 24.
TEST_F(Lista, ServiceCodeSelectsThePlainOrRelatedServiceRow) {
  wykonaj(QStringLiteral("update USLUGI set GRUPA = 'Y' where ID = 24"));
  otworz('Y');
  EXPECT_TRUE(logika->szukaj_kodu(QStringLiteral("$U22")));
  EXPECT_EQ(logika->pozycje()[size_t(logika->biezacy())].id, 22);
  EXPECT_TRUE(logika->szukaj_kodu(QStringLiteral("$U24")));
  EXPECT_EQ(logika->pozycje()[size_t(logika->biezacy())].co, QLatin1Char('U'));
  EXPECT_FALSE(logika->szukaj_kodu(QStringLiteral("$U1")));
  EXPECT_EQ(logika->pozycje()[size_t(logika->biezacy())].id, 24);
}

// One target for the lines: the action as a member pointer, the table whose basket receives them,
// and the refusal message's start.
struct Cel {
  const char* nazwa;
  bool (TListaLogika::*dzialanie)();
  int stolik;  // the basket that receives the lines
  const char* poczatek;  // the start of the refusal message
};

void PrintTo(const Cel& c, std::ostream* os) { *os << c.nazwa; }

class ListaCel : public Lista, public ::testing::WithParamInterface<Cel> {};

// For wystaw, the bill window opens while the basket lock is still held. Another connection then
// fails to take key "PXDsp_BAR1" for that table, and the basket already holds the one line.
TEST_P(ListaCel, TargetReceivesTheLinesUnderItsBasketLock) {
  const Cel c = GetParam();
  okna.stolik = 7;
  okna.basen = 2;
  bool zablokowany_w_trakcie = false;
  okna.w_trakcie_rachunku = [&] {
    // TUnikat on the other connection: Dodaj returns false while the same key and table are held
    // elsewhere.
    TUnikat proba(inna.get());
    zablokowany_w_trakcie = !proba.Dodaj(QStringLiteral("PXDsp_BAR1"), c.stolik, 9, 0);
    EXPECT_EQ(zobacz(QStringLiteral("select count(*) from PXD_KOSZYK")), "1");
  };
  otworz('D');
  logika->ustaw_biezacy(wiersz(kPomaranczowy));
  logika->dopisz_do_ilosci(QLatin1Char('2'));
  ASSERT_TRUE((logika.get()->*c.dzialanie)()) << pytania.texts().join(QLatin1Char('/')).toStdString();
  EXPECT_EQ(koszyk(), QStringLiteral("BAR1;%1;3;M;2").arg(c.stolik).toStdString());
  EXPECT_TRUE(pytania.texts().isEmpty()) << pytania.texts().join(QLatin1Char('/')).toStdString();
  if (c.dzialanie == &TListaLogika::wystaw) {
    EXPECT_EQ(okna.rachunek.join(QLatin1Char('|')).toStdString(), "BIEŻĄCY PARAGON -1");
    EXPECT_TRUE(zablokowany_w_trakcie);
  } else {
    EXPECT_TRUE(okna.rachunek.isEmpty());
  }
  // The lock is free again.
  TUnikat proba(inna.get());
  EXPECT_TRUE(proba.Dodaj(QStringLiteral("PXDsp_BAR1"), c.stolik, 9, 0));
}

// The lock is held by another station first. The action returns false, adds nothing, shows one
// "... odbywa się na ..." message, and opens no bill.
TEST_P(ListaCel, BasketOpenElsewhereGetsNothing) {
  const Cel c = GetParam();
  okna.stolik = 7;
  okna.basen = 2;
  TUnikat druga_stacja(inna.get());
  ASSERT_TRUE(druga_stacja.Dodaj(QStringLiteral("PXDsp_BAR1"), c.stolik, 3, 0));
  otworz('D');
  EXPECT_FALSE((logika.get()->*c.dzialanie)());
  EXPECT_EQ(koszyk(), "");
  ASSERT_EQ(pytania.texts().size(), 1);
  EXPECT_TRUE(pytania.texts()[0].startsWith(QString::fromUtf8(c.poczatek) + QStringLiteral(" odbywa się na ")))
      << pytania.texts()[0].toStdString();
  EXPECT_TRUE(okna.rachunek.isEmpty());
}

// Receipt actions fill basket -1; dodaj_rachunek fills the table Okna returns, 7.
INSTANTIATE_TEST_SUITE_P(Tabela, ListaCel,
                         ::testing::Values(Cel{"do_paragonu", &TListaLogika::do_paragonu, -1, "Sprzedaż na paragon"},
                                           Cel{"wystaw", &TListaLogika::wystaw, -1, "Sprzedaż na paragon"},
                                           Cel{"dodaj_rachunek", &TListaLogika::dodaj_rachunek, 7, "Sprzedaż na stolik"}),
                         [](const auto& info) { return std::string(info.param.nazwa); });

// The pool account's basket is no restaurant table: pool account 1 leaves table 1 empty
// and free, and the stock moves with the lines.
TEST_F(Lista, PoolButtonFillsThePoolAccountsBasketWithTheStock) {
  // Table 1 is held by another station, yet the pool account 1 transfer succeeds without a
  // message.
  okna.basen = 1;
  TUnikat stolik_1_zajety(inna.get());
  ASSERT_TRUE(stolik_1_zajety.Dodaj(QStringLiteral("PXDsp_BAR1"), 1, 3, 0));
  ASSERT_EQ(zobacz(QStringLiteral("select ILOSC from MAGAZYN where ID = 107")), "3");
  otworz('Y');
  const int masaz = wiersz(QStringLiteral("Masaż gorącymi kamieniami"));
  ASSERT_GE(masaz, 0);
  logika->ustaw_biezacy(masaz);
  // Two units of service 23 use 0.05 of item 107 each. Stock falls 3 → 2.9, and the related line
  // keeps the per-unit 0.05.
  wpisz(QStringLiteral("2"));
  ASSERT_TRUE(logika->basen()) << pytania.texts().join(QLatin1Char('/')).toStdString();
  EXPECT_TRUE(pytania.texts().isEmpty()) << pytania.texts().join(QLatin1Char('/')).toStdString();
  EXPECT_EQ(koszyk(), "");
  EXPECT_EQ(zobacz(QStringLiteral("select count(*) from PXD_KOSZYK_POW")), "0");
  EXPECT_EQ(zobacz(QStringLiteral("select ID_BASEN, ID_MAG, TYP, ILOSC, CENA from BASEN_KOSZYK")), "1;23;U;2;150");
  EXPECT_EQ(zobacz(QStringLiteral("select P.ID_MAG, P.ILOSC from BASEN_KOSZYK_POW P join BASEN_KOSZYK K "
                                  "on K.ID = P.ID_BASEN_KOSZYK")),
            "107;0.05");
  EXPECT_EQ(zobacz(QStringLiteral("select ILOSC from MAGAZYN where ID = 107")), "2.9");
  EXPECT_EQ(zobacz(QStringLiteral("select count(*) from MAGAZYN_IDENTF_DOK")), "0");
}

// Okna's zero answers cancel both choices: false, no basket lines and no message.
TEST_F(Lista, CancelledTableOrPoolChoiceAddsNothingAndKeepsTheListOpen) {
  otworz('D');
  EXPECT_FALSE(logika->dodaj_rachunek());
  EXPECT_FALSE(logika->basen());
  EXPECT_EQ(koszyk(), "");
  EXPECT_TRUE(pytania.texts().isEmpty());
}

// Group '#' has no rows: the keypad ignores input, there is nothing to add, and do_paragonu
// returns false.
TEST_F(Lista, EmptyGroupOffersNothingToAdd) {
  otworz('#');
  EXPECT_FALSE(logika->ma_pozycje());
  logika->dopisz_do_ilosci(QLatin1Char('5'));
  EXPECT_TRUE(logika->tekst_ilosci().isEmpty());
  EXPECT_TRUE(logika->do_dodania().empty());
  EXPECT_FALSE(logika->do_paragonu());
  EXPECT_EQ(koszyk(), "");
}

// The form, driven as an operator would.
class ListaOkno : public Lista {
 protected:
  // Creates the form and points the global lista at it; TearDown clears that pointer before
  // destroying the form.
  void SetUp() override {
    Lista::SetUp();
    okno = std::make_unique<Tlista>();
    lista = okno.get();
  }
  void TearDown() override {
    lista = nullptr;
    okno.reset();
    Lista::TearDown();
  }
  std::unique_ptr<Tlista> okno;
};

// The selected row, as the grid paints it, keeps every row colour readable.
TEST_F(ListaOkno, EveryRowColourReadsOnTheSelectedRow) {
  // Steps queued for the Tlista window that pokaz_liste_grupy shows; finished() says whether every
  // step ran. The background is sampled 4 pixels inside the name cell's right edge, where only the
  // selection colour is painted.
  platform::ui::ModalDriver d;
  d.expect("Tlista")
      .run([](QWidget* w) {
        QTableView* siatka = static_cast<Tlista*>(w)->produkty;
        const QModelIndex biezacy = siatka->currentIndex();
        ASSERT_TRUE(biezacy.isValid());
        ASSERT_TRUE(siatka->selectionModel()->isRowSelected(biezacy.row(), {}));
        const QRect komorka = siatka->visualRect(biezacy.siblingAtColumn(0));
        // Right of the name: the row's own background.
        const QColor tlo = siatka->viewport()->grab().toImage().pixelColor(komorka.right() - 4, komorka.center().y());
        for (const char* kolor : {"clBlack", "clGray", "clOlive", "clNavy"}) {
          const QColor c = kolor_tekstu(QStringLiteral("<font color=\"%1\">x</font>").arg(QLatin1String(kolor)), QStringLiteral("x"));
          ASSERT_TRUE(c.isValid()) << kolor;
          // Row colours need 3:1 against the selected row's background.
          EXPECT_GE(kontrast(c, tlo), 3.0) << kolor << " on " << tlo.name().toStdString();
        }
      })
      .click("Image1");
  pokaz_liste_grupy(QLatin1Char('Y'), QString(), true);
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
}

// The scanned code passed to pokaz_liste_grupy preselects orange juice. JvTransparentButton3 types
// 3, shown in Label1, and do_paragonu adds 3 units and closes the form.
TEST_F(ListaOkno, KeypadAndCounterReceiptButtonAddTheRowAndCloseTheList) {
  platform::ui::ModalDriver d;
  d.expect("Tlista")
      .run([](QWidget* w) {
        auto* l = static_cast<Tlista*>(w);
        EXPECT_FALSE(l->do_paragonu->isHidden());
        EXPECT_TRUE(l->basen->isHidden());
        // The scanned code handed over by the main window selected the orange juice.
        EXPECT_EQ(l->logika().pozycje()[size_t(l->logika().biezacy())].id, 3);
        EXPECT_TRUE(l->Edit1->text().isEmpty());
        EXPECT_TRUE(l->tow_pow->isHidden());
      })
      .click("JvTransparentButton3")
      .run([](QWidget* w) { EXPECT_EQ(static_cast<Tlista*>(w)->Label1->text().toStdString(), "3"); })
      .click("do_paragonu");
  pokaz_liste_grupy(QLatin1Char('D'), QStringLiteral("5900334000019"), true);
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_FALSE(okno->isVisible());
  EXPECT_EQ(koszyk(), "BAR1;-1;3;M;3");
}

// Opened and sent at once: the orange juice in stock, not the apple juice listed first.
TEST_F(ListaOkno, CounterButtonAtOnceAddsTheFirstRowInStock) {
  platform::ui::ModalDriver d;
  d.expect("Tlista")
      .run([](QWidget* w) {
        auto* l = static_cast<Tlista*>(w);
        EXPECT_EQ(l->produkty->currentIndex().row(), l->logika().biezacy());
      })
      .click("do_paragonu");
  pokaz_liste_grupy(QLatin1Char('D'), QString(), true);
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(koszyk(), "BAR1;-1;3;M;1");
  EXPECT_TRUE(pytania.texts().isEmpty()) << pytania.texts().join('|').toStdString();
}

// With the setting on, the pool button shows, and the false last argument hides both counter
// buttons. Service 23 sits first and, with nothing typed, goes to pool 1 once.
TEST_F(ListaOkno, PoolButtonFollowsTheSettingAndCounterButtonsTheCaller) {
  zapisz_rej_bool(kKlucz, QStringLiteral("OstreliaPXD"), QStringLiteral("PrzenoszenieNaBasen"), true);
  okna.basen = 1;
  platform::ui::ModalDriver d;
  d.expect("Tlista")
      .run([](QWidget* w) {
        auto* l = static_cast<Tlista*>(w);
        EXPECT_TRUE(l->do_paragonu->isHidden());
        EXPECT_TRUE(l->wystaw->isHidden());
        EXPECT_FALSE(l->basen->isHidden());
        EXPECT_FALSE(l->tow_pow->isHidden());
      })
      .click("basen");
  pokaz_liste_grupy(QLatin1Char('Y'), QString(), false);
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(koszyk(), "");
  EXPECT_EQ(zobacz(QStringLiteral("select ID_BASEN, ID_MAG, TYP, ILOSC from BASEN_KOSZYK")), "1;23;U;1");
}

}  // namespace

namespace {

// Keys typed on the grid land in the hidden Edit1.
TEST_F(ListaOkno, ScannerKeysTypedAnywhereReachTheHiddenCodeBox) {
  platform::ui::ModalDriver d;
  d.expect("Tlista")
      .type("produkty", QStringLiteral("5900334000019"))
      .run([](QWidget* w) {
        // The scanner's Enter follows at once, while the box has the focus.
        auto* l = static_cast<Tlista*>(w);
        EXPECT_EQ(l->Edit1->text().toStdString(), "5900334000019");
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(l->Edit1, &enter);
      })
      .run([](QWidget* w) {
        auto* l = static_cast<Tlista*>(w);
        EXPECT_EQ(l->logika().pozycje()[size_t(l->logika().biezacy())].id, 3);
        EXPECT_EQ(l->produkty->currentIndex().row(), l->logika().biezacy());
        EXPECT_TRUE(l->Edit1->text().isEmpty());
      })
      .click("Image1");
  pokaz_liste_grupy(QLatin1Char('D'), QString(), true);
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(koszyk(), "");
}

// Keys the code box has no use for end there, before a code and amid one: the list stays
// open and the code still finds its row. Such a key once sent the list into a recursion
// without end, so the case runs in a process of its own.
TEST_F(ListaOkno, KeysTheCodeBoxHasNoUseForLeaveTheListOpenAndTheScannerWorking) {
  // The body runs only when wOsobnymProcesie returns true; otherwise the test ends with no checks.
  if (!testenv::wOsobnymProcesie()) return;
  platform::ui::ModalDriver d;
  d.expect("Tlista")
      .run([](QWidget* w) {
        auto* l = static_cast<Tlista*>(w);
        testokna::nacisnij_klawisze_bez_uzytku(l, l->produkty);
        EXPECT_TRUE(l->isVisible());
      })
      .type("produkty", QStringLiteral("5900334"))
      .run([](QWidget* w) {
        auto* l = static_cast<Tlista*>(w);
        ASSERT_TRUE(l->Edit1->hasFocus());
        testokna::nacisnij_klawisze_bez_uzytku(l, l->produkty);
        EXPECT_TRUE(l->isVisible());
      })
      .run([](QWidget* w) {
        // The rest of the code goes where the keyboard sends it: to the box, which has the focus.
        for (QChar z : QStringLiteral("000019")) {
          // Qt::Key_0 to Key_9 are consecutive, so the digit's offset from '0' gives its key code.
          QKeyEvent k(QEvent::KeyPress, Qt::Key_0 + (z.unicode() - '0'), Qt::NoModifier, QString(z));
          QApplication::sendEvent(QApplication::focusWidget(), &k);
        }
        auto* l = static_cast<Tlista*>(w);
        EXPECT_EQ(l->Edit1->text().toStdString(), "5900334000019");
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(l->Edit1, &enter);
        EXPECT_EQ(l->logika().pozycje()[size_t(l->logika().biezacy())].id, 3);
      })
      .click("Image1");
  pokaz_liste_grupy(QLatin1Char('D'), QString(), true);
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
}

// JvTransparentButton7 types 7 on row 0, the plain service Hydromasaż, which hides the
// related-goods button. pg_dw moves to a row with no count and a "P" kind, so Label1 is empty and
// the button shows. pg_up returns to row 0 and its "7".
TEST_F(ListaOkno, PageKeysMoveTheCurrentRowAndShowItsCount) {
  wykonaj(QStringLiteral("update USLUGI set GRUPA = 'Y' where ID = 24"));
  platform::ui::ModalDriver d;
  d.expect("Tlista")
      .click("JvTransparentButton7")
      .run([](QWidget* w) { EXPECT_TRUE(static_cast<Tlista*>(w)->tow_pow->isHidden()); })
      .click("pg_dw")
      .run([](QWidget* w) {
        auto* l = static_cast<Tlista*>(w);
        EXPECT_GT(l->logika().biezacy(), 0);
        EXPECT_TRUE(l->Label1->text().isEmpty());
        EXPECT_FALSE(l->tow_pow->isHidden());
      })
      .click("pg_up")
      .run([](QWidget* w) {
        auto* l = static_cast<Tlista*>(w);
        EXPECT_EQ(l->logika().biezacy(), 0);
        EXPECT_EQ(l->Label1->text().toStdString(), "7");
      })
      .click("Image1");
  pokaz_liste_grupy(QLatin1Char('Y'), QString(), true);
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
}

// Which row the list offers when it opens: the first that can be sold, never one out of stock.
struct Otwarcie {
  const char* opis;
  const char* przygotowanie;
  char grupa;
  const char* biezacy;  // the current row's name; empty: none
};

void PrintTo(const Otwarcie& o, std::ostream* os) { *os << o.opis; }

class ListaOtwarcie : public Lista, public ::testing::WithParamInterface<Otwarcie> {};

// An empty preparation string skips the update.
TEST_P(ListaOtwarcie, OffersTheFirstRowInStock) {
  if (*GetParam().przygotowanie) wykonaj(QString::fromUtf8(GetParam().przygotowanie));
  otworz(GetParam().grupa);
  const int i = logika->biezacy();
  // A negative current row means none is offered and is compared as an empty name.
  EXPECT_EQ(i < 0 ? std::string() : logika->pozycje()[size_t(i)].nazwa.toStdString(), GetParam().biezacy);
}

// In the demo data apple juice is out of stock, so orange is offered; with apple at 5, apple comes
// first by name. With both at zero no row is offered. Once link 13 points at item 4, the expected
// row is service 22, not the first by name. Plain service 24 is offered as the first row.
INSTANTIATE_TEST_SUITE_P(
    Tabela, ListaOtwarcie,
    ::testing::Values(
        Otwarcie{"goods_out_of_stock_first", "", 'D', "Sok pomarańczowy 0,2 l"},
        Otwarcie{"all_in_stock", "update MAGAZYN set ILOSC = 5 where ID = 4", 'D', "Sok jabłkowy 0,2 l"},
        Otwarcie{"nothing_in_stock", "update MAGAZYN set ILOSC = 0 where ID in (3, 4)", 'D', ""},
        Otwarcie{"service_whose_goods_are_out_of_stock", "update USLUGI_POWIAZANE set ID_MAGAZYNU = 4 where ID = 13",
                 'Y', "Masaż klasyczny 30 min"},
        Otwarcie{"plain_service_always_sells", "update USLUGI set GRUPA = 'Y' where ID = 24", 'Y', "Hydromasaż"}),
    [](const auto& info) { return std::string(info.param.opis); });

// With no row in stock there is no current row: the "2" is ignored and both actions return false
// without a message.
TEST_F(Lista, WithNothingInStockTheKeypadAndButtonsAddNothing) {
  wykonaj(QStringLiteral("update MAGAZYN set ILOSC = 0 where ID in (3, 4)"));
  otworz('D');
  wpisz(QStringLiteral("2"));
  EXPECT_TRUE(logika->tekst_ilosci().isEmpty());
  EXPECT_FALSE(logika->do_paragonu());
  EXPECT_FALSE(logika->wystaw());
  EXPECT_EQ(koszyk(), "");
  EXPECT_TRUE(pytania.texts().isEmpty()) << pytania.texts().join('|').toStdString();
}

// Apple juice has no stock, so its 2 is refused with a stock-change message. Orange's 1 is still
// added, and do_paragonu returns true.
TEST_F(Lista, FailingLineDoesNotStopTheOthers) {
  // Not enough apple juice: that line is refused with its message, the orange juice is added.
  otworz('D');
  logika->ustaw_biezacy(wiersz(kJablkowy));
  logika->dopisz_do_ilosci(QLatin1Char('2'));
  logika->ustaw_biezacy(wiersz(kPomaranczowy));
  logika->dopisz_do_ilosci(QLatin1Char('1'));
  EXPECT_TRUE(logika->do_paragonu());
  EXPECT_EQ(koszyk(), "BAR1;-1;3;M;1");
  ASSERT_EQ(pytania.texts().size(), 1);
  EXPECT_TRUE(pytania.texts()[0].startsWith(QStringLiteral("Błąd zmiany stanu magazynowego pozycji")))
      << pytania.texts()[0].toStdString();
}

}  // namespace

namespace {

// One demo group: its code letter and the expected wiersze text.
struct Grupa {
  char kod;
  const char* wiersze;
};

void PrintTo(const Grupa& g, std::ostream* os) { *os << g.kod; }

class ListaDemo : public Lista, public ::testing::WithParamInterface<Grupa> {};

TEST_P(ListaDemo, DemoGroupsListTheirRows) {
  otworz(GetParam().kod);
  EXPECT_EQ(wiersze(), GetParam().wiersze);
}

// A service with related goods allows as many units as its scarcest active ingredient.
INSTANTIATE_TEST_SUITE_P(Tabela, ListaDemo,
                         ::testing::Values(Grupa{'A', "P 2 Cappuccino 50|P 1 Espresso 625|P 3 Kawa latte 25"},
                                           Grupa{'C', "T 1 Coca-Cola 0,33 l 120|T 2 Sprite 0,33 l 80"},
                                           Grupa{'Z', "U 25 Bicze szkockie |U 24 Hydromasaż "},
                                           Grupa{'1', "U 27 Kąpiel perełkowa |P 26 Kąpiel solankowa 33,33"}),
                         [](const auto& info) { return std::string(1, info.param.kod == '1' ? 'J' : info.param.kod); });

}  // namespace
