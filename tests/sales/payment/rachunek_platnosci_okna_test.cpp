// The pass payment and the room charge run through the real windows (pass window, login,
// surcharge dialog, patient chooser, identification) to a saved sale on the database.

#include "sales/payment/rachunek_platnosci.h"

#include "common/data/bazy_operacje_dm.h"
#include "common/data/bazy_operacje_unikat.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/stanowisko.h"
#include "platform/core/Clock.h"
#include "platform/db/Statement.h"
#include "platform/ui/ModalDriver.h"
#include "platform/ui/Questions.h"
#include "platform/ui/Seam.h"
#include "sales/basket/rachunek_szegolowy_dane.h"
#include "sales/payment/karnety.h"
#include "sales/payment/kuracjusz_wybor.h"
#include "tests/sales/payment/klawiatura_karnetu.h"
#include "tests/support/DemoFixture.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace platform::db;
using platform::Currency;
using platform::ui::ModalDriver;

namespace {

// Turns a dotted literal such as "5" or "465" into Currency, the form the database amounts are
// compared in.
Currency zl(const char* t) { return *Currency::parse(QString::fromLatin1(t)); }

// Table 5 of BAR1 holds a good of 10.00 x 3 at 12.5 % off and a service of 20.00: 46.25.
class PlatnosciOkna : public testenv::StanowiskoBar1 {
 protected:
  // Forces series PA in the registry so each receipt numbers in that series, and installs the
  // program's pass window and patient chooser so the payment functions open real windows for
  // ModalDriver. The bill is opened only after both basket rows are inserted, so it holds both
  // lines.
  void SetUp() override {
    StanowiskoBar1::SetUp();
    karnety_form = nullptr;
    zapisz_rej_string(QStringLiteral("Software\\BRIMAL\\Ostrelia\\"), QStringLiteral("EdycjaFaktury"),
                      QStringLiteral("WymusPrefix"), QStringLiteral("PA"));
    zainstaluj_karnety();
    zainstaluj_wybor_kuracjusza();
    sql("insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, NUMER, CENA, ILOSC, RABAT, VAT_SPRZ_OPIS, J_M, TYP, "
        "ID_MAG) values (9001, 'BAR1', 5, 'Kawa', 'K1', 10, 3, 12.5, '23', 'szt', 'M', 1)");
    sql("insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, CENA, ILOSC, RABAT, VAT_SPRZ_OPIS, TYP, ID_MAG) "
        "values (9002, 'BAR1', 5, 'Masaż', 20, 1, 0, 'ZW', 'U', 1)");
    rachunek.otworz(5);
  }
  // The bill is closed first, then each installed window hook is set back to null, so the next
  // case opens no window from this one.
  void TearDown() override {
    rachunek.zamknij();
    ustaw_wybor_karnetu(nullptr);
    ustaw_okno_doplaty(nullptr);
    ustaw_wybor_kuracjusza(nullptr);
    ustaw_identyfikacje(nullptr);
    StanowiskoBar1::TearDown();
  }
  void sql(const char* tekst) { wykonaj(QString::fromUtf8(tekst)); }
  // Reads the patient's free basket limit on the second connection in a transaction of its own, so
  // only committed rows count.
  Currency wolny_limit(int id) {
    Transaction tr(*inna);
    const Currency c = wolny_limit_koszyka(&tr, id);
    tr.commit();
    return c;
  }
  // Scripts the login dialog: 1111 goes into haslo1 and Return confirms it. Every payment here
  // meets this dialog after the pass or identification window, so the scripts put it in that
  // place.
  static void zaloguj(ModalDriver& d) {
    d.expect(QStringLiteral("Tpassword")).type(QStringLiteral("haslo1"), QStringLiteral("1111")).press(QStringLiteral("haslo1"), Qt::Key_Return);
  }

  // Questions asked through the Questions seam are answered by script and recorded for the checks;
  // the seam holds for the fixture's whole life.
  platform::ui::ScriptedQuestions pytania;
  platform::ui::ScopedSeam<platform::ui::Questions> seam{pytania};
  TRachunek_dane rachunek;
};

TEST_F(PlatnosciOkna, PassPaysWhatItHoldsAndTheRestGoesInCash) {
  // The pass halves the good's price: 15.00 + 20.00; pass 1002 holds 30.00.
  sql("update MAGAZYN set RABAT_KARNET = 50 where ID = 1");
  sql("update USLUGI set RABAT_KARNET = 0 where ID = 1");
  sql("update KARNET_KWOTOWY set KWOTA_DO_WYKORZYSTANIA = 30 where ID = 2");
  ModalDriver d;
  // The expectations must follow the order the windows open: pass window, then login, then
  // surcharge; wyb_kar takes the 5.00 in cash, giving G5.00 and R30.00 and a cash document of 5.
  testokna::wpisz_karnet(d.expect(QStringLiteral("Tkarnety_form")), QStringLiteral("1002"))
      .click(QStringLiteral("szukaj"))
      .click(QStringLiteral("karnet_rozlicz"));
  zaloguj(d);
  d.expect(QStringLiteral("TDoplata"))
      .run([](QWidget* w) { EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("Label2"))->text(), QStringLiteral("5,00")); })
      .click(QStringLiteral("wyb_kar"));
  const TWynik_zapisu w = zaplac_karnet(rachunek, 5, QStringLiteral("46,25"), QString());
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  ASSERT_TRUE(w.zapisana()) << w.wynik << " " << pytania.texts().join('|').toStdString();
  EXPECT_EQ(jeden(QStringLiteral("select list(RODZAJ || KWOTA, ',') from (select RODZAJ, KWOTA from DET_NAG_PL where "
                                 "ID_NAG = %1 order by RODZAJ)")
                      .arg(w.id_naglowka))
                .toString(),
            "G5.00,R30.00");
  EXPECT_EQ(jeden(QStringLiteral("select KWOTA from KASA where ID_TRANZAKCJI = %1").arg(w.id_naglowka)).toCurrency(), zl("5"));
  // The pass is spent to zero: 30.00 − 30.00.
  EXPECT_EQ(jeden("select KWOTA_DO_WYKORZYSTANIA from KARNET_KWOTOWY where ID = 2").toCurrency(), Currency());
  EXPECT_EQ(jeden("select count(*) from KARNET_PLATNOSCI where RODZAJ = 'P' and ID_KARNETU = 2").toInt(), 1);
  EXPECT_EQ(jeden("select count(*) from PXD_KOSZYK where STOLIK = 5").toInt(), 0);
  // The sale is approved under the operator whose password the scripted login typed.
  EXPECT_EQ(jeden(QStringLiteral("select ZATWIERDZIL from DET_NAG where ID = %1").arg(w.id_naglowka)).toString(),
            QStringLiteral("Kowalska Anna"));
}

// Pass 1001 (row 1) holds enough for the 35.00, so no surcharge window is scripted; its balance
// drops by 35.00, which leaves 465.
TEST_F(PlatnosciOkna, PassCoveringTheBillNeedsNoSurcharge) {
  sql("update MAGAZYN set RABAT_KARNET = 50 where ID = 1");
  sql("update USLUGI set RABAT_KARNET = 0 where ID = 1");
  ModalDriver d;
  testokna::wpisz_karnet(d.expect(QStringLiteral("Tkarnety_form")), QStringLiteral("1001"))
      .click(QStringLiteral("szukaj"))
      .click(QStringLiteral("karnet_rozlicz"));
  zaloguj(d);
  const TWynik_zapisu w = zaplac_karnet(rachunek, 5, QStringLiteral("46,25"), QString());
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  ASSERT_TRUE(w.zapisana()) << w.wynik;
  EXPECT_EQ(jeden(QStringLiteral("select list(RODZAJ || KWOTA) from DET_NAG_PL where ID_NAG = %1").arg(w.id_naglowka)).toString(),
            "R35.00");
  EXPECT_EQ(jeden("select KWOTA_DO_WYKORZYSTANIA from KARNET_KWOTOWY where ID = 1").toCurrency(), zl("465"));
}

TEST_F(PlatnosciOkna, ClosedPassWindowSavesNothing) {
  ModalDriver d;
  // Image1 closes the pass window: the save is stopped, no header is written and both basket lines
  // stay on the table.
  d.expect(QStringLiteral("Tkarnety_form")).click(QStringLiteral("Image1"));
  const TWynik_zapisu w = zaplac_karnet(rachunek, 5, QStringLiteral("46,25"), QString());
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_TRUE(w.zatrzymana);
  EXPECT_EQ(jeden("select count(*) from DET_NAG").toInt(), 0);
  EXPECT_EQ(jeden("select count(*) from PXD_KOSZYK where STOLIK = 5").toInt(), 2);
}

TEST_F(PlatnosciOkna, RoomChargeMovesTheBillToTheChosenPatientWithinTheLimit) {
  // Free limit of patient 3 before the charge, so the test can check what the moved lines take
  // from it.
  const Currency przed = wolny_limit(3);
  ModalDriver d;
  // "lew" narrows the chooser to patient 3 and bitbtn1 picks it; the identification window must
  // show that patient's name before Image1 accepts, then the login follows.
  d.expect(QStringLiteral("Twybor_kuracjusza"))
      .type(QStringLiteral("Edit1"), QStringLiteral("lew"))
      .click(QStringLiteral("bitbtn1"));
  d.expect(QStringLiteral("Tiden_wiz"))
      .run([](QWidget* w) { EXPECT_EQ(w->findChild<QLabel*>(QStringLiteral("nz"))->text(), QStringLiteral("Lewandowski Krzysztof")); })
      .click(QStringLiteral("Image1"));
  zaloguj(d);
  EXPECT_TRUE(zaplac_pokoj(rachunek, 5));
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  // No question may be asked on this path; the recorded texts are printed if one was.
  EXPECT_TRUE(pytania.asked().empty()) << pytania.texts().join('|').toStdString();
  EXPECT_EQ(jeden("select count(*) from PXD_KOSZYK where STOLIK = 5").toInt(), 0);
  // Both lines land on patient 3's basket recorded under the operator who logged in, with their
  // own price, quantity and discount.
  EXPECT_EQ(jeden("select list(NAZWA || ':' || OPERATOR, ',') from (select NAZWA, OPERATOR from KURACJUSZE_KOSZYK "
                  "where ID_KURACJUSZA = 3 and NAZWA in ('Kawa', 'Masaż') order by NAZWA)")
                .toString(),
            QStringLiteral("Kawa:Kowalska Anna,Masaż:Kowalska Anna"));
  EXPECT_EQ(jeden("select list(NAZWA || ':' || CENA || ':' || ILOSC || ':' || RABAT, ',') from (select * from "
                  "KURACJUSZE_KOSZYK where ID_KURACJUSZA = 3 and NAZWA in ('Kawa', 'Masaż') order by NAZWA)")
                .toString(),
            QStringLiteral("Kawa:10.00:3.00:12.50,Masaż:20.00:1.00:0.00"));
  // The basket's value as the limit counts it (price over 1 + the whole 12.5 % discount) is
  // now taken from what the patient may buy.
  EXPECT_EQ(przed - wolny_limit(3), Currency::fromDouble(30.0L / 1.125L + 20.0L));
  // The lock KUR_SPRZ on patient 3 can be taken from the second connection, so the charge did not
  // keep it.
  TUnikat u(inna.get());
  EXPECT_TRUE(u.Dodaj(QStringLiteral("KUR_SPRZ"), 3, 1, 0)) << "the patient's lock is freed";
}

TEST_F(PlatnosciOkna, RoomChargeAboveThePatientsLimitMovesNothing) {
  // Worked numbers: limit 40.00 on an emptied basket leaves 40.00 free, below the 46.25 bill, so
  // the charge is refused.
  sql("update KURACJUSZE set LIMIT_KOSZYKA = 40 where ID = 3");
  sql("delete from KURACJUSZE_KOSZYK where ID_KURACJUSZA = 3");
  ModalDriver d;
  // Only the chooser is scripted, and finished() must hold, since the refusal comes before
  // identification and login.
  d.expect(QStringLiteral("Twybor_kuracjusza"))
      .type(QStringLiteral("Edit1"), QStringLiteral("lew"))
      .click(QStringLiteral("bitbtn1"));
  EXPECT_FALSE(zaplac_pokoj(rachunek, 5));
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(pytania.texts(), QStringList{"Przekroczony limit kwoty towarów/usług w koszyku!"});
  EXPECT_EQ(jeden("select count(*) from PXD_KOSZYK where STOLIK = 5").toInt(), 2);
  EXPECT_EQ(jeden("select count(*) from KURACJUSZE_KOSZYK where ID_KURACJUSZA = 3").toInt(), 0);
  // Nothing reached the patient's basket, so the free limit is still the whole 40.00.
  EXPECT_EQ(wolny_limit(3), zl("40"));
}

}  // namespace
