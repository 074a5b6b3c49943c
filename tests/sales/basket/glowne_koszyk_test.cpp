/*
 * Exercises adding a line to the sales basket (dodaj_do_rachunku), finding an item by scanned code
 * (znajdz_towar), the receipt indicator and the main barcode box, all against demo data. The
 * Koszyk fixture sets this station's globals and puts a scripted question box and a fixed
 * related-goods chooser in place through scoped seams. Each test calls the code under test and
 * then reads the tables back through zobacz, whose result joins columns with ';' and rows with
 * '|'. The refusal cases also check that the stock is unchanged and that every warehouse lock is
 * free again, so the order of the fixture's setup and teardown matters.
 */
#include "platform/ui/Seam.h"
#include "sales/basket/glowne_koszyk.h"
#include "sales/dialogs/czekaj_.h"

#include "common/data/bazy_operacje.h"
#include "common/data/bazy_operacje_dm.h"
#include "common/data/bazy_operacje_magazyn.h"
#include "common/data/bazy_operacje_unikat.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/stanowisko.h"
#include "platform/ui/Questions.h"
#include "tests/support/DemoFixture.h"
#include "tests/support/TestDatabase.h"

#include <QKeyEvent>
#include <QApplication>
#include <QLineEdit>
#include <QToolButton>

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

using namespace platform::db;
using platform::Currency;

namespace {

const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");
// Passing -1 as the price means the item keeps its catalogue price: item 1 is then written at 6.5,
// while a raw 55000 in the price test is written as 5.5.
const Currency kWlasnaCena = Currency::fromInt(-1);

// Answers the chooser of related goods with fixed ids and remembers what it was asked for.
class StalyWybor : public IWyborPowiazanych {
 public:
  explicit StalyWybor(QList<int> ids = {}) : ids_(std::move(ids)) {}
  // Records every service id it is asked about and fills the list with the ids given at
  // construction, so tests can check both the question and its answer.
  void wybierz_powiazane(int id_uslugi, QList<int>& lista) override {
    pytane << id_uslugi;
    lista = ids_;
  }
  QList<int> pytane;

 private:
  QList<int> ids_;
};

// Sales point BAR1, station 1, goods warehouse 1, services warehouse 3, over the demo data.
class Koszyk : public testenv::StanowiskoBar1 {
 protected:
  // Leaves the station on the bar's own basket (table -1) and assigns category buttons 1 to 5 the
  // groups A, C, D, E and H; items of any other group are not found here.
  void SetUp() override {
    StanowiskoBar1::SetUp();
    stolik_stanowiska = -1;
    magazyn_towarow = 1;
    magazyn_uslug = 3;
    kody_kategorii_.fill(QChar());
    const char* kody = "ACDEH";
    for (int i = 0; kody[i]; ++i) kody_kategorii(i + 1) = QLatin1Char(kody[i]);
    // The operator's "FK" prefix is the series the written line gets when no prefix is forced.
    pxd_operator = R_oper{QStringLiteral("Kowalska Anna"), 2, 0, QStringLiteral("FK"), QString()};
    // The seams are installed last, after the base setup, so the code under test sees the scripted
    // questions and chooser instead of real dialogs.
    pytania_ = std::make_unique<platform::ui::ScopedSeam<platform::ui::Questions>>(pytania);
    wybor_ = std::make_unique<platform::ui::ScopedSeam<IWyborPowiazanych>>(wybor);
  }
  // Seams are removed in reverse order, and the operator and category codes are cleared after the
  // base teardown so the next test starts from empty globals.
  void TearDown() override {
    wybor_.reset();
    pytania_.reset();
    StanowiskoBar1::TearDown();
    pxd_operator = R_oper();
    kody_kategorii_.fill(QChar());
  }

  // Stock of one MAGAZYN row, as text in the same form zobacz gives.
  std::string stan(int id_mag) { return zobacz(QStringLiteral("select ILOSC from MAGAZYN where ID = %1").arg(id_mag)); }
  // Tries to take the MAG_SPIS lock for the warehouse from the second connection; success shows no
  // one is still holding it.
  bool magazyn_wolny(int magazyn) {
    TUnikat proba(inna.get());
    return proba.Dodaj(QStringLiteral("MAG_SPIS"), magazyn, 9, 0);
  }
  // Nothing of a refused addition stays behind.
  void nic_nie_zapisano() {
    EXPECT_EQ(zobacz(QStringLiteral("select count(*) from PXD_KOSZYK")), std::string("0"));
    EXPECT_EQ(zobacz(QStringLiteral("select count(*) from PXD_KOSZYK_POW")), std::string("0"));
    EXPECT_EQ(zobacz(QStringLiteral("select count(*) from MAGAZYN_IDENTF_DOK")), std::string("0"));
    for (int m : {1, 2, 3}) EXPECT_TRUE(magazyn_wolny(m)) << "warehouse " << m;
  }

  platform::ui::ScriptedQuestions pytania;
  StalyWybor wybor;
  std::unique_ptr<platform::ui::ScopedSeam<platform::ui::Questions>> pytania_;
  std::unique_ptr<platform::ui::ScopedSeam<IWyborPowiazanych>> wybor_;
};

// Item 1 starts at 120 pieces; selling 2 leaves 118, and one identification row of type S records
// the move of 2.
TEST_F(Koszyk, GoodsLineIsWrittenWithItsStockMoved) {
  // A note of only spaces is trimmed to nothing and is stored as null.
  ASSERT_TRUE(dodaj_do_rachunku(-1, 1, QStringLiteral("M"), Currency::fromInt(2), kWlasnaCena, false, QStringLiteral("   ")));
  EXPECT_TRUE(pytania.texts().isEmpty()) << pytania.texts().join(QLatin1Char('/')).toStdString();
  EXPECT_EQ(zobacz(QStringLiteral(
                "select ID_SPRZEDAZY, STOLIK, ILOSC, J_M, CENA, VAT_SPRZ, VAT_SPRZ_OPIS, RABAT, NUMER, "
                "NAZWA, ID_MAG, TYP, MODYFIKACJA_CENY, CENA_ZAK_WARZONA, KOMPUTER, OPERATOR, K_MAGAZYNOWE, "
                "K_ROZLICZENIA_ZAKUPU, SERIA, WYDRUK, KOLEJNOSC, FIRMA, WYDRUK_OPIS, WYDRUK_NR, PODRACHUNEK, "
                "iif(DATA_WPISU is null, 'brak', 'jest') from PXD_KOSZYK")),
            std::string("BAR1;-1;2;szt.;6.5;23;23;0;T/001;Coca-Cola 0,33 l;1;M;N;3.575;AA-AA-AA-AA-AA-01;"
                           "Kowalska Anna;330-1;302-1;FK;N;1;1;null;null;null;jest"));
  EXPECT_EQ(stan(1), std::string("118"));
  EXPECT_EQ(zobacz(QStringLiteral("select L.TYP_DOK, L.ID_MAG, L.ILOSC from MAGAZYN_IDENTF_DOK L "
                                  "join PXD_KOSZYK K on K.ID = L.ID_DOK_POZ")),
            std::string("S;1;2"));
  // The warehouse lock taken for the addition has been given back.
  EXPECT_TRUE(magazyn_wolny(1));
  // Goods have no related items, so the chooser is never asked.
  EXPECT_TRUE(wybor.pytane.isEmpty());
}

// Lines of other tables and sales points are seeded with ids 900 and up so that the new lines can
// be picked out with ID < 900.
TEST_F(Koszyk, GivenPriceNoteAndCourseOfTheTable) {
  wykonaj(QStringLiteral("insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, KOLEJNOSC) values (900, 'BAR1', 7, '3')"));
  wykonaj(QStringLiteral("insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, KOLEJNOSC) values (901, 'BAR2', 8, '5')"));
  // Table 7 already has a BAR1 line in course 3, so the new line joins course 3; its note loses
  // its outer spaces.
  ASSERT_TRUE(dodaj_do_rachunku(7, 2, QStringLiteral("M"), Currency::fromInt(1), Currency::fromRaw(55000), false,
                                QStringLiteral("  bez lodu ")));
  // Table 8's only line belongs to BAR2, so the new line starts at course 1 and the null note
  // stays null.
  ASSERT_TRUE(dodaj_do_rachunku(8, 2, QStringLiteral("M"), Currency::fromInt(1), kWlasnaCena, false, QString()));
  EXPECT_EQ(zobacz(QStringLiteral("select STOLIK, CENA, KOLEJNOSC, WYDRUK_OPIS from PXD_KOSZYK where ID < 900 order by ID")),
            std::string("7;5.5;3;bez lodu|8;6.5;1;null"));
}

// One case of the series rule: the forced prefix from the registry, the operator's own prefix and
// the series expected in the written line.
struct Seria {
  const char* wymus;
  const char* prefiks_operatora;
  const char* seria;
};

void PrintTo(const Seria& s, std::ostream* os) {
  if (*s.wymus)
    *os << "forced '" << s.wymus << "'";
  else
    *os << "nothing forced";
  *os << ", operator " << s.prefiks_operatora << " -> " << s.seria;
}

// Runs the whole basket fixture once per series case.
class KoszykSeria : public Koszyk, public ::testing::WithParamInterface<Seria> {};

TEST_P(KoszykSeria, SeriesFitsItsColumn) {
  // The forced prefix is written into the registry before the addition, so the addition sees it.
  zapisz_rej_string(kKlucz, QStringLiteral("EdycjaFaktury"), QStringLiteral("WymusPrefix"), QString::fromUtf8(GetParam().wymus));
  pxd_operator.fk_prefix = QString::fromUtf8(GetParam().prefiks_operatora);
  ASSERT_TRUE(dodaj_do_rachunku(-1, 1, QStringLiteral("M"), Currency::fromInt(1), kWlasnaCena, false, QString()));
  EXPECT_EQ(zobacz(QStringLiteral("select SERIA from PXD_KOSZYK")), std::string(GetParam().seria));
}

// A forced prefix is trimmed and cut to two characters ("  XYZ " gives "XY"); an empty or blank
// one falls back to the operator's prefix, which is cut the same way ("KOWA" gives "KO").
INSTANTIATE_TEST_SUITE_P(Przypadki, KoszykSeria,
                         ::testing::Values(Seria{"", "FK", "FK"}, Seria{"  XYZ ", "FK", "XY"}, Seria{"   ", "AB", "AB"},
                                           Seria{"", "KOWA", "KO"}),
                         [](const auto& info) { return "series_" + std::to_string(info.index); });

// Service 3 with quantity 2: each related item's line holds its per-unit quantity, and stock falls
// by that times two, so item 101 goes from 5 to 5 - 2 x 0.008 = 4.984.
TEST_F(Koszyk, ServiceAddsItsAlwaysAndChosenGoodsPerUnit) {
  wybor = StalyWybor({7});  // soy milk of group A, no syrup of group O
  ASSERT_TRUE(dodaj_do_rachunku(-1, 3, QStringLiteral("U"), Currency::fromInt(2), kWlasnaCena, false, QString()));
  EXPECT_TRUE(pytania.texts().isEmpty()) << pytania.texts().join(QLatin1Char('/')).toStdString();
  // The chooser is asked once, for the service's own id.
  EXPECT_EQ(wybor.pytane, QList<int>{3});
  EXPECT_EQ(zobacz(QStringLiteral("select TYP, CENA, CENA_ZAK_WARZONA, VAT_SPRZ, K_MAGAZYNOWE, K_ROZLICZENIA_ZAKUPU "
                                  "from PXD_KOSZYK")),
            std::string("U;12;0;8;null;null"));
  EXPECT_EQ(zobacz(QStringLiteral("select P.ID_MAG, P.ILOSC, P.CENA_SPRZ_NETTO, P.CENA_ZAK_WARZONA, P.VAT_SPRZ, "
                                  "P.VAT_SPRZ_OPIS, P.K_MAGAZYNOWE, P.K_ROZLICZENIA_ZAKUPU "
                                  "from PXD_KOSZYK_POW P join PXD_KOSZYK K on K.ID = P.ID_PXD_KOSZYK order by P.ID")),
            std::string("101;0.008;120;80;23;23;310-1;302-2|103;0.2;13.5;9;5;5;310-1;302-2"));
  EXPECT_EQ(stan(101), std::string("4.984"));
  EXPECT_EQ(stan(103), std::string("4.6"));
  // Item 102 was not among the chosen ids, so its stock of 20 is untouched.
  EXPECT_EQ(stan(102), std::string("20"));
  EXPECT_EQ(zobacz(QStringLiteral("select L.TYP_DOK, L.ID_MAG from MAGAZYN_IDENTF_DOK L "
                                  "join PXD_KOSZYK_POW P on P.ID = L.ID_DOK_POZ order by L.ID_MAG")),
            std::string("T;101|T;103"));
  // Related goods are taken from warehouse 2, and that lock is free again after the commit.
  EXPECT_TRUE(magazyn_wolny(2));
}

// With every related link of service 1 switched off, the service line is still written, but no
// related lines and no stock moves follow.
TEST_F(Koszyk, ServiceWithoutRelatedGoodsMovesNoStock) {
  wykonaj(QStringLiteral("update USLUGI_POWIAZANE set WYLACZONA = 'T' where ID_USLUGI = 1"));
  ASSERT_TRUE(dodaj_do_rachunku(-1, 1, QStringLiteral("U"), Currency::fromInt(1), kWlasnaCena, false, QString()));
  EXPECT_EQ(zobacz(QStringLiteral("select NAZWA from PXD_KOSZYK")), std::string("Espresso"));
  EXPECT_EQ(zobacz(QStringLiteral("select count(*) from PXD_KOSZYK_POW")), std::string("0"));
  EXPECT_EQ(zobacz(QStringLiteral("select count(*) from MAGAZYN_IDENTF_DOK")), std::string("0"));
  EXPECT_EQ(stan(101), std::string("5"));
}

// One refusal case: the item and its type to add, an optional statement that prepares the failure,
// and the single message the operator must see.
struct Odmowa {
  const char* nazwa;
  int id_prod;
  const char* typ;
  const char* przygotowanie;  // run by another workstation first; may be empty
  const char* komunikat;
};

void PrintTo(const Odmowa& o, std::ostream* os) { *os << o.nazwa; }

class KoszykOdmowa : public Koszyk, public ::testing::WithParamInterface<Odmowa> {};

// One pattern for every refused addition: the call returns false, exactly one message is shown,
// and the database holds nothing more than before.
TEST_P(KoszykOdmowa, RefusedAdditionLeavesNothingAndSaysWhy) {
  const QString przygotowanie = QString::fromUtf8(GetParam().przygotowanie);
  if (!przygotowanie.isEmpty()) {
    wykonaj(przygotowanie);
    // a database trigger takes effect for attachments made after it
    dm->rozlacz();
    dm->polacz();
  }
  // The total stock before the attempt, to prove that any moves made before the failure were
  // rolled back.
  const std::string zapas = zobacz(QStringLiteral("select sum(ILOSC) from MAGAZYN"));
  // Services in these cases get item 4 as their chosen related goods.
  wybor = StalyWybor({4});
  EXPECT_FALSE(dodaj_do_rachunku(-1, GetParam().id_prod, QString::fromLatin1(GetParam().typ), Currency::fromInt(1),
                                 kWlasnaCena, false, QString()));
  EXPECT_EQ(pytania.texts(), QStringList{QString::fromUtf8(GetParam().komunikat)})
      << pytania.texts().join("|").toStdString();
  // The message comes as a notice in 12-point type, not as a yes/no question.
  ASSERT_FALSE(pytania.asked().empty());
  EXPECT_EQ(pytania.asked().front().fontSize, 12);
  EXPECT_FALSE(pytania.asked().front().question);
  nic_nie_zapisano();
  EXPECT_EQ(zobacz(QStringLiteral("select sum(ILOSC) from MAGAZYN")), zapas);
  // The temporary stock table is left empty as well.
  EXPECT_EQ(zwroc_sql(QStringLiteral("select count(*) from MAGAZYN_TMP"), QString(), {}).toInt(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Przypadki, KoszykOdmowa,
    ::testing::Values(
        Odmowa{"missing_item", 9999, "M", "", "Nie odnaleziono kartoteki towaru!"},
        // The procedure's own words follow, naming the goods short and by how much, the
        // quantity written as the program shows quantities.
        Odmowa{"goods_shortage", 4, "M", "",
               "Błąd zmiany stanu magazynowego pozycji \r\nSok jabłkowy 0,2 l\r\n"
               "Brak towaru na magazynie: Sok jabłkowy 0,2 l (brakuje 1)"},
        // the coffee moves first, then the soy milk fails: the coffee must come back
        Odmowa{"related_shortage", 2, "U", "update MAGAZYN set ILOSC = 0.05 where ID = 103",
               "Błąd zmiany stanu magazynowego pozycji \r\nMleko sojowe\r\n"
               "Brak towaru na magazynie: Mleko sojowe (brakuje 0,05)"},
        Odmowa{"line_rejected", 1, "M", "alter table PXD_KOSZYK add constraint SPRAWDZ_CENE check (CENA < 1)",
               "Błąd dadawania pozycji!"},
        Odmowa{"related_rejected", 2, "U",
               "alter table PXD_KOSZYK_POW add constraint SPRAWDZ_ILOSC check (ILOSC < 0.05)",
               "Błąd dodawania pozycji powiązanej!"},
        Odmowa{"commit_failed", 3, "M",
               "create trigger ODMOWA_ZATWIERDZENIA on transaction commit as begin "
               "if (exists(select 1 from PXD_KOSZYK where ID_MAG = 3)) then exception BRAK_TOWARU; end",
               "Błąd zatwierdzania zmian!"}),
    [](const auto& info) { return std::string(info.param.nazwa); });

// The addition works in a transaction of its own; the default transaction ibt1, with its
// uncommitted insert, must survive a failed addition and must not be committed by a successful
// one.
TEST_F(Koszyk, FailureLeavesOtherWorkOfTheDefaultTransactionAlone) {
  dm->ibt1.startIfInactive();
  dm->ibt1.executeImmediate(QStringLiteral("insert into KOMPUTERY_OPIS (MAC, OPIS) values ('X1', 'w toku')"));

  EXPECT_FALSE(dodaj_do_rachunku(-1, 4, QStringLiteral("M"), Currency::fromInt(1), kWlasnaCena, false, QString()));
  // The failure with item 4 rolled back only the addition's work; ibt1 is still open.
  ASSERT_TRUE(dm->ibt1.isActive());
  EXPECT_TRUE(dodaj_do_rachunku(-1, 1, QStringLiteral("M"), Currency::fromInt(1), kWlasnaCena, false, QString()));
  // zobacz reads only committed rows, so the count stays 0 until ibt1 commits below.
  EXPECT_EQ(zobacz(QStringLiteral("select count(*) from KOMPUTERY_OPIS")), std::string("0"))
      << "the addition's commit must not carry the default transaction's work";
  dm->ibt1.commit();
  EXPECT_EQ(zobacz(QStringLiteral("select OPIS from KOMPUTERY_OPIS")), "w toku");
}

// The other connection holds the lock on warehouse 1 and has an uncommitted line; a thread commits
// it after 300 ms and only then releases the lock.
TEST_F(Koszyk, SecondWorkstationWaitsForTheWarehouseLock) {
  // The other workstation is halfway through its own addition: lock taken, its line's
  // stock moved but not committed yet.
  TUnikat druga_stacja(inna.get());
  ASSERT_TRUE(druga_stacja.Dodaj(QStringLiteral("MAG_SPIS"), 1, 5, 0));
  // Transaction jej runs on the second connection, so its stock change stays invisible until
  // commit.
  Transaction jej(*inna, parametry_transakcji(0));
  jej.executeImmediate(QStringLiteral("insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, ILOSC, ID_MAG, TYP) "
                                      "values (900, 'BAR1', -2, 1, 1, 'M')"));
  ASSERT_TRUE(modyfikuj_magazyn(jej, QLatin1Char('S'), 900));
  std::atomic<bool> zakonczona{false};
  std::thread dokonczenie([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    jej.commit();
    zakonczona = true;
    druga_stacja.Zwolnij();
  });
  // This call should block on the lock until the thread releases it.
  const bool dodany =
      dodaj_do_rachunku(-1, 1, QStringLiteral("M"), Currency::fromInt(1), kWlasnaCena, false, QString());
  // Read before join: if the addition went ahead without waiting, the flag is still false here.
  const bool po_niej = zakonczona;
  dokonczenie.join();
  EXPECT_TRUE(dodany) << pytania.texts().join(QLatin1Char('/')).toStdString();
  EXPECT_TRUE(po_niej) << "the addition went ahead while the other workstation held the lock";
  // Both additions of one piece were applied in turn: 120 - 1 - 1 = 118, and each left one
  // identification row.
  EXPECT_EQ(stan(1), std::string("118"));
  EXPECT_EQ(zobacz(QStringLiteral("select count(*) from MAGAZYN_IDENTF_DOK")), std::string("2"));
}

// The holder's link died and the server has not noticed: the till waits with its screen
// alive, names the holder, and the operator's "Anuluj" refuses the addition as a refused
// lock would, leaving nothing behind.
TEST_F(Koszyk, WaitForAWarehouseThatStaysHeldCanBeCancelled) {
  // Makes a lock that stays held show the waiting dialog instead of failing at once.
  zainstaluj_oczekiwanie_blokady();
  TUnikat druga_stacja(inna.get());
  ASSERT_TRUE(druga_stacja.Dodaj(QStringLiteral("MAG_SPIS"), 1, 5, 0));
  QString napis;
  // After 1.5 s, while the addition is still waiting, the timer reads the dialog's caption and
  // presses its cancel button.
  QTimer::singleShot(1500, [&] {
    ASSERT_NE(czekaj, nullptr);
    napis = czekaj->napis->text();
    czekaj->anuluj->click();
  });
  const bool dodany =
      dodaj_do_rachunku(-1, 1, QStringLiteral("M"), Currency::fromInt(1), kWlasnaCena, false, QString());
  // The waiting seam is cleared straight after the call so a failed expectation cannot leave it
  // installed for later tests.
  platform::ui::Seam<TOczekiwanieBlokady>::install(nullptr);
  EXPECT_FALSE(dodany);
  EXPECT_TRUE(napis.startsWith(QStringLiteral("Czekam na zwolnienie blokady."))) << napis.toStdString();
  EXPECT_EQ(pytania.texts(), QStringList{QStringLiteral("Błąd blokowania magazynu!")});
  // The dialog is gone once the wait ends.
  EXPECT_EQ(czekaj, nullptr);
  EXPECT_EQ(zobacz(QStringLiteral("select count(*) from PXD_KOSZYK")), std::string("0"));
  EXPECT_EQ(zobacz(QStringLiteral("select count(*) from MAGAZYN_IDENTF_DOK")), std::string("0"));
  EXPECT_EQ(stan(1), std::string("120"));
}

// An empty type returns false without any message and writes nothing.
TEST_F(Koszyk, EmptyTypeDoesNothing) {
  EXPECT_FALSE(dodaj_do_rachunku(-1, 1, QString(), Currency::fromInt(1), kWlasnaCena, false, QString()));
  EXPECT_TRUE(pytania.texts().isEmpty());
  nic_nie_zapisano();
}

// One lookup case: the scanned code, whether it is found, and the id, type, group and price (two
// decimals, decimal comma) it must yield.
struct Szukane {
  const char* kod;
  bool znaleziony;
  int id;
  char typ;
  char grupa;
  const char* cena;
};

void PrintTo(const Szukane& s, std::ostream* os) {
  *os << "code '" << s.kod << "' ";
  if (s.znaleziony)
    *os << "finds item " << s.id << " (" << s.typ << ") at " << s.cena;
  else
    *os << "finds nothing";
}

class KoszykSzukanie : public Koszyk, public ::testing::WithParamInterface<Szukane> {};

TEST_P(KoszykSzukanie, FindsOnlyItemsOfThisWorkstationsGroups) {
  // Gives item 5 a 30-character barcode; a longer code that begins with it still finds the item.
  wykonaj(QStringLiteral("update MAGAZYN set KRESKOWY = '123456789012345678901234567890' where ID = 5"));
  // Item 6 is switched off and service 2 is moved to warehouse 2, which is not this station's
  // services warehouse.
  wykonaj(QStringLiteral("update MAGAZYN set WYLACZONE = 'T' where ID = 6"));
  wykonaj(QStringLiteral("update USLUGI set MAGAZYN = 2 where ID = 2"));
  int id = 0;
  QChar typ, grupa, mod_cen;
  QString nazwa;
  Currency cena;
  // The price-change flag is 'N' for every item found here, and on a miss all outputs are left
  // empty (id -1).
  EXPECT_EQ(znajdz_towar(QString::fromUtf8(GetParam().kod), id, typ, grupa, mod_cen, nazwa, cena), GetParam().znaleziony);
  EXPECT_EQ(id, GetParam().id);
  EXPECT_EQ(typ, GetParam().typ ? QChar::fromLatin1(GetParam().typ) : QChar());
  EXPECT_EQ(grupa, GetParam().grupa ? QChar::fromLatin1(GetParam().grupa) : QChar());
  EXPECT_EQ(mod_cen, GetParam().znaleziony ? QChar(QLatin1Char('N')) : QChar());
  EXPECT_EQ(cena.toString(2), QString::fromLatin1(GetParam().cena));
  EXPECT_EQ(nazwa.isEmpty(), !GetParam().znaleziony);
}

INSTANTIATE_TEST_SUITE_P(
    Przypadki, KoszykSzukanie,
    ::testing::Values(Szukane{" 5449000000996 ", true, 1, 'M', 'C', "6,50"},
                      Szukane{"5449000000997", false, -1, 0, 0, "0,00"},
                      Szukane{"5901359000018", false, -1, 0, 0, "0,00"},  // beer: group F has no button here
                      Szukane{"5900531000027", false, -1, 0, 0, "0,00"},  // switched off
                      Szukane{"123456789012345678901234567890XYZ", true, 5, 'M', 'E', "4,00"},
                      Szukane{"$U1", true, 1, 'U', 'A', "7,00"},
                      Szukane{"$U2", false, -1, 0, 0, "0,00"},   // another services warehouse
                      Szukane{"$U4", false, -1, 0, 0, "0,00"},   // group B has no button here
                      Szukane{"$u1", false, -1, 0, 0, "0,00"},
                      Szukane{"$Uabc", false, -1, 0, 0, "0,00"},
                      Szukane{"   ", false, -1, 0, 0, "0,00"},
                      // characters the database's code page cannot hold: no item, no error
                      Szukane{"£5449000000996", false, -1, 0, 0, "0,00"},
                      Szukane{"5449☺", false, -1, 0, 0, "0,00"}),
    [](const auto& info) { return "code_" + std::to_string(info.index); });

// When "$U" is followed by something other than a number, the text is still matched against the
// barcode column.
TEST_F(Koszyk, BarcodeAfterServicePrefixIsStillLookedUpAsBarcode) {
  wykonaj(QStringLiteral("update MAGAZYN set KRESKOWY = '$Uabc' where ID = 1"));
  int id = 0;
  QChar typ, grupa, mod_cen;
  QString nazwa;
  Currency cena;
  EXPECT_TRUE(znajdz_towar(QStringLiteral("$Uabc"), id, typ, grupa, mod_cen, nazwa, cena));
  EXPECT_EQ(id, 1);
}

// A quote as group code and as button code still matches, which shows the code is passed as a
// parameter rather than joined into the SQL text.
TEST_F(Koszyk, CategoryCodeIsBoundNotPastedIntoTheStatement) {
  wykonaj(QStringLiteral("update MAGAZYN set GRUPA = '''' where ID = 1"));
  kody_kategorii(6) = QLatin1Char('\'');
  int id = 0;
  QChar typ, grupa, mod_cen;
  QString nazwa;
  Currency cena;
  EXPECT_TRUE(znajdz_towar(QStringLiteral("5449000000996"), id, typ, grupa, mod_cen, nazwa, cena));
  EXPECT_EQ(grupa, QLatin1Char('\''));
  EXPECT_FALSE(znajdz_towar(QStringLiteral("5901359000018"), id, typ, grupa, mod_cen, nazwa, cena))
      << "no other group is let in";
}

// The receipt button shows Paragon1 only when this sales point has a line on its own basket (table
// -1).
TEST_F(Koszyk, ReceiptIndicatorFollowsTheStationsOwnBasket) {
  QToolButton paragon_lista;
  odswiez_paragon(&paragon_lista);
  EXPECT_EQ(paragon_lista.property("obrazek").toString(), QStringLiteral("Paragon0"));
  // A line for table 5, like the BAR2 line below, does not count toward the indicator.
  ASSERT_TRUE(dodaj_do_rachunku(5, 1, QStringLiteral("M"), Currency::fromInt(1), kWlasnaCena, false, QString()));
  wykonaj(QStringLiteral("insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK) values (900, 'BAR2', -1)"));
  EXPECT_EQ(obrazek_paragonu(), QStringLiteral("Paragon0")) << "a table's line or another sales point's";
  ASSERT_TRUE(dodaj_do_rachunku(-1, 1, QStringLiteral("M"), Currency::fromInt(1), kWlasnaCena, false, QString()));
  odswiez_paragon(&paragon_lista);
  EXPECT_EQ(paragon_lista.property("obrazek").toString(), QStringLiteral("Paragon1"));
  EXPECT_FALSE(paragon_lista.icon().isNull());
}

class KoszykKod : public Koszyk {
 protected:
  // Types the text one key press at a time into the box and then presses Return, the way a scanner
  // delivers a code.
  void wpisz(const QString& tekst) {
    for (QChar c : tekst) {
      // Key code 0 with the character as text, so the box receives each character as typed text.
      QKeyEvent k(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(&Edit1, &k);
    }
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(&Edit1, &enter);
  }
  QLineEdit Edit1;
  QStringList otwarte;
};

TEST_F(KoszykKod, EnterOnAKnownCodeOpensItsGroupWithTheCode) {
  // Each recognised code calls back with its item's group and the code; "0000" matches no item and
  // opens nothing.
  new TKodKreskowyGlowne(&Edit1, [&](QChar grupa, const QString& kod) { otwarte << QString(grupa) + QLatin1Char(':') + kod; });
  wpisz(QStringLiteral("5449000000996"));
  wpisz(QStringLiteral("0000"));
  wpisz(QStringLiteral("$U1"));
  EXPECT_EQ(otwarte, (QStringList{QStringLiteral("C:5449000000996"), QStringLiteral("A:$U1")}));
  // The box is cleared after each Return, and an unknown code raises no message.
  EXPECT_TRUE(Edit1.text().isEmpty());
  EXPECT_TRUE(pytania.texts().isEmpty());
}

// Focus coming into the box throws away any text left in it.
TEST_F(KoszykKod, FocusEmptiesTheBox) {
  TKodKreskowyGlowne kod(&Edit1, nullptr);
  Edit1.setText(QStringLiteral("resztki"));
  QFocusEvent wejscie(QEvent::FocusIn);
  QApplication::sendEvent(&Edit1, &wejscie);
  EXPECT_TRUE(Edit1.text().isEmpty());
}

}  // namespace
