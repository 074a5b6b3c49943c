/*
 * Tests the pass window Tkarnety_form and the rest-payment dialog TDoplata by driving their
 * widgets against the demo data described below. A pass is looked up in three ways: the on-screen
 * keypad through wpisz, keys typed into Edit1, or a simulated RFID reader whose port path is
 * written to the registry before the window is built. Blocking flows, such as
 * wybierz_karnet_do_zaplaty, the main window's passes button and TDoplata::doplata_karta, are
 * scripted with ModalDriver, which acts on the named window while the call runs; finished() then
 * shows that every scripted step happened. ScriptedQuestions, installed through a ScopedSeam,
 * records every question asked, so asked().empty() shows the windows stayed silent. The
 * screen-size cases check that both windows fill the given screen with nothing clipped.
 */
#include "sales/payment/doplata_.h"
#include "sales/payment/karnety.h"

#include "common/data/bazy_operacje_dm.h"
#include "common/helpers/funkcje.h"
#include "platform/db/Statement.h"
#include "platform/io/SerialFrameReader.h"
#include "platform/ui/ModalDriver.h"
#include "platform/ui/Questions.h"
#include "platform/ui/Seam.h"
#include "sales/main/glowne_logowanie.h"
#include "tests/sales/okno_miesci_sie.h"
#include "tests/sales/payment/klawiatura_karnetu.h"
#include "tests/sim/RfidReader.h"
#include "tests/support/DemoFixture.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace platform::db;
using platform::Currency;
using platform::ui::ModalDriver;

namespace {

const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");

// Polls the condition every 10 ms while QTest::qWait pumps events, for at most ms milliseconds.
// The last call evaluates the condition again, so a condition that turns true right at the timeout
// still counts; the result is that value, not whether time ran out.
bool czekaj_az(const std::function<bool()>& warunek, int ms = 3000) {
  QElapsedTimer t;
  t.start();
  while (!warunek() && t.elapsed() < ms) QTest::qWait(10);
  return warunek();
}

// Formats the date the way Label6 shows it. For example, dni = -1 gives yesterday, which matches a
// row inserted with current_date + -1.
QString dzis_plus(int dni) { return QDate::currentDate().addDays(dni).toString(QStringLiteral("dd/MM/yyyy")); }

// The demo passes: 1001 (card 0002001, 500.00, active), 1002 (0002002, 50.00), 1003 (expired
// yesterday), 1004 (inactive).
class Karnety : public testenv::DemoDane {
 protected:
  void SetUp() override {
    DemoDane::SetUp();
    // Clears the shared form pointer, so a test that never creates the form cannot see one left by
    // an earlier test.
    karnety_form = nullptr;
  }
  void TearDown() override {
    // Tests that set karnety_form hand the object to a unique_ptr, which deletes it when the test
    // body ends, so the pointer must not outlive it.
    karnety_form = nullptr;
    DemoDane::TearDown();
  }
  // Button 13 is pressed before the digits. The tests rely on the field then holding exactly the
  // given number, e.g. "1002" after a card has put "1001" there.
  static void wpisz(Tkarnety_form& f, const QString& numer) {
    f.JvTransparentButton[13]->click();
    for (QChar c : numer) f.JvTransparentButton[testokna::przycisk_cyfry(c)]->click();
  }
  void ustaw_czytnik(const QString& port) {
    // Must run before Tkarnety_form is constructed, so the window's serial port opens on the
    // simulated reader.
    zapisz_rej_string(kKlucz, QStringLiteral("Program"), QStringLiteral("PortSzeregowyCzytnikaRFID"), port);
  }

  platform::ui::ScriptedQuestions pytania;
  // Declared after pytania, so the seam is built from an existing object and is destroyed before
  // it.
  platform::ui::ScopedSeam<platform::ui::Questions> seam{pytania};
};

// One settlement case: the AKTYWNY flag (T or N), the number of days to expiry, the remaining
// balance as text, whether Label11 holds an amount to pay, and the expected result.
struct Karnet {
  const char* nazwa;
  const char* aktywny;
  int wazny_dni;  // valid until today plus this
  const char* saldo;
  bool platnosc;  // opened by the bill's pass payment
  // Whether karnet_rozlicz should be visible after the search.
  bool rozlicz;
};
// Lets gtest print a case by its name instead of as raw bytes.
void PrintTo(const Karnet& p, std::ostream* os) { *os << p.nazwa; }

class KarnetRozliczenie : public Karnety, public ::testing::WithParamInterface<Karnet> {};

TEST_P(KarnetRozliczenie, SettleIsOfferedOnlyForAValidPassWithMoneyWhenPaying) {
  const Karnet& k = GetParam();
  // Inserts pass 3001 with an amount of 100 and the case's balance and flag. Expired sets
  // WAZNOSC_DO to yesterday and hides the button, while ValidUntilToday (0 days) shows it, so
  // expiry includes today.
  wykonaj(QStringLiteral("insert into KARNET_KWOTOWY (ID, NUMER, DLA, WAZNOSC_DO, KWOTA, KWOTA_DO_WYKORZYSTANIA, AKTYWNY) "
                     "values (30, 3001, 'Nowicka Ewa', current_date + %1, 100, %2, '%3')")
          .arg(k.wazny_dni)
          .arg(QString::fromLatin1(k.saldo), QString::fromLatin1(k.aktywny)));
  Tkarnety_form f;
  f.show();
  // A non-empty Label11 stands for a bill being paid; an empty one means the window only shows
  // information.
  f.Label11->setText(k.platnosc ? QStringLiteral("12,00 zł.") : QString());
  wpisz(f, QStringLiteral("3001"));
  f.szukaj->click();
  EXPECT_EQ(f.karnet_rozlicz->isVisible(), k.rozlicz);
  EXPECT_EQ(f.Label5->text(), QStringLiteral("Nowicka Ewa"));
  EXPECT_EQ(f.Label6->text(), dzis_plus(k.wazny_dni));
  // The balance is shown with two decimals and a comma, e.g. "0.01" becomes "0,01 zł.".
  EXPECT_EQ(f.Label7->text(), Currency::parse(QString::fromLatin1(k.saldo))->toString(2, ',') + QStringLiteral(" zł."));
  // The lookup alone must never ask the operator anything.
  EXPECT_TRUE(pytania.asked().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Przypadki, KarnetRozliczenie,
    ::testing::Values(Karnet{"Active", "T", 10, "10.00", true, true},
                      // Typed by number, a pass is settled even when inactive: only card reads check it.
                      Karnet{"InactiveByNumber", "N", 10, "10.00", true, true},
                      Karnet{"ValidUntilToday", "T", 0, "10.00", true, true},
                      Karnet{"Expired", "T", -1, "10.00", true, false},
                      Karnet{"Empty", "T", 10, "0.00", true, false},
                      Karnet{"OneGrosz", "T", 10, "0.01", true, true},
                      Karnet{"InformationOnly", "T", 10, "10.00", false, false}),
    [](const auto& i) { return std::string(i.param.nazwa); });

TEST_F(Karnety, UnknownOrImpossibleNumberIsNotFound) {
  Tkarnety_form f;
  f.show();
  f.Label11->setText(QStringLiteral("12,00 zł."));
  wpisz(f, QStringLiteral("1001"));
  f.szukaj->click();
  ASSERT_EQ(f.Label5->text(), QStringLiteral("Zielińska Maria"));
  // Unknown: the last pass shown goes away and the window says there is no such pass.
  wpisz(f, QStringLiteral("4242"));
  f.szukaj->click();
  EXPECT_EQ(f.Label5->text(), QStringLiteral("Nie ma karnetu o numerze 4242."));
  EXPECT_EQ(f.Label6->text(), QString());
  // Label7 keeps its currency suffix even when no pass was found.
  EXPECT_EQ(f.Label7->text(), QStringLiteral(" zł."));
  EXPECT_FALSE(f.karnet_rozlicz->isVisible());
  int id = 0;
  Currency saldo;
  // After a failed search znaleziony returns false, so no id or balance can be taken from it.
  EXPECT_FALSE(f.znaleziony(id, saldo));
  // Typed on the keyboard: letters are refused and the number cannot outgrow an integer.
  f.Edit1->clear();
  // The letter is dropped and input stops at nine digits: "99x999999999999" leaves "999999999",
  // which still fits a 32-bit int.
  QTest::keyClicks(f.Edit1, QStringLiteral("99x999999999999"));
  EXPECT_EQ(f.Edit1->text(), QStringLiteral("999999999"));
  // Return in Edit1 searches the same way the szukaj button does.
  QTest::keyClick(f.Edit1, Qt::Key_Return);
  EXPECT_EQ(f.Label5->text(), QStringLiteral("Nie ma karnetu o numerze 999999999."));
  EXPECT_EQ(f.Label7->text(), QStringLiteral(" zł."));
  EXPECT_TRUE(pytania.asked().empty());
}

TEST_F(Karnety, CardFindsItsPassAndAnyLaterKeyMakesTheNumberTheKeyAgain) {
  sim::RfidReader czytnik;
  ustaw_czytnik(czytnik.path());
  Tkarnety_form f;
  f.Label11->setText(QStringLiteral("12,00 zł."));
  f.show();
  auto karta = [&] {
    // Clearing Label5 first makes the wait depend on a fresh read rather than on the text of the
    // previous one.
    f.Label5->clear();
    czytnik.present(QStringLiteral("0002001"));
    return czekaj_az([&] { return f.Label5->text() == QStringLiteral("Zielińska Maria"); });
  };
  ASSERT_TRUE(karta());
  // Card 0002001 belongs to pass 1001, whose id is 1, and the read also puts its number into
  // Edit1.
  EXPECT_EQ(f.karnet_id, 1);
  EXPECT_EQ(f.Edit1->text(), QStringLiteral("1001"));
  EXPECT_TRUE(f.karnet_rozlicz->isVisible());

  // The keypad: the typed number is looked up, not the card's pass.
  wpisz(f, QStringLiteral("1002"));
  f.szukaj->click();
  EXPECT_EQ(f.Label5->text(), QStringLiteral("Lewandowski Krzysztof"));
  int id = 0;
  Currency saldo;
  ASSERT_TRUE(f.znaleziony(id, saldo));
  EXPECT_EQ(id, 2);
  EXPECT_EQ(saldo, Currency::fromInt(50));
  // A number changed after the search is not the pass shown: no settling until it is searched.
  EXPECT_TRUE(f.karnet_rozlicz->isVisible());
  // Any keypad digit after the search hides the settle button until the next search.
  f.JvTransparentButton[2]->click();
  EXPECT_FALSE(f.karnet_rozlicz->isVisible());

  // The keypad's backspace alone also does it.
  ASSERT_TRUE(karta());
  // Backspace and then one digit: the search now shows pass 1002's holder, not the card's pass
  // 1001.
  f.JvTransparentButton[12]->click();
  f.JvTransparentButton[3]->click();
  f.szukaj->click();
  EXPECT_EQ(f.Label5->text(), QStringLiteral("Lewandowski Krzysztof"));

  // The keyboard.
  ASSERT_TRUE(karta());
  // "1001" becomes "1003" from the keyboard, which is the expired demo pass, so its holder shows
  // but settling stays hidden.
  QTest::keyClick(f.Edit1, Qt::Key_Backspace);
  QTest::keyClicks(f.Edit1, QStringLiteral("3"));
  QTest::keyClick(f.Edit1, Qt::Key_Enter);
  EXPECT_EQ(f.Label5->text(), QStringLiteral("Gość hotelowy"));
  EXPECT_FALSE(f.karnet_rozlicz->isVisible()) << "expired";

  // A new showing starts from nothing.
  ASSERT_TRUE(karta());
  // Image1 closes the window, which must release the port and clear the card state for the next
  // showing.
  f.Image1->click();
  EXPECT_FALSE(f.SerialPortNG1->isOpen()) << "closing the window frees the port";
  f.show();
  EXPECT_TRUE(f.SerialPortNG1->isOpen());
  // -1 means no pass came from a card.
  EXPECT_EQ(f.karnet_id, -1);
  EXPECT_EQ(f.Edit1->text(), QString());
  wpisz(f, QStringLiteral("1002"));
  f.szukaj->click();
  EXPECT_EQ(f.Label5->text(), QStringLiteral("Lewandowski Krzysztof"));
  f.hide();
  EXPECT_FALSE(f.SerialPortNG1->isOpen()) << "hiding it frees the port too";
  EXPECT_TRUE(pytania.asked().empty());
}

TEST_F(Karnety, CardOfNoValidPassChangesNothingAndSaysNothing) {
  sim::RfidReader czytnik;
  ustaw_czytnik(czytnik.path());
  Tkarnety_form f;
  f.Label11->setText(QStringLiteral("12,00 zł."));
  f.show();
  wpisz(f, QStringLiteral("1002"));
  f.szukaj->click();
  // Expired, inactive, unknown, and a frame without a code.
  for (const char* kod : {"0002003", "0002004", "0009999", ""}) {
    czytnik.present(QString::fromLatin1(kod));
    QTest::qWait(150);
  }
  EXPECT_EQ(f.karnet_id, -1);
  EXPECT_EQ(f.Edit1->text(), QStringLiteral("1002"));
  EXPECT_EQ(f.Label5->text(), QStringLiteral("Lewandowski Krzysztof"));
  EXPECT_TRUE(pytania.asked().empty());
}

TEST_F(Karnety, PassPaymentSettlesThePassChosenOnTheKeypad) {
  // wybierz_karnet_do_zaplaty works on the shared karnety_form, so the test sets it to an instance
  // it owns.
  karnety_form = new Tkarnety_form();
  std::unique_ptr<Tkarnety_form> forma(karnety_form);
  int id = 0;
  Currency saldo;
  {
  ModalDriver d;
  d.expect(QStringLiteral("Tkarnety_form")).run([](QWidget* w) {
    EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("Label11"))->text(), QStringLiteral("46,25 zł."));
    // With an amount to pay and no pass found yet, the settle button starts hidden.
    EXPECT_TRUE(w->findChild<QPushButton*>(QStringLiteral("karnet_rozlicz"))->isHidden());
  });
  testokna::wpisz_karnet(d, QStringLiteral("1002"))
      .click(QStringLiteral("szukaj"))
      .click(QStringLiteral("karnet_rozlicz"));
  // Settling pass 1002 returns true and fills in its id (2) and its balance (50).
  EXPECT_TRUE(wybierz_karnet_do_zaplaty(QStringLiteral("46,25 zł."), id, saldo));
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(id, 2);
  EXPECT_EQ(saldo, Currency::fromInt(50));
  }

  ModalDriver zamknij;
  zamknij.expect(QStringLiteral("Tkarnety_form")).click(QStringLiteral("Image1"));
  // Closing with Image1 without settling returns false.
  EXPECT_FALSE(wybierz_karnet_do_zaplaty(QStringLiteral("46,25 zł."), id, saldo));
  EXPECT_TRUE(zamknij.finished()) << zamknij.report().toStdString();
}

TEST_F(Karnety, PassPaymentByCard) {
  sim::RfidReader czytnik(sim::RfidReader::Model::Bare);
  ustaw_czytnik(czytnik.path());
  ModalDriver d;
  // The click waits until the card read has shown the settle button; clicking sooner would find it
  // hidden.
  d.expect(QStringLiteral("Tkarnety_form"))
      .run([&](QWidget*) { czytnik.present(QStringLiteral("0002001")); })
      .waitUntil(QStringLiteral("the card's pass shows"),
                 [](QWidget* w) { return w->findChild<QPushButton*>(QStringLiteral("karnet_rozlicz"))->isVisible(); })
      .click(QStringLiteral("karnet_rozlicz"));
  int id = 0;
  Currency saldo;
  EXPECT_TRUE(wybierz_karnet_do_zaplaty(QStringLiteral("5,00 zł."), id, saldo));
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(id, 1);
  EXPECT_EQ(saldo, Currency::fromInt(500));
}

TEST_F(Karnety, MainWindowsPassesButtonOnlyInforms) {
  przywroc_ekrany_pulpitu();
  karnety_form = new Tkarnety_form();
  std::unique_ptr<Tkarnety_form> forma(karnety_form);
  // Left from a payment before.
  karnety_form->Label11->setText(QStringLiteral("46,25 zł."));
  ModalDriver d;
  testokna::wpisz_karnet(d.expect(QStringLiteral("Tkarnety_form")), QStringLiteral("1001"))
      .click(QStringLiteral("szukaj"))
      .run([](QWidget* w) {
        EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("Label5"))->text(), QStringLiteral("Zielińska Maria"));
        EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("Label7"))->text(), QStringLiteral("500,00 zł."));
        EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("Label11"))->text(), QString());
        EXPECT_TRUE(w->findChild<QPushButton*>(QStringLiteral("karnet_rozlicz"))->isHidden());
      })
      .click(QStringLiteral("Image1"));
  ekrany_pulpitu().karnety();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
}

// Escape typed where the number is typed closes the window, as it closes the others.
TEST_F(Karnety, EscapeClosesTheWindow) {
  przywroc_ekrany_pulpitu();
  karnety_form = new Tkarnety_form();
  std::unique_ptr<Tkarnety_form> forma(karnety_form);
  ModalDriver d;
  d.expect(QStringLiteral("Tkarnety_form"))
      .press(QStringLiteral("Edit1"), Qt::Key_Escape);
  // karnety() returns only once Escape has closed the window, after which the driver must report
  // every step done.
  ekrany_pulpitu().karnety();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
}

// A TDoplata button name and the result doplata_karta is expected to return after it is clicked.
struct Doplata {
  const char* przycisk;
  bool karta;
};
void PrintTo(const Doplata& p, std::ostream* os) { *os << p.przycisk; }

class DoplataWybor : public ::testing::TestWithParam<Doplata> {};

TEST_P(DoplataWybor, RestGoesTheWayTheOperatorTouchesAndOnlySo) {
  ModalDriver d;
  // The amount 5.25 is shown as "5,25". Escape must leave the dialog open, so only the two buttons
  // can end it.
  d.expect(QStringLiteral("TDoplata"))
      .run([](QWidget* w) { EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("Label2"))->text(), QStringLiteral("5,25")); })
      .press(QStringLiteral("TDoplata"), Qt::Key_Escape)
      .run([](QWidget* w) { EXPECT_TRUE(w->isVisible()) << "Escape does not close it"; })
      .click(QString::fromLatin1(GetParam().przycisk));
  EXPECT_EQ(TDoplata::doplata_karta(*Currency::parse(QStringLiteral("5.25"))), GetParam().karta);
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Przyciski, DoplataWybor,
                         ::testing::Values(Doplata{"wyb_got", true}, Doplata{"wyb_kar", false}),
                         [](const auto& i) { return std::string(i.param.przycisk); });

// Runs the window tests under screen metrics faked to the given size.
class KarnetyEkran : public Karnety, public ::testing::WithParamInterface<QSize> {};

TEST_P(KarnetyEkran, WindowsFitWithTheirFiguresWhole) {
  platform::ui::ScopedScreenMetrics ekran(QRect(QPoint(0, 0), GetParam()));
  // Uses the largest nine-digit number, a balance of 9999999.99 and a very long name to stress
  // every label.
  wykonaj(QStringLiteral("insert into KARNET_KWOTOWY (ID, NUMER, DLA, WAZNOSC_DO, KWOTA, KWOTA_DO_WYKORZYSTANIA) values "
                     "(31, 999999999, '%1', current_date, 9999999.99, 9999999.99)")
          .arg(QStringLiteral("Wiśniewska-Zdrojewska Aleksandra Małgorzata, Kowalczykowski Bartłomiej Wawrzyniec, Wąs").left(100)));
  Tkarnety_form f;
  f.Label11->setText(QStringLiteral("9 999 999,99 zł."));
  f.show();
  wpisz(f, QStringLiteral("999999999"));
  f.szukaj->click();
  ASSERT_TRUE(f.karnet_rozlicz->isVisible());
  EXPECT_TRUE(f.Label5->text().endsWith(QStringLiteral("Wąs")));
  // The label must be at least as tall as its wrapped text needs, so no line of the name is cut
  // off.
  EXPECT_GE(f.Label5->height(), f.Label5->heightForWidth(f.Label5->width())) << "the name wraps whole";
  EXPECT_EQ(f.geometry(), QRect(QPoint(0, 0), GetParam()));
  // co_sie_nie_miesci lists the widgets that do not fit, joined with "|"; an empty string means
  // none.
  EXPECT_EQ(testokna::co_sie_nie_miesci(&f).join('|').toStdString(), "");

  TDoplata d;
  d.Label2->setText(QStringLiteral("9999999,99"));
  d.show();
  EXPECT_EQ(testokna::co_sie_nie_miesci(&d).join('|').toStdString(), "");
}

// Case names use the width, e.g. 800 and 1024.
INSTANTIATE_TEST_SUITE_P(Rozmiary, KarnetyEkran, ::testing::Values(QSize(800, 600), QSize(1024, 768)),
                         [](const auto& i) { return std::to_string(i.param.width()); });

}  // namespace
