/*
 * Tests moving lines of a sales point's table basket into a goods-issue document
 * (przerzuc_stolik_na_wz) and into a patient's basket (przerzuc_stolik_na_pokoj), plus the
 * related-goods choice, the maximum discount per payment kind and payment-row writing. The
 * Przeniesienia fixture opens the data module and a second connection, and routes questions and
 * confirmation printing to scripted doubles through seams. It seeds table 5 through that second
 * connection with committed rows. Every check reads back through the same connection, so it sees
 * only what the code under test committed. PotwierdzenieNaPokoj adds settings that make the
 * patient move print a confirmation and ask before moving.
 */
#include "common/data/bazy_operacje_koszyk.h"

#include "common/data/bazy_operacje.h"
#include "common/data/bazy_operacje_dm.h"
#include "common/data/bazy_operacje_unikat.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/stanowisko.h"
#include "platform/core/Clock.h"
#include "platform/ui/Questions.h"
#include "tests/support/DemoDataModule.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace platform::db;
using platform::Currency;

namespace {

// Registry root under which tests write settings through zapisz_rej_*; the section and value names
// are passed separately.
const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");

// Printer double for the confirmation seam: each call appends one record to wydruki and returns
// drukuje, so a test can make printing fail by setting it false.
class DrukarkaPotwierdzen : public IPotwierdzenieNaPokoj {
 public:
  bool drukuj(int firma, const QList<TPozycjaPotwierdzenia>& pozycje, const QString& oper, const QString& kuracjusz,
              const QString& pokoj, const QString& bar_) override {
    QStringList linie;
    // Each position becomes name;price;quantity;unit with two decimals, and positions are joined
    // by commas, as the expected printout string shows.
    for (const auto& p : pozycje) linie << p.nazwa + ";" + p.cena.toString(2) + ";" + p.ilosc.toString(2) + ";" + p.jm;
    // Record layout is firm|operator|patient|room|bar|lines, which is what
    // PrintsTwiceThenMovesWhenConfirmed compares against.
    wydruki << QStringLiteral("%1|%2|%3|%4|%5|%6").arg(firma).arg(oper, kuracjusz, pokoj, bar_, linie.join(","));
    return drukuje;
  }
  bool drukuje = true;
  QStringList wydruki;
};

// Choice double: each question is logged as id:group:name, and the answer comes from odpowiedzi by
// group; a group with no entry gets an empty list from QMap::value.
class WyborOpcji : public IWyborOpcjiPowiazanych {
 public:
  QList<int> wybierz(int id_uslugi, const QString& grupa, const QString& nazwa) override {
    pytane << QStringLiteral("%1:%2:%3").arg(id_uslugi).arg(grupa, nazwa);
    return odpowiedzi.value(grupa);
  }
  QMap<QString, QList<int>> odpowiedzi;
  QStringList pytane;
};

// Sales point BAR1 with table 5 holding three lines: a discounted goods line (1001), a
// service with one related goods row (1002 / 2001) and another goods line (1003).
class Przeniesienia : public ::testing::Test {
 protected:
  // Sets the module-level globals (bar, id_stacji, firm, goods warehouse, operator) that the moves
  // read, then seeds the basket through the committed connection.
  void SetUp() override {
    dm = testenv::openDemoDataModule();
    inna = testenv::openDatabase();
    bar = QStringLiteral("BAR1");
    id_stacji = QStringLiteral("AA-AA-AA-AA-AA-01");
    id_firmy = 1;
    magazyn_towarow = 1;
    // The fourth field is the operator prefix "FK", which the series fallback test expects once
    // the warehouse register and forced prefix are both empty.
    pxd_operator = R_oper{QStringLiteral("Kowalska Anna"), 2, 0, QStringLiteral("FK"), QString()};
    // The seams send questions and confirmation prints to the doubles until TearDown resets them.
    pytania_ = std::make_unique<platform::ui::ScopedSeam<platform::ui::Questions>>(pytania);
    drukarka_ = std::make_unique<platform::ui::ScopedSeam<IPotwierdzenieNaPokoj>>(drukarka);
    wykonaj(
        "insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, ILOSC, J_M, CENA, VAT_SPRZ, VAT_SPRZ_OPIS, RABAT, PKWIU, "
        "NUMER, NAZWA, KONTO_KSIEGOWE, KONTO_VATU, ID_MAG, TYP, MODYFIKACJA_CENY, CENA_ZAK_WARZONA, DATA_WPISU, "
        "KOMPUTER, K_MAGAZYNOWE, K_ROZLICZENIA_ZAKUPU, ID_GRUPOWANIA) values (1001, 'BAR1', 5, 2, 'szt.', 10.00, 23, "
        "'23', 10, '11.07', 'T/001', 'Coca-Cola 0,33 l', '731-1', '222-1', 1, 'M', 'N', 3.5750, "
        "'2026-12-01 10:20:30', 'KOMP-A', '330-1', '302-1', 77)");
    wykonaj(
        "insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, ILOSC, J_M, CENA, VAT_SPRZ, VAT_SPRZ_OPIS, RABAT, NUMER, "
        "NAZWA, ID_MAG, TYP, MODYFIKACJA_CENY, KOMPUTER) values (1002, 'BAR1', 5, 1, 'szt.', 10.00, 0, 'zw', 0, "
        "'U/002', 'Cappuccino', 2, 'U', 'N', 'KOMP-A')");
    wykonaj(
        "insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, ILOSC, J_M, CENA, VAT_SPRZ_OPIS, NAZWA, ID_MAG, TYP) "
        "values (1003, 'BAR1', 5, 1, 'szt.', 6.50, '23', 'Sprite 0,33 l', 2, 'M')");
    wykonaj(
        "insert into PXD_KOSZYK_POW (ID, ID_PXD_KOSZYK, ID_MAG, ILOSC, CENA_SPRZ_NETTO, CENA_ZAK_WARZONA, VAT_SPRZ, "
        "VAT_SPRZ_OPIS, K_MAGAZYNOWE, K_ROZLICZENIA_ZAKUPU) values (2001, 1002, 101, 0.008, 0.50, 45.0000, 23, '23', "
        "'310-1', '302-2')");
    // Stock links of type 'S' point at basket lines and of type 'T' at the related row; the move
    // tests check that they are re-pointed and retyped.
    wykonaj("insert into MAGAZYN_IDENTF_DOK (ID, TYP_DOK, ID_DOK_POZ, ID_MAG, ILOSC) values (1, 'S', 1001, 1, 2)");
    wykonaj("insert into MAGAZYN_IDENTF_DOK (ID, TYP_DOK, ID_DOK_POZ, ID_MAG, ILOSC) values (2, 'T', 2001, 101, 0.008)");
    wykonaj("insert into MAGAZYN_IDENTF_DOK (ID, TYP_DOK, ID_DOK_POZ, ID_MAG, ILOSC) values (3, 'S', 1003, 2, 1)");
  }
  // Resets the seams and clears DM1 before the data module is destroyed, and clears the globals so
  // the next test starts from defaults.
  void TearDown() override {
    drukarka_.reset();
    pytania_.reset();
    inna.reset();
    DM1 = nullptr;
    dm.reset();
    bar.clear();
    id_stacji.clear();
    pxd_operator = R_oper();
  }

  // The expected strings use committedRows' layout: columns joined by ';', rows by '|' and null as
  // "null".
  std::string zobacz(const QString& sql) { return testenv::committedRows(*inna, sql); }
  std::string zobacz(const char* sql) { return zobacz(QString::fromUtf8(sql)); }
  void wykonaj(const char* sql) { testenv::executeCommitted(*inna, QString::fromUtf8(sql)); }
  void wykonaj(const QString& sql) { wykonaj(sql.toUtf8().constData()); }
  // The table and the stock links are as the fixture left them.
  void stolik_nietkniety() {
    EXPECT_EQ(zobacz("select ID from PXD_KOSZYK order by ID"), "1001|1002|1003");
    EXPECT_EQ(zobacz("select ID from PXD_KOSZYK_POW"), "2001");
    EXPECT_EQ(zobacz("select TYP_DOK, ID_DOK_POZ from MAGAZYN_IDENTF_DOK order by ID"), "S;1001|T;2001|S;1003");
  }
  // WZ_NAG filter for the current month by the platform clock, since numbering and the tested
  // header belong to this month.
  QString miesiac() const {
    const QDate d = platform::clock::today();
    return QStringLiteral("ROK = %1 and MIESIAC = %2").arg(d.year()).arg(d.month());
  }
  // Inserts a committed PA-series header with number nr, optionally some months back, to give
  // numbering something to count from.
  void oblicz_wz(int nr, int miesiac_wstecz = 0) {
    const QDate d = platform::clock::today().addMonths(-miesiac_wstecz);
    wykonaj(QStringLiteral("insert into WZ_NAG (FIRMA, SERIA, ROK, MIESIAC, NR) values (1, 'PA', %1, %2, %3)")
                .arg(d.year())
                .arg(d.month())
                .arg(nr));
  }

  std::unique_ptr<TDM1> dm;
  std::unique_ptr<Connection> inna;
  platform::ui::ScriptedQuestions pytania;
  DrukarkaPotwierdzen drukarka;
  std::unique_ptr<platform::ui::ScopedSeam<platform::ui::Questions>> pytania_;
  std::unique_ptr<platform::ui::ScopedSeam<IPotwierdzenieNaPokoj>> drukarka_;
};

// Selects the first two lines, so 1003 must stay on the table.
const QString kDwieLinie = QStringLiteral("ID in (1001, 1002)");

TEST_F(Przeniesienia, TableToGoodsIssueCopiesEveryColumnAndLink) {
  // Returns the new header ID; the other tests show -1 when nothing was moved.
  const int id = dm->przerzuc_stolik_na_wz(1, "BAR1", 5, pxd_operator, "Stolik 5", kDwieLinie);
  ASSERT_GT(id, 0);
  const std::string nag = zobacz(QStringLiteral("select NR, SERIA, OPIS, FIRMA, KOMPUTER, WPISAL, ZATWIERDZIL, "
                                                "ID_KOREKTY, NETTO, VAT, DATA_WYDANIA = current_date from WZ_NAG "
                                                "where ID = %1 and %2").arg(id).arg(miesiac()));
  EXPECT_EQ(nag, "1;PA;Stolik 5;1;AA-AA-AA-AA-AA-01;Kowalska Anna;Kowalska Anna;-1;24.63;3.37;1");
  EXPECT_EQ(zobacz(QStringLiteral("select NUMER, NAZWA, VAT_SPRZ_OPIS, J_M, TYP, PKWIU, ID_MAG, K_MAGAZYNOWE, "
                                  "K_ROZLICZENIA_ZAKUPU, CENA_SPRZ_BRUTTO, RABAT, ILOSC, CENA_ZAK_BRUTTO, MC, ID_KOREKTY, "
                                  "TYP_OPLATY from WZ_POZ where ID_NAG = %1 order by ID").arg(id)),
            "T/001;Coca-Cola 0,33 l;23;szt.;M;11.07;1;330-1;302-1;10;10;2;3.575;N;-1;M|"
            "U/002;Cappuccino;zw;szt.;U;null;2;null;null;10;0;1;null;N;-1;U");
  // The related row is copied into WZ_POZ_POW with all its prices and accounts, under the service
  // line.
  EXPECT_EQ(zobacz(QStringLiteral("select P.ID_MAG, P.CENA_SPRZ_NETTO, P.VAT_SPRZ_OPIS, P.VAT_SPRZ, P.ILOSC, "
                                  "P.CENA_ZAK_WARZONA, P.K_MAGAZYNOWE, P.K_ROZLICZENIA_ZAKUPU, W.NAZWA from WZ_POZ_POW P "
                                  "join WZ_POZ W on W.ID = P.ID_WZ_POZ where W.ID_NAG = %1").arg(id)),
            "101;0.5;23;23;0.008;45;310-1;302-2;Cappuccino");
  // Links follow their rows: the line's to its goods-issue line, the related row's to its related row.
  EXPECT_EQ(zobacz(QStringLiteral("select count(*) from MAGAZYN_IDENTF_DOK L join WZ_POZ W on W.ID = L.ID_DOK_POZ "
                                  "where L.TYP_DOK = 'W' and W.NAZWA starting 'Coca' and W.ID_NAG = %1").arg(id)),
            "1");
  // The related row's link is retyped to 'V' and points at the copied related row.
  EXPECT_EQ(zobacz(QStringLiteral("select count(*) from MAGAZYN_IDENTF_DOK L join WZ_POZ_POW P on P.ID = L.ID_DOK_POZ "
                                  "join WZ_POZ W on W.ID = P.ID_WZ_POZ where L.TYP_DOK = 'V' and W.ID_NAG = %1").arg(id)),
            "1");
  // Only the two named lines left the table, their related row with them; the third stays.
  EXPECT_EQ(zobacz("select ID from PXD_KOSZYK"), "1003");
  EXPECT_EQ(zobacz("select count(*) from PXD_KOSZYK_POW"), "0");
  EXPECT_EQ(zobacz("select TYP_DOK from MAGAZYN_IDENTF_DOK where ID = 3"), "S");
  // One BUF_WZ entry is logged for the new document.
  EXPECT_EQ(zobacz(QStringLiteral("select count(*) from BUF_LOG where PROC = 'BUF_WZ' and ID_DOK = %1").arg(id)), "1");
}

TEST_F(Przeniesienia, GoodsIssueNumberFollowsTheSeriesHighestOfTheMonth) {
  oblicz_wz(7);
  oblicz_wz(20, 1);
  const int id = dm->przerzuc_stolik_na_wz(1, "BAR1", 5, pxd_operator, "", "ID = 1003");
  ASSERT_GT(id, 0);
  // 8 is one past this month's highest (7); last month's 20 does not count.
  EXPECT_EQ(zobacz(QStringLiteral("select NR from WZ_NAG where ID = %1").arg(id)), "8");
}

TEST_F(Przeniesienia, SeriesFallsBackToForcedPrefixThenOperatorPrefix) {
  // Removing warehouse 1's register series makes the series come from the forced prefix, and then
  // from the operator's prefix.
  wykonaj("update MAGAZYNY_SPIS set REJESTR = null where ID = 1");
  zapisz_rej_string(kKlucz, "EdycjaFaktury", "WymusPrefix", "  XYZ ");
  int id = dm->przerzuc_stolik_na_wz(1, "BAR1", 5, pxd_operator, "", "ID = 1001");
  // "  XYZ " turns into "XY": the forced prefix is trimmed and cut to two characters.
  EXPECT_EQ(zobacz(QStringLiteral("select SERIA, NR from WZ_NAG where ID = %1").arg(id)), "XY;1");
  zapisz_rej_string(kKlucz, "EdycjaFaktury", "WymusPrefix", "");
  id = dm->przerzuc_stolik_na_wz(1, "BAR1", 5, pxd_operator, "", "ID = 1002");
  EXPECT_EQ(zobacz(QStringLiteral("select SERIA from WZ_NAG where ID = %1").arg(id)), "FK");
  // No series at all: nothing moves.
  R_oper bez_prefiksu = pxd_operator;
  bez_prefiksu.fk_prefix.clear();
  EXPECT_EQ(dm->przerzuc_stolik_na_wz(1, "BAR1", 5, bez_prefiksu, "", QString()), -1);
  EXPECT_EQ(zobacz("select ID from PXD_KOSZYK"), "1003");
}

TEST_F(Przeniesienia, GoodsIssueOfNoLinesWritesNoDocument) {
  // An ID filter that matches nothing and a table with no lines both give -1 without writing a
  // header.
  EXPECT_EQ(dm->przerzuc_stolik_na_wz(1, "BAR1", 5, pxd_operator, "", "ID = 4711"), -1);
  EXPECT_EQ(dm->przerzuc_stolik_na_wz(1, "BAR1", 6, pxd_operator, "", QString()), -1);
  EXPECT_EQ(zobacz("select count(*) from WZ_NAG"), "0");
  stolik_nietkniety();
}

TEST_F(Przeniesienia, GoodsIssueFailingHalfWayLeavesNothing) {
  // The check rejects the related row's insert, so the move fails after the header and lines are
  // written; everything must be rolled back.
  wykonaj("alter table WZ_POZ_POW add constraint TEST_ODMOWA check (ID_MAG <> 101)");
  EXPECT_EQ(dm->przerzuc_stolik_na_wz(1, "BAR1", 5, pxd_operator, "", QString()), -1);
  EXPECT_EQ(zobacz("select count(*) from WZ_NAG"), "0");
  EXPECT_EQ(zobacz("select count(*) from WZ_POZ"), "0");
  stolik_nietkniety();
  // The data module is usable again afterwards.
  EXPECT_GT(dm->przerzuc_stolik_na_wz(1, "BAR1", 5, pxd_operator, "", "ID = 1003"), 0);
  // Only 1003 moved this time, because the filter allows only that line.
  EXPECT_EQ(zobacz("select ID from PXD_KOSZYK order by ID"), "1001|1002");
}

TEST_F(Przeniesienia, TwoWorkstationsNumberingOneSeriesGetDifferentNumbers) {
  // The other workstation holds the series' numbering lock while it saves its document.
  std::atomic<bool> trzyma{false};
  // The second workstation takes the PA numbering lock, sleeps 400 ms, then commits NR 1 and
  // releases. The move must wait for the lock and number its document after that commit, or both
  // documents would get 1.
  std::thread druga([&] {
    TUnikat blokada(inna.get());
    ASSERT_TRUE(blokada.Dodaj(blokada_numeru_wz("PA"), 1, 9, 0));
    trzyma = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    oblicz_wz(1);
    blokada.Zwolnij();
  });
  while (!trzyma) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Starts only once the other thread holds the lock, so the move is sure to meet it.
  const int id = dm->przerzuc_stolik_na_wz(1, "BAR1", 5, pxd_operator, "", QString());
  druga.join();
  ASSERT_GT(id, 0);
  EXPECT_EQ(zobacz(QStringLiteral("select NR from WZ_NAG where SERIA = 'PA' order by NR")), "1|2");
}

TEST_F(Przeniesienia, TableToPatientCopiesEveryColumnAndLink) {
  // Arguments: bar, table, patient id, operator name, series and line filter. Nothing prints
  // because the fixture leaves confirmation printing off.
  EXPECT_EQ(dm->przerzuc_stolik_na_pokoj("BAR1", 5, 3, "Kowalska Anna", "KR", kDwieLinie),
            TPrzeniesienieNaPokoj::przeniesiono);
  EXPECT_TRUE(drukarka.wydruki.isEmpty());
  // The operator and series come from the arguments, and ZAZNACZONY starts as 'N'.
  EXPECT_EQ(zobacz("select ID_KURACJUSZA, SERIA, ILOSC, J_M, CENA, VAT_SPRZ, VAT_SPRZ_OPIS, RABAT, PKWIU, NUMER, NAZWA, "
                   "KONTO_KSIEGOWE, KONTO_VATU, ID_MAG, TYP, MODYFIKACJA_CENY, CENA_ZAK_WARZONA, KOMPUTER, DATA_WPISU, "
                   "ID_GRUPOWANIA, OPERATOR, ZAZNACZONY, K_MAGAZYNOWE, K_ROZLICZENIA_ZAKUPU from KURACJUSZE_KOSZYK "
                   "where ID_MAG = 1"),
            "3;KR;2;szt.;10;23;23;10;11.07;T/001;Coca-Cola 0,33 l;731-1;222-1;1;M;N;3.575;KOMP-A;"
            "2026-12-01 10:20:30;77;Kowalska Anna;N;330-1;302-1");
  EXPECT_EQ(zobacz("select K.NAZWA, P.ID_MAG, P.CENA_SPRZ_NETTO, P.VAT_SPRZ_OPIS, P.VAT_SPRZ, P.ILOSC, P.CENA_ZAK_WARZONA, "
                   "P.K_MAGAZYNOWE, P.K_ROZLICZENIA_ZAKUPU from KURACJUSZE_KOSZYK_POW P join KURACJUSZE_KOSZYK K "
                   "on K.ID = P.ID_KURACJUSZE_KOSZYK"),
            "Cappuccino;101;0.5;23;23;0.008;45;310-1;302-2");
  // The line's link points at its new row; the related row's link at the line it belongs to.
  EXPECT_EQ(zobacz("select L.TYP_DOK, K.NAZWA from MAGAZYN_IDENTF_DOK L join KURACJUSZE_KOSZYK K on K.ID = L.ID_DOK_POZ "
                   "where L.ID in (1, 2) order by L.ID"),
            "K;Coca-Cola 0,33 l|L;Cappuccino");
  EXPECT_EQ(zobacz("select ID from PXD_KOSZYK"), "1003");
  EXPECT_EQ(zobacz("select count(*) from PXD_KOSZYK_POW"), "0");
}

// Writes two printer settings for printer 1 so the patient move prints a confirmation and asks
// before moving.
class PotwierdzenieNaPokoj : public Przeniesienia {
 protected:
  void SetUp() override {
    Przeniesienia::SetUp();
    zapisz_rej_integer(kKlucz, "DrukarkaFiskalna", "RodzajDrukarki_1", 3);
    zapisz_rej_bool(kKlucz, "DrukarkaFiskalna", "DrukujPotwierdznieGdyNaPokoj_1", true);
  }
};

TEST_F(PotwierdzenieNaPokoj, PrintsTwiceThenMovesWhenConfirmed) {
  // The first answer accepts a copy of the printout and the second accepts the move, in the order
  // the questions come.
  pytania.answer(true).answer(true);
  EXPECT_EQ(dm->przerzuc_stolik_na_pokoj("BAR1", 5, 3, "Kowalska Anna", "KR", "ID = 1001"),
            TPrzeniesienieNaPokoj::przeniesiono);
  // Two printouts: the confirmation and the copy that was accepted.
  ASSERT_EQ(drukarka.wydruki.size(), 2);
  EXPECT_EQ(drukarka.wydruki[0], "1|Kowalska Anna|Krzysztof Lewandowski|102|BAR1|Coca-Cola 0,33 l;10,00;2,00;szt.");
  EXPECT_EQ(pytania.texts(), QStringList({"Wydrukować kopię potwierdzenia?",
                                          "Przenieść towary na koszyk Krzysztof Lewandowski?"}));
  EXPECT_EQ(zobacz("select ID from PXD_KOSZYK order by ID"), "1002|1003");
  EXPECT_EQ(zobacz("select count(*) from KURACJUSZE_KOSZYK"), "1");
}

// As the goods-issue move does: no lines, no confirmation, no success.
TEST_F(PotwierdzenieNaPokoj, EmptySelectionIsRefusedWithoutAPrintout) {
  EXPECT_EQ(dm->przerzuc_stolik_na_pokoj("BAR1", 5, 3, "Kowalska Anna", "KR", "ID = 4711"),
            TPrzeniesienieNaPokoj::brak_pozycji);
  EXPECT_EQ(dm->przerzuc_stolik_na_pokoj("BAR1", 6, 3, "Kowalska Anna", "KR", QString()),
            TPrzeniesienieNaPokoj::brak_pozycji);
  EXPECT_TRUE(drukarka.wydruki.isEmpty());
  EXPECT_TRUE(pytania.texts().isEmpty());
  EXPECT_EQ(zobacz("select count(*) from KURACJUSZE_KOSZYK"), "0");
  stolik_nietkniety();
}

TEST_F(PotwierdzenieNaPokoj, DeclinedAfterPrintoutWritesJournalAndKeepsBasket) {
  // Declining the copy and the move leaves one printout, a HISTORIA entry naming the operator,
  // patient and room, and an unchanged basket.
  pytania.answer(false).answer(false);
  EXPECT_EQ(dm->przerzuc_stolik_na_pokoj("BAR1", 5, 3, "Kowalska Anna", "KR", QString()),
            TPrzeniesienieNaPokoj::zrezygnowano);
  EXPECT_EQ(drukarka.wydruki.size(), 1);
  EXPECT_EQ(zobacz("select OPERATOR, CO_ZROBIONO, GDZIE from HISTORIA"),
            "Kowalska Anna;Rezygnacja przeniesienia na koszyk po wydr. potw. dla Krzysztof Lewandowski pok.:102;PXD");
  EXPECT_EQ(zobacz("select count(*) from KURACJUSZE_KOSZYK"), "0");
  stolik_nietkniety();
}

TEST_F(PotwierdzenieNaPokoj, PrintoutFailureMovesNothing) {
  // When printing fails the move returns blad before asking anything.
  drukarka.drukuje = false;
  EXPECT_EQ(dm->przerzuc_stolik_na_pokoj("BAR1", 5, 3, "Kowalska Anna", "KR", QString()), TPrzeniesienieNaPokoj::blad);
  EXPECT_TRUE(pytania.asked().empty());
  EXPECT_EQ(zobacz("select count(*) from KURACJUSZE_KOSZYK"), "0");
  stolik_nietkniety();
}

TEST_F(Przeniesienia, PatientMoveFailingHalfWayLeavesNothingAndSaysSo) {
  // A related-row insert that fails makes the whole move roll back and report blad.
  wykonaj("alter table KURACJUSZE_KOSZYK_POW add constraint TEST_ODMOWA check (ID_MAG <> 101)");
  EXPECT_EQ(dm->przerzuc_stolik_na_pokoj("BAR1", 5, 3, "Kowalska Anna", "KR", QString()), TPrzeniesienieNaPokoj::blad);
  EXPECT_EQ(zobacz("select count(*) from KURACJUSZE_KOSZYK"), "0");
  stolik_nietkniety();
}

TEST_F(Przeniesienia, RelatedGoodsTakeSingleGroupsAndOfferTheOthers) {
  WyborOpcji wybor;
  platform::ui::ScopedSeam<IWyborOpcjiPowiazanych> seam(wybor);
  // Group "A" answers {7}; "O" has no answer, so it yields an empty list.
  wybor.odpowiedzi["A"] = {7};
  // The list starts non-empty to show that wybierz_powiazane replaces it rather than appending to
  // it.
  QList<int> lista{99};
  dm->wybierz_powiazane(3, lista);
  EXPECT_EQ(lista, QList<int>({7}));
  // Service 3 has choices in groups A and O, and both are asked in that order.
  EXPECT_EQ(wybor.pytane, QStringList({"3:A:Kawa latte", "3:O:Kawa latte"}));

  // A choice group left with one active row is taken without asking; "O" is always offered.
  wykonaj("update USLUGI_POWIAZANE set WYLACZONA = 'T' where ID in (7, 9)");
  wybor.pytane.clear();
  wybor.odpowiedzi["O"] = {8};
  dm->wybierz_powiazane(3, lista);
  // Row 6 is taken from group A without a question because it is the only active row left there,
  // and 8 comes from the "O" answer.
  EXPECT_EQ(lista, QList<int>({6, 8}));
  EXPECT_EQ(wybor.pytane, QStringList({"3:O:Kawa latte"}));
}

// Maximum discount by position id, position type and payment kind, checked against a table of
// expected values.
TEST_F(Przeniesienia, MaxDiscountByPaymentKind) {
  // Warehouse 3 gets a small limit with price modification off, and warehouse 4 gets modification
  // on, to show how each case comes out.
  wykonaj("update MAGAZYN set MAX_RABAT = 0.05, MODYFIKACJA_CENY = 'N' where ID = 3");
  wykonaj("update MAGAZYN set MODYFIKACJA_CENY = 'T' where ID = 4");
  wykonaj("update USLUGI set MAX_RABAT = 15 where ID = 2");
  wykonaj("insert into WZ_NAG (ID, FIRMA, SERIA, ROK, MIESIAC, NR) values (500, 1, 'PA', 2026, 1, 1)");
  wykonaj("insert into WZ_POZ (ID, ID_NAG, ID_MAG, TYP) values (600, 500, 2, 'U')");
  wykonaj("insert into WZ_POZ (ID, ID_NAG, ID_MAG, TYP) values (601, 500, 1, 'M')");
  const struct {
    int id;
    char typ, oplata;
    double wynik;
  } przypadki[] = {
      {1, 'M', 'F', 99.99}, {1, 'M', 'V', 99.99}, {1, 'M', 'M', 10},  {3, 'M', 'M', 0},    {4, 'M', 'M', 99.99},
      {2, 'U', 'Q', 15},    {1, 'M', 'Q', 10},    {2, 'U', 'U', 15},  {600, 'W', 'U', 15}, {601, 'W', 'U', 10},
      {9999, 'M', 'M', 0},
  };
  for (const auto& p : przypadki)
    EXPECT_DOUBLE_EQ(dm->zwroc_max_rabat(p.id, QLatin1Char(p.typ), QLatin1Char(p.oplata)), p.wynik)
        << p.id << p.typ << p.oplata;
  // Unsupported pairs raise std::runtime_error; the message names the payment kind, then the type.
  EXPECT_THROW(dm->zwroc_max_rabat(1, QLatin1Char('W'), QLatin1Char('Q')), std::runtime_error);
  EXPECT_THROW(dm->zwroc_max_rabat(1, QLatin1Char('M'), QLatin1Char('Z')), std::runtime_error);
  try {
    dm->zwroc_max_rabat(1, QLatin1Char('W'), QLatin1Char('Q'));
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unrecognized type of payment: Q W");
  }
  // Kinds with a fixed answer never read the database.
  TDM1 rozlaczony;
  DM1 = dm.get();
  EXPECT_DOUBLE_EQ(rozlaczony.zwroc_max_rabat(1, QLatin1Char('M'), QLatin1Char('F')), 99.99);
}

// Currency raw units are ten-thousandths (fromRaw(50) is 0.005). Half a grosz or more is rounded
// to 0.01 and written, while fromRaw(40) (0.004) deletes the row.
TEST_F(Przeniesienia, PaymentRowWrittenFromHalfAGroszAndDeletedBelow) {
  wykonaj("insert into DET_NAG (ID, FIRMA, ROK, MIESIAC, SERIA) values (1, 1, 2026, 12, 'PA')");
  auto tr = utworz_transakcje(0);
  zapisz_platnosc_det(tr.get(), 1, "G", Currency::fromRaw(50));
  zapisz_platnosc_det(tr.get(), 1, "K", Currency::fromInt(12));
  // A second write of the same kind replaces the amount, so K ends as 15 rather than 27.
  zapisz_platnosc_det(tr.get(), 1, "K", Currency::fromInt(15));
  tr->commit();
  // Each kind gets its own account, 100 for G and 145 for K, from the demo data.
  EXPECT_EQ(zobacz("select RODZAJ, KONTO, KWOTA from DET_NAG_PL order by RODZAJ"), "G;100;0.01|K;145;15");
  tr = utworz_transakcje(0);
  zapisz_platnosc_det(tr.get(), 1, "G", Currency::fromRaw(40));
  tr->commit();
  EXPECT_EQ(zobacz("select RODZAJ from DET_NAG_PL"), "K");
}

}  // namespace
