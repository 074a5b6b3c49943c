/*
 * Tests the pool-account choice window Twybor_basen and the seam WyborBasenuListySeam that the
 * sale code calls to open it. The fixture seeds two open accounts with fixed start times and
 * basket lines. The tests check the grid's token, start and total columns, and choosing an account
 * by a touch or by a simulated RFID wristband, followed by the confirm button "bitbtn1". They also
 * cover the message for an unknown or inactive wristband, how a line's discount turns into the
 * account's total, and that the window fills and fits each screen size. ModalDriver scripts drive
 * the modal windows, and a scripted Questions seam records every question so the tests can compare
 * its text.
 */
#include "sales/payment/basen_wybor.h"

#include "common/data/bazy_operacje_dm.h"
#include "common/helpers/funkcje.h"
#include "platform/db/Statement.h"
#include "platform/ui/ModalDriver.h"
#include "platform/ui/Questions.h"
#include "platform/ui/Seam.h"
#include "sales/basket/szczegolowa_lista.h"
#include "tests/sales/okno_miesci_sie.h"
#include "tests/sim/RfidReader.h"
#include "tests/support/DemoFixture.h"

#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace platform::db;
using platform::ui::ModalDriver;

namespace {

// The settings key the reader's port is written under before a window is shown, so the window
// listens on the simulated reader.
const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");

// The demo pool: accounts 1 (token 12) and 2 (token 15); wristbands 0003012, 0003015 and
// 0003020 (token 20, no account open).
class Baseny : public testenv::DemoDane {
 protected:
  // The choice is installed only after the demo data are up. Both start times are fixed so the
  // grid's formatted dates are known. Account 1 gets two lines, 2 × 3.5 + 1 × 1234.25 = 1241.25,
  // shown as "1 241,25 zł". Account 2 gets none, so its total cell stays empty.
  void SetUp() override {
    DemoDane::SetUp();
    zainstaluj_wybor_basenu();
    sql("update BASEN_MINUTOWY set ST = '2026-12-12 09:05:00' where ID = 1");
    sql("update BASEN_MINUTOWY set ST = '2026-03-01 17:40:00' where ID = 2");
    sql("insert into BASEN_KOSZYK (ID, ID_BASEN, ILOSC, CENA) values (1, 1, 2, 3.5)");
    sql("insert into BASEN_KOSZYK (ID, ID_BASEN, ILOSC, CENA) values (2, 1, 1, 1234.25)");
  }
  // The seam is emptied before the demo data go, so no later test reaches a choice installed here.
  void TearDown() override {
    WyborBasenuListySeam::install(nullptr);
    DemoDane::TearDown();
  }
  void sql(const char* tekst) { wykonaj(QString::fromUtf8(tekst)); }
  // Only the port is written; the reader's speed is left as stored.
  void ustaw_czytnik(const QString& port) {
    zapisz_rej_string(kKlucz, QStringLiteral("Program"), QStringLiteral("PortSzeregowyCzytnikaRFID"), port);
  }
  // Opens the window through the seam, as a sale would. It returns true with id set to the
  // confirmed account, and false when the window is cancelled or has nothing to confirm.
  static bool wybierz(int& id) { return WyborBasenuListySeam::current()->wybierz_basen(id); }

  // Each question or message shown during a test is recorded here instead of being displayed.
  platform::ui::ScriptedQuestions pytania;
  // Declared after pytania, so it is built after it and undone before it is destroyed; the
  // scripted answers stay current for the fixture's whole life.
  platform::ui::ScopedSeam<platform::ui::Questions> seam{pytania};
};

// Row 0 is account 1 (token 12) and row 1 is account 2 (token 15). The date has two spaces before
// the hour, the total is right-aligned, and the current account starts as row 0's.
TEST_F(Baseny, ListShowsTokensStartsAndTotals) {
  Twybor_basen w;
  w.show();
  ASSERT_EQ(w.DBAdvGrid1->rowCount(), 2);
  // item() is only safe because the row count was asserted first.
  auto komorka = [&](int r, int k) { return w.DBAdvGrid1->item(r, k)->text(); };
  EXPECT_EQ(komorka(0, 0), QStringLiteral("12"));
  EXPECT_EQ(komorka(0, 1), QStringLiteral("12 grudnia 2026  9:05"));
  EXPECT_EQ(komorka(0, 2), QStringLiteral("1 241,25 zł"));
  EXPECT_EQ(w.DBAdvGrid1->item(0, 2)->textAlignment() & Qt::AlignRight, Qt::AlignRight);
  EXPECT_EQ(komorka(1, 0), QStringLiteral("15"));
  EXPECT_EQ(komorka(1, 1), QStringLiteral("1 marca 2026  17:40"));
  EXPECT_EQ(komorka(1, 2), QString()) << "nothing on it yet";
  EXPECT_EQ(w.IBBasenID(), 1);
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Lista kuracjuszy ...."));
}

// Three rounds on one fixture. A touch on row 1 and then confirm gives 2. Wristband 0003015 makes
// account 2 current and confirm gives 2. "Image1" closes the window with false. None of them asks
// anything.
TEST_F(Baseny, ChosenByTouchOrWristbandThenConfirmed) {
  sim::RfidReader czytnik;
  ustaw_czytnik(czytnik.path());
  int id = 0;
  {
    ModalDriver d;
    d.expect(QStringLiteral("Twybor_basen"))
        .run([](QWidget* w) {
          auto* siatka = w->findChild<QTableWidget*>(QStringLiteral("DBAdvGrid1"));
          // The click goes to the viewport at the centre of row 1's first cell, where the table
          // takes its mouse input.
          QTest::mouseClick(siatka->viewport(), Qt::LeftButton, {}, siatka->visualItemRect(siatka->item(1, 0)).center());
        })
        .click(QStringLiteral("bitbtn1"));
    EXPECT_TRUE(wybierz(id));
    EXPECT_TRUE(d.finished()) << d.report().toStdString();
    EXPECT_EQ(id, 2);
  }
  {
    ModalDriver d;
    // The wristband only makes its account current: the operator still confirms.
    d.expect(QStringLiteral("Twybor_basen"))
        .run([&](QWidget*) { czytnik.present(QStringLiteral("0003015")); })
        .waitUntil(QStringLiteral("the account of token 15 is current"),
                   [](QWidget* w) { return static_cast<Twybor_basen*>(w)->IBBasenID() == 2; })
        .click(QStringLiteral("bitbtn1"));
    // The reader delivers its frame asynchronously, so the script waits for IBBasenID to turn 2
    // before confirming. Otherwise the click could come before the wristband is handled.
    EXPECT_TRUE(wybierz(id));
    EXPECT_TRUE(d.finished()) << d.report().toStdString();
    EXPECT_EQ(id, 2);
  }
  {
    ModalDriver d;
    d.expect(QStringLiteral("Twybor_basen")).click(QStringLiteral("Image1"));
    EXPECT_FALSE(wybierz(id));
    EXPECT_TRUE(d.finished()) << d.report().toStdString();
  }
  EXPECT_TRUE(pytania.asked().empty());
}

// One wristband case: its test name, the code the reader presents and the exact message expected.
struct Opaska {
  const char* nazwa;
  const char* kod;
  const char* komunikat;
};
// Only the name is printed, so failures show the case rather than raw pointers.
void PrintTo(const Opaska& p, std::ostream* os) { *os << p.nazwa; }

class BasenOpaska : public Baseny, public ::testing::WithParamInterface<Opaska> {};

// Row 1 is selected before the code arrives. Confirming still returns 2, which shows a rejected
// wristband leaves the selection as it was. Exactly one message is expected, at font size 12.
TEST_P(BasenOpaska, WristbandOfNoOpenAccountIsToldAndTheRowStays) {
  sim::RfidReader czytnik(sim::RfidReader::Model::Bare);
  ustaw_czytnik(czytnik.path());
  int id = 0;
  ModalDriver d;
  d.expect(QStringLiteral("Twybor_basen"))
      .run([](QWidget* w) { static_cast<Twybor_basen*>(w)->DBAdvGrid1->selectRow(1); })
      .run([&](QWidget*) { czytnik.present(QString::fromLatin1(GetParam().kod)); })
      .waitUntil(QStringLiteral("the wristband is answered"), [&](QWidget*) { return !pytania.asked().empty(); })
      .click(QStringLiteral("bitbtn1"));
  EXPECT_TRUE(wybierz(id));
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(id, 2);
  ASSERT_EQ(pytania.asked().size(), 1u);
  EXPECT_EQ(pytania.asked()[0].text, QString::fromUtf8(GetParam().komunikat));
  EXPECT_EQ(pytania.asked()[0].fontSize, 12);
}

// 0009999 matches no wristband, and 0003020 is a wristband whose token 20 has no open account.
INSTANTIATE_TEST_SUITE_P(Opaski, BasenOpaska,
                         ::testing::Values(Opaska{"Unknown", "0009999", "Nie rozpoznano identyfikatora!"},
                                           Opaska{"TokenWithoutAccount", "0003020", "Klucz nieaktywny!"}),
                         [](const auto& i) { return std::string(i.param.nazwa); });

// Each figure is a string, pasted into the SQL as it stands, with a dot as the decimal sign.
struct LiniaBasenu {
  const char* nazwa;
  const char* cena;
  const char* ilosc;
  const char* rabat;
  const char* koszyk;  // what the bill showed for the line
};
void PrintTo(const LiniaBasenu& p, std::ostream* os) { *os << p.nazwa; }

class BasenWartosc : public Baseny, public ::testing::WithParamInterface<LiniaBasenu> {};

TEST_P(BasenWartosc, AccountIsWorthWhatTheBillShowedForItsLines) {
  const LiniaBasenu& l = GetParam();
  wykonaj(QStringLiteral("insert into BASEN_KOSZYK (ID, ID_BASEN, ILOSC, CENA, RABAT) values (3, 2, %1, %2, %3)")
              .arg(QString::fromLatin1(l.ilosc), QString::fromLatin1(l.cena), QString::fromLatin1(l.rabat)));
  Twybor_basen w;
  w.show();
  ASSERT_EQ(w.DBAdvGrid1->rowCount(), 2);
  EXPECT_EQ(w.DBAdvGrid1->item(1, 2)->text(), QString::fromUtf8(l.koszyk));
}

// The expected figures follow from rounding the unit discount to the cent, halves up, before
// multiplying. 46.25 × 50% = 23.125 gives 23.13 off and 23.12. 0.99 × 50% = 0.495 gives 0.50 off,
// then 0.49 × 3 = 1.47. A −7.5% surcharge on 2.50 is −0.1875, giving 0.19 more, then 2.69 × 2.75 =
// 7.3975, shown as 7.40.
INSTANTIATE_TEST_SUITE_P(Linie, BasenWartosc,
                         ::testing::Values(LiniaBasenu{"HalfOffRoundsTheDiscountUp", "46.25", "1", "50", "23,12 zł"},
                                           LiniaBasenu{"DiscountedUnitPriceTimesQuantity", "0.99", "3", "50", "1,47 zł"},
                                           LiniaBasenu{"SurchargeOnAFractionalQuantity", "2.50", "2.75", "-7.5", "7,40 zł"}),
                         [](const auto& i) { return std::string(i.param.nazwa); });

// With no open account at all, confirm gives false and no id.
TEST_F(Baseny, NoOpenAccountConfirmsNothing) {
  sql("delete from BASEN_MINUTOWY");
  int id = 0;
  ModalDriver d;
  d.expect(QStringLiteral("Twybor_basen")).click(QStringLiteral("bitbtn1"));
  EXPECT_FALSE(wybierz(id));
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
}

class BasenyEkran : public Baseny, public ::testing::WithParamInterface<QSize> {};

// The widest figures are put on row 1: a 9 999 999,99 zł total, an 11-digit token and a late
// start. The window must take the whole screen exactly, and co_sie_nie_miesci must find nothing.
TEST_P(BasenyEkran, WindowFitsWithItsFiguresWhole) {
  // The available screen is this size only while ekran lives.
  platform::ui::ScopedScreenMetrics ekran(QRect(QPoint(0, 0), GetParam()));
  sql("insert into BASEN_KOSZYK (ID, ID_BASEN, ILOSC, CENA) values (3, 2, 1, 9999999.99)");
  sql("update BASEN_MINUTOWY set KLUCZ = '12345678901', ST = '2026-09-30 23:59:00' where ID = 2");
  Twybor_basen w;
  w.show();
  QApplication::processEvents();
  EXPECT_EQ(w.geometry(), QRect(QPoint(0, 0), GetParam()));
  EXPECT_EQ(testokna::co_sie_nie_miesci(&w).join('|').toStdString(), "");
  // Every cell's text fits its column.
  for (int r = 0; r < w.DBAdvGrid1->rowCount(); ++r)
    for (int k = 0; k < 3; ++k) {
      // Each cell is checked again with the grid's own font against its column less 4 pixels, the
      // same margin sprawdz_siatke allows.
      const QString t = w.DBAdvGrid1->item(r, k)->text();
      EXPECT_LE(QFontMetrics(w.DBAdvGrid1->font()).horizontalAdvance(t), w.DBAdvGrid1->columnWidth(k) - 4) << t.toStdString();
    }
}

// Test names carry the screen width, e.g. "800".
INSTANTIATE_TEST_SUITE_P(Rozmiary, BasenyEkran, ::testing::Values(QSize(800, 600), QSize(1024, 768)),
                         [](const auto& i) { return std::to_string(i.param.width()); });

}  // namespace
