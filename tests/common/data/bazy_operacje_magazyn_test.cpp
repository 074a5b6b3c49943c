/*
 * Tests the warehouse helpers: named savepoints, the stock-edit locks taken through TUnikat under
 * "MAG_SPIS", the stock procedure behind modyfikuj_magazyn and clearing MAGAZYN_TMP. stacja1 is
 * registered as the main connection, and stacja2 plays another workstation that probes whether a
 * warehouse lock is free. Locking helpers take a transaction and a TUnikat. odblokuj_magazyn rolls
 * back to the savepoint set when the lock was taken, so stock changes made under the lock are
 * undone unless they were released otherwise. Basket rows written before the lock survive that
 * undo.
 */
#include "common/data/bazy_operacje_magazyn.h"

#include "common/data/bazy_operacje.h"
#include "common/data/bazy_operacje_unikat.h"
#include "common/helpers/stanowisko.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

using namespace platform::db;

namespace {

// Two workstations over the demo database; the first is the executor's main connection.
class Magazyn : public ::testing::Test {
 protected:
  void SetUp() override {
    stacja1 = testenv::createSharedDatabase(true);
    stacja2 = testenv::openDatabase();
    ustaw_baze_glowna(stacja1.get());
    id_stacji = QStringLiteral("AA-AA-AA-AA-AA-01");
    pxd_operator.id = 2;
  }
  void TearDown() override {
    ustaw_baze_glowna(nullptr);
    id_stacji.clear();
    pxd_operator = R_oper();
  }

  // Returns the first column of the first row, or an empty Variant when there is no row.
  static Variant jedna(Transaction& tr, const QString& sql) {
    Statement s(tr);
    s.setSql(sql);
    s.execute();
    return s.eof() ? Variant() : s.field(0);
  }
  // A goods line of the counter basket, written in the transaction.
  static int wiersz(Transaction& tr, int id_mag, int ilosc) {
    Statement s(tr);
    // Table -1 is the counter basket; the ID comes from the generator and is returned for later
    // stock calls.
    s.setSql(QStringLiteral("insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, ILOSC, ID_MAG, TYP, NAZWA) "
                            "values (gen_id(PXD_KOSZYK_ID_GEN, 1), 'BAR1', -1, :ILOSC, :ID_MAG, 'M', 'x') returning ID"));
    s.setParam(QStringLiteral("ILOSC"), ilosc);
    s.setParam(QStringLiteral("ID_MAG"), id_mag);
    s.execute();
    return s.field(0).toInt();
  }
  // Another workstation can take the warehouse's stock-edit lock at once.
  bool wolny(int magazyn) {
    TUnikat proba(stacja2.get());
    // Succeeds only while no other holder has this warehouse's lock.
    return proba.Dodaj(QStringLiteral("MAG_SPIS"), magazyn, 9, 0);
  }

  std::unique_ptr<Connection> stacja1, stacja2;
};

TEST_F(Magazyn, EmptySavepointNameRaisesWithoutStartingTheTransaction) {
  Transaction tr(*stacja1);
  // Both helpers reject an empty name with the same message.
  for (auto* dzialanie : {&ustaw_savepoint, &cofnij_do_savepoint}) {
    try {
      dzialanie(tr, QString());
      ADD_FAILURE() << "no error for an empty name";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "No savepoint name !");
    }
  }
  // The try variant reports an empty name as false instead of throwing, and the transaction is
  // still not started.
  EXPECT_FALSE(sprobuj_ustawic_savepoint(tr, QString()));
  EXPECT_FALSE(tr.isActive());
}

TEST_F(Magazyn, SavepointUndoesOnlyWhatCameAfterIt) {
  Transaction tr(*stacja1, parametry_transakcji(0));
  const int przed = wiersz(tr, 1, 1);
  ustaw_savepoint(tr, QStringLiteral("PUNKT"));
  wiersz(tr, 2, 1);
  cofnij_do_savepoint(tr, QStringLiteral("PUNKT"));
  // Only the row written before the savepoint remains.
  EXPECT_EQ(jedna(tr, QStringLiteral("select list(ID) from PXD_KOSZYK")).toString(), QString::number(przed));
}

TEST_F(Magazyn, FailureOnSecondOfThreeRowsLeavesNoStockChangeAndKeepsTheRows) {
  Transaction tr(*stacja1, parametry_transakcji(0));
  const int w1 = wiersz(tr, 1, 2);
  const int w2 = wiersz(tr, 4, 1);  // none in stock
  const int w3 = wiersz(tr, 2, 1);
  TUnikat blokada(stacja1.get());
  // Taking the lock also sets the savepoint that odblokuj_magazyn later rolls back to.
  ASSERT_TRUE(zablokuj_magazyn(tr, 1, blokada));
  EXPECT_FALSE(wolny(1));

  EXPECT_TRUE(modyfikuj_magazyn(tr, QLatin1Char('S'), w1));
  // Warehouse 1 holds 120 in the demo data; line w1 takes 2, leaving 118.
  EXPECT_EQ(jedna(tr, QStringLiteral("select ILOSC from MAGAZYN where ID = 1")).toInt(), 118);
  // Warehouse 4 has no stock, so this line fails without an exception.
  EXPECT_FALSE(modyfikuj_magazyn(tr, QLatin1Char('S'), w2));
  odblokuj_magazyn(tr, blokada);

  // Releasing rolled back to the lock's savepoint, so w1's change is gone and stock is 120 again.
  EXPECT_EQ(jedna(tr, QStringLiteral("select ILOSC from MAGAZYN where ID = 1")).toInt(), 120);
  EXPECT_EQ(jedna(tr, QStringLiteral("select count(*) from MAGAZYN_IDENTF_DOK")).toInt(), 0);
  // The basket rows were written before the savepoint and survive the undo.
  EXPECT_EQ(jedna(tr, QStringLiteral("select count(*) from PXD_KOSZYK where ID in (%1, %2, %3)").arg(w1).arg(w2).arg(w3))
                .toInt(),
            3);
  EXPECT_TRUE(wolny(1));
}

TEST_F(Magazyn, SavepointThatCannotBeSetGivesTheLockBack) {
  Connection zamknieta(stacja1->parameters());  // never opened: nothing can start on it
  Transaction tr(zamknieta, parametry_transakcji(0));
  TUnikat blokada(stacja1.get());
  // Warehouses 3 and 1 are locked together; when the savepoint cannot be set, the locks already
  // taken are given back.
  EXPECT_FALSE(zablokuj_magazyn(tr, std::vector<int>{3, 1}, blokada));
  EXPECT_FALSE(blokada.Antywny());
  EXPECT_TRUE(wolny(1));
  EXPECT_TRUE(wolny(3));
}

TEST_F(Magazyn, ReleaseWithoutItsSavepointRaisesAndKeepsTheLock) {
  Transaction tr(*stacja1, parametry_transakcji(0));
  tr.start();
  TUnikat blokada(stacja1.get());
  ASSERT_TRUE(blokada.Dodaj(QStringLiteral("MAG_SPIS"), 2, 2, 0));
  // Releasing a lock that has no savepoint of its own throws DbError and keeps the lock held.
  EXPECT_THROW(odblokuj_magazyn(tr, blokada), DbError);
  EXPECT_FALSE(wolny(2));
}

TEST_F(Magazyn, SeveralWarehousesAreLockedTogether) {
  Transaction tr(*stacja1, parametry_transakcji(0));
  TUnikat blokada(stacja1.get());
  // One TUnikat holds both warehouses, and Zwolnij releases them all at once.
  ASSERT_TRUE(zablokuj_magazyn(tr, std::vector<int>{3, 1}, blokada));
  EXPECT_FALSE(wolny(1));
  EXPECT_FALSE(wolny(3));
  EXPECT_TRUE(wolny(2));
  blokada.Zwolnij();
  EXPECT_TRUE(wolny(1));
}

TEST_F(Magazyn, StockProcedureFailureIsFalseNotAnError) {
  Transaction tr(*stacja1, parametry_transakcji(0));
  // An unknown operation kind makes the procedure fail, and the helper reports that as false.
  EXPECT_FALSE(modyfikuj_magazyn(tr, QLatin1Char('X'), 1));
  EXPECT_TRUE(modyfikuj_magazyn(tr, QLatin1Char('S'), 999999)) << "a row that does not exist holds nothing";
}

TEST_F(Magazyn, ClearingTheStockRecordEmptiesThisConnectionsRecord) {
  {
    Transaction tr(*stacja1, parametry_transakcji(0));
    ASSERT_TRUE(modyfikuj_magazyn(tr, QLatin1Char('S'), wiersz(tr, 1, 1)));
    tr.commit();
  }
  Transaction odczyt(*stacja1, parametry_transakcji(0));
  // The committed stock change left one MAGAZYN_TMP record for this connection.
  EXPECT_EQ(jedna(odczyt, QStringLiteral("select count(*) from MAGAZYN_TMP")).toInt(), 1);
  odczyt.commit();
  czysc_magazyn_tmp();
  // The count taken after czysc_magazyn_tmp sees the record gone.
  EXPECT_EQ(jedna(odczyt, QStringLiteral("select count(*) from MAGAZYN_TMP")).toInt(), 0);
}

}  // namespace
