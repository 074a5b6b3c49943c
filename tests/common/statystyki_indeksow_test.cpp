#include "common/statystyki_indeksow.h"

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
  // Receipts each entered at a minute of its own.
  void dodaj_paragony(int ile) {
    testenv::executeCommitted(*baza, QStringLiteral(
        "execute block as declare i integer = 1; declare n integer; begin "
        "select count(*) from DET_NAG into :n; while (i <= %1) do begin "
        "insert into DET_NAG (FIRMA, NR, ROK, MIESIAC, SERIA, DATA_WPISU) values (1, :n + :i, 2026, 3, 'PA', "
        "dateadd(:n + :i minute to timestamp '2026-03-01 00:00')); i = i + 1; end end").arg(ile));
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
      EXPECT_EQ(zapisane(), "2026-03-15 12:00:00");
      EXPECT_TRUE(w.opis.contains(QStringLiteral(" ms"))) << w.opis.toStdString();
    } else {
      EXPECT_EQ(statystyka(), przed);
      EXPECT_EQ(zapisane(), QLatin1String(p.zapisane));
    }
  }
}

// While another workstation holds the day's claim, this one passes at once and recomputes nothing;
// once that one committed, the day is done for everybody.
TEST_F(Statystyki, AnotherWorkstationRecomputingIsNotWaitedFor) {
  testenv::executeCommitted(*baza, QStringLiteral("insert into POMOCNICZA (POLE, P_STRING100) values "
                                                  "('STATYSTYKI_INDEKSOW', '2026-03-10 12:00:00')"));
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

}  // namespace
