/*
 * Tests the bill screen and its data class at sales point BAR1 over the demo database. Each test
 * puts basket rows straight into PXD_KOSZYK with dodaj, then opens TRachunek_dane or the
 * Trachunek_szcz screen for the station table -1. The tests check which lines load and in what
 * order, and how ticks or the current line's sub-bill pick the selection, its total and its SQL
 * condition. They also check line values, the zero-line check, the HTML texts of the grid cells,
 * and how the screen locks, rolls back and closes. ModalDriver answers modal windows, and a
 * scripted Questions seam records the messages.
 */
#include "sales/basket/szczegolowa_lista.h"
#include "sales/bill/rachunek_szegolowy.h"

#include "common/data/bazy_operacje.h"
#include "common/data/bazy_operacje_dm.h"
#include "common/data/bazy_operacje_unikat.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/stanowisko.h"
#include "platform/db/Statement.h"
#include "platform/ui/HtmlCells.h"
#include "platform/ui/ModalDriver.h"
#include "platform/ui/Questions.h"
#include "platform/ui/ScreenMetrics.h"
#include "sales/bill/rachunek_szegolowy_model.h"
#include "tests/support/DemoFixture.h"
#include "tests/support/TestDatabase.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QTableView>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace platform::db;
using platform::Currency;
using platform::ui::ModalDriver;

namespace {

// Root of the settings that the screen tests write with zapisz_rej_* before showing the screen and
// read back with odczytaj_rej_* after closing it.
const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");

// One PXD_KOSZYK row for dodaj. The numbers are text that goes into the SQL unchanged, so they use
// a dot as the decimal separator.
struct Linia {
  int id;
  const char* podrachunek;  // nullptr: null
  const char* kolejnosc;
  const char* cena;
  const char* ilosc;
  const char* rabat;
  // A type of "M" or "U" and the item id decide which item's maximum discount and components the
  // loaded line gets.
  const char* typ = "M";
  int id_mag = 1;
};

// Sales point BAR1 and its station basket -1 over the demo data; "another workstation" is a
// second connection.
class Rachunek : public testenv::StanowiskoBar1 {
 protected:
  // Both the station's table and the current table are -1, so the screens load the station basket.
  // The Questions seam is installed after the base setup, so every message from here on goes to
  // pytania.
  void SetUp() override {
    StanowiskoBar1::SetUp();
    stolik_stanowiska = -1;
    biezacy_stolik = -1;
    rooms_service = 0;
    pxd_operator = R_oper{QStringLiteral("Kowalska Anna"), 2, 0, QStringLiteral("FK"), QString()};
    pytania_ = std::make_unique<platform::ui::ScopedSeam<platform::ui::Questions>>(pytania);
  }
  // Tears down in the reverse order of SetUp: the seam goes before the base fixture does, then the
  // operator and room-service globals are reset.
  void TearDown() override {
    pytania_.reset();
    StanowiskoBar1::TearDown();
    pxd_operator = R_oper();
    rooms_service = 0;
  }

  // Builds the insert with QString::arg. Each multi-argument arg call fills the lowest markers
  // still left, so the four texts take %4 to %7 and the last two take %9 and %10. For example,
  // {101, "1", "1", "10.00", "3", "12.5"} gives values (101, 'BAR1', -1, 'Pozycja 101', 10.00, 3,
  // 12.5, 'M', 1, '1', '1', ...).
  void dodaj(const Linia& l, int stolik = -1, const char* sprzedaz = "BAR1") {
    // A null pointer becomes the SQL word null, and any other text is put in quotes. This keeps a
    // null sub-bill distinct from a blank one.
    const auto tekst = [](const char* t) { return t ? QStringLiteral("'%1'").arg(QString::fromUtf8(t)) : QStringLiteral("null"); };
    wykonaj(QStringLiteral("insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, CENA, ILOSC, RABAT, TYP, ID_MAG, "
                           "PODRACHUNEK, KOLEJNOSC, OPERATOR) values (%1, '%2', %3, 'Pozycja %1', %4, %5, %6, '%7', %8, %9, %10, "
                           "'Nowak Piotr')")
                .arg(l.id)
                .arg(QString::fromLatin1(sprzedaz))
                .arg(stolik)
                .arg(QString::fromLatin1(l.cena), QString::fromLatin1(l.ilosc), QString::fromLatin1(l.rabat), QString::fromLatin1(l.typ))
                .arg(l.id_mag)
                .arg(tekst(l.podrachunek), tekst(l.kolejnosc)));
  }
  // The row of the line with this id in the loaded basket.
  static int wiersz(const TRachunek_dane& d, int id) {
    // Linear search over the loaded rows. It returns -1 when the id is not loaded, for example a
    // line of another table.
    for (int w = 0; w < d.liczba_pozycji(); ++w)
      if (d.id(w) == id) return w;
    return -1;
  }
  // A bill of several lines in sub-bills "1", "2", null and blank.
  void rachunek_kilku_podrachunkow() {
    dodaj({101, "1", "1", "10.00", "3", "12.5"});  // 26.25
    dodaj({102, "2", "1", "6.50", "2", "0"});      // 13.00
    dodaj({103, nullptr, "1", "4.00", "1", "0"});  // 4.00
    dodaj({104, "2", "1", "5.50", "1", "0"});      // 5.50
    dodaj({105, "", "1", "1.00", "1", "0"});       // 1.00
    dodaj({106, "1", "1", "9.99", "1", "0"}, 5);   // another table
    dodaj({107, "1", "1", "9.99", "1", "0"}, -1, "BAR2");  // another sales point
  }

  // Records each question asked and answers it with the scripted answer, so no test stops for
  // input.
  platform::ui::ScriptedQuestions pytania;
  std::unique_ptr<platform::ui::ScopedSeam<platform::ui::Questions>> pytania_;
  // Every test starts from a 1280×1024 screen. Layout and font sizes depend on it, and one test
  // narrows it in an inner scope.
  platform::ui::ScopedScreenMetrics ekran{QRect(0, 0, 1280, 1024)};
};

// One selection case: the line made current, the ids ticked, the expected selection total, and the
// two conditions that filtr_zaznaczonych produces.
struct Zaznaczenie {
  const char* nazwa;
  int biezaca;  // id of the current line
  std::vector<int> zaznaczone;
  const char* suma;
  const char* filtr;                 // filtr_zaznaczonych("K.", false)
  const char* filtr_zaznaczonych;    // filtr_zaznaczonych("", true)
};

// Lets gtest print a case by its name rather than by the bytes of the struct.
void PrintTo(const Zaznaczenie& z, std::ostream* os) { *os << z.nazwa; }

class RachunekZaznaczenie : public Rachunek, public ::testing::WithParamInterface<Zaznaczenie> {};

}  // namespace

// The current line is set before any ticks. With no ticks, the selection is every line in the
// current line's sub-bill; any tick replaces that with the ticked lines alone.
TEST_P(RachunekZaznaczenie, SelectionTotalAndConditionFollowTicksElseTheCurrentSubBill) {
  const Zaznaczenie& c = GetParam();
  rachunek_kilku_podrachunkow();
  TRachunek_dane d;
  d.otworz(-1);
  ASSERT_EQ(d.liczba_pozycji(), 5);
  d.ustaw_biezaca(wiersz(d, c.biezaca));
  for (int id : c.zaznaczone) d.zaznacz(wiersz(d, id), true);
  // Counts, totals and conditions are read only after przelicz_zaznaczenia, which each test here
  // calls after changing ticks.
  d.przelicz_zaznaczenia();

  EXPECT_EQ(d.zaznaczonych(), int(c.zaznaczone.size()));
  EXPECT_EQ(d.suma_tekst(false).toStdString(), c.suma);
  // With true, the total covers the whole bill, so it stays 49,75 whatever is ticked.
  EXPECT_EQ(d.suma_tekst(true).toStdString(), "49,75");
  QString filtr;
  d.filtr_zaznaczonych(QStringLiteral("K."), false, filtr);
  EXPECT_EQ(filtr.toStdString(), c.filtr);
  // With the ticked-only flag and no ticks, the condition is empty, which is the "" expected in
  // the cases without ticks.
  d.filtr_zaznaczonych(QString(), true, filtr);
  EXPECT_EQ(filtr.toStdString(), c.filtr_zaznaczonych);

  // The condition chooses exactly those rows of the table in the database.
  d.filtr_zaznaczonych(QStringLiteral("K."), false, filtr);
  // Runs in the data object's own transaction, so the query sees exactly the rows the object
  // loaded.
  Statement s(*d.ibtran());
  // The sum of the ids the condition picks must equal the sum over rows that w_zaznaczeniu
  // reports. For SubBill2 both sides are 102 + 104 = 206.
  s.setSql(QStringLiteral("select coalesce(sum(K.ID), 0) from PXD_KOSZYK K where K.STOLIK = -1 and K.ID_SPRZEDAZY = 'BAR1' and ") +
           filtr);
  s.execute();
  int oczekiwana = 0;
  for (int w = 0; w < d.liczba_pozycji(); ++w)
    if (d.w_zaznaczeniu(w)) oczekiwana += d.id(w);
  EXPECT_EQ(s.field(0).toInt(), oczekiwana);
}

INSTANTIATE_TEST_SUITE_P(
    Przypadki, RachunekZaznaczenie,
    ::testing::Values(
        Zaznaczenie{"SubBill1", 101, {}, "26,25", "(K.ID in (101))", ""},
        Zaznaczenie{"SubBill2", 102, {}, "18,50", "(K.ID in (102,104))", ""},
        Zaznaczenie{"NullSubBill", 103, {}, "4,00", "(K.ID in (103))", ""},
        // A blank sub-bill is not sub-bill "1", although both draw the same picture.
        Zaznaczenie{"BlankSubBill", 105, {}, "1,00", "(K.ID in (105))", ""},
        Zaznaczenie{"OneTickOfAnotherSubBill", 102, {101}, "26,25", "(K.ID in (101))", "(ID in (101))"},
        Zaznaczenie{"TicksAcrossSubBills", 101, {103, 104}, "9,50", "(K.ID in (103,104))", "(ID in (103,104))"}),
    [](const auto& info) { return std::string(info.param.nazwa); });

// A tick on a line that later leaves the bill must not count after the reload.
TEST_F(Rachunek, TicksOfLinesNoLongerInTheBillAreNotCounted) {
  rachunek_kilku_podrachunkow();
  TRachunek_dane d;
  d.otworz(-1);
  d.zaznacz(wiersz(d, 102), true);
  d.zaznacz(wiersz(d, 104), true);
  d.przelicz_zaznaczenia();
  // The delete runs outside the data object's transaction, and odswiez then reloads the lines.
  wykonaj(QStringLiteral("delete from PXD_KOSZYK where ID = 104"));
  d.odswiez();
  // Only 102 remains ticked: one line worth 6.50 × 2 = 13.00.
  d.przelicz_zaznaczenia();
  EXPECT_EQ(d.zaznaczonych(), 1);
  EXPECT_EQ(d.suma_tekst(false).toStdString(), "13,00");
}

// Inserts 251 lines through the second connection and commits them, so otworz sees them as another
// workstation's lines.
TEST_F(Rachunek, ConditionStartsANewGroupAfter250Ids) {
  {
    Transaction tr(*inna);
    Statement s(tr);
    s.setSql(QStringLiteral("insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, CENA, ILOSC, PODRACHUNEK) "
                            "values (:ID, 'BAR1', -1, 'x', 1, 1, '1')"));
    for (int id = 1001; id <= 1251; ++id) {
      s.setParam(QStringLiteral("ID"), id);
      s.execute();
    }
    tr.commit();
  }
  TRachunek_dane d;
  d.otworz(-1);
  ASSERT_EQ(d.liczba_pozycji(), 251);
  // 250 ticks still fit one "in" list, so the condition has no " or " yet.
  for (int w = 0; w < 250; ++w) d.zaznacz(w, true);
  d.przelicz_zaznaczenia();
  QString filtr;
  d.filtr_zaznaczonych(QStringLiteral("K."), true, filtr);
  EXPECT_FALSE(filtr.contains(QStringLiteral(") or ")));

  // The 251st tick starts a second "in" group joined by " or ".
  d.zaznacz(250, true);
  d.przelicz_zaznaczenia();
  d.filtr_zaznaczonych(QStringLiteral("K."), true, filtr);
  QStringList ids;
  for (int id = 1001; id <= 1250; ++id) ids << QString::number(id);
  EXPECT_EQ(filtr, QStringLiteral("(K.ID in (") + ids.join(QLatin1Char(',')) + QStringLiteral(") or K.ID in (1251))"));
  Statement s(*d.ibtran());
  // The split condition must still pick all 251 rows in the database.
  s.setSql(QStringLiteral("select count(*) from PXD_KOSZYK K where ") + filtr);
  s.execute();
  EXPECT_EQ(s.field(0).toInt(), 251);
}

// wartosc_pozycji with no step gives the grid's value. With the 0.01 step, the discount is taken
// in whole percent: 12.5 becomes 13 and 30.00 × 0.87 = 26.10, 99.5 becomes 100 and gives 0.00, and
// 33.33 becomes 33 so that 9.99 × 0.67 = 6.69.
TEST(RachunekWartosc, LineValueRoundsTheDiscountFractionAndTheZeroCheckUsesItsOwnStep) {
  struct Przypadek {
    const char* cena;
    const char* ilosc;
    const char* rabat;
    long double wartosc;   // the grid's value
    long double kontrola;  // the zero check's value
  };
  const Przypadek przypadki[] = {
      {"10,00", "3", "12,5", 26.25L, 26.10L},  // 1.25 off per unit; the check takes 13 %
      {"0,01", "1", "50", 0.00L, 0.00L},       // half a grosz off rounds up to the whole price
      {"10,00", "1", "99,5", 0.05L, 0.00L},
      {"7,00", "2", "0", 14.00L, 14.00L},
      {"3,33", "3", "33,33", 6.66L, 6.69L},
  };
  for (const auto& p : przypadki) {
    const Currency cena = *Currency::parse(QString::fromLatin1(p.cena));
    const Currency ilosc = *Currency::parse(QString::fromLatin1(p.ilosc));
    const Currency rabat = *Currency::parse(QString::fromLatin1(p.rabat));
    // porownaj_kwoty returns 0 when the two amounts differ by less than the 0.01 given, which
    // absorbs long-double noise.
    EXPECT_EQ(porownaj_kwoty(TRachunek_dane::wartosc_pozycji(cena, ilosc, rabat), p.wartosc, 0.01L), 0) << p.cena << " " << p.rabat;
    EXPECT_EQ(porownaj_kwoty(TRachunek_dane::wartosc_pozycji(cena, ilosc, rabat, 0.01L), p.kontrola, 0.01L), 0)
        << p.cena << " " << p.rabat;
  }
}

// The check is true only for a bill that has lines with none worth zero. It is false for an empty
// bill and false once the 0.01 line at 50 % adds a zero value.
TEST_F(Rachunek, ZeroLineCheck) {
  TRachunek_dane d;
  d.otworz(-1);
  EXPECT_FALSE(d.sprawdz_pozycje_zerowe()) << "an empty bill";
  // The bill is closed before each insert so that the next otworz reloads the lines.
  d.zamknij();
  dodaj({101, "1", "1", "10.00", "3", "12.5"});
  d.otworz(-1);
  EXPECT_TRUE(d.sprawdz_pozycje_zerowe());
  d.zamknij();
  dodaj({102, "2", "1", "0.01", "1", "50"});
  d.otworz(-1);
  EXPECT_FALSE(d.sprawdz_pozycje_zerowe());
}

TEST_F(Rachunek, LoadsOnlyThisTableInCourseOrderWithMaximumDiscountAndComponents) {
  dodaj({201, "1", "3", "6.50", "1", "0", "M", 1});
  dodaj({202, "1", "1", "7.00", "1", "0", "U", 1});
  dodaj({203, "1", "2", "6.50", "1", "0", "M", 2});
  dodaj({204, "1", nullptr, "6.50", "1", "0", "M", 2});
  dodaj({205, "1", "1", "6.50", "1", "0"}, 4);
  wykonaj(QStringLiteral("insert into PXD_KOSZYK_POW (ID, ID_PXD_KOSZYK, ID_MAG, ILOSC, VAT_SPRZ_OPIS) values (1, 202, 1, 1, '23')"));
  wykonaj(QStringLiteral("insert into PXD_KOSZYK_POW (ID, ID_PXD_KOSZYK, ID_MAG, ILOSC, VAT_SPRZ_OPIS) values (2, 202, 2, 1, '23')"));
  TRachunek_dane d;
  d.otworz(-1);
  QStringList kolejnosc;
  for (int w = 0; w < d.liczba_pozycji(); ++w) kolejnosc << QString::number(d.id(w));
  // Firebird puts null courses first in ascending order.
  EXPECT_EQ(kolejnosc.join(QLatin1Char(',')).toStdString(), "204,202,203,201");
  const int usluga = wiersz(d, 202);
  // RABAT_MAX comes from the line's item in the demo data: 20 for the service and 10 for goods
  // item 1.
  EXPECT_EQ(d.pole(usluga, QStringLiteral("RABAT_MAX")).toCurrency(), Currency::fromInt(20));
  EXPECT_EQ(d.pole(wiersz(d, 201), QStringLiteral("RABAT_MAX")).toCurrency(), Currency::fromInt(10));
  EXPECT_EQ(d.pole(usluga, QStringLiteral("SKLADNIKI")).toString().toStdString(), "Coca-Cola 0,33 l, Sprite 0,33 l");
  EXPECT_EQ(d.tekst_komorki(wiersz(d, 201), 3, 1280).toStdString(), "<IMG src=\"idx:6\">");
  EXPECT_EQ(d.tekst_komorki(wiersz(d, 204), 3, 1280).toStdString(), "<IMG src=\"idx:4\">");
}

// The cell texts are the grid's HTML dialect and are checked column by column. The third argument
// of tekst_komorki is the screen width, which picks the name's font size.
TEST_F(Rachunek, CellTexts) {
  dodaj({301, "1", "1", "10.00", "3", "12.5", "U", 1});
  dodaj({302, "9", "5", "6.50", "1", "0"});
  wykonaj(QStringLiteral("insert into PXD_KOSZYK_POW (ID, ID_PXD_KOSZYK, ID_MAG, ILOSC, VAT_SPRZ_OPIS) values (1, 301, 1, 1, '23')"));
  wykonaj(QStringLiteral("update PXD_KOSZYK set NAZWA = 'Kawa', WYDRUK_OPIS = '  bez cukru ' where ID = 301"));
  wykonaj(QStringLiteral("update PXD_KOSZYK set NAZWA = 'Cola', WYDRUK_OPIS = '   ' where ID = 302"));
  TRachunek_dane d;
  d.otworz(-1);
  const int kawa = wiersz(d, 301), cola = wiersz(d, 302);
  d.zaznacz(kawa, true);
  const auto t = [&](int w, int k, int szer = 1280) { return d.tekst_komorki(w, k, szer).toStdString(); };
  // Column 0 shows the tick picture only for a ticked line, so the unticked Cola has an empty
  // cell.
  EXPECT_EQ(t(kawa, 0), "<IMG src=\"idx:0\">");
  EXPECT_EQ(t(cola, 0), "");
  // At width 1366 the name is size 18, with the components in silver below it. At 1365 it drops to
  // 16.
  EXPECT_EQ(t(kawa, 1, 1366),
            "<p align=\"left\"><font align=\"left\" size=\"18\">Kawa</font><br><font size=\"10\" color=\"clSilver\">"
            "(Coca-Cola 0,33 l)</font></p>");
  EXPECT_EQ(t(cola, 1, 1365), "<p align=\"left\"><font align=\"left\" size=\"16\">Cola</font></p>");
  EXPECT_EQ(t(kawa, 2), "<p align=\"center\"><IMG src=\"idx:9\"></p>");
  EXPECT_EQ(t(cola, 2), "<p align=\"center\"><IMG src=\"idx:10\"></p>");
  EXPECT_EQ(t(cola, 3), "<IMG src=\"idx:8\">");
  EXPECT_EQ(t(kawa, 4), "<p align=\"right\"><font size=\"24\">3</font></p>");
  // Column 5 shows a picture for Kawa's description. The cell stays empty for Cola's, which is
  // blanks only.
  EXPECT_EQ(t(kawa, 5), "<p align=\"center\"><img src=\"idx:11\"></p>");
  EXPECT_EQ(t(cola, 5), "<p align=\"center\"></p>");
  // Column 6 shows the discount and the item's maximum. A zero discount prints as a single space.
  EXPECT_EQ(t(kawa, 6), "<p align=\"right\"><font size=\"18\">12,5 %</font><br><font size=\"10\" color=\"clSilver\">max: 20 %</font></p>");
  EXPECT_EQ(t(cola, 6), "<p align=\"right\"><font size=\"18\"> </font><br><font size=\"10\" color=\"clSilver\">max: 10 %</font></p>");
  // Column 7 shows the line's value in maroon over its unit price: 10.00 × 3 less 12.5 % = 26,25.
  EXPECT_EQ(t(kawa, 7),
            "<p align=\"right\"><font size=\"18\" color=\"clMaroon\"><b>26,25</b></font><br><font size=\"10\"><b>10,00</b></font></p>");
  EXPECT_EQ(t(cola, 8), "<p align=\"center\"><IMG src=\"idx:15\"></p>");
}

// Only "2" to "9" change the picture. "", "0", "x" and " " all get the same picture as "1".
TEST(RachunekObrazki, SubBillPictures) {
  const std::pair<const char*, int> przypadki[] = {{"", 4},  {"1", 4}, {"2", 5},  {"3", 6},  {"4", 7}, {"5", 8},
                                                   {"6", 12}, {"7", 13}, {"8", 14}, {"9", 15}, {"0", 4}, {"x", 4}, {" ", 4}};
  for (const auto& [podrachunek, obrazek] : przypadki)
    EXPECT_EQ(TRachunek_dane::obrazek_podrachunku(QString::fromLatin1(podrachunek)), obrazek) << podrachunek;
}

// Named colours follow the table of the grid's dialect. A "$" colour is read with its lowest byte
// as red: $000080FF gives #ff8000.
TEST(HtmlCells, ColoursAndSizesOfTheGridDialect) {
  EXPECT_EQ(platform::ui::colorFromName(QStringLiteral("clMaroon")).name().toStdString(), "#800000");
  EXPECT_EQ(platform::ui::colorFromName(QStringLiteral("clNavy")).name().toStdString(), "#000080");
  EXPECT_EQ(platform::ui::colorFromName(QStringLiteral("$000080FF")).name().toStdString(), "#ff8000");
  // htmlToQt turns the size attribute into a point-size style and the colour name into its hex
  // value, even with a space before "=".
  EXPECT_EQ(platform::ui::htmlToQt(QStringLiteral("<font size=\"16\" color =\"clMaroon\">KnK</font>")).toStdString(),
            "<font color=\"#800000\" style=\"font-size:16pt\">KnK</font>");
  // htmlPlainText drops HTML comments such as the tick marker, and turns <br> into a newline.
  EXPECT_EQ(platform::ui::htmlPlainText(QStringLiteral("<p><!--[@ZAZN:3]-->WART<br>CENA</p>")).toStdString(), "WART\nCENA");
}

// The change committed with commitRetaining survives zamknij, and the later uncommitted one is
// rolled back, which gives "7|2".
TEST_F(Rachunek, ClosingRollsBackWhatWasNotCommitted) {
  rachunek_kilku_podrachunkow();
  TRachunek_dane d;
  d.otworz(-1);
  {
    Statement s(*d.ibtran());
    s.setSql(QStringLiteral("update PXD_KOSZYK set ILOSC = 7 where ID = 101"));
    s.execute();
    d.ibtran()->commitRetaining();
    s.setSql(QStringLiteral("update PXD_KOSZYK set ILOSC = 9 where ID = 102"));
    s.execute();
  }
  d.zamknij();
  EXPECT_EQ(zobacz(QStringLiteral("select ILOSC from PXD_KOSZYK where ID in (101, 102) order by ID")), "7|2");
}

// Opening the bill takes the PXDsp_BAR1 lock for table -1. The lock is held while the screen is
// open and is released when it closes.
TEST_F(Rachunek, SecondWorkstationIsRefusedWhileTheBillIsOpen) {
  rachunek_kilku_podrachunkow();
  TUnikat cudza(inna.get());
  // With the other workstation holding the lock, otworz_rachunek refuses and asks one question
  // that names the sales point.
  ASSERT_TRUE(cudza.Dodaj(QStringLiteral("PXDsp_BAR1"), -1, 3, 0));
  EXPECT_FALSE(otworz_rachunek(QStringLiteral("BIEŻĄCY PARAGON"), -1, QStringLiteral("Sprzedaż na paragon")));
  ASSERT_EQ(pytania.asked().size(), 1u);
  EXPECT_TRUE(pytania.asked()[0].text.startsWith(QStringLiteral("Sprzedaż na paragon odbywa się na ")))
      << pytania.asked()[0].text.toStdString();
  cudza.Zwolnij();

  // otworz_rachunek shows the screen this global points to, so the test points it at a screen it
  // can inspect and resets it afterwards.
  Trachunek_szcz ekran_rachunku;
  rachunek_szcz = &ekran_rachunku;
  bool druga_odmowiona = false;
  ModalDriver driver;
  // ModalDriver waits for the modal screen, runs the checks while it is open, then clicks Image1
  // to close it.
  driver.expect(QStringLiteral("Trachunek_szcz"))
      .run([&](QWidget*) {
        TUnikat proba(inna.get());
        druga_odmowiona = !proba.Dodaj(QStringLiteral("PXDsp_BAR1"), -1, 3, 0);
        EXPECT_EQ(ekran_rachunku.Label4->text().toStdString(), "BIEŻĄCY PARAGON");
        EXPECT_EQ(ekran_rachunku.dane.liczba_pozycji(), 5);
      })
      .click(QStringLiteral("Image1"));
  EXPECT_TRUE(otworz_rachunek(QStringLiteral("BIEŻĄCY PARAGON"), -1, QStringLiteral("Sprzedaż na paragon")));
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
  rachunek_szcz = nullptr;
  EXPECT_TRUE(druga_odmowiona);
  TUnikat po(inna.get());
  EXPECT_TRUE(po.Dodaj(QStringLiteral("PXDsp_BAR1"), -1, 3, 0)) << "released after closing";
}

// The product list reaches the same bill screen through the installed seam.
TEST_F(Rachunek, ProductListShowsTheBillOfTheBasketItHoldsLocked) {
  rachunek_kilku_podrachunkow();
  zainstaluj_rachunek_listy();
  IRachunekListy* rachunek = RachunekListySeam::current();
  ASSERT_NE(rachunek, nullptr);
  Trachunek_szcz ekran_rachunku;
  rachunek_szcz = &ekran_rachunku;
  ModalDriver driver;
  driver.expect(QStringLiteral("Trachunek_szcz"))
      .run([&](QWidget*) {
        EXPECT_EQ(biezacy_stolik, -1);
        EXPECT_EQ(ekran_rachunku.Label4->text().toStdString(), "BIEŻĄCY PARAGON");
        EXPECT_EQ(ekran_rachunku.dane.liczba_pozycji(), 5);
      })
      .click(QStringLiteral("Image1"));
  // pokaz_rachunek must set the current table to -1 and load that table's five lines.
  rachunek->pokaz_rachunek(QStringLiteral("BIEŻĄCY PARAGON"), -1);
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
  rachunek_szcz = nullptr;
  RachunekListySeam::install(nullptr);
}

// show opens the data object's transaction, and Image1Click closes the object and rolls the
// transaction back.
TEST_F(Rachunek, ClosingTheScreenRollsBackItsTransaction) {
  rachunek_kilku_podrachunkow();
  Trachunek_szcz r;
  biezacy_stolik = -1;
  r.show();
  ASSERT_TRUE(r.dane.ibtran());
  Statement s(*r.dane.ibtran());
  s.setSql(QStringLiteral("update PXD_KOSZYK set ILOSC = 9 where ID = 102"));
  s.execute();
  r.Image1Click();
  EXPECT_FALSE(r.dane.otwarty());
  EXPECT_EQ(zobacz(QStringLiteral("select ILOSC from PXD_KOSZYK where ID = 102")), "2");
}

// ustaw_platnosci(true) makes Label6, the whole-bill total, visible. Label2 shows the selection
// total, and DBText1 shows the line's operator.
TEST_F(Rachunek, GridShowsTheLinesWithTheirMarks) {
  rachunek_kilku_podrachunkow();
  Trachunek_szcz r;
  r.ustaw_platnosci(true);
  biezacy_stolik = -1;
  r.show();
  QTableView* v = r.rachunek_wykaz;
  ASSERT_EQ(v->model()->rowCount(), 5);
  EXPECT_EQ(v->currentIndex().row(), 0);
  EXPECT_EQ(r.Label2->text().toStdString(), "26,25");
  EXPECT_EQ(r.Label6->text().toStdString(), "49,75");
  EXPECT_TRUE(r.Label6->isVisible());
  EXPECT_EQ(r.DBText1->text().toStdString(), "Nowak Piotr");

  // Moving to a line of sub-bill 2 totals that sub-bill.
  v->setCurrentIndex(v->model()->index(wiersz(r.dane, 102), 1));
  EXPECT_EQ(r.Label2->text().toStdString(), "18,50");

  const int zaznaczony = wiersz(r.dane, 103);
  r.dane.zaznacz(zaznaczony, true);
  r.przelicz_zaznaczenia();
  EXPECT_EQ(r.Label2->text().toStdString(), "4,00");
  // The header of column 0 carries the tick count in a marker comment, along with a picture that
  // depends on the current line being unticked.
  const QString naglowek = v->model()->headerData(0, Qt::Horizontal).toString();
  EXPECT_TRUE(naglowek.contains(QStringLiteral("<!--[@ZAZN:1]-->"))) << naglowek.toStdString();
  EXPECT_TRUE(naglowek.contains(QStringLiteral("idx:2"))) << "the current line is not ticked";
  EXPECT_EQ(v->model()->index(zaznaczony, 0).data().toString().toStdString(), "<IMG src=\"idx:0\">");

  // The tick's picture is painted in its cell, and nowhere in an unticked line's.
  QApplication::processEvents();
  const QImage obraz = v->viewport()->grab().toImage();
  // Counts strongly green pixels inside a row's cell in column 0.
  const auto zielone = [&](int w) {
    const QRect k = v->visualRect(v->model()->index(w, 0));
    int n = 0;
    for (int y = k.top(); y <= k.bottom(); ++y)
      for (int x = k.left(); x <= k.right(); ++x) {
        const QColor c = obraz.pixelColor(x, y);
        // The thresholds accept only strong green, so grid lines and text colours score 0.
        if (c.green() > 120 && c.red() < 60 && c.blue() < 90) ++n;
      }
    return n;
  };
  EXPECT_GT(zielone(zaznaczony), 20);
  EXPECT_EQ(zielone(wiersz(r.dane, 101)), 0);
  r.Image1Click();

  // Each showing starts without ticks.
  r.show();
  EXPECT_EQ(r.dane.zaznaczonych(), 0);
  EXPECT_EQ(r.Label2->text().toStdString(), "26,25");
  r.Image1Click();
}

// The only line sits at table 5, so the bill at table -1 is empty. Its total is 0,00, the
// whole-bill total stays hidden without ustaw_platnosci(true), and every action button is
// disabled.
TEST_F(Rachunek, EmptyBillShowsZeroAndDisablesTheActions) {
  dodaj({106, "1", "1", "9.99", "1", "0"}, 5);
  Trachunek_szcz r;
  biezacy_stolik = -1;
  r.show();
  EXPECT_EQ(r.Label2->text().toStdString(), "0,00");
  EXPECT_FALSE(r.Label6->isVisible());
  for (QToolButton* b : r.przyciski_akcji()) EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
  EXPECT_EQ(r.dane.tytul_kolumny(0).toStdString(), "<p><!--[@ZAZN:0]--></p>");
  r.Image1Click();
}

// The payment buttons follow ustaw_platnosci. With payments allowed, the pass button also depends
// on an active pass with money left.
TEST_F(Rachunek, ButtonsHiddenByTheOpenerStayHidden) {
  rachunek_kilku_podrachunkow();
  Trachunek_szcz r;
  r.ustaw_platnosci(false);
  biezacy_stolik = 3;
  r.show();
  for (QToolButton* b : {r.gotowka, r.karnet, r.karta, r.pokoj, r.wz, r.dw})
    EXPECT_TRUE(b->isHidden()) << b->objectName().toStdString();
  r.Image1Click();

  // Allowed: the pass button shows because an active pass with money left exists.
  r.ustaw_platnosci(true);
  r.show();
  for (QToolButton* b : {r.gotowka, r.karnet, r.karta, r.pokoj, r.wz, r.dw})
    EXPECT_FALSE(b->isHidden()) << b->objectName().toStdString();
  EXPECT_TRUE(r.basen->isHidden());
  r.Image1Click();

  // With passes inactive and moving to the pool switched on, the pool button replaces the pass
  // button, and wz is hidden.
  wykonaj(QStringLiteral("update KARNET_KWOTOWY set AKTYWNY = 'N'"));
  zapisz_rej_bool(kKlucz, QStringLiteral("OstreliaPXD"), QStringLiteral("PrzenoszenieNaBasen"), true);
  r.show();
  EXPECT_TRUE(r.karnet->isHidden());
  EXPECT_FALSE(r.basen->isHidden());
  EXPECT_TRUE(r.wz->isHidden());
  r.Image1Click();
}

// EdycjaPozycji false hides the edit button, and a nonzero rooms_service shows rs. Hiding
// usun_pozycje by hand is written back at close, and the read's default of true shows the false
// really was stored.
TEST_F(Rachunek, SettingsChooseTheEditingButtonsAndAreWrittenBackAtClose) {
  rachunek_kilku_podrachunkow();
  zapisz_rej_bool(kKlucz, QStringLiteral("RachunekKlienta"), QStringLiteral("EdycjaPozycji"), false);
  rooms_service = 10;
  Trachunek_szcz r;
  biezacy_stolik = -1;
  r.show();
  EXPECT_TRUE(r.edytuj_pozycje->isHidden());
  EXPECT_FALSE(r.usun_pozycje->isHidden());
  EXPECT_FALSE(r.rs->isHidden());
  r.usun_pozycje->hide();
  r.Image1Click();
  EXPECT_FALSE(odczytaj_rej_bool(kKlucz, QStringLiteral("RachunekKlienta"), QStringLiteral("UsunieciePozycji"), true));
}

TEST_F(Rachunek, DiscountButtonFollowsTheSelection) {
  dodaj({401, "1", "1", "6.50", "1", "0", "M", 1});   // goods with 10 % at most
  wykonaj(QStringLiteral("update MAGAZYN set MAX_RABAT = 0 where ID = 2"));
  dodaj({402, "1", "1", "6.50", "1", "0", "M", 2});   // no discount allowed
  Trachunek_szcz r;
  biezacy_stolik = -1;
  r.show();
  QTableView* v = r.rachunek_wykaz;
  v->setCurrentIndex(v->model()->index(wiersz(r.dane, 402), 1));
  EXPECT_TRUE(r.rabatuj->isHidden());
  v->setCurrentIndex(v->model()->index(wiersz(r.dane, 401), 1));
  EXPECT_FALSE(r.rabatuj->isHidden());
  // Once a line is ticked, ustaw_rabatuj looks at the ticked line, not the current one.
  r.dane.zaznacz(wiersz(r.dane, 402), true);
  r.przelicz_zaznaczenia();
  r.ustaw_rabatuj();
  EXPECT_TRUE(r.rabatuj->isHidden()) << "only the ticked line counts";
  r.Image1Click();
}

namespace {

// One scanner case: the quantity typed into the quantity dialog and the expected basket rows of
// table 7 afterwards.
struct Skan {
  const char* nazwa;
  const char* ilosc;  // typed into the quantity dialog
  const char* dodane;  // the basket afterwards
};

void PrintTo(const Skan& s, std::ostream* os) { *os << s.nazwa; }

class RachunekSkaner : public Rachunek, public ::testing::WithParamInterface<Skan> {};

}  // namespace

// Goods and service stores are set, and category 1 gets the code 'C', before the scan runs on
// table 7.
TEST_P(RachunekSkaner, ScannedCodeAddsWholePiecesToTheTable) {
  const Skan& c = GetParam();
  magazyn_towarow = 1;
  magazyn_uslug = 3;
  kody_kategorii_.fill(QChar());
  kody_kategorii(1) = QLatin1Char('C');
  dodaj({101, "1", "1", "10.00", "3", "0"}, 7);
  Trachunek_szcz r;
  biezacy_stolik = 7;
  r.show();
  QApplication::setActiveWindow(&r);
  r.rachunek_wykaz->setFocus();
  QApplication::processEvents();

  ModalDriver driver;
  driver.expect(QStringLiteral("Tilosc_zmiana"))
      .run([](QWidget* okno) {
        EXPECT_EQ(ModalDriver::find(okno, QStringLiteral("towar"))->property("text").toString().toStdString(), "Coca-Cola 0,33 l");
      })
      .setText(QStringLiteral("nowa_ilosc"), QString::fromUtf8(c.ilosc))
      .click(QStringLiteral("Image2"));
  // The scanner types into the grid; the keys reach the hidden barcode box.
  for (QChar z : QStringLiteral("5449000000996")) {
    // Each key goes to whichever widget has focus. The screen must send the digits on to its
    // hidden barcode box, Edit1.
    QWidget* cel = QApplication::focusWidget() ? QApplication::focusWidget() : r.rachunek_wykaz;
    QKeyEvent k(QEvent::KeyPress, Qt::Key_0 + (z.unicode() - '0'), Qt::NoModifier, QString(z));
    QApplication::sendEvent(cel, &k);
    QApplication::processEvents();
  }
  EXPECT_EQ(r.Edit1->text().toStdString(), "5449000000996");
  // Return in Edit1 looks up the code, asks for a quantity, then clears the box.
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
  QApplication::sendEvent(r.Edit1, &enter);
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
  EXPECT_TRUE(r.Edit1->text().isEmpty());
  // A whole quantity adds a line, while "1,5" adds nothing and leaves only Pozycja 101.
  EXPECT_EQ(zobacz(QStringLiteral("select ILOSC, NAZWA from PXD_KOSZYK where STOLIK = 7 order by NAZWA")), c.dodane);
  // The grid's row count must match the reloaded data, with the last line current.
  EXPECT_EQ(r.rachunek_wykaz->model()->rowCount(), r.dane.liczba_pozycji());
  EXPECT_EQ(r.dane.biezaca(), r.dane.liczba_pozycji() - 1) << "the last line is current";
  r.Image1Click();
  // Category codes are global, so the test clears them before the next test.
  kody_kategorii_.fill(QChar());
}

INSTANTIATE_TEST_SUITE_P(Przypadki, RachunekSkaner,
                         ::testing::Values(Skan{"Whole", "2", "2;Coca-Cola 0,33 l|3;Pozycja 101"},
                                           Skan{"Fraction", "1,5", "3;Pozycja 101"}),
                         [](const auto& info) { return std::string(info.param.nazwa); });

// The tax id kept in the settings appears at construction. wyczysc_nip_pustego keeps it while the
// bill has lines.
TEST_F(Rachunek, TaxIdIsKeptBetweenBillsUntilABillIsLeftEmpty) {
  zapisz_rej_string(kKlucz, QStringLiteral("RachunekKlienta"), QStringLiteral("OstatniNIP"), QStringLiteral("5260250274"));
  dodaj({101, "1", "1", "10.00", "3", "0"});
  Trachunek_szcz r;
  EXPECT_EQ(r.nipLabel->text().toStdString(), "5260250274");
  biezacy_stolik = -1;
  r.show();
  r.wyczysc_nip_pustego();
  EXPECT_EQ(r.nipLabel->text().toStdString(), "5260250274");
  r.Image1Click();
  // Once the bill is empty, showing it again and calling wyczysc_nip_pustego clears both the label
  // and the stored setting.
  wykonaj(QStringLiteral("delete from PXD_KOSZYK"));
  r.show();
  r.wyczysc_nip_pustego();
  EXPECT_TRUE(r.nipLabel->text().isEmpty());
  EXPECT_TRUE(odczytaj_rej_string(kKlucz, QStringLiteral("RachunekKlienta"), QStringLiteral("OstatniNIP"), QStringLiteral("x")).isEmpty());
  r.Image1Click();
}

// The screen's size comes from ScreenMetrics when the window is shown, so each scope needs its own
// show().
TEST_F(Rachunek, ScreenSizeChoosesTheTitleWidthAndTheNameSize) {
  dodaj({101, "1", "1", "10.00", "3", "0"});
  Trachunek_szcz r;
  biezacy_stolik = -1;
  {
    platform::ui::ScopedScreenMetrics maly(QRect(0, 0, 800, 600));
    r.show();
    QApplication::processEvents();
    // On 800×600 the title is 520 wide at the left margin, the window fills the screen, and names
    // use size 16.
    EXPECT_EQ(r.Label4->width(), 520);
    EXPECT_EQ(r.Label4->x(), r.layout()->contentsMargins().left());
    EXPECT_EQ(r.size(), QSize(800, 600));
    EXPECT_TRUE(r.rachunek_wykaz->model()->index(0, 1).data().toString().contains(QStringLiteral("size=\"16\"")));
    r.Image1Click();
  }
  // On 1920×1080 the title grows past 520 and names use size 18.
  platform::ui::ScopedScreenMetrics duzy(QRect(0, 0, 1920, 1080));
  r.show();
  QApplication::processEvents();
  EXPECT_GT(r.Label4->width(), 520);
  EXPECT_TRUE(r.rachunek_wykaz->model()->index(0, 1).data().toString().contains(QStringLiteral("size=\"18\"")));
  r.Image1Click();
}
