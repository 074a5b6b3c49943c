#include "common/data/statystyki_indeksow.h"

#include "platform/core/Clock.h"
#include "platform/db/Connection.h"
#include "platform/db/Statement.h"
#include "platform/db/Transaction.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

using namespace platform::db;

namespace {

const QDateTime kTeraz(QDate(2026, 3, 15), QTime(12, 0));

// A database without demo data and with receipts: the indexes were made on empty tables, so
// their statistics say nothing of the receipts until recomputed.
class Statystyki : public ::testing::Test {
 protected:
  void SetUp() override {
    baza = testenv::createSharedDatabase(false);
    dodaj_paragony(200);
    platform::clock::setNow(kTeraz);
  }
  // Receipts paid in cash, each entered at a minute of its own.
  void dodaj_paragony(int ile) {
    testenv::executeCommitted(*baza, QStringLiteral(
        "execute block as declare i integer = 1; declare n integer; declare id integer; begin "
        "select count(*) from DET_NAG into :n; while (i <= %1) do begin "
        "insert into DET_NAG (FIRMA, NR, ROK, MIESIAC, SERIA, DATA_WPISU) values (1, :n + :i, 2026, 3, 'PA', "
        "dateadd(:n + :i minute to timestamp '2026-03-01 00:00')) returning ID into :id; "
        "insert into DET_NAG_PL (ID_NAG, RODZAJ, KWOTA) values (:id, 'G', 12.3); i = i + 1; end end").arg(ile));
  }
  // Every index's statistics, as another program or the database script computes them.
  void przelicz_wszystkie() {
    testenv::executeCommitted(*baza, QStringLiteral(
        "execute block as declare i varchar(63); begin for select trim(RDB$INDEX_NAME) from RDB$INDICES where "
        "coalesce(RDB$SYSTEM_FLAG, 0) = 0 into :i do execute statement 'set statistics index \"' || i || '\"'; end"));
  }
  void TearDown() override { platform::clock::reset(); }

  double statystyka() {
    return testenv::firstValue(*baza, QStringLiteral("select RDB$STATISTICS from RDB$INDICES where RDB$INDEX_NAME = "
                                                     "'DET_NAG_DATA_WPISU'"))
        .toDouble();
  }
  QString zapisane() {
    return testenv::firstValue(*baza, QStringLiteral("select P_STRING100 from POMOCNICZA where POLE = 'STATYSTYKI_INDEKSOW'"))
        .toString();
  }

  std::unique_ptr<Connection> baza;
};

// Never recomputed, or a day ago or more: recomputed and the day recorded; within the day: left.
TEST_F(Statystyki, RecomputedOnlyWhenADayOldOrNever) {
  struct Przypadek {
    const char* nazwa;
    const char* zapisane;  // nullptr: no row
    bool przeliczone;
  };
  const Przypadek przypadki[] = {
      {"never", nullptr, true},
      {"two days ago", "2026-03-13 12:00:00", true},
      {"exactly a day ago", "2026-03-14 12:00:00", true},
      {"an hour ago", "2026-03-15 11:00:00", false},
      {"later than this clock (another workstation's clock ahead)", "2026-03-20 08:00:00", false},
  };
  for (const auto& p : przypadki) {
    SCOPED_TRACE(p.nazwa);
    testenv::executeCommitted(*baza, QStringLiteral("delete from POMOCNICZA where POLE = 'STATYSTYKI_INDEKSOW'"));
    if (p.zapisane)
      testenv::executeCommitted(*baza, QStringLiteral("insert into POMOCNICZA (POLE, P_STRING100) values "
                                                      "('STATYSTYKI_INDEKSOW', '%1')")
                                           .arg(QLatin1String(p.zapisane)));
    // More receipts of other times: a recomputed selectivity differs from the one before.
    const double przed = statystyka();
    dodaj_paragony(50);
    const TStatystyki_wynik w = przelicz_statystyki_jesli_stare(baza->parameters());
    EXPECT_EQ(w.przeliczone, p.przeliczone) << w.opis.toStdString();
    if (p.przeliczone) {
      EXPECT_NE(statystyka(), przed);
      EXPECT_GT(statystyka(), 0.0);
      EXPECT_GT(w.indeksow, 20);
      EXPECT_TRUE(zapisane().startsWith(QStringLiteral("2026-03-15 12:00:00 "))) << zapisane().toStdString();
      EXPECT_TRUE(w.opis.contains(QStringLiteral(" ms"))) << w.opis.toStdString();
    } else {
      EXPECT_EQ(statystyka(), przed);
      EXPECT_EQ(zapisane(), QLatin1String(p.zapisane));
    }
  }
}

// The daily report's receipts as a fresh connection's optimizer plans them: through the date
// index alone, not also through the whole series.
QString plan_raportu_dziennego() {
  auto baza = testenv::openDatabase();
  Transaction t(*baza, TransactionOptions().read().readCommitted().recVersion().nowait());
  Statement s(t);
  s.setSql(QStringLiteral("select sum(PL.KWOTA) from DET_NAG N join DET_NAG_PL PL on PL.ID_NAG = N.ID where N.SERIA = "
                          ":SERIA and N.FIRMA = :FIRMA and N.DATA_WPISU >= :OD and N.DATA_WPISU < :DO"));
  return s.plan();
}

// Statistics recorded within the day but computed before the data that is there now (a
// database filled after its statistics, a history imported) are recomputed at once, and the
// day's report then finds its day by the date; a record that tells of the data there is kept.
TEST_F(Statystyki, SalesThatCameAfterTheRecordedStatisticsAreNoticed) {
  struct Przypadek {
    const char* nazwa;
    bool policzone_z_paragonami;  // statistics computed after the fixture's receipts, else on the empty tables
    bool z_liczba;                // the record holds the documents numbered then
    int przybylo;
    bool przeliczone;
  };
  const Przypadek przypadki[] = {
      {"computed on empty tables, the sales came after", false, true, 3000, true},
      {"computed on empty tables, an old record without the count", false, false, 3000, true},
      {"computed with the receipts, then a history imported", true, true, 3000, true},
      {"computed with the receipts, a few sales since", true, true, 50, false},
      {"computed with the receipts, an old record without the count", true, false, 50, false},
  };
  for (const auto& p : przypadki) {
    SCOPED_TRACE(p.nazwa);
    baza.reset();
    SetUp();
    const qint64 dokumenty = testenv::firstValue(*baza, QStringLiteral("select gen_id(DET_NAG_ID_GEN, 0) + "
                                                                       "gen_id(WZ_NAG_ID_GEN, 0) + gen_id(KASA_ID_GEN, 0) "
                                                                       "from RDB$DATABASE"))
                                 .toInt64();
    const QString zapis = QStringLiteral("2026-03-15 11:00:00") + (p.z_liczba ? QStringLiteral(" %1").arg(dokumenty) : QString());
    testenv::executeCommitted(*baza, QStringLiteral("update or insert into POMOCNICZA (POLE, P_STRING100) values "
                                                    "('STATYSTYKI_INDEKSOW', '%1') matching (POLE)")
                                         .arg(zapis));
    if (p.policzone_z_paragonami) przelicz_wszystkie();
    dodaj_paragony(p.przybylo);
    const double przed = statystyka();

    const TStatystyki_wynik w = przelicz_statystyki_jesli_stare(baza->parameters());
    EXPECT_EQ(w.przeliczone, p.przeliczone) << w.opis.toStdString();
    if (p.przeliczone) {
      EXPECT_GT(statystyka(), 0.0);
      EXPECT_NE(statystyka(), przed);
      EXPECT_EQ(zapisane(), QStringLiteral("2026-03-15 12:00:00 %1").arg(dokumenty + p.przybylo));
      EXPECT_TRUE(w.opis.contains(QStringLiteral("poprzednie: "))) << w.opis.toStdString();
      EXPECT_TRUE(plan_raportu_dziennego().startsWith(QStringLiteral("PLAN JOIN (N INDEX (DET_NAG_DATA_WPISU), ")))
          << plan_raportu_dziennego().toStdString();
      // Computed with the data there now: the next look finds nothing to do.
      EXPECT_FALSE(przelicz_statystyki_jesli_stare(baza->parameters()).przeliczone);
    } else {
      EXPECT_EQ(statystyka(), przed);
      EXPECT_EQ(zapisane(), zapis);
    }
  }
}

// While another workstation holds the day's claim, this one passes at once and recomputes nothing;
// once that one committed, the day is done for everybody.
TEST_F(Statystyki, AnotherWorkstationRecomputingIsNotWaitedFor) {
  testenv::executeCommitted(*baza, QStringLiteral("insert into POMOCNICZA (POLE, P_STRING100) values "
                                                  "('STATYSTYKI_INDEKSOW', '2026-03-10 12:00:00')"));
  przelicz_wszystkie();
  auto inna = testenv::openDatabase();
  Transaction zajete(*inna, TransactionOptions().write().readCommitted().recVersion().nowait());
  zajete.executeImmediate(QStringLiteral("update POMOCNICZA set P_STRING100 = '2026-03-15 11:59:00' where POLE = "
                                         "'STATYSTYKI_INDEKSOW'"));
  const TStatystyki_wynik w = przelicz_statystyki_jesli_stare(baza->parameters());
  EXPECT_FALSE(w.przeliczone);
  EXPECT_TRUE(w.opis.contains(QStringLiteral("inne stanowisko"))) << w.opis.toStdString();
  zajete.commit();
  EXPECT_FALSE(przelicz_statystyki_jesli_stare(baza->parameters()).przeliczone);
}

// A database the program cannot reach is said in the log line, not thrown.
TEST_F(Statystyki, UnreachableDatabaseIsSaidNotThrown) {
  ConnectionParameters p = baza->parameters();
  p.database = testenv::databasePath(QStringLiteral("nie-ma.fdb"));
  TStatystyki_wynik w;
  EXPECT_NO_THROW(w = przelicz_statystyki_jesli_stare(p));
  EXPECT_FALSE(w.przeliczone);
  EXPECT_TRUE(w.opis.startsWith(QStringLiteral("statystyki indeksów nie przeliczone"))) << w.opis.toStdString();
}


// The plans of the numbering queries as a fresh connection's optimizer makes them.
QStringList plany_numeracji() {
  const char* const zapytania[] = {
      "select max(NR) from DET_NAG where FIRMA = :FIRMA and SERIA = :SERIA and ROK = :ROK and MIESIAC = :MIESIAC",
      "select max(NR) from KASA where TYP = :TYP and SERIA = :SERIA and ROK = :ROK and FIRMA = :FIRMA",
      "select max(NR) from WZ_NAG where FIRMA = :FIRMA and SERIA = :SERIA and ROK = :ROK and MIESIAC = :MIESIAC",
  };
  auto baza = testenv::openDatabase();
  Transaction t(*baza, TransactionOptions().read().readCommitted().recVersion().nowait());
  QStringList plany;
  for (const char* z : zapytania) {
    Statement s(t);
    s.setSql(QLatin1String(z));
    plany << s.plan();
  }
  return plany;
}

void usun_indeks(Connection& baza, const QString& nazwa) {
  testenv::executeCommitted(baza, QStringLiteral("drop index ") + nazwa);
}

// A database made before the script's indexes gets every one of them, and only once; the
// numbering then reads its last number through them.
TEST_F(Statystyki, IndexesADatabaseLacksAreAddedOnce) {
  QStringList nazwy;
  for (const TIndeks_skryptu& i : indeksy_skryptu()) nazwy << i.nazwa;
  ASSERT_TRUE(nazwy.contains(QStringLiteral("DET_NAG_NR"))) << nazwy.join(' ').toStdString();
  ASSERT_TRUE(nazwy.contains(QStringLiteral("DET_ANUL_DATA")));
  for (const QString& n : nazwy) usun_indeks(*baza, n);
  for (const QString& p : plany_numeracji()) EXPECT_FALSE(p.contains(QStringLiteral("_NR)"))) << p.toStdString();

  const TIndeksy_wynik w = dodaj_brakujace_indeksy(baza->parameters());
  EXPECT_EQ(w.dodane, nazwy);
  EXPECT_TRUE(w.niedodane.isEmpty()) << w.opis.toStdString();
  EXPECT_TRUE(w.opis.contains(QStringLiteral("DET_NAG_NR")) && w.opis.contains(QStringLiteral(" ms")))
      << w.opis.toStdString();
  EXPECT_EQ(plany_numeracji(), QStringList({QStringLiteral("PLAN (DET_NAG ORDER DET_NAG_NR)"),
                                             QStringLiteral("PLAN (KASA ORDER KASA_NR)"),
                                             QStringLiteral("PLAN (WZ_NAG ORDER WZ_NAG_NR)")}));

  const TIndeksy_wynik drugi = dodaj_brakujace_indeksy(baza->parameters());
  EXPECT_TRUE(drugi.dodane.isEmpty()) << drugi.opis.toStdString();
  EXPECT_TRUE(drugi.niedodane.isEmpty()) << drugi.opis.toStdString();
}

// Another program writing the table is not waited for: its index is left, said in the log line,
// and added at a later start once the table is free.
TEST_F(Statystyki, IndexOfATableBeingWrittenIsLeftForALaterStart) {
  usun_indeks(*baza, QStringLiteral("DET_NAG_NR"));
  auto inna = testenv::openDatabase();
  Transaction pisze(*inna, TransactionOptions().write().readCommitted().recVersion().nowait());
  pisze.executeImmediate(QStringLiteral("insert into DET_NAG (FIRMA, NR, ROK, MIESIAC, SERIA) values (1, 9999, 2026, 3, 'PA')"));

  const TIndeksy_wynik w = dodaj_brakujace_indeksy(baza->parameters(), 2);
  EXPECT_TRUE(w.dodane.isEmpty()) << w.opis.toStdString();
  ASSERT_EQ(w.niedodane.size(), 1) << w.opis.toStdString();
  EXPECT_TRUE(w.niedodane.front().startsWith(QStringLiteral("DET_NAG_NR: "))) << w.opis.toStdString();
  EXPECT_TRUE(w.opis.contains(QStringLiteral("nie dodane"))) << w.opis.toStdString();

  pisze.commit();
  EXPECT_EQ(dodaj_brakujace_indeksy(baza->parameters(), 2).dodane, QStringList{QStringLiteral("DET_NAG_NR")});
}

}  // namespace
