/*
 * Tests the waiter initials helper and the table screen Tr_edycja of sales point BAR1. Table names
 * come from an OstreliaPXDSK.ini written into a fresh data folder, and basket lines are inserted
 * directly with a table, sale and waiter. The tests refresh occupancy with odswiez_zajetosc and
 * switch rooms through the sale buttons, which move sala_przes. They also hold or probe table
 * locks with TUnikat on the second connection inna. Messages go to a scripted Questions seam, and
 * a modal bill is driven by ModalDriver.
 */
#include "sales/tables/rachunki_edycja.h"

#include "common/data/bazy_operacje_dm.h"
#include "common/data/bazy_operacje_unikat.h"
#include "common/helpers/stanowisko.h"
#include "platform/ui/ModalDriver.h"
#include "platform/ui/Questions.h"
#include "sales/bill/rachunek_szegolowy.h"
#include "tests/support/DemoFixture.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestEnvironment.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

using platform::ui::ModalDriver;

namespace {

// Each name in a '|'-separated list yields its first two word initials and a comma. A one-word
// name repeats its letter, so "Kowalski" gives "KK,". An empty list gives an empty result.
TEST(InicjalyKelnerow, FirstLettersOfNameAndSurname) {
  const std::pair<const char*, const char*> przypadki[] = {
      {"Jan Kowalski|Anna Nowak", "JK,AN,"}, {"Kowalski", "KK,"}, {"Nowak Piotr", "NP,"}, {"", ""}};
  for (const auto& [lista, wynik] : przypadki)
    EXPECT_EQ(inicjaly_kelnerow(QString::fromUtf8(lista)).toStdString(), wynik) << lista;
}

// Sales point BAR1 with tables named in rooms 1 and 2; "another workstation" is a second connection.
class EkranStolikow : public testenv::DemoDane {
 protected:
  void SetUp() override {
    DemoDane::SetUp();
    bar = QStringLiteral("BAR1");
    id_stacji = QStringLiteral("AA-AA-AA-AA-AA-01");
    pxd_operator = R_oper{QStringLiteral("Kowalska Anna"), 2, 0, QStringLiteral("FK"), QString()};
    katalog_danych = testenv::makeFolder("dane") + QStringLiteral("/");
    QFile ini(katalog_danych + QStringLiteral("OstreliaPXDSK.ini"));
    EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
    // Table 2 has no section and table 4's name is only spaces, so both buttons must be disabled.
    // Table 50 belongs to the second room.
    ini.write("[STOLIK1]\nnazwa=Okno\n[STOLIK3]\nnazwa=Taras\n[STOLIK4]\nnazwa=  \n[STOLIK50]\nnazwa=Sala B\n");
    ini.close();
    pokazuj_kelnerow_przy_stolikach = true;
    pytania_ = std::make_unique<platform::ui::ScopedSeam<platform::ui::Questions>>(pytania);
  }
  void TearDown() override {
    pytania_.reset();
    DemoDane::TearDown();
    bar.clear();
    id_stacji.clear();
    katalog_danych.clear();
    pxd_operator = R_oper();
  }
  // Adds one line at price 10 and quantity 1 of item 1. The waiter's name is stored as OPERATOR,
  // which is where the initials come from.
  void dodaj(int id, int stolik, const char* sprzedaz, const char* kelner) {
    wykonaj(QStringLiteral("insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, CENA, ILOSC, TYP, ID_MAG, OPERATOR) "
                           "values (%1, '%2', %3, 'Kawa', 10, 1, 'M', 1, '%4')")
                .arg(id)
                .arg(QString::fromLatin1(sprzedaz))
                .arg(stolik)
                .arg(QString::fromUtf8(kelner)));
  }

  platform::ui::ScriptedQuestions pytania;
  std::unique_ptr<platform::ui::ScopedSeam<platform::ui::Questions>> pytania_;
};

// Table 1 has two waiters and shows "KA,NP,". Table 3's only line belongs to BAR2, so the table
// stays free. Table 50 only counts once its room is shown.
TEST_F(EkranStolikow, OpenBillsAreMarkedWithTheirWaitersOnlyForThisSalesPoint) {
  dodaj(1, 1, "BAR1", "Nowak Piotr");
  dodaj(2, 1, "BAR1", "Kowalska Anna");
  dodaj(3, 3, "BAR2", "Nowak Piotr");
  dodaj(4, 50, "BAR1", "Nowak Piotr");
  Tr_edycja ekran;
  ekran.odswiez_zajetosc();
  ASSERT_TRUE(pytania.asked().empty()) << pytania.asked()[0].text.toStdString();
  EXPECT_TRUE(ekran.przyciski[0]->property("zajety").toBool());
  EXPECT_EQ(ekran.kelnerzy[0]->text(), "KA,NP,");
  EXPECT_FALSE(ekran.kelnerzy[0]->isHidden());
  EXPECT_FALSE(ekran.przyciski[2]->property("zajety").toBool()) << "another sales point's table";
  EXPECT_EQ(ekran.nazwy[0]->text(), "Okno");
  EXPECT_TRUE(ekran.przyciski[2]->isEnabled());
  EXPECT_FALSE(ekran.przyciski[1]->isEnabled()) << "no name";
  EXPECT_FALSE(ekran.przyciski[3]->isEnabled()) << "a blank name";

  // Room 2 sets sala_przes to 49, so button 0 becomes table 50 ("Sala B") and button 2 (table 51,
  // unnamed) is disabled. Occupancy is refreshed separately.
  ekran.sale[1]->click();
  EXPECT_EQ(ekran.sala_przes, 49);
  EXPECT_EQ(ekran.nazwy[0]->text(), "Sala B");
  EXPECT_FALSE(ekran.przyciski[2]->isEnabled());
  ekran.odswiez_zajetosc();
  EXPECT_TRUE(ekran.przyciski[0]->property("zajety").toBool()) << "table 50";
  EXPECT_FALSE(ekran.przyciski[1]->property("zajety").toBool());
}

// The file is rewritten after the screen is built. Clicking the current room keeps "Okno", while
// leaving and returning rereads the file, giving "Kominek" and dropping table 3's name.
TEST_F(EkranStolikow, NamesAreReadAgainOnlyOnARoomChange) {
  Tr_edycja ekran;
  QFile ini(katalog_danych + QStringLiteral("OstreliaPXDSK.ini"));
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  ini.write("[STOLIK1]\nnazwa=Kominek\n");
  ini.close();
  ekran.sale[0]->click();
  EXPECT_EQ(ekran.nazwy[0]->text(), "Okno");
  ekran.sale[2]->click();
  ekran.sale[0]->click();
  EXPECT_EQ(ekran.nazwy[0]->text(), "Kominek");
  EXPECT_FALSE(ekran.przyciski[2]->isEnabled());
}

// uklad_800 shrinks table button and image to 75×75 and the name label to width 70, checked here
// on index 17.
TEST_F(EkranStolikow, CompactLayoutHasSmallerTables) {
  Tr_edycja ekran;
  ekran.uklad_800();
  EXPECT_EQ(ekran.przyciski[17]->size(), QSize(75, 75));
  EXPECT_EQ(ekran.obrazki[17]->size(), QSize(75, 75));
  EXPECT_EQ(ekran.nazwy[17]->width(), 70);
}

// The initials are still computed when the label is hidden.
TEST_F(EkranStolikow, InitialsStayHiddenWhenSwitchedOff) {
  dodaj(1, 1, "BAR1", "Nowak Piotr");
  pokazuj_kelnerow_przy_stolikach = false;
  Tr_edycja ekran;
  ekran.odswiez_zajetosc();
  EXPECT_EQ(ekran.kelnerzy[0]->text(), "NP,");
  EXPECT_TRUE(ekran.kelnerzy[0]->isHidden());
}

// While another connection holds table 3's lock, modes 1 and 2 both refuse it with one message
// each and leave wybr_stolik at 0. With bez_unikatu_przy_wyborze set, the pick succeeds and the
// dialog's result is 1.
TEST_F(EkranStolikow, ATableHeldElsewhereIsRefusedWithItsHolderNamed) {
  TUnikat cudza(inna.get());
  ASSERT_TRUE(cudza.Dodaj(QStringLiteral("PXDsp_BAR1"), 3, 3, 0));
  Tr_edycja ekran;
  ekran.kliknij(1);
  ekran.przyciski[2]->click();
  ASSERT_EQ(pytania.asked().size(), 1u);
  EXPECT_TRUE(pytania.asked()[0].text.startsWith(QStringLiteral("Sprzedaż na stolik"))) << pytania.asked()[0].text.toStdString();

  ekran.kliknij(2);
  ekran.przyciski[2]->click();
  EXPECT_EQ(pytania.asked().size(), 2u);
  EXPECT_EQ(ekran.wybr_stolik, 0);

  // The bill screen's own pick takes the lock itself later.
  ekran.bez_unikatu_przy_wyborze = true;
  ekran.przyciski[2]->click();
  EXPECT_EQ(ekran.wybr_stolik, 3);
  EXPECT_EQ(ekran.result(), 1);
}

// After a mode 2 pick, another connection can take table 1's lock, so picking does not keep it.
TEST_F(EkranStolikow, PickReleasesItsTestLock) {
  Tr_edycja ekran;
  ekran.kliknij(2);
  ekran.przyciski[0]->click();
  EXPECT_EQ(ekran.wybr_stolik, 1);
  EXPECT_TRUE(pytania.asked().empty());
  TUnikat po(inna.get());
  EXPECT_TRUE(po.Dodaj(QStringLiteral("PXDsp_BAR1"), 1, 3, 0));
}

// Mode 1 opens the table's bill modally. While it is open, the lock on table 3 cannot be taken
// elsewhere and Label4 shows the table's name. Clicking Image1 closes the bill and frees the lock.
TEST_F(EkranStolikow, OpeningATableShowsItsBillUnderItsLock) {
  dodaj(1, 3, "BAR1", "Nowak Piotr");
  Tr_edycja ekran;
  ekran.kliknij(1);
  bool zablokowany = false;
  QString tytul;
  ModalDriver driver;
  driver.expect(QStringLiteral("Trachunek_szcz"))
      .run([&](QWidget* w) {
        TUnikat proba(inna.get());
        zablokowany = !proba.Dodaj(QStringLiteral("PXDsp_BAR1"), 3, 3, 0);
        tytul = ModalDriver::find(w, QStringLiteral("Label4"))->property("text").toString();
      })
      .click(QStringLiteral("Image1"));
  ekran.przyciski[2]->click();
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
  EXPECT_TRUE(zablokowany);
  EXPECT_EQ(tytul, "Taras");
  TUnikat po(inna.get());
  EXPECT_TRUE(po.Dodaj(QStringLiteral("PXDsp_BAR1"), 3, 3, 0)) << "released after closing";
}

}  // namespace
